// The long-text field takes the keys as the framework's editor does (typing, caret moves, selection, deletion, undo
// and redo, restrictions, read-only, Return and Escape passed on), with a line break of any kind one character to
// them; a click finds the character it lands on, in right-to-left text too; text composed by an input method ends as
// typed text does; a multi-line field's scroll bar shows where the view is and scrolls it; a screen reader reads the
// text, selection and caret and sets the text of an editable field; and a booklet on one line is shaped only where
// it shows, whatever asks.
#include "ComponentProbe.h"
#include "ui/theme/LongTextEditor.h"

#include <gtest/gtest.h>

namespace
{
using juce::KeyPress;
using Mods = juce::ModifierKeys;

// Turns the escaped UTF-8 bytes of the tables into characters; juce::String's constructor from a
// plain char pointer is meant for ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** A text with the caret marked by "|" (and the selection's other end by "^", when there is one). */
struct Marked
{
    juce::String text;
    // Character indexes into the text with the marks taken out; equal when nothing is selected.
    int caret = 0, anchor = 0;
};

// Finds both marks in the marked text, then takes out the shift that the earlier mark gives the
// later one. "a^bc|d" has its marks at 1 and 4, which gives "abcd" with anchor 1 and caret 3. A
// "|" must be present, since without one the caret comes out as -1, and the text itself can't hold
// either mark.
Marked parse (const juce::String& marked)
{
    Marked m;
    m.caret = marked.indexOfChar ('|');
    const auto anchorMark = marked.indexOfChar ('^');
    m.text = marked.removeCharacters ("|^");
    if (anchorMark < 0)
        m.anchor = m.caret;
    else if (anchorMark < m.caret)
        m.anchor = anchorMark, --m.caret;
    else
        m.anchor = anchorMark - 1;
    return m;
}

// A key that types nothing: its text character is 0, which sets it apart from what typed() makes.
KeyPress key (int code, int mods = 0)
{
    return KeyPress (code, Mods (mods), 0);
}

// Key code and text character are both the character itself, so an emoji beyond 16 bits arrives in
// a single key press.
KeyPress typed (juce::juce_wchar c)
{
    return KeyPress ((int) c, {}, c);
}

struct KeyCase
{
    const char* name;
    bool multiLine;
    const char* before; // "|" the caret, "^" the selection's other end
    // Pressed in this order on one editor, so later keys work on what the earlier ones left.
    std::vector<KeyPress> keys;
    const char* after;
};

// Where a caret move can't be seen directly, "<" and ">" are typed to mark the places reached:
// from "ab\ncd|ef" Home goes to 3, just after the break, and End to the end, giving "ab\n<cdef>".
// In the Hebrew case BackSpace removes the last stored letter and Left goes one letter back in
// storage, so the x lands between the second and third letters. One undo takes back "c" and "d"
// together, as they were typed without a break.
const KeyCase keyCases[] = {
    {"a letter goes in at the caret", false, "ab|c", {typed ('X')}, "abX|c"},
    {"typing replaces the selection", false, "a^bc|d", {typed ('X')}, "aX|d"},
    {"Left steps over a CRLF at once", true, "ab\r\n|cd", {key (KeyPress::leftKey)}, "ab|\r\ncd"},
    {"Right steps over a CRLF at once", true, "ab|\r\ncd", {key (KeyPress::rightKey)}, "ab\r\n|cd"},
    {"BackSpace after a CRLF removes both", true, "ab\r\n|cd", {key (KeyPress::backspaceKey)}, "ab|cd"},
    {"Delete before a CRLF removes both", true, "ab|\r\ncd", {key (KeyPress::deleteKey)}, "ab|cd"},
    {"BackSpace after a lone CR removes it", true, "ab\r|cd", {key (KeyPress::backspaceKey)}, "ab|cd"},
    {"Shift and Right select",
     false,
     "|abc",
     {key (KeyPress::rightKey, Mods::shiftModifier), key (KeyPress::rightKey, Mods::shiftModifier)},
     "^ab|c"},
    {"Ctrl and Right jump a word", false, "|one two", {key (KeyPress::rightKey, Mods::ctrlModifier)}, "one |two"},
    {"Ctrl and BackSpace remove a word",
     false,
     "one two|",
     {key (KeyPress::backspaceKey, Mods::ctrlModifier)},
     "one |"},
    {"Home and End keep to a single-line field's line",
     false,
     "ab\ncd|ef",
     {key (KeyPress::homeKey), typed ('<'), key (KeyPress::endKey), typed ('>')},
     "ab\n<cdef>|"},
    {"Ctrl and Home or End go to the text's ends",
     true,
     "ab\nc|d",
     {key (KeyPress::homeKey, Mods::ctrlModifier), typed ('<'), key (KeyPress::endKey, Mods::ctrlModifier),
      typed ('>')},
     "<ab\ncd>|"},
    {"Down keeps the column", true, "li|ne one\nline two", {key (KeyPress::downKey)}, "line one\nli|ne two"},
    {"Up from the first line goes to its start",
     true,
     "li|ne one\nline two",
     {key (KeyPress::upKey)},
     "|line one\nline two"},
    {"select all and type", true, "a|b\r\nc", {key ('a', Mods::commandModifier), typed ('z')}, "z|"},
    {"undo takes back the typed word, redo brings it again",
     false,
     "ab|",
     {typed ('c'), typed ('d'), key ('z', Mods::commandModifier)},
     "ab|"},
    {"redo", false, "ab|", {typed ('c'), key ('z', Mods::commandModifier), key ('y', Mods::commandModifier)}, "abc|"},
    {"undo brings back a CRLF whole",
     true,
     "ab\r\n|cd",
     {key (KeyPress::backspaceKey), key ('z', Mods::commandModifier)},
     "ab\r\n|cd"},
    {"right-to-left text is edited in its stored order",
     false,
     "abc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d|",
     {key (KeyPress::backspaceKey), key (KeyPress::leftKey), typed ('x')},
     "abc \xd7\xa9\xd7\x9cx|\xd7\x95"},
    {"an emoji is typed and removed as a character",
     false,
     "hi|",
     {typed (0x1f600), key (KeyPress::backspaceKey), typed (0x1f44b)},
     "hi\xf0\x9f\x91\x8b|"},
};

// Empty, as the test builds its own editor; the type is there to give the test its KeyCase through
// GetParam().
struct LongTextEditorKeys : ::testing::TestWithParam<KeyCase>
{
};

TEST_P (LongTextEditorKeys, KeysChangeTheTextAndCaretAsExpected)
{
    const auto& c = GetParam();
    LongTextEditor editor;
    editor.setMultiLine (c.multiLine);
    editor.setBounds (0, 0, 300, c.multiLine ? 80 : 28);
    const auto before = parse (utf8 (c.before));
    editor.setText (before.text, false);
    // The region's end becomes the caret. juce::Range raises an end that is below its start, so a
    // "before" text needs its "^" ahead of its "|"; the other way round would select nothing.
    editor.setHighlightedRegion ({before.anchor, before.caret});
    for (const auto& k : c.keys)
        editor.keyPressed (k);

    const auto after = parse (utf8 (c.after));
    // Spells out line breaks, so that a failure shows whether a CR or an LF went missing.
    const auto visible = [] (const juce::String& t) { return t.replace ("\r", "<CR>").replace ("\n", "<LF>"); };
    EXPECT_EQ (visible (editor.getText()), visible (after.text));
    EXPECT_EQ (editor.getCaretPosition(), after.caret);
    // The region is kept in ascending order and doesn't tell which end moves; the caret check
    // above covers that.
    EXPECT_EQ (editor.getHighlightedRegion(),
               juce::Range<int> (std::min (after.anchor, after.caret), std::max (after.anchor, after.caret)));
}

INSTANTIATE_TEST_SUITE_P (Cases, LongTextEditorKeys, ::testing::ValuesIn (keyCases),
                          [] (const ::testing::TestParamInfo<KeyCase>& param)
                          {
                              // GoogleTest takes only letters, digits and underscores in these
                              // names, and they must be unique. "right-to-left text" becomes
                              // "righttoleft_text", so two cases that differ only in digits or
                              // punctuation would clash.
                              return juce::String (param.param.name)
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ")
                                  .replaceCharacter (' ', '_')
                                  .toStdString();
                          });
} // namespace

TEST (LongTextEditor, TypedAndInsertedTextKeepsToTheRestrictionsAndTheFieldsLineRule)
{
    LongTextEditor year;
    year.setInputRestrictions (4, "0123456789");
    // The "a" is refused without using up a place, then 8 and 4 fill the four places and the 5 no
    // longer fits.
    for (const auto c : juce::String ("19a845"))
        year.keyPressed (typed (c));
    EXPECT_EQ (year.getText(), "1984");

    LongTextEditor line, lines;
    lines.setMultiLine (true);
    // Inserted text is fitted to the field: a single-line one turns CR and LF into a space apiece,
    // hence two spaces, and a multi-line one makes the pair a single LF. Text given to setText
    // keeps its breaks, as the key cases with CRLF rely on.
    line.insertTextAtCaret ("one\r\ntwo");
    lines.insertTextAtCaret ("one\r\ntwo");
    EXPECT_EQ (line.getText(), "one  two");
    EXPECT_EQ (lines.getText(), "one\ntwo");
}

TEST (LongTextEditor, ReturnAndEscapeAreToldAndPassedOnAndAReadOnlyFieldTakesOnlyCopyAndSelectAll)
{
    LongTextEditor editor;
    editor.setText ("Harbour Lights", false);
    int returns = 0, escapes = 0, changes = 0;
    editor.onReturnKey = [&] { ++returns; };
    editor.onEscapeKey = [&] { ++escapes; };
    editor.onTextChange = [&] { ++changes; };
    // Gives Escape a selection to drop.
    editor.setHighlightedRegion ({0, 7});
    // False tells the caller that the key wasn't used up, so a parent can still act on it,
    // although the callback has run.
    EXPECT_FALSE (editor.keyPressed (key (KeyPress::returnKey)));
    EXPECT_FALSE (editor.keyPressed (key (KeyPress::escapeKey)));
    EXPECT_EQ (returns, 1);
    EXPECT_EQ (escapes, 1);
    EXPECT_TRUE (editor.getHighlightedRegion().isEmpty()) << "Escape drops the selection";

    editor.setReadOnly (true);
    EXPECT_FALSE (editor.keyPressed (typed ('x')));
    EXPECT_FALSE (editor.keyPressed (key (KeyPress::backspaceKey)));
    // True this time: select all changes no text, so a read-only field handles it. The 14 below is
    // the length of "Harbour Lights".
    EXPECT_TRUE (editor.keyPressed (key ('a', Mods::commandModifier)));
    EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, 14));
    EXPECT_EQ (editor.getText(), "Harbour Lights");
    EXPECT_EQ (changes, 0);
}

// A click lands on the character under it: the caret of each place, clicked at its middle, is that place again.
TEST (LongTextEditor, AClickAtACaretsPlaceFindsThatPlaceInWrappedAndRightToLeftText)
{
    for (const auto multiLine : {true, false})
    {
        SCOPED_TRACE (multiLine ? "multi-line" : "single-line");
        LongTextEditor editor;
        editor.setMultiLine (multiLine);
        // The narrow multi-line field makes the first line wrap; the wide single-line one has room
        // for its whole short text.
        editor.setBounds (0, 0, multiLine ? 160 : 600, multiLine ? 200 : 28);
        // Two words of four letters with a space between, nine characters in all.
        const auto hebrew = utf8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d");
        editor.setText (multiLine ? "Recorded live at the old ballroom\r\n" + hebrew + "\nlast line" : hebrew + " band",
                        false);
        // In the multi-line text 33 is the end of the first line, 35 the first Hebrew letter and
        // 40 the start of the second Hebrew word. Index 34 is left out because it falls inside the
        // CRLF, where a caret can't stand.
        for (const auto place :
             multiLine ? std::vector<int> {0, 9, 21, 33, 35, 37, 40, 47, 52} : std::vector<int> {0, 2, 5, 7, 9, 11})
        {
            SCOPED_TRACE (place);
            editor.setCaretPosition (place);
            const auto shown = editor.getCaretRectangle();
            // Checked first, since a click at a centre outside the field would say nothing about
            // the character there.
            ASSERT_TRUE (editor.getLocalBounds().contains (shown)) << shown.toString();
            EXPECT_EQ (editor.getTextIndexAt (shown.getCentre()), place);
        }
    }
}

// Opening, painting, going to the end and typing there shape the few pieces that show, not the whole booklet.
TEST (LongTextEditor, ABookletOnOneLineIsShapedOnlyWhereItShows)
{
    // Contains no line break at all, so splitting by lines alone would leave one piece of 150000
    // characters.
    juce::String booklet;
    while (booklet.length() < 150000)
        booklet << "recorded live at the old ballroom with a borrowed tape machine and two microphones ";

    for (const auto multiLine : {true, false})
    {
        SCOPED_TRACE (multiLine ? "multi-line" : "single-line");
        LongTextEditor editor;
        editor.setMultiLine (multiLine);
        editor.setBounds (0, 0, 580, multiLine ? 120 : 28);
        editor.setText (booklet, false);
        juce::Image frame (juce::Image::ARGB, 580, 120, true);
        // Paints into an image rather than a window, so that the layout work a real paint causes
        // is counted too.
        const auto paint = [&]
        {
            juce::Graphics g (frame);
            editor.paintEntireComponent (g, false);
        };
        paint();
        editor.keyPressed (key (KeyPress::endKey, Mods::ctrlModifier));
        // Typed at the far end, where an editor that laid out the text up to the caret would have
        // to shape the whole booklet.
        editor.keyPressed (typed ('!'));
        paint();
        EXPECT_EQ (editor.getText(), booklet + "!");

        // What a screen reader and an input method ask of the whole text.
        const auto handler = editor.createAccessibilityHandler();
        // Owned by the handler, which therefore has to live as long as the reader is used.
        auto* reader = handler->getTextInterface();
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getTotalNumCharacters(), booklet.length() + 1);
        EXPECT_EQ (reader->getText ({70000, 70010}), booklet.substring (70000, 70010));
        EXPECT_FALSE (reader->getTextBounds ({0, reader->getTotalNumCharacters()}).isEmpty());
        // The answer is dropped here and in the target's calls below: they are made for the
        // shaping they might cause, which the count at the end would show.
        reader->getOffsetAtPoint (editor.localPointToGlobal (juce::Point<int> (20, 10)));
        auto* target = dynamic_cast<juce::TextInputTarget*> (&editor);
        ASSERT_NE (target, nullptr);
        target->getCaretRectangleForCharIndex (3);
        target->getTextBounds ({0, target->getTotalNumChars()});
        target->getCharIndexForPoint ({20, 10});
        // Counted last, so it covers both paints, both keys and the queries. The full booklet
        // would be 150000 / 500 = 300 pieces or more.
        EXPECT_LT (editor.shapedPieceCount(), 12) << "of " << booklet.length() / 500 << " or more pieces";
    }
}

namespace
{
// The first scroll bar among the editor's children, still owned by the editor, or nullptr. A bar
// that is found may be hidden, so being there doesn't mean that it shows.
juce::ScrollBar* scrollBarOf (LongTextEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* bar = dynamic_cast<juce::ScrollBar*> (child))
            return bar;
    return nullptr;
}

// 400 short lines ended by CRLF, the opposite of bookletOnOneLine(), whose single line can only be
// broken by wrapping.
juce::String linedNotes()
{
    juce::String notes;
    for (int line = 0; line < 400; ++line)
        notes << "Line " << line << " of the liner notes, pasted whole from the booklet.\r\n";
    return notes;
}

juce::String bookletOnOneLine()
{
    juce::String booklet;
    // The number is the length once the words before it are in, so the first is 69 and they grow
    // from there; the repeats differ from one another.
    while (booklet.length() < 150000)
        booklet << "recorded live at the old ballroom with a borrowed tape machine, take " << booklet.length() << ", ";
    return booklet;
}

// Brings the component's layout up to date as a window would and throws the picture away. The
// component needs a size first, as the image takes its own from it.
void paintOnce (juce::Component& component)
{
    juce::Image frame (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (frame);
    component.paintEntireComponent (g, false);
}

/** A long text in a multi-line field `height` high; `pieceBound`: fewer pieces than this are shaped by a drag of
    the scroll bar from the text's start to its end in ten steps. */
struct ScrollCase
{
    const char* name;
    // A function rather than the text, so the long strings are built when a test runs and not
    // while the table is set up.
    juce::String (*text)();
    int height;
    int pieceBound;
};

// Both kinds of text at both heights. The bounds cover the first paint as well as the ten steps,
// so 60 leaves about six pieces a step.
const ScrollCase scrollCases[] = {
    {"liner notes in lines, a tall field", linedNotes, 120, 150},
    {"a booklet on one line, a tall field", bookletOnOneLine, 120, 60},
    {"liner notes in lines, the sheet's field of two lines", linedNotes, 28, 60},
    {"a booklet on one line, the sheet's field of two lines", bookletOnOneLine, 28, 40},
};

// GoogleTest finds this by the argument's namespace and prints the name in its messages; without
// it the struct would be printed as raw bytes.
void PrintTo (const ScrollCase& c, std::ostream* os)
{
    *os << c.name;
}

struct LongTextEditorScrollBar : ::testing::TestWithParam<ScrollCase>
{
    // The kind of field, its size and its text come before the paint, and the bar is looked up
    // last, when the field has settled whether it needs one. It may stay nullptr, so the tests
    // assert it before use.
    void SetUp() override
    {
        editor.setMultiLine (true);
        editor.setBounds (0, 0, 400, GetParam().height);
        text = GetParam().text();
        editor.setText (text, false);
        paintOnce (editor);
        bar = scrollBarOf (editor);
    }

    /** The first character the field shows, at the top left of its text. */
    int firstShown() { return editor.getTextIndexAt ({10, 2}); }

    // In the same units as the text's height, pixels: the page test below compares its length with
    // distances between carets.
    juce::Range<double> shown() const { return bar->getCurrentRange(); }
    double whole() const { return bar->getRangeLimit().getEnd(); }
    // A difference of less than a pixel counts as the end, since the positions are fractions.
    bool showsTheEnd() const { return std::abs (shown().getEnd() - whole()) < 1.0; }

    LongTextEditor editor;
    juce::String text;
    // Belongs to the editor and goes with it.
    juce::ScrollBar* bar = nullptr;
};
} // namespace

// The bar's range is the text's height, its thumb the part that shows: it follows the caret, the keys and the wheel.
TEST_P (LongTextEditorScrollBar, ShowsWhichPartOfTheTextTheFieldShowsAndFollowsTheCaretAndTheWheel)
{
    ASSERT_NE (bar, nullptr) << "a multi-line field of a long text has no scroll bar";
    EXPECT_TRUE (bar->isVisible());
    EXPECT_TRUE (bar->isVertical());
    EXPECT_EQ (shown().getStart(), 0.0);
    // Makes sure the text is long enough for the scrolling below to have room.
    EXPECT_GT (whole(), 10.0 * shown().getLength());

    editor.keyPressed (key (KeyPress::endKey, Mods::ctrlModifier));
    EXPECT_TRUE (showsTheEnd()) << shown().getEnd() << " of " << whole();
    EXPECT_TRUE (editor.getLocalBounds().contains (editor.getCaretRectangle()));

    editor.setCaretPosition (text.length() / 2);
    // The middle of the thumb is compared, not its top. A tenth either way is allowed, because
    // half of the characters needn't take up half of the height.
    EXPECT_NEAR ((shown().getStart() + shown().getLength() / 2.0) / whole(), 0.5, 0.1);

    editor.keyPressed (key (KeyPress::homeKey, Mods::ctrlModifier));
    EXPECT_EQ (shown().getStart(), 0.0);
    // The second figure is the vertical movement; a negative one scrolls towards the end.
    const juce::MouseWheelDetails wheelDown {0.0f, -0.2f, false, false, false};
    editor.mouseWheelMove (tarnwick::test::mouseEventAt (editor, {50.0f, 10.0f}, {50.0f, 10.0f}), wheelDown);
    EXPECT_GT (shown().getStart(), 0.0);
    EXPECT_GT (firstShown(), 0);
    // The view started at 0, so this is the distance of one wheel step, and an equal step on the
    // bar must bring it to twice that.
    const auto afterWheel = shown().getStart();
    bar->mouseWheelMove (tarnwick::test::mouseEventAt (*bar, {2.0f, 10.0f}, {2.0f, 10.0f}), wheelDown);
    EXPECT_NEAR (shown().getStart(), 2.0 * afterWheel, 1.0) << "the wheel on the bar scrolls as on the text";

    // A click on the track under the thumb scrolls a page down, and one over it a page up.
    auto* target = dynamic_cast<juce::TextInputTarget*> (&editor);
    ASSERT_NE (target, nullptr);
    const auto page = shown().getLength();
    // Measures the page on the text itself: the character at the top is followed by its caret's y.
    // A page down carries it up by the page's length, so before minus after is +page, and a page
    // up gives -page. The thumb is checked for its direction only.
    const auto scrolledAPage = [&] (juce::Point<float> click, double direction)
    {
        const auto top = firstShown();
        const auto topBefore = target->getCaretRectangleForCharIndex (top).getY();
        const auto startBefore = shown().getStart();
        tarnwick::test::dragThrough (*bar, click, {});
        EXPECT_NEAR (topBefore - target->getCaretRectangleForCharIndex (top).getY(), direction * page, 1.0);
        EXPECT_EQ (shown().getStart() > startBefore, direction > 0) << "the thumb went the other way";
    };
    editor.keyPressed (key (KeyPress::homeKey, Mods::ctrlModifier));
    // Home has put the thumb at the top, so the last pixel of the track lies below it; after End
    // the first pixel lies above it. A press on the thumb itself would start a drag instead.
    scrolledAPage ({bar->getWidth() / 2.0f, bar->getHeight() - 1.0f}, 1.0);
    editor.keyPressed (key (KeyPress::endKey, Mods::ctrlModifier));
    scrolledAPage ({bar->getWidth() / 2.0f, 0.0f}, -1.0);
    EXPECT_EQ (editor.getCaretPosition(), text.length()) << "scrolling leaves the caret where it is";

    // What a screen reader does to the bar: the text follows it.
    editor.keyPressed (key (KeyPress::homeKey, Mods::ctrlModifier));
    // Sent synchronously, so that the field has scrolled before the next line asks what it shows;
    // an asynchronous message would wait for the message loop.
    bar->setCurrentRangeStart (whole() / 2.0, juce::sendNotificationSync);
    EXPECT_NEAR ((double) firstShown() / text.length(), 0.5, 0.1);
}

// The thumb dragged down carries the view through the text in order, never back, with the thumb under the mouse, to
// the text's end; what the view passed over is never laid out, and the caret left behind is found again by the keys.
TEST_P (LongTextEditorScrollBar, DraggingTheThumbScrollsThroughTheTextInOrderToItsEnd)
{
    ASSERT_NE (bar, nullptr) << "a multi-line field of a long text has no scroll bar";
    // One pixel from the top is on the thumb, because a field fresh from SetUp shows the start of
    // its text.
    const juce::Point<float> onThumb (bar->getWidth() / 2.0f, 1.0f);
    bar->mouseDown (tarnwick::test::mouseEventAt (*bar, onThumb, onThumb));
    auto lastShown = firstShown();
    auto lastStart = shown().getStart();
    for (int step = 1; step <= 10; ++step)
    {
        // On a bar 100 pixels high the steps end at 11, 21 and so on to 101, one past the bottom,
        // so the last one reaches the end of the track.
        const juce::Point<float> to (onThumb.x, onThumb.y + (float) bar->getHeight() * (float) step / 10.0f);
        bar->mouseDrag (tarnwick::test::mouseEventAt (*bar, to, onThumb));
        // Painted between steps as in a window, so that what shows at each stop is laid out and
        // counted.
        paintOnce (editor);
        SCOPED_TRACE (step);
        // Equal is allowed, as a step needn't reach a new first character; going back is not.
        EXPECT_GE (firstShown(), lastShown);
        EXPECT_GE (shown().getStart(), lastStart) << "the thumb jumped back under the mouse";
        lastShown = firstShown();
        lastStart = shown().getStart();
    }
    bar->mouseUp (tarnwick::test::mouseEventAt (*bar, onThumb.translated (0.0f, (float) bar->getHeight()), onThumb));
    paintOnce (editor);
    auto* target = dynamic_cast<juce::TextInputTarget*> (&editor);
    ASSERT_NE (target, nullptr);
    // The index after the last character, whose caret closes the text.
    EXPECT_TRUE (editor.getLocalBounds().contains (target->getCaretRectangleForCharIndex (text.length())))
        << "the end of the text doesn't show";
    EXPECT_TRUE (showsTheEnd()) << shown().getEnd() << " of " << whole();
    target->getCaretRectangle(); // as the caret's blink and an input method ask, the caret far above what shows
    EXPECT_LT (editor.shapedPieceCount(), GetParam().pieceBound);

    // The caret stayed at the start: Down moves it a row and brings the view back to it.
    const auto shapedAtTheEnd = editor.shapedPieceCount();
    // The count is taken before the key, so that the check below sees only what the way back
    // costs.
    editor.keyPressed (key (KeyPress::downKey));
    EXPECT_GT (editor.getCaretPosition(), 0);
    // One row down from the start is well within 200 characters; a larger index would mean that
    // Down had started from the part on show.
    EXPECT_LT (editor.getCaretPosition(), 200);
    EXPECT_TRUE (editor.getLocalBounds().contains (editor.getCaretRectangle()));
    EXPECT_LT (shown().getStart(), 2.0 * shown().getLength());
    EXPECT_LT (editor.shapedPieceCount(), shapedAtTheEnd + 8) << "the way back to the caret was laid out";
}

INSTANTIATE_TEST_SUITE_P (Texts, LongTextEditorScrollBar, ::testing::ValuesIn (scrollCases),
                          [] (const ::testing::TestParamInfo<ScrollCase>& param)
                          {
                              // Commas go too: "liner notes in lines, a tall field" becomes
                              // "liner_notes_in_lines_a_tall_field".
                              return juce::String (param.param.name)
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ")
                                  .replaceCharacter (' ', '_')
                                  .toStdString();
                          });

TEST (LongTextEditor, TheScrollBarShowsOnlyInAMultiLineFieldWhoseTextIsLongerThanItShows)
{
    // The literals become const char* in the tuples, so the three have one type, which the braced
    // list needs. The last two hold the same eight lines and differ only in the kind of field.
    for (const auto& [multiLine, shownText, barShows] :
         {std::tuple {true, "two\nlines", false}, std::tuple {true, "a\nb\nc\nd\ne\nf\ng\nh", true},
          std::tuple {false, "a\nb\nc\nd\ne\nf\ng\nh", false}})
    {
        SCOPED_TRACE (shownText);
        LongTextEditor editor;
        editor.setMultiLine (multiLine);
        editor.setBounds (0, 0, 300, 60);
        editor.setText (shownText, false);
        paintOnce (editor);
        auto* bar = scrollBarOf (editor);
        // A missing bar and a hidden one count alike as not showing.
        EXPECT_EQ (bar != nullptr && bar->isVisible(), barShows);
    }
}

namespace
{
/** Text an input method composes into the field, step by step, then commits or cancels. */
struct CompositionCase
{
    const char* name;
    bool multiLine;
    const char* before; // "|" the caret, "^" the selection's other end
    // Each step is the whole composition so far, not an addition to the one before.
    std::vector<const char*> steps;
    const char* committed; // nullptr: the composition is cancelled
    // Written with the caret mark, as "before" is.
    const char* afterOneUndo;
    int maxLength = 0;
    const char* allowed = "";
};

// In the case over the selection one undo gives "a|d", not "abcd": removing the selection is an
// edit of its own, made before the composition. In the field of four digits "845" is committed
// after "19" and only "84" fits, so the result is "1984", as from the keyboard.
const CompositionCase compositionCases[] = {
    {"a composition at the caret",
     false,
     "ab|c",
     {"k", "\xe3\x81\x8b", "\xe3\x81\x8b\xe3\x82\x93"},
     "\xe6\xbc\xa2",
     "ab|c"},
    {"a dead key after a CRLF", true, "ab\r\n|cd", {"\xc2\xb4"}, "\xc3\xa9", "ab\r\n|cd"},
    {"a composition over the selection", false, "a^bc|d", {"x", "xy"}, "xyz", "a|d"},
    {"a composition cancelled", false, "ab|c", {"k", "\xe3\x81\x8b"}, nullptr, "ab|c"},
    {"a composition cancelled in lines", true, "ab\r\n|cd", {"\xc2\xb4"}, nullptr, "ab\r\n|cd"},
    {"a composition in a field of four digits", false, "19|", {"8", "84"}, "845", "19|", 4, "0123456789"},
};

void PrintTo (const CompositionCase& c, std::ostream* os)
{
    *os << c.name;
}

/** What the framework's window does with the input method's messages: the selection goes when a composition
    starts; each step replaces the last, underlined; the end replaces it with the text, or with nothing. */
void compose (juce::TextInputTarget& target, const CompositionCase& c)
{
    // Inserting nothing deletes the selection. The composition's start is read only after that,
    // when the region is empty and lies at the caret: 1 for "a^bc|d".
    target.insertTextAtCaret ({});
    auto composition = juce::Range<int>::emptyRange (target.getHighlightedRegion().getStart());
    auto inProgress = false;
    for (const auto* step : c.steps)
    {
        const auto text = utf8 (step);
        // The first step has nothing to replace; the later ones select the previous step, so that
        // inserting overwrites it. In "ab|c" the composition begins at 2, "k" covers 2 to 3 and
        // the two kana 2 to 4.
        if (inProgress)
            target.setHighlightedRegion (composition);
        target.insertTextAtCaret (text);
        composition.setLength (text.length());
        target.setHighlightedRegion (juce::Range<int>::emptyRange (composition.getEnd()));
        target.setTemporaryUnderlining ({composition});
        inProgress = true;
    }
    target.setHighlightedRegion (composition);
    // An empty text over the selected composition removes it, which is how a cancel ends.
    target.insertTextAtCaret (c.committed != nullptr ? utf8 (c.committed) : juce::String());
    // Counts what was sent, not what the field took: "845" after "19" puts the caret at 5 in a
    // text of 4, and the field has to bring it back to the end.
    composition.setLength (c.committed != nullptr ? utf8 (c.committed).length() : 0);
    target.setHighlightedRegion (juce::Range<int>::emptyRange (composition.getEnd()));
    target.setTemporaryUnderlining ({});
}

struct LongTextEditorComposition : ::testing::TestWithParam<CompositionCase>
{
};

// Gives both editors of a case the same start. The restrictions are in place before the
// composition begins, and the text is set without notifying.
void prepare (LongTextEditor& editor, const CompositionCase& c)
{
    editor.setMultiLine (c.multiLine);
    editor.setBounds (0, 0, 300, c.multiLine ? 80 : 28);
    editor.setInputRestrictions (c.maxLength, c.allowed);
    const auto before = parse (utf8 (c.before));
    editor.setText (before.text, false);
    editor.setHighlightedRegion ({before.anchor, before.caret});
}
} // namespace

// Composed text ends in the field as the same text typed does, and one undo takes it back whole; a cancelled
// composition leaves the text as it was, with nothing to undo.
TEST_P (LongTextEditorComposition, EndsAsTheComposedTextTypedAndACancelLeavesNothing)
{
    const auto& c = GetParam();
    // The second editor is the measure: it gets the committed text key by key, and the composed
    // one must end up the same.
    LongTextEditor composed, typedIn;
    prepare (composed, c);
    prepare (typedIn, c);
    auto changes = 0;
    // Set after prepare(), so only the composition and the undo are counted.
    composed.onTextChange = [&] { ++changes; };

    auto* target = dynamic_cast<juce::TextInputTarget*> (&composed);
    ASSERT_NE (target, nullptr) << "the field takes no input method's text";
    EXPECT_TRUE (target->isTextInputActive());
    compose (*target, c);
    if (c.committed != nullptr)
        for (const auto character : utf8 (c.committed))
            typedIn.keyPressed (typed (character));

    const auto visible = [] (const juce::String& t) { return t.replace ("\r", "<CR>").replace ("\n", "<LF>"); };
    EXPECT_EQ (visible (composed.getText()), visible (typedIn.getText()));
    EXPECT_EQ (composed.getCaretPosition(), typedIn.getCaretPosition());
    EXPECT_TRUE (composed.getHighlightedRegion().isEmpty());
    if (c.committed == nullptr)
        EXPECT_EQ (visible (composed.getText()), visible (parse (utf8 (c.before)).text));

    // Sent once and only to the composed editor. After a cancel it must find nothing to take back,
    // so the text stays as it was before.
    composed.keyPressed (key ('z', Mods::commandModifier));
    const auto undone = parse (utf8 (c.afterOneUndo));
    EXPECT_EQ (visible (composed.getText()), visible (undone.text));
    EXPECT_EQ (composed.getCaretPosition(), undone.caret);
    // Holds for a cancelled composition too, as its steps change the text while they last.
    EXPECT_GT (changes, 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, LongTextEditorComposition, ::testing::ValuesIn (compositionCases),
                          [] (const ::testing::TestParamInfo<CompositionCase>& param)
                          {
                              return juce::String (param.param.name)
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ")
                                  .replaceCharacter (' ', '_')
                                  .toStdString();
                          });

TEST (LongTextEditor, AnInputMethodFindsTheCaretAndTheKeyboardAndAReadOnlyFieldTakesNoInput)
{
    LongTextEditor editor;
    editor.setMultiLine (true);
    editor.setBounds (0, 0, 300, 80);
    editor.setText ("Harbour Lights\nMara Vale", false);
    editor.setCaretPosition (8);
    auto* target = dynamic_cast<juce::TextInputTarget*> (&editor);
    ASSERT_NE (target, nullptr) << "the field takes no input method's text";
    EXPECT_EQ (target->getCaretPosition(), 8);
    // 14 characters, one line break and 9 more; index 8 is the "L" of "Lights".
    EXPECT_EQ (target->getTotalNumChars(), 24);
    EXPECT_EQ (target->getTextInRange ({8, 14}), "Lights");
    const auto caret = target->getCaretRectangle();
    EXPECT_FALSE (caret.isEmpty());
    EXPECT_EQ (target->getCharIndexForPoint (caret.getCentre()), 8);
    // Index 10 lies inside "Lights", so its caret must fall within the word's bounds.
    EXPECT_TRUE (target->getTextBounds ({8, 14}).getBounds().contains (target->getCaretRectangleForCharIndex (10)));
    EXPECT_EQ (target->getKeyboardType(), juce::TextInputTarget::textKeyboard);
    EXPECT_TRUE (target->isTextInputActive());
    editor.setReadOnly (true);
    // The target is the editor itself seen through another interface, so it follows the change at
    // once.
    EXPECT_FALSE (target->isTextInputActive());
}

// A screen reader reads the text, the selection and the caret, and sets the text of an editable field as an edit of
// the DJ's, which undo takes back; a read-only field's text it only reads.
TEST (LongTextEditor, AScreenReaderReadsTheTextSelectionAndCaretAndSetsOnlyAnEditableFieldsText)
{
    for (const auto readOnly : {false, true})
    {
        SCOPED_TRACE (readOnly ? "read only" : "editable");
        LongTextEditor editor;
        editor.setMultiLine (true);
        editor.setBounds (0, 0, 300, 80);
        editor.setText ("Harbour Lights\r\nMara Vale", false);
        // Set before the handler is created, because the role expected below depends on it.
        editor.setReadOnly (readOnly);
        editor.setHighlightedRegion ({8, 14});
        auto changes = 0;
        editor.onTextChange = [&] { ++changes; };

        const auto handler = editor.createAccessibilityHandler();
        EXPECT_EQ (handler->getRole(),
                   readOnly ? juce::AccessibilityRole::staticText : juce::AccessibilityRole::editableText);
        auto* reader = handler->getTextInterface();
        ASSERT_NE (reader, nullptr) << "the field gives screen readers no text";
        EXPECT_EQ (reader->isReadOnly(), readOnly);
        EXPECT_FALSE (reader->isDisplayingProtectedText());
        // The CRLF counts as two characters here, 14 + 2 + 9 = 25, although the caret steps over
        // it at once.
        EXPECT_EQ (reader->getTotalNumCharacters(), 25);
        EXPECT_EQ (reader->getAllText(), "Harbour Lights\r\nMara Vale");
        EXPECT_EQ (reader->getText ({8, 14}), "Lights");
        EXPECT_EQ (reader->getSelection(), juce::Range<int> (8, 14));
        EXPECT_EQ (reader->getTextInsertionOffset(), 14);

        // Screen coordinates, hence the comparison with getScreenBounds() and not with the local
        // bounds.
        const auto lights = reader->getTextBounds ({8, 14}).getBounds();
        EXPECT_FALSE (lights.isEmpty());
        EXPECT_TRUE (editor.getScreenBounds().contains (lights));
        EXPECT_EQ (reader->getOffsetAtPoint (reader->getTextBounds ({10, 11}).getBounds().getCentre()), 10);

        // Selecting changes no text, so it works in a read-only field as well.
        reader->setSelection ({0, 7});
        EXPECT_EQ (editor.getHighlightedText(), "Harbour");

        reader->setText ("Harbour Lights (live)");
        EXPECT_EQ (editor.getText(), readOnly ? "Harbour Lights\r\nMara Vale" : "Harbour Lights (live)");
        EXPECT_EQ (changes, readOnly ? 0 : 1);
        // The editable field goes back to its old text with this one undo; the read-only one had
        // no edit to take back, so both end alike.
        editor.keyPressed (key ('z', Mods::commandModifier));
        EXPECT_EQ (editor.getText(), "Harbour Lights\r\nMara Vale");
    }
}
