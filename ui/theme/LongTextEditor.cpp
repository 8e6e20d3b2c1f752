/*
 * Edits and draws text with very long lines by holding it as one array of code points, `text`, cut
 * into `pieces` that are shaped when first needed. Edits by key, menu, input method or screen
 * reader go through `replace`, which records them for undo and has `applyWithoutHistory` splice
 * the text and re-cut the pieces around the change. The view is a first shown piece and an offset
 * into it; drawing, hit-testing and scrolling walk outwards from there. The scroll bar works on
 * `pieceTops`, partly estimated heights that `refreshEstimate` must renew before they are read.
 */
#include "ui/theme/LongTextEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// A long line is shaped in pieces of at most this many characters, cut after a space in their second half where
// there is one: a key reshapes one piece, and a wrapped row never spans two.
constexpr int longestPiece = 1000;
constexpr int caretWidth = 2;
constexpr int caretBlinkMs = 500;

bool isLineBreak (char32_t c) noexcept
{
    return c == U'\r' || c == U'\n';
}

/** Marks that belong to the character before them: a piece is never cut in front of one. */
bool joinsThePrevious (char32_t c) noexcept
{
    return (c >= 0x300 && c <= 0x36f) || c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f) ||
           (c >= 0x1f3fb && c <= 0x1f3ff) || (c >= 0xe0020 && c <= 0xe007f);
}

// Classes for word steps: 2 for letters and digits, 0 for whitespace, 1 for the rest. A word ends
// where the class changes, so "foo(bar" falls into "foo", "(" and "bar".
int wordCategory (char32_t c) noexcept
{
    const auto character = (juce::juce_wchar) c;
    return juce::CharacterFunctions::isLetterOrDigit (character)
               ? 2
               : (juce::CharacterFunctions::isWhitespace (character) ? 0 : 1);
}

bool isWhitespace (char32_t c) noexcept
{
    return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c);
}

// A position in the editor is an index into this array. It counts characters as
// `juce::String::length` does, but is reached at once, where a `juce::String` in its default UTF-8
// storage has to be walked from the start.
std::u32string toCodePoints (const juce::String& s)
{
    std::u32string out;
    out.reserve ((size_t) s.length());
    for (auto p = s.getCharPointer(); !p.isEmpty(); ++p)
        out.push_back ((char32_t) *p);
    return out;
}

juce::String fromCodePoints (const char32_t* begin, const char32_t* end)
{
    // The casts below read the same memory as another character type, which works only while both
    // have the same size. `end` is exclusive, and `begin == end` gives an empty string.
    static_assert (sizeof (juce::juce_wchar) == sizeof (char32_t));
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (begin)),
                         juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (end)));
}

/** Each row's bounds of some characters of a shaped text, in its own coordinates. */
template <typename Use>
void forEachRowOf (const juce::detail::ShapedText& shaped, juce::Range<int> characters, Use&& use)
{
    // Selections and underlined ranges that miss a piece arrive here as empty ranges, whose start
    // may lie outside the piece.
    if (characters.isEmpty())
        return;
    std::vector<juce::Range<juce::int64>> glyphRanges;
    // One run of characters can give several glyph ranges where writing directions mix, and each
    // of those several bounds where the text wraps, hence the two loops.
    shaped.getGlyphRanges ({characters.getStart(), characters.getEnd()}, glyphRanges);
    for (const auto range : glyphRanges)
        for (const auto bounds : shaped.getGlyphsBounds (range))
            use (bounds);
}

/** The pieces of text[from..] up to its end, a line or a cut of a long line each; the last piece never ends in a
    line break, so that the place after a final break has a piece to show it. */
template <typename Piece, typename Emit>
void cutIntoPieces (const std::u32string& text, int from, Emit&& emit)
{
    const auto n = (int) text.size();
    auto start = from;
    while (true)
    {
        // Stops at a break, at the end of the text or after `longestPiece` characters. A line of
        // exactly 1000 characters stops on its break and is therefore not taken as too long.
        auto lineEnd = start;
        while (lineEnd < n && lineEnd - start < longestPiece && !isLineBreak (text[(size_t) lineEnd]))
            ++lineEnd;

        Piece piece;
        piece.start = start;
        if (lineEnd < n && !isLineBreak (text[(size_t) lineEnd]))
        {
            // Too long: cut after the last space in the second half, else where no mark joins the cut.
            auto cut = lineEnd;
            // With a piece from 0 and its last space at 700, the cut goes back from 1000 to 701,
            // just behind the space. With no space from 500 on it ends at 500, which the next test
            // reads as none found: the cut returns to 1000 and steps back only while a mark would
            // open the next piece. The bound of `start + 1` leaves at least one character in the
            // piece, so the outer loop always advances.
            while (cut > start + longestPiece / 2 && !isWhitespace (text[(size_t) cut - 1]))
                --cut;
            if (cut == start + longestPiece / 2)
                for (cut = lineEnd; cut > start + 1 && joinsThePrevious (text[(size_t) cut]);)
                    --cut;
            piece.length = cut - start;
        }
        else
        {
            piece.length = lineEnd - start;
            if (lineEnd < n)
                piece.breakLength =
                    text[(size_t) lineEnd] == U'\r' && lineEnd + 1 < n && text[(size_t) lineEnd + 1] == U'\n' ? 2 : 1;
        }
        // Both are worked out before `emit`, which may move the piece away. An empty text gives
        // one empty piece, so the list of pieces is never left empty; other code relies on that
        // when it takes `pieces.size() - 1`.
        const auto next = piece.end();
        const auto last = next >= n && piece.breakLength == 0;
        if (!emit (std::move (piece)) || last)
            return;
        start = next;
    }
}
} // namespace

/** The multi-line field's scroll bar, drawn by the look-and-feel as every scroll bar of the program. Its thumb works
    in a field of two lines too, where the framework's own bar, shorter than 32 pixels and two thumbs, has none. A drag
    of the thumb shows the text at the same share of the bar; a press on the track scrolls a page, again while held; a
    screen reader that moves the bar scrolls the text too. */
class LongTextEditor::FieldScrollBar final : public juce::ScrollBar, private juce::ScrollBar::Listener
{
public:
    explicit FieldScrollBar (LongTextEditor& owner)
        : juce::ScrollBar (true)
        , editor (owner)
    {
        setFocusContainerType (FocusContainerType::none);
        // The listener hears of moves made with a notification, such as a screen reader's. The
        // drag and `updateScrollBar` move the bar with `dontSendNotification`, so they don't come
        // back through `scrollBarMoved`.
        addListener (this);
    }

    ~FieldScrollBar() override { removeListener (this); }

    /** Where the thumb lies along the bar. */
    juce::Range<int> thumb()
    {
        const auto length = getHeight();
        const auto whole = getRangeLimit().getLength();
        const auto shown = getCurrentRange();
        // When everything fits, the thumb fills the bar. That also keeps the division below from
        // meeting a zero difference.
        if (length <= 0 || whole <= shown.getLength())
            return {0, length};
        // The thumb is never forced above half the bar, so a short bar still leaves it room to
        // travel. With a bar of 40 pixels, a look-and-feel minimum of 24, and 40 of 400 units
        // shown, the plain share would be 4 pixels; the least is min(24, 20) = 20, and the thumb
        // runs over the other 20. At a start of 180 of the 360 scrollable units it begins at pixel
        // 10.
        const auto least = std::min (getLookAndFeel().getMinimumScrollbarThumbSize (*this), length / 2);
        const auto size = juce::jlimit (least, length, juce::roundToInt (shown.getLength() / whole * length));
        const auto start = juce::roundToInt ((shown.getStart() - getRangeLimit().getStart()) /
                                             (whole - shown.getLength()) * (length - size));
        return {start, start + size};
    }

    void paint (juce::Graphics& g) override
    {
        const auto shownThumb = thumb();
        getLookAndFeel().drawScrollbar (g, *this, 0, 0, getWidth(), getHeight(), true, shownThumb.getStart(),
                                        shownThumb.getLength(), isMouseOver(), isMouseButtonDown());
    }

    void resized() override {} // no buttons: the whole bar is the thumb's track

    void mouseDown (const juce::MouseEvent& e) override
    {
        lastY = pressY = e.y;
        const auto shownThumb = thumb();
        if (shownThumb.contains (e.y))
        {
            startOfDrag = getCurrentRange().getStart();
            // Kept in the editor because `refreshEstimate` reads it: while it is set, newly shaped
            // pieces don't change the estimated heights, so the text's length on the bar stays put
            // under the pointer.
            editor.draggingScrollBar = true;
            return;
        }
        // One page at once, then after 400 ms the timer goes on paging every 40 ms for as long as
        // the button is held.
        scrollAPageTowards (e.y);
        pageRepeat.startTimer (400);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        lastY = e.y;
        // No travel means the thumb fills the bar; there is then nothing to scroll and nothing to
        // divide by.
        const auto travel = getHeight() - thumb().getLength();
        if (!editor.draggingScrollBar || travel <= 0)
            return;
        const auto scrollable = getRangeLimit().getLength() - getCurrentRange().getLength();
        // Measured from the press and not from the previous event, so rounding does not build up.
        // With 80 pixels of travel for 800 scrollable units, 8 pixels move the text by 80.
        setCurrentRangeStart (startOfDrag + (e.y - pressY) * scrollable / travel, juce::dontSendNotification);
        repaint();
        editor.showFromScrollBar (getCurrentRange().getStart());
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        pageRepeat.stopTimer();
        // Clearing the flag first lets `updateScrollBar` take in the true heights of the pieces
        // shaped during the drag, which were held back until now.
        if (std::exchange (editor.draggingScrollBar, false))
            editor.updateScrollBar();
        repaint();
    }

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        juce::Component::mouseWheelMove (e, wheel); // the field scrolls as under the text
    }

private:
    // The bar already stands at the new place, so the text follows it; the bar is then set again
    // from what really shows, which may differ where heights were estimated.
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override
    {
        editor.showFromScrollBar (newRangeStart);
        editor.updateScrollBar();
    }

    // Does nothing once the thumb lies under `y`, so a held press pages up to the pointer and
    // halts there. A page is the height of the text area, negative towards the start.
    void scrollAPageTowards (int y)
    {
        const auto shownThumb = thumb();
        if (y < shownThumb.getStart() || y >= shownThumb.getEnd())
            editor.scrollBy ((y < shownThumb.getStart() ? -1.0f : 1.0f) * editor.textArea().getHeight());
    }

    LongTextEditor& editor;
    int pressY = 0, lastY = 0;
    double startOfDrag = 0.0;
    juce::TimedCallback pageRepeat {[this]
                                    {
                                        // Ends the repeat by itself if the button went up without
                                        // `mouseUp` having stopped the timer.
                                        if (!isMouseButtonDown())
                                            return pageRepeat.stopTimer();
                                        // Shortens the first wait of 400 ms to the repeat rate.
                                        // `lastY` follows the pointer through `mouseDrag`, so the
                                        // paging can turn round while the button is held.
                                        pageRepeat.startTimer (40);
                                        scrollAPageTowards (lastY);
                                    }};
};

LongTextEditor::LongTextEditor()
    : font (juce::FontOptions (14.0f))
    , scrollBar (std::make_unique<FieldScrollBar> (*this))
{
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::IBeamCursor);
    addChildComponent (*scrollBar);
    // Gives the empty text its one piece, which the view and caret code need from the start.
    rebuildPieces (0, 0);
}

// Defined here, where `FieldScrollBar` is a complete type, as the `unique_ptr` needs it to delete
// the bar.
LongTextEditor::~LongTextEditor() = default;

// --- The text ------------------------------------------------------------------------------------------------------

void LongTextEditor::setText (const juce::String& newText, bool sendChangeMessage)
{
    text = toCodePoints (newText);
    rebuildPieces (0, 0);
    // Recorded edits hold positions in the old text and would splice at the wrong places in the
    // new one.
    undoStack.clear();
    redoStack.clear();
    lastEditWasTyping = false;
    caret = selectionAnchor = 0;
    firstShownPiece = 0;
    firstShownOffset = 0.0f;
    underlined.clear();
    estimateCorrection = 0.0f;
    tellScreenReaders (juce::AccessibilityEvent::textChanged);
    updateScrollBar();
    repaint();
    if (sendChangeMessage && onTextChange)
        onTextChange();
}

juce::String LongTextEditor::getText() const
{
    return fromCodePoints (text.data(), text.data() + text.size());
}

juce::String LongTextEditor::getTextInRange (const juce::Range<int>& range) const
{
    // Both ends are held within the text and the end not before the start, so a range that lies
    // outside gives an empty string and one that overlaps the end gives what there is.
    const auto start = (size_t) juce::jlimit (0, getTotalNumChars(), range.getStart());
    const auto end = (size_t) juce::jlimit ((int) start, getTotalNumChars(), range.getEnd());
    return fromCodePoints (text.data() + start, text.data() + end);
}

// The way in for typed and pasted text: it replaces the selection, or goes in at the caret when
// there is none. Characters that are not allowed are dropped first, so they don't use up the
// maximum length.
void LongTextEditor::insertTextAtCaret (const juce::String& newText)
{
    auto filtered = allowedCharacters.isNotEmpty() ? newText.retainCharacters (allowedCharacters) : newText;
    const auto region = getHighlightedRegion();
    // What the selection gives up counts as free. With a maximum of 10, 8 characters present and 3
    // of them selected, 10 − (8 − 3) = 5 new ones fit. A maximum of 0 means no limit.
    if (maxLength > 0)
        filtered = filtered.substring (0, std::max (0, maxLength - (getTotalNumChars() - region.getLength())));
    // As the framework's editor takes a paste: one kind of break in a multi-line field, none on one line.
    filtered = multiLine ? filtered.replace ("\r\n", "\n") : filtered.replaceCharacters ("\r\n", "  ");
    // A single character counts as typing, which lets `replace` join it to the undo step before
    // it. A longer text always makes a step of its own.
    replace (region.getStart(), region.getEnd(), toCodePoints (filtered), newText.length() == 1);
}

// Replaces text[start, end) as a user's edit: applies it, records it for undo, puts the caret
// after the inserted text and tells the owner last. Callers pass positions within the text, with
// `start` not above `end`.
void LongTextEditor::replace (int start, int end, std::u32string inserted, bool typing)
{
    // Deleting at either end of the text comes here as an empty range. It must leave no undo step
    // and send no change.
    if (start == end && inserted.empty())
        return;

    // Taken before the text changes, since the removed characters, the caret and the anchor are
    // lost afterwards.
    Edit edit {start, text.substr ((size_t) start, (size_t) (end - start)), std::move (inserted), caret,
               selectionAnchor};
    const auto newCaret = start + (int) edit.inserted.size();
    auto& last = undoStack.empty() ? edit : undoStack.back();
    // Only an insertion right behind the last one joins it: typing a, b, c at 5 leaves one step
    // with "abc" at 5. A caret move in between clears `lastEditWasTyping`, and a step that removed
    // something is not extended, so the history keeps them apart.
    const auto continuesTyping = typing && lastEditWasTyping && !undoStack.empty() && edit.removed.empty() &&
                                 last.removed.empty() && last.start + (int) last.inserted.size() == start;
    // While an input method composes, each step replaces the text the one before inserted: all of it is one edit,
    // which one undo takes back, and a cancelled composition leaves none.
    const auto composing = !underlined.isEmpty() && !undoStack.empty() && start >= last.start &&
                           end <= last.start + (int) last.inserted.size();
    applyWithoutHistory (start, end, edit.inserted);
    if (composing)
    {
        // Rewrites the recorded insertion in place. If the last step put "ka" at 10 and the input
        // method now replaces 10 to 12 with one character, the step holds just that character at
        // 10, and its removed text and old caret stay those from before the composition.
        last.inserted.replace ((size_t) (start - last.start), (size_t) (end - start), edit.inserted);
        if (last.inserted.empty() && last.removed.empty())
            undoStack.pop_back();
    }
    else if (continuesTyping)
        last.inserted += edit.inserted;
    else
        undoStack.push_back (std::move (edit));
    // The undone edits were recorded against a text that this edit has just changed, so their
    // positions no longer hold.
    redoStack.clear();
    lastEditWasTyping = typing;

    caret = selectionAnchor = newCaret;
    caretMoved();
    if (onTextChange)
        onTextChange();
}

// Splices the text and brings the pieces in line with it, leaving caret, history and callbacks to
// `replace`, `undo` and `redo`. It keeps the pieces before the edit, cuts anew from there, and
// takes over the old ones as soon as a new cut falls on an old one. The shapes of unchanged lines
// survive, so a keystroke in a large text doesn't shape it all again.
void LongTextEditor::applyWithoutHistory (int start, int end, const std::u32string& inserted)
{
    // The piece before may have been cut with this text in view.
    auto first = pieceAt (start);
    if (first > 0 && pieces[first - 1].breakLength == 0)
        --first;

    auto shownStart = pieces[firstShownPiece].start;
    const auto delta = (int) inserted.size() - (end - start);
    text.replace ((size_t) start, (size_t) (end - start), inserted);

    // Pieces wholly after the edit are the same text moved: from the first new cut that meets one, they are kept.
    auto old = std::move (pieces);
    // Pieces before `first` move over with their shapes. `old[first]` starts at or before the
    // edit, so its start is valid in the new text as well.
    pieces.assign (std::make_move_iterator (old.begin()), std::make_move_iterator (old.begin() + (long) first));
    auto reused = first;
    const auto editEnd = start + (int) inserted.size();
    cutIntoPieces<Piece> (text, old[first].start,
                          [&] (Piece&& piece)
                          {
                              // A cut depends only on the text from the piece's start onwards.
                              // Once a new piece starts behind the edit at the place of an old
                              // one, everything after it would be cut just as before.
                              if (piece.start >= editEnd)
                              {
                                  // Old starts are compared after adding `delta`. With pieces at
                                  // 0, 4 and 8 and three characters inserted at 2, the new cuts
                                  // are 0 and 7; 4 + 3 meets 7, so the last two old pieces become
                                  // 7 and 11 and the cutting ends. Pieces that started inside the
                                  // removed text are passed over.
                                  while (reused < old.size() &&
                                         (old[reused].start < end || old[reused].start + delta < piece.start))
                                      ++reused;
                                  if (reused < old.size() && old[reused].start + delta == piece.start)
                                  {
                                      for (auto i = reused; i < old.size(); ++i)
                                      {
                                          old[i].start += delta;
                                          pieces.push_back (std::move (old[i]));
                                      }
                                      return false;
                                  }
                              }
                              pieces.push_back (std::move (piece));
                              return true;
                          });

    // Keeps the same text at the top of the view: a start at or behind the edit moves along with
    // it, and one inside the removed part falls back to the edit's start.
    if (shownStart >= end)
        shownStart += delta;
    else if (shownStart > start)
        shownStart = start;
    firstShownPiece = pieceAt (shownStart);
    // Emptied tops no longer match the number of pieces, which makes `refreshEstimate` work them
    // out again.
    pieceTops.clear();
    tellScreenReaders (juce::AccessibilityEvent::textChanged);
    repaint();
}

void LongTextEditor::rebuildPieces (int fromPiece, int fromCharacter)
{
    pieceTops.clear();
    pieces.resize ((size_t) fromPiece);
    cutIntoPieces<Piece> (text, fromCharacter,
                          [this] (Piece&& piece)
                          {
                              pieces.push_back (std::move (piece));
                              return true;
                          });
}

// A position where two pieces meet belongs to the later one. The first piece starts at 0, so a
// valid position always finds a piece.
size_t LongTextEditor::pieceAt (int position) const
{
    const auto after = std::upper_bound (pieces.begin(), pieces.end(), position,
                                         [] (int p, const Piece& piece) { return p < piece.start; });
    return after == pieces.begin() ? 0 : (size_t) (after - pieces.begin()) - 1;
}

float LongTextEditor::lineHeight() const
{
    return font.getHeight();
}

// Shapes a piece on first use and caches both the shape and its extent, the height in a multi-line
// field or the width on a single row. The cache stays until `resized` clears it or the piece is
// cut again, so anything that changes the font, the width or the mode must end in `resized`.
const LongTextEditor::Piece& LongTextEditor::shapedPiece (size_t index) const
{
    const auto& piece = pieces[index];
    if (piece.shaped.has_value())
        return piece;

    auto options = juce::detail::ShapedTextOptions {}
                       .withFont (font)
                       .withJustification (juce::Justification::left)
                       .withTrailingWhitespacesShouldFit (true);
    // The caret's width is left free, so a caret behind the last character of a full row still
    // fits in the area.
    if (multiLine)
        options = options.withWordWrapWidth (std::max (1.0f, textArea().getWidth() - (float) caretWidth))
                      .withAllowBreakingInsideWord();
    else
        // The pieces of one row follow each other from the left, each starting at its own left edge: a line that
        // starts right to left is not pushed out of its piece to keep its logical end in view.
        options = options.withReadingDirection (juce::detail::TextDirection::ltr).withAlignmentWidth (0.0f);
    const auto* begin = text.data() + piece.start;
    piece.shaped.emplace (fromCodePoints (begin, begin + piece.length), options);
    ++piecesShaped;
    // Tells `refreshEstimate` that a true height is now known where it may still hold an estimate.
    shapedSinceEstimate = true;

    if (multiLine)
    {
        // An empty line still takes the height of a row.
        piece.extent = std::max (piece.shaped->getHeight(), lineHeight());
    }
    else
    {
        const auto widths = piece.shaped->getMinimumRequiredWidthForLines();
        // A line break on the single row shows as a space's width of gap.
        piece.extent = (widths.empty() ? 0.0f : widths.front()) +
                       (piece.breakLength > 0 ? juce::GlyphArrangement::getStringWidth (font, " ") : 0.0f);
    }
    return piece;
}

// --- Caret and selection -------------------------------------------------------------------------------------------

juce::Range<int> LongTextEditor::getHighlightedRegion() const
{
    return {std::min (caret, selectionAnchor), std::max (caret, selectionAnchor)};
}

// The caret goes to the region's end and the anchor to its start, so a selection set from outside
// always runs forwards.
void LongTextEditor::setHighlightedRegion (const juce::Range<int>& region)
{
    selectionAnchor = normalised (region.getStart());
    caret = normalised (region.getEnd());
    lastEditWasTyping = false;
    caretMoved();
}

void LongTextEditor::setCaretPosition (int position)
{
    moveCaretTo (position, false);
}

int LongTextEditor::normalised (int position) const
{
    // Positions from outside may be of any size and are clamped first. In "a\r\nb" position 2 lies
    // inside the break and becomes 1, in front of it.
    position = juce::jlimit (0, getTotalNumChars(), position);
    // Never between the two characters of one line break.
    if (position > 0 && position < getTotalNumChars() && text[(size_t) position - 1] == U'\r' &&
        text[(size_t) position] == U'\n')
        --position;
    return position;
}

int LongTextEditor::previousCaretStop (int position) const
{
    if (position <= 0)
        return 0;
    // Steps over "\r\n" as one character: in "a\r\nb" the stop before 3 is 1, and `nextCaretStop`
    // goes from 1 to 3.
    const auto crlf = position >= 2 && text[(size_t) position - 1] == U'\n' && text[(size_t) position - 2] == U'\r';
    return position - (crlf ? 2 : 1);
}

int LongTextEditor::nextCaretStop (int position) const
{
    const auto n = getTotalNumChars();
    if (position >= n)
        return n;
    const auto crlf = position + 1 < n && text[(size_t) position] == U'\r' && text[(size_t) position + 1] == U'\n';
    return position + (crlf ? 2 : 1);
}

// Skips whitespace backwards, then a run of one class: in "one two " it goes from 8 over the space
// to 7 and on to 4, the start of "two". Line breaks are whitespace too, so a word step can cross
// lines.
int LongTextEditor::wordBreakBefore (int position) const
{
    auto i = position;
    while (i > 0 && isWhitespace (text[(size_t) i - 1]))
        --i;
    if (i > 0)
        for (const auto category = wordCategory (text[(size_t) i - 1]);
             i > 0 && wordCategory (text[(size_t) i - 1]) == category;)
            --i;
    return normalised (i);
}

// Stops at the start of the next word, not at the end of this one: in "one  two" it goes from 0 to
// 3 and on over the spaces to 5.
int LongTextEditor::wordBreakAfter (int position) const
{
    const auto n = getTotalNumChars();
    auto i = position;
    while (i < n && isWhitespace (text[(size_t) i]))
        ++i;
    if (i < n)
        for (const auto category = wordCategory (text[(size_t) i]);
             i < n && wordCategory (text[(size_t) i]) == category;)
            ++i;
    while (i < n && isWhitespace (text[(size_t) i]))
        ++i;
    return normalised (i);
}

void LongTextEditor::moveCaretTo (int position, bool selecting)
{
    caret = normalised (position);
    // Without selecting, the anchor follows the caret and the selection is gone; with it, the
    // anchor stays and the selection stretches to the caret.
    if (!selecting)
        selectionAnchor = caret;
    // Text typed after a caret move starts a new undo step, even if the caret has come back to the
    // same place.
    lastEditWasTyping = false;
    caretMoved();
}

// Common end of each caret change. The view is scrolled before the bar is updated, because the bar
// reads the first shown piece and its offset.
void LongTextEditor::caretMoved()
{
    caretShown = true;
    // Starting the timer again gives the caret a full blink interval in view, so it doesn't vanish
    // while it is being moved.
    if (hasFocusNow && !readOnly)
        startTimer (caretBlinkMs);
    scrollToShowCaret();
    updateScrollBar();
    tellScreenReaders (juce::AccessibilityEvent::textSelectionChanged);
    repaint();
}

// --- The keys' actions ---------------------------------------------------------------------------------------------

bool LongTextEditor::moveCaretLeft (bool wholeWords, bool selecting)
{
    moveCaretTo (wholeWords ? wordBreakBefore (caret) : previousCaretStop (caret), selecting);
    return true;
}

bool LongTextEditor::moveCaretRight (bool wholeWords, bool selecting)
{
    moveCaretTo (wholeWords ? wordBreakAfter (caret) : nextCaretStop (caret), selecting);
    return true;
}

bool LongTextEditor::moveCaretUp (bool selecting)
{
    return moveCaretByPixels (-1, selecting);
}

bool LongTextEditor::moveCaretDown (bool selecting)
{
    return moveCaretByPixels (1, selecting);
}

bool LongTextEditor::pageUp (bool selecting)
{
    return moveCaretByPixels (-(int) textArea().getHeight(), selecting);
}

bool LongTextEditor::pageDown (bool selecting)
{
    return moveCaretByPixels ((int) textArea().getHeight(), selecting);
}

// Finds the new place by looking at a point above or below the caret at the same x, which handles
// wrapped rows and separate lines alike. One pixel reaches the next row, the height of the view a
// page.
bool LongTextEditor::moveCaretByPixels (int pixels, bool selecting)
{
    const auto upwards = pixels < 0;
    const auto toTheLinesEnd = [&]
    { return upwards ? moveCaretToStartOfLine (selecting) : moveCaretToEndOfLine (selecting); };
    if (!multiLine)
        return toTheLinesEnd();
    scrollToShowCaret(); // the rows are found where the caret shows
    const auto shown = getCaretRectangle();
    // For a caret from y 40 to 57, up looks at 39 and down at 58. Points outside the view work as
    // well, since `getTextIndexAt` walks over pieces beyond it.
    const auto target = getTextIndexAt ({shown.getX(), (upwards ? shown.getY() : shown.getBottom()) + pixels});
    if (target == caret) // no row further that way
        return toTheLinesEnd();
    moveCaretTo (target, selecting);
    return true;
}

bool LongTextEditor::moveCaretToTop (bool selecting)
{
    moveCaretTo (0, selecting);
    return true;
}

bool LongTextEditor::moveCaretToEnd (bool selecting)
{
    moveCaretTo (getTotalNumChars(), selecting);
    return true;
}

bool LongTextEditor::moveCaretToStartOfLine (bool selecting)
{
    moveCaretTo (rowAround (caret).getStart(), selecting);
    return true;
}

bool LongTextEditor::moveCaretToEndOfLine (bool selecting)
{
    const auto row = rowAround (caret);
    auto end = row.getEnd();
    // A wrapped row ends where the next begins: the caret stays on this one, before the space it wrapped at.
    const auto& piece = pieces[pieceAt (row.getStart())];
    // A piece cut from a longer line ends without a break. Its last row counts as wrapped too,
    // unless it is the end of the text.
    const auto endsTheLine = end == piece.start + piece.length && (piece.breakLength > 0 || end == getTotalNumChars());
    if (!endsTheLine && end > row.getStart() && isWhitespace (text[(size_t) end - 1]))
        --end;
    moveCaretTo (end, selecting);
    return true;
}

bool LongTextEditor::deleteBackwards (bool wholeWords)
{
    if (readOnly)
        return false;
    const auto region = getHighlightedRegion();
    if (!region.isEmpty())
        replace (region.getStart(), region.getEnd(), {}, false);
    else
        replace (wholeWords ? wordBreakBefore (caret) : previousCaretStop (caret), caret, {}, false);
    return true;
}

bool LongTextEditor::deleteForwards (bool)
{
    if (readOnly)
        return false;
    const auto region = getHighlightedRegion();
    if (!region.isEmpty())
        replace (region.getStart(), region.getEnd(), {}, false);
    else
        replace (caret, nextCaretStop (caret), {}, false);
    return true;
}

bool LongTextEditor::copyToClipboard()
{
    const auto selected = getHighlightedText();
    // With nothing selected the clipboard keeps what it holds.
    if (selected.isNotEmpty())
        juce::SystemClipboard::copyTextToClipboard (selected);
    return true;
}

bool LongTextEditor::cutToClipboard()
{
    copyToClipboard();
    return deleteForwards (false) || true;
}

bool LongTextEditor::pasteFromClipboard()
{
    if (!readOnly)
        insertTextAtCaret (juce::SystemClipboard::getTextFromClipboard());
    return true;
}

bool LongTextEditor::selectAll()
{
    selectionAnchor = 0;
    caret = getTotalNumChars();
    lastEditWasTyping = false;
    caretMoved();
    return true;
}

bool LongTextEditor::undo()
{
    // Returns true with nothing to undo as well, so the key counts as used.
    if (readOnly || undoStack.empty())
        return true;
    auto edit = std::move (undoStack.back());
    undoStack.pop_back();
    // Puts the removed text back over the inserted one: if "cat" at 4 became "dog!", the range 4
    // to 8 gets "cat" again. `redo` does the reverse, replacing 4 to 7 with "dog!" and leaving the
    // caret at 8.
    applyWithoutHistory (edit.start, edit.start + (int) edit.inserted.size(), edit.removed);
    // Restores a selection that the edit had replaced, not just the caret. Both positions fit, as
    // the text is again what it was when they were saved.
    caret = edit.caretBefore;
    selectionAnchor = edit.selectionAnchorBefore;
    redoStack.push_back (std::move (edit));
    lastEditWasTyping = false;
    caretMoved();
    if (onTextChange)
        onTextChange();
    return true;
}

bool LongTextEditor::redo()
{
    if (readOnly || redoStack.empty())
        return true;
    auto edit = std::move (redoStack.back());
    redoStack.pop_back();
    applyWithoutHistory (edit.start, edit.start + (int) edit.removed.size(), edit.inserted);
    caret = selectionAnchor = edit.start + (int) edit.inserted.size();
    undoStack.push_back (std::move (edit));
    lastEditWasTyping = false;
    caretMoved();
    if (onTextChange)
        onTextChange();
    return true;
}

bool LongTextEditor::scrollUp()
{
    scrollBy (lineHeight());
    return true;
}

bool LongTextEditor::scrollDown()
{
    scrollBy (-lineHeight());
    return true;
}

// --- Options -------------------------------------------------------------------------------------------------------

void LongTextEditor::setMultiLine (bool shouldBeMultiLine)
{
    // The mode decides how pieces are shaped and what their extent means, so a change has to drop
    // the shapes, which `resized` does.
    if (std::exchange (multiLine, shouldBeMultiLine) != shouldBeMultiLine)
        resized();
}

void LongTextEditor::setReadOnly (bool shouldBeReadOnly)
{
    if (std::exchange (readOnly, shouldBeReadOnly) == shouldBeReadOnly)
        return;
    setMouseCursor (readOnly ? juce::MouseCursor::NormalCursor : juce::MouseCursor::IBeamCursor);
    if (readOnly)
        stopTimer();
    // Lets screen readers and input methods know, because `isTextInputActive` depends on this
    // flag.
    inputStateChanged();
    repaint();
}

void LongTextEditor::setFont (const juce::Font& newFont)
{
    font = newFont;
    resized();
}

void LongTextEditor::setTextColour (juce::Colour colour)
{
    textColour = colour;
    repaint();
}

void LongTextEditor::setHighlightColour (juce::Colour colour)
{
    highlightColour = colour;
    repaint();
}

void LongTextEditor::setTextToShowWhenEmpty (const juce::String& newPlaceholder, juce::Colour colour)
{
    placeholder = newPlaceholder;
    placeholderColour = colour;
    repaint();
}

void LongTextEditor::setIndents (int left, int top)
{
    leftIndent = left;
    topIndent = top;
    resized();
}

void LongTextEditor::setBorder (juce::BorderSize<int> newBorder)
{
    border = newBorder;
    resized();
}

// Applies to what `insertTextAtCaret` puts in from now on: text already present is not shortened,
// and `setText` does not look at these limits. A length of 0 and an empty list of characters mean
// no restriction.
void LongTextEditor::setInputRestrictions (int newMaxLength, const juce::String& allowed)
{
    maxLength = newMaxLength;
    allowedCharacters = allowed;
}

// Lays everything out afresh, and is also called for changes of font, mode, indents, border and
// look-and-feel. The bar's width must be set first, because `textArea`, and with it each new
// shape, depends on it.
void LongTextEditor::resized()
{
    // The bar's room is kept whether it shows or not, so that its coming and going never lays the text out again.
    scrollBarWidth = multiLine ? getLookAndFeel().getDefaultScrollbarWidth() : 0;
    scrollBar->setBounds (border.subtractedFrom (getLocalBounds()).removeFromRight (scrollBarWidth));
    scrollBar->setVisible (multiLine);

    // Shapes depend on the width and the font: each piece is shaped again when it next shows.
    for (auto& piece : pieces)
    {
        piece.shaped.reset();
        // A negative extent marks a piece whose size isn't known, for which `refreshEstimate` uses
        // an estimate.
        piece.extent = -1.0f;
    }
    pieceTops.clear();
    // Zero asks for a new correction, since the old one was measured at another width or font.
    estimateCorrection = 0.0f;
    scrollToShowCaret();
    updateScrollBar();
    repaint();
}

// --- Geometry ------------------------------------------------------------------------------------------------------

juce::Rectangle<float> LongTextEditor::textArea() const
{
    return border.subtractedFrom (getLocalBounds())
        .withTrimmedLeft (leftIndent)
        .withTrimmedTop (multiLine ? topIndent : 0)
        .withTrimmedRight (scrollBarWidth)
        .toFloat();
}

// Finds where a piece's top left corner lies in the field by adding up the extents between it and
// the first shown piece. This shapes the pieces on the way, so it gives up with `nullopt` a little
// beyond the view: at a view of 100 and rows of 18, past 172. The first shown piece always has an
// origin, as no other piece has to be passed to reach it.
std::optional<juce::Point<float>> LongTextEditor::pieceOrigin (size_t index) const
{
    const auto area = textArea();
    const auto viewExtent = multiLine ? area.getHeight() : area.getWidth();
    auto along = -firstShownOffset;
    if (index >= firstShownPiece)
    {
        for (auto i = firstShownPiece; i < index; ++i)
        {
            along += shapedPiece (i).extent;
            if (along > viewExtent + 4 * lineHeight())
                return std::nullopt; // far below what shows: not worth shaping the way there
        }
    }
    else
    {
        for (auto i = firstShownPiece; i > index;)
        {
            along -= shapedPiece (--i).extent;
            if (i > index && along < -(viewExtent + 4 * lineHeight()))
                return std::nullopt; // far above what shows: the view may have jumped there past unshaped pieces
        }
    }

    if (multiLine)
    {
        // Text that fits the field is centred in it, as a single row is.
        auto top = area.getY();
        // Only a view at the very start can hold the whole text. The sum stops as soon as it
        // exceeds the height, so a long text is not shaped through. Text of 18 in a height of 60
        // moves down by 21.
        if (firstShownPiece == 0 && firstShownOffset <= 0.0f)
        {
            float total = 0.0f;
            for (size_t i = 0; i < pieces.size() && total <= area.getHeight(); ++i)
                total += shapedPiece (i).extent;
            if (total < area.getHeight())
                top += (area.getHeight() - total) / 2.0f;
        }
        return juce::Point<float> (area.getX(), top + along);
    }
    return juce::Point<float> (area.getX() + along, area.getCentreY() - lineHeight() / 2.0f);
}

// The caret's rectangle in the piece's own coordinates. A position at the piece's end has no
// character of its own, so the far edge of the character before it is used. An empty piece, or a
// character without glyphs, gives a caret of line height at the piece's top left.
juce::Rectangle<float> LongTextEditor::caretBoundsInPiece (size_t index, int position) const
{
    const auto& piece = shapedPiece (index);
    const auto local = (juce::int64) juce::jlimit (0, piece.length, position - piece.start);
    const juce::Rectangle<float> atStart (0.0f, 0.0f, (float) caretWidth, lineHeight());
    if (piece.length == 0)
        return atStart;

    const auto& shaped = *piece.shaped;
    const auto trailing = local == piece.length;
    const auto character = trailing ? local - 1 : local;
    std::vector<juce::Range<juce::int64>> glyphRanges;
    shaped.getGlyphRanges ({character, character + 1}, glyphRanges);
    if (glyphRanges.empty() || glyphRanges.front().isEmpty())
        return atStart;

    const auto glyph = glyphRanges.front().getStart();
    const auto bounds = shaped.getGlyphsBounds (glyphRanges.front()).getBounds();
    const auto ltr = shaped.isLtr (glyph);
    // A trailing edge lies on the right in left-to-right text and on the left in right-to-left
    // text; a leading edge is the reverse. Comparing the two flags covers the four cases.
    const auto x = ltr == trailing ? bounds.getRight() : bounds.getX(); // a leading edge is on the left in LTR
    const auto metrics = shaped.getLineMetricsForGlyphRange().find (glyph)->value;
    // The height comes from the row the glyph is on, from its tallest ascent above the baseline to
    // its deepest descent below it, so a row with a taller fallback font gets a taller caret.
    return {x, metrics.anchor.getY() - metrics.maxAscent, (float) caretWidth, metrics.maxAscent + metrics.maxDescent};
}

juce::Rectangle<int> LongTextEditor::getCaretRectangleForCharIndex (int index) const
{
    const auto position = normalised (index);
    const auto piece = pieceAt (position);
    const auto origin = pieceOrigin (piece);
    // An empty rectangle stands for a place too far from the view to have been laid out.
    if (!origin.has_value())
        return {};
    return caretBoundsInPiece (piece, position).translated (origin->x, origin->y).getSmallestIntegerContainer();
}

juce::RectangleList<int> LongTextEditor::getTextBounds (juce::Range<int> range) const
{
    juce::RectangleList<int> bounds;
    const auto area = textArea();
    if (area.isEmpty())
        return bounds;
    // Starts at the first shown piece and ends behind the view, so a range over the whole text
    // costs no more than the pieces in sight. Pieces scrolled out above give no bounds.
    for (auto index = firstShownPiece; index < pieces.size() && pieces[index].start < range.getEnd(); ++index)
    {
        const auto origin = pieceOrigin (index);
        if (!origin.has_value() || (multiLine ? origin->y > area.getBottom() : origin->x > area.getRight()))
            break;
        const auto& piece = shapedPiece (index);
        const auto here = range.getIntersectionWith ({piece.start, piece.start + piece.length}) - piece.start;
        if (!here.isEmpty())
            forEachRowOf (*piece.shaped, here,
                          [&] (juce::Rectangle<float> row)
                          { bounds.add (row.translated (origin->x, origin->y).getSmallestIntegerContainer()); });
    }
    return bounds;
}

// Turns a point in the field into a text position, walking from the first shown piece up or down
// until a piece covers the point. Points beyond the text end in the first or last piece.
int LongTextEditor::getTextIndexAt (juce::Point<int> position) const
{
    const auto point = position.toFloat();
    auto index = std::min (firstShownPiece, pieces.size() - 1);
    auto origin = pieceOrigin (index);
    const auto along = [this] (juce::Point<float> p) { return multiLine ? p.y : p.x; };

    while (index > 0 && along (point) < along (*origin))
    {
        const auto before = pieceOrigin (index - 1);
        if (!before.has_value())
            return normalised (pieces[index].start); // far above what shows: as far up as the text is laid out
        origin = before;
        --index;
    }
    while (index + 1 < pieces.size() && origin.has_value() &&
           along (point) >= along (*origin) + shapedPiece (index).extent)
        origin = pieceOrigin (++index);
    // Too far below the view to be laid out: the end of the text is taken.
    if (!origin.has_value())
        return getTotalNumChars();

    const auto& piece = shapedPiece (index);
    auto local = point - *origin;
    // On a single row only x counts, so a drag that strays above or below the field goes on
    // selecting.
    if (!multiLine)
        local.y = lineHeight() / 2.0f;
    const auto inPiece = piece.length == 0 ? 0 : (int) piece.shaped->getTextIndexForCaret (local);
    // Held within the piece's own characters, so a click never lands behind the line break, on the
    // next line.
    return normalised (piece.start + juce::jlimit (0, piece.length, inPiece));
}

juce::Range<int> LongTextEditor::rowAround (int position) const
{
    // A single row may hold text with breaks in it, set by `setText`; start and end of line then
    // mean the part between two breaks.
    if (!multiLine)
    {
        auto start = position, end = position;
        while (start > 0 && !isLineBreak (text[(size_t) start - 1]))
            --start;
        while (end < getTotalNumChars() && !isLineBreak (text[(size_t) end]))
            ++end;
        return {start, end};
    }

    const auto index = pieceAt (position);
    const auto& piece = shapedPiece (index);
    const auto local = (juce::int64) (position - piece.start);
    // Where two rows meet, the later one is taken; only the last row also owns its end. With rows
    // 0 to 10 and 10 to 15, position 10 belongs to the second, and so does 15.
    for (const auto row : piece.shaped->getLineTextRanges().getRanges())
        if (local >= row.getStart() && (local < row.getEnd() || row.getEnd() >= piece.length))
            return {piece.start + (int) row.getStart(),
                    piece.start + (int) std::min<juce::int64> (row.getEnd(), piece.length)};
    return {piece.start, piece.start + piece.length};
}

// --- The view ------------------------------------------------------------------------------------------------------

void LongTextEditor::scrollToShowCaret()
{
    const auto area = textArea();
    if (area.isEmpty() || pieces.empty())
        return;
    // An edit or a new text may have left fewer pieces than the view counted on.
    firstShownPiece = std::min (firstShownPiece, pieces.size() - 1);

    const auto index = pieceAt (caret);
    const auto local = caretBoundsInPiece (index, caret);
    const auto viewExtent = multiLine ? area.getHeight() : area.getWidth();
    const auto caretStart = multiLine ? local.getY() : local.getX();
    const auto caretEnd = multiLine ? local.getBottom() : local.getRight();

    if (index < firstShownPiece || (index == firstShownPiece && caretStart < firstShownOffset))
    {
        firstShownPiece = index;
        firstShownOffset = caretStart;
        return;
    }

    const auto origin = pieceOrigin (index);
    const auto originAlong =
        origin.has_value() ? (multiLine ? origin->y - area.getY() : origin->x - area.getX()) : viewExtent + 1.0f;
    if (origin.has_value() && originAlong + caretEnd <= viewExtent)
        return;

    // Below or after what shows: the caret's row goes to the field's far edge.
    auto wanted = caretEnd - viewExtent;
    auto first = index;
    while (wanted < 0.0f && first > 0)
        wanted += shapedPiece (--first).extent;
    firstShownPiece = first;
    firstShownOffset = std::max (0.0f, wanted);
}

// Positive distances move towards the end of the text. The two loops carry the offset over into
// neighbouring pieces until it lies within the first shown one: offset 10 plus 40 in a piece of 36
// becomes 14 in the next.
void LongTextEditor::scrollBy (float distance)
{
    firstShownOffset += distance;
    while (firstShownOffset < 0.0f && firstShownPiece > 0)
        firstShownOffset += shapedPiece (--firstShownPiece).extent;
    while (firstShownPiece + 1 < pieces.size() && firstShownOffset >= shapedPiece (firstShownPiece).extent)
        firstShownOffset -= shapedPiece (firstShownPiece++).extent;
    if (multiLine)
    {
        // Still negative only when the first piece is reached, where the text begins.
        firstShownOffset = std::max (0.0f, firstShownOffset);
        keepTheEndInView();
    }
    else
    {
        firstShownOffset =
            juce::jlimit (0.0f, std::max (0.0f, shapedPiece (firstShownPiece).extent - lineHeight()), firstShownOffset);
    }
    updateScrollBar();
    repaint();
}

// Fills the view backwards from the last piece: with a height of 100 and pieces of 40, −100 rises
// to −60, −20 and 20, so the third piece from the end shows from 20 on. A text shorter than the
// view starts at its beginning.
void LongTextEditor::showTheEnd()
{
    auto wanted = -textArea().getHeight();
    auto first = pieces.size();
    while (wanted < 0.0f && first > 0)
        wanted += shapedPiece (--first).extent;
    // With no height the loop does not run, and `first` would be one past the last piece.
    firstShownPiece = std::min (first, pieces.size() - 1);
    firstShownOffset = std::max (0.0f, wanted);
}

void LongTextEditor::keepTheEndInView()
{
    // Scrolled no further than the text's last row at the field's foot, as the framework's views scroll.
    const auto viewExtent = textArea().getHeight();
    auto below = -firstShownOffset;
    // Stops once the view is filled, so no more pieces are shaped than will show.
    for (auto i = firstShownPiece; i < pieces.size() && below < viewExtent; ++i)
        below += shapedPiece (i).extent;
    if (below < viewExtent)
        showTheEnd();
}

void LongTextEditor::timerCallback()
{
    caretShown = !caretShown;
    // Only the caret's surroundings are painted again, so blinking doesn't redraw the text.
    repaint (getCaretRectangle().expanded (1));
}

void LongTextEditor::tellScreenReaders (juce::AccessibilityEvent event)
{
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (event);
}

// --- The scroll bar ------------------------------------------------------------------------------------------------

void LongTextEditor::refreshEstimate() const
{
    // The wrong number of entries means the text was cut again, which forces a new sum even during
    // a drag. Otherwise the tops are kept while the thumb is held, or when no piece has been
    // shaped since.
    const auto current = pieceTops.size() == pieces.size() + 1;
    if (current && (draggingScrollBar || !shapedSinceEstimate))
        return;
    shapedSinceEstimate = false;

    // A piece not shaped yet takes as many rows as its characters fill at half the font's height each (about a
    // letter's width), corrected by how far the first pieces shaped differ from the same estimate of them. The
    // correction then holds until the text or the field's width changes: a piece shaped later moves only what comes
    // after it, by its own difference.
    const auto charactersInARow = std::max (1.0f, textArea().getWidth() - (float) caretWidth) / (0.5f * lineHeight());
    const auto estimate = [&] (const Piece& piece)
    { return std::max (1.0f, std::ceil ((float) piece.length / charactersInARow)) * lineHeight(); };
    if (estimateCorrection <= 0.0f)
    {
        auto shaped = 0.0f, shapedEstimate = 0.0f;
        for (const auto& piece : pieces)
            if (piece.extent >= 0.0f)
            {
                shaped += piece.extent;
                shapedEstimate += estimate (piece);
            }
        if (shapedEstimate > 0.0f)
            estimateCorrection = shaped / shapedEstimate;
    }
    const auto correction = estimateCorrection > 0.0f ? estimateCorrection : 1.0f;

    pieceTops.resize (pieces.size() + 1);
    pieceTops[0] = 0.0f;
    for (size_t i = 0; i < pieces.size(); ++i)
        pieceTops[i + 1] =
            pieceTops[i] + (pieces[i].extent >= 0.0f ? pieces[i].extent : estimate (pieces[i]) * correction);
}

// Converts the view's place from true to estimated heights. If the first shown piece is really 60
// high but still counted as 80 during a drag, an offset of 30 becomes 40, the same share of it.
// `refreshEstimate` must have run first.
double LongTextEditor::estimatedTopOfView() const
{
    const auto top = pieceTops[firstShownPiece];
    const auto estimated = pieceTops[firstShownPiece + 1] - top;
    const auto shaped = pieces[firstShownPiece].extent;
    return top + (shaped > 0.0f ? firstShownOffset * estimated / shaped : 0.0f);
}

void LongTextEditor::updateScrollBar()
{
    const auto area = textArea();
    if (!multiLine || area.isEmpty())
        return;

    // The pieces that show are shaped for the next frame anyway: the bar counts them as they are.
    auto along = -firstShownOffset;
    for (auto i = firstShownPiece; i < pieces.size() && along < area.getHeight(); ++i)
        along += shapedPiece (i).extent;
    refreshEstimate();

    const auto top = estimatedTopOfView();
    const auto viewExtent = (double) area.getHeight();
    // The limit reaches at least to the view's foot, so the bar's range always fits in it, even
    // where the text is shorter than the field.
    scrollBar->setRangeLimits (0.0, std::max ((double) pieceTops.back(), top + viewExtent), juce::dontSendNotification);
    scrollBar->setCurrentRange (top, viewExtent, juce::dontSendNotification);
    scrollBar->repaint();
}

void LongTextEditor::showFromScrollBar (double top)
{
    refreshEstimate(); // only where the text changed under the thumb
    // Near the foot the true end of the text is shown, whatever the estimates say, so that a thumb
    // at the bottom always means the last row.
    if (top + textArea().getHeight() >= pieceTops.back() - 0.5f)
    {
        showTheEnd();
    }
    else
    {
        // The last entry, the whole height, is left out of the search, so the index is always that
        // of a piece. With tops 0, 80, 140 and 200, a top of 100 finds piece 1 at a share of 20 /
        // 60; if that piece turns out to be 90 high, the view starts 30 into it.
        const auto after = std::upper_bound (pieceTops.begin(), pieceTops.end() - 1, (float) top);
        const auto index = (size_t) std::max (0L, (long) (after - pieceTops.begin()) - 1);
        const auto estimated = pieceTops[index + 1] - pieceTops[index];
        const auto share =
            estimated > 0.0f ? juce::jlimit (0.0f, 1.0f, ((float) top - pieceTops[index]) / estimated) : 0.0f;
        firstShownPiece = index;
        firstShownOffset = share * shapedPiece (index).extent;
        // Pieces that prove shorter than estimated could leave a gap under the text.
        keepTheEndInView();
    }
    repaint();
}

// --- Painting ------------------------------------------------------------------------------------------------------

void LongTextEditor::paint (juce::Graphics& g)
{
    const auto area = textArea();
    if (area.isEmpty())
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (border.subtractedFrom (getLocalBounds()));

    // The placeholder goes away as soon as the field has the focus, not just when text is entered.
    if (text.empty() && placeholder.isNotEmpty() && !hasKeyboardFocus (false))
    {
        g.setColour (placeholderColour);
        g.setFont (font);
        g.drawText (placeholder, area.withHeight (multiLine ? lineHeight() : area.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    const auto clip = g.getClipBounds().toFloat();
    const auto selection = getHighlightedRegion();
    const auto focused = hasKeyboardFocus (false);

    for (auto index = firstShownPiece; index < pieces.size(); ++index)
    {
        const auto origin = pieceOrigin (index);
        if (!origin.has_value())
            break;
        const auto& piece = shapedPiece (index);
        const auto bounds = multiLine ? juce::Rectangle<float> (area.getX(), origin->y, area.getWidth(), piece.extent)
                                      : juce::Rectangle<float> (origin->x, origin->y, piece.extent, lineHeight());
        // Pieces follow each other in order, so nothing after one that starts behind the clip can
        // show.
        if (multiLine ? bounds.getY() > clip.getBottom() : bounds.getX() > clip.getRight())
            break;
        if (!bounds.intersects (clip) || piece.length == 0)
            continue;

        const juce::Range<int> inPiece (piece.start, piece.start + piece.length);
        const auto selectedHere = selection.getIntersectionWith (inPiece) - piece.start;
        // The highlight is filled before the text is drawn, so the letters stay on top of it;
        // without the focus it is half as strong.
        if (!selectedHere.isEmpty())
        {
            g.setColour (highlightColour.withMultipliedAlpha (focused ? 1.0f : 0.5f));
            forEachRowOf (*piece.shaped, selectedHere,
                          [&] (juce::Rectangle<float> row) { g.fillRect (row.translated (origin->x, origin->y)); });
        }
        g.setColour (textColour);
        piece.shaped->draw (g, juce::AffineTransform::translation (origin->x, origin->y));
        // Marks what an input method is still composing with a line one pixel thick, just above
        // the foot of the row.
        for (const auto composing : underlined)
            forEachRowOf (
                *piece.shaped, composing.getIntersectionWith (inPiece) - piece.start,
                [&] (juce::Rectangle<float> row)
                { g.fillRect (row.getX() + origin->x, row.getBottom() + origin->y - 1.5f, row.getWidth(), 1.0f); });
    }

    if (focused && !readOnly && caretShown)
    {
        g.setColour (textColour);
        g.fillRect (getCaretRectangle());
    }
}

// --- Keys, mouse and focus -----------------------------------------------------------------------------------------

bool LongTextEditor::keyPressed (const juce::KeyPress& key)
{
    // A read-only field takes copy and select-all; other keys are left to the parents.
    if (readOnly && key != juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0) &&
        key != juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0))
        return false;

    // The key mapper comes first: it calls the caret, delete, clipboard and undo actions above,
    // whose return value says whether the key was used.
    if (juce::TextEditorKeyMapper<LongTextEditor>::invokeKeyFunction (*this, key))
        return true;

    // Return and Escape go on to the owner's parents too, after the editor has told of them.
    if (key == juce::KeyPress::returnKey)
    {
        lastEditWasTyping = false;
        if (onReturnKey)
            onReturnKey();
        return false;
    }
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        // Escape drops the selection and leaves the caret where it is.
        moveCaretTo (caret, false);
        if (onEscapeKey)
            onEscapeKey();
        return false;
    }
    // Keys without a printable character, such as control codes, are not inserted and go on to the
    // parents.
    if (key.getTextCharacter() >= ' ')
    {
        insertTextAtCaret (juce::String::charToString (key.getTextCharacter()));
        return true;
    }
    return false;
}

// Returning true keeps the parents from acting on the key. Escape, Return and combinations with
// the command key are let through, in line with `keyPressed`, which passes on the first two.
bool LongTextEditor::keyStateChanged (bool isKeyDown)
{
    if (!isKeyDown)
        return false;
    if (juce::KeyPress (juce::KeyPress::escapeKey).isCurrentlyDown() ||
        juce::KeyPress (juce::KeyPress::returnKey).isCurrentlyDown())
        return false;
    // Keys held in the field are not the parents' to act on.
    return !juce::ModifierKeys::getCurrentModifiers().isCommandDown();
}

void LongTextEditor::mouseDown (const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
    {
        // Shift keeps the anchor, so a shift-click stretches the selection to the point clicked. A
        // click for the menu leaves the selection alone, as the menu's items act on it.
        moveCaretTo (getTextIndexAt (e.getPosition()), e.mods.isShiftDown());
        return;
    }

    enum MenuItem
    {
        // Numbered from 1, because a menu closed without a choice reports 0.
        cut = 1,
        copy,
        paste,
        remove,
        all,
        undoItem,
        redoItem
    };
    const auto selected = !getHighlightedRegion().isEmpty();
    juce::PopupMenu menu;
    menu.addItem (cut, "Cut", selected && !readOnly);
    menu.addItem (copy, "Copy", selected);
    menu.addItem (paste, "Paste", !readOnly);
    menu.addItem (remove, "Delete", selected && !readOnly);
    menu.addSeparator();
    menu.addItem (all, "Select All");
    menu.addSeparator();
    menu.addItem (undoItem, "Undo", !readOnly && !undoStack.empty());
    menu.addItem (redoItem, "Redo", !readOnly && !redoStack.empty());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                        [editor = juce::WeakReference<LongTextEditor> (this)] (int chosen)
                        {
                            if (editor == nullptr)
                                return;
                            switch (chosen)
                            {
                                case cut:
                                    editor->cutToClipboard();
                                    break;
                                case copy:
                                    editor->copyToClipboard();
                                    break;
                                case paste:
                                    editor->pasteFromClipboard();
                                    break;
                                case remove:
                                    editor->deleteForwards (false);
                                    break;
                                case all:
                                    editor->selectAll();
                                    break;
                                case undoItem:
                                    editor->undo();
                                    break;
                                case redoItem:
                                    editor->redo();
                                    break;
                                default:
                                    break;
                            }
                        });
}

void LongTextEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        moveCaretTo (getTextIndexAt (e.getPosition()), true);
}

void LongTextEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto n = getTotalNumChars();
    auto start = getTextIndexAt (e.getPosition()), end = start;
    // Two clicks select a word, three the line without its break, and four or more the whole text.
    // The line is found by widening the word's range in both directions.
    if (e.getNumberOfClicks() > 3)
    {
        start = 0;
        end = n;
    }
    else
    {
        const auto inWord = [this] (int i)
        {
            const auto c = text[(size_t) i];
            // Any character above 128 counts as part of a word here, so text in other scripts is
            // selected as a run even where a character is not classed as a letter.
            return juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) c) || c > 128;
        };
        while (end < n && inWord (end))
            ++end;
        while (start > 0 && inWord (start - 1))
            --start;
        if (e.getNumberOfClicks() > 2)
        {
            while (end < n && !isLineBreak (text[(size_t) end]))
                ++end;
            while (start > 0 && !isLineBreak (text[(size_t) start - 1]))
                --start;
        }
    }
    // Two moves set the anchor at the end and the caret at the start, so the view finishes on the
    // start of a selection that is taller than the field.
    moveCaretTo (end, false);
    moveCaretTo (start, true);
}

void LongTextEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Without a bar, or for a purely sideways turn, the base class passes the event on, so that a
    // parent can scroll.
    if (!scrollBar->isVisible() || wheel.deltaY == 0.0f)
    {
        Component::mouseWheelMove (e, wheel);
        return;
    }
    // As far a turn goes as in the framework's scrolling views.
    scrollBy (-wheel.deltaY * 14.0f * lineHeight());
}

void LongTextEditor::focusGained (FocusChangeType)
{
    hasFocusNow = true;
    caretShown = true;
    if (!readOnly)
        startTimer (caretBlinkMs);
    repaint();
}

void LongTextEditor::focusLost (FocusChangeType)
{
    hasFocusNow = false;
    lastEditWasTyping = false;
    // Ends a composition. A range left here would make `replace` treat the next edit inside the
    // last one as another step of it.
    underlined.clear();
    stopTimer();
    repaint();
    // Told in a later message, once the focus has settled where it went.
    juce::MessageManager::callAsync (
        [editor = juce::WeakReference<LongTextEditor> (this)]
        {
            if (editor != nullptr && editor->onFocusLost)
                editor->onFocusLost();
        });
}

void LongTextEditor::enablementChanged()
{
    inputStateChanged();
}

void LongTextEditor::lookAndFeelChanged()
{
    resized();
}

void LongTextEditor::parentHierarchyChanged()
{
    // A new parent may bring another look-and-feel, and with it another width of scroll bar.
    if (multiLine && getLookAndFeel().getDefaultScrollbarWidth() != scrollBarWidth)
        resized();
}

// --- Input methods and screen readers ------------------------------------------------------------------------------

bool LongTextEditor::isTextInputActive() const
{
    // Also decides whether screen readers see an editable field and may set its text, so a
    // disabled field counts as read-only for them.
    return !readOnly && isEnabled();
}

void LongTextEditor::setTemporaryUnderlining (const juce::Array<juce::Range<int>>& regions)
{
    underlined = regions;
    repaint();
}

void LongTextEditor::inputStateChanged()
{
    // The handler's role is chosen when it is created, so it has to be dropped and made anew when
    // the field becomes editable or stops being so. There is no peer while the field is not on a
    // window.
    invalidateAccessibilityHandler();
    if (auto* peer = getPeer())
        peer->refreshTextInputTarget();
}

/** What a screen reader reads of the field and sets in it: only the characters it asks for are copied. */
class LongTextEditor::TextForScreenReaders final : public juce::AccessibilityTextInterface
{
public:
    explicit TextForScreenReaders (LongTextEditor& owner)
        : editor (owner)
    {
    }

    bool isDisplayingProtectedText() const override { return false; }
    bool isReadOnly() const override { return !editor.isTextInputActive(); }
    int getTotalNumCharacters() const override { return editor.getTotalNumChars(); }
    juce::Range<int> getSelection() const override { return editor.getHighlightedRegion(); }
    void setSelection (juce::Range<int> range) override { editor.setHighlightedRegion (range); }
    int getTextInsertionOffset() const override { return editor.getCaretPosition(); }
    juce::String getText (juce::Range<int> range) const override { return editor.getTextInRange (range); }

    /** An edit of the user's, as the framework's editor takes it: the text as given, which undo takes back. */
    void setText (const juce::String& newText) override
    {
        auto codePoints = toCodePoints (newText);
        // Setting the same text again makes no undo step and no change message. The whole text is
        // replaced in one step, without the limits of `insertTextAtCaret`.
        if (!isReadOnly() && codePoints != editor.text)
            editor.replace (0, editor.getTotalNumChars(), std::move (codePoints), false);
    }

    juce::RectangleList<int> getTextBounds (juce::Range<int> range) const override
    {
        juce::RectangleList<int> onScreen;
        for (const auto& bounds : editor.getTextBounds (range))
            onScreen.add (editor.localAreaToGlobal (bounds));
        return onScreen;
    }

    int getOffsetAtPoint (juce::Point<int> point) const override
    {
        return editor.getTextIndexAt (editor.getLocalPoint (nullptr, point));
    }

private:
    LongTextEditor& editor;
};

std::unique_ptr<juce::AccessibilityHandler> LongTextEditor::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, isTextInputActive() ? juce::AccessibilityRole::editableText : juce::AccessibilityRole::staticText,
        juce::AccessibilityActions {},
        juce::AccessibilityHandler::Interfaces {
            std::unique_ptr<juce::AccessibilityTextInterface> (std::make_unique<TextForScreenReaders> (*this))});
}
