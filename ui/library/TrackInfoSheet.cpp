/*
 * Shows one library track and edits it in place. Typed tags go into the track with each change but
 * are saved by `commitEdits`, which also reads the tempo field; buttons and the key box go through
 * `editTrack`, which commits the fields first. Changes in the library come back through `refresh`,
 * which leaves a focused field alone unless forced. Re-reading the tags runs on a separate thread
 * that posts its result to the message thread, while a timer watches whether the drive still
 * answers. The track is found by its id each time, since it can disappear while the sheet is open.
 */
#include "ui/library/TrackInfoSheet.h"

#include "model/ArtworkCache.h"
#include "model/AudioFileGate.h"
#include "model/FileReads.h"
#include "model/MixEnums.h"
#include "model/MusicalKey.h"
#include "model/TagReader.h"
#include "ui/library/SourceLink.h"
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WebPageOpener.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int sheetMargin = 24;
constexpr int controlsTop = 318;
constexpr int fieldLabelWidth = 92;
constexpr double bpmTolerance = 0.004; // a tempo shown with two decimals reads back as unchanged
const char* const driveDoesntAnswerText = "Couldn't read the tags: the drive doesn't answer.";

juce::String sheetText (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// `smallButton` searches by `name`, which can differ from the text on the button's face. The
// table's order counts as well: the constructor takes the first four entries as tempo buttons and
// the others as first-beat buttons, and the layout places them by the same index.
struct SmallButtonSpec
{
    const char* name;
    const char* text;
    const char* tooltip;
};

// Tempo: halve, double, minus, plus; first beat: one beat earlier, 10 ms earlier, 10 ms later, one beat later.
const SmallButtonSpec smallButtonSpecs[] = {
    {"\xc2\xbd", "\xc2\xbd", "Halve"},
    {"2\xc3\x97", "2\xc3\x97", "Double"},
    {"\xe2\x88\x92", "\xe2\x88\x92",
     "\xe2\x88\x92"
     "0.01 BPM"},
    {"+", "+", "+0.01 BPM"},
    {"|<", "\xe2\x87\xa4", "One beat earlier"},
    {"<", "\xe2\x80\xb9", "10 ms earlier"},
    {">", "\xe2\x80\xba", "10 ms later"},
    {">|", "\xe2\x87\xa5", "One beat later"},
};

// The fields are built in the order of this table, while `tagField` and `showWholeText` use a
// `TagId` value as the index into them. The rows must therefore stay in the order of the `TagId`
// values. A span of 2 takes the width of both columns.
struct TagSpec
{
    const char* label;
    TrackInfoSheet::TagId id;
    int row, column, span;
};

const TagSpec tagSpecs[] = {
    {"Title", TrackInfoSheet::TagId::title, 0, 0, 1},
    {"Artist", TrackInfoSheet::TagId::artist, 0, 1, 1},
    {"Album", TrackInfoSheet::TagId::album, 1, 0, 1},
    {"Album artist", TrackInfoSheet::TagId::albumArtist, 1, 1, 1},
    {"Label", TrackInfoSheet::TagId::label, 2, 0, 1},
    {"ISRC", TrackInfoSheet::TagId::isrc, 2, 1, 1},
    {"Genre", TrackInfoSheet::TagId::genre, 3, 0, 1},
    {"Year", TrackInfoSheet::TagId::year, 3, 1, 1},
    {"Composer", TrackInfoSheet::TagId::composer, 4, 0, 1},
    {"Licence", TrackInfoSheet::TagId::license, 4, 1, 1},
    {"Comment", TrackInfoSheet::TagId::comment, 5, 0, 2},
};

// Gives the member a field edits, as a pointer to const when the track is const, so that reading
// and writing share one table. The year is a number and has no text member: it gives null, which
// callers take to mean the year.
template <typename TrackType>
auto* textMember (TrackType& track, TrackInfoSheet::TagId id)
{
    using T = TrackInfoSheet::TagId;
    switch (id)
    {
        case T::title:
            return &track.title;
        case T::artist:
            return &track.artist;
        case T::album:
            return &track.album;
        case T::albumArtist:
            return &track.albumArtist;
        case T::label:
            return &track.label;
        case T::isrc:
            return &track.isrc;
        case T::genre:
            return &track.genre;
        case T::composer:
            return &track.composer;
        case T::license:
            return &track.license;
        case T::comment:
            return &track.comment;
        case T::year:
            break;
    }
    // The deduced return type must be the same in each return, so the null is cast to the type of
    // the other pointers.
    return static_cast<decltype (&track.title)> (nullptr);
}

void styleEditor (juce::TextEditor& editor)
{
    editor.setFont (Theme::font (14.0f, 0));
    editor.setJustification (juce::Justification::centredLeft);
    editor.setIndents (8, 0);
    // The editor's own background and outlines stay invisible because the sheet paints the box and
    // the focus ring behind it with `paintFieldBox`.
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    // Escape and Return go on to the sheet's host after the editor has seen them: Escape must close the
    // sheet from any field.
    editor.setEscapeAndReturnKeysConsumed (false);
}

// The tag fields pass Escape and Return on to the sheet's host as the BPM field does.
void styleEditor (LongTextEditor& editor)
{
    editor.setFont (Theme::font (14.0f, 0));
    editor.setIndents (8, 0);
    editor.setTextColour (juce::Colours::white);
    editor.setHighlightColour (Theme::accent.withAlpha ((juce::uint8) 0x80));
}

/** The opening of a text too long to lay out: its first line with text, at most a field's width of characters.
    Only shown, never stored. */
juce::String openingOf (const juce::String& text)
{
    constexpr int longestOpening = 200;
    auto p = text.getCharPointer();
    int start = 0;
    // Skips blank lines and spaces at the start, so "\n  Notes\nmore" gives start 3 and length 5,
    // which is "Notes". The terminating zero is not whitespace, so a text of blanks alone stops
    // here and gives an empty opening.
    for (; juce::CharacterFunctions::isWhitespace (*p); ++p)
        ++start;
    int length = 0;
    for (; length < longestOpening && !p.isEmpty() && *p != '\n' && *p != '\r'; ++p)
        ++length;
    return text.substring (start, start + length);
}

/** A text the header draws on one line: cut to its opening, marked as cut where it is. */
juce::String headerText (const juce::String& text)
{
    // Comparing lengths catches further lines as well as a long first one: "One\nTwo" is drawn as
    // "One" with an ellipsis.
    const auto opening = openingOf (text);
    return opening.length() < text.length() ? opening + juce::String::charToString (0x2026) : text;
}

const juce::Font openingNoteFont()
{
    return Theme::font (11.0f, 0);
}

/** A field that shows an opening leaves the right half of its box to the note beside it. A new border lays the
    text out again, so it is set only when it changes. */
void fitBorder (LongTextEditor& editor, bool holdsWhole)
{
    // The last value is the right border: 3 for a whole text, half the editor's width for an
    // opening.
    const juce::BorderSize<int> border {1, 1, 1, holdsWhole ? 3 : editor.getWidth() / 2};
    if (editor.getBorder() != border)
        editor.setBorder (border);
}

void paintFieldBox (juce::Graphics& g, juce::Rectangle<float> box, bool focused, juce::uint8 idleAlpha)
{
    g.setColour (juce::Colours::white.withAlpha (focused ? (juce::uint8) 26 : idleAlpha));
    g.fillRoundedRectangle (box, 5.0f);
    if (focused)
    {
        g.setColour (Theme::accent);
        g.drawRoundedRectangle (box.reduced (0.5f), 5.0f, 2.0f);
    }
}
} // namespace

// Depends on the size alone, so `resized`, `paint` and `mouseDown` work with the same rectangles.
// Whatever height the beat grid gives up moves the parts under it upwards through `below`: when it
// shrinks by 20, the tempo field goes from y 318 to 298. The header and the top of the grid stay
// where they are.
TrackInfoSheet::Layout TrackInfoSheet::layoutFor (int width, int height)
{
    // A sheet shorter than it asks for gives up beat-grid height first; below leastHeight it scrolls instead.
    const auto gridShrink = std::clamp (defaultHeight - height, 0, fullBeatGridHeight - leastBeatGridHeight);
    const auto below = [gridShrink] (int y) { return y - gridShrink; };
    const auto controlsY = below (controlsTop);

    const auto W = width - 2 * sheetMargin;
    Layout l;
    l.header = {sheetMargin, 24, W, 78};
    l.beatGrid = {sheetMargin, 102, W, fullBeatGridHeight - gridShrink};
    l.tempoColumn = {sheetMargin, below (298), 290, 66};
    l.downbeatColumn = {334, below (298), 200, 66};
    // The column starts at 554, which is 530 right of the margin, so a width of W - 530 ends at
    // the right margin.
    l.keyColumn = {554, below (298), W - 530, 66};
    l.bpmEditor = {sheetMargin, controlsY, 80, 28};
    for (int i = 0; i < 4; ++i)
    {
        // One index fills both groups: entries 0 to 3 stand beside the tempo field from x 110,
        // entries 4 to 7 under "Downbeat" from x 334. Steps of 48 leave 6 between buttons 42 wide.
        l.smallButtons[(size_t) i] = {110 + 48 * i, controlsY, 42, 28};
        l.smallButtons[(size_t) i + 4] = {334 + 48 * i, controlsY, 42, 28};
    }
    l.keyBox = {554, controlsY, std::min (140, W - 530), 28};
    l.firstBeatLine = {334, below (350), 200, 16};
    l.infoRow = {sheetMargin, below (378), W, 12};

    // Two columns with a gap of 12. For W = 600 each half is 294, so a field in the second column
    // starts at 24 + 92 + 306 = 422, is 202 wide and ends at 624, the right margin. The comment
    // field, 508 wide from 116, ends there too.
    const auto halfWidth = (W - 12) / 2;
    for (size_t i = 0; i < std::size (tagSpecs); ++i)
    {
        const auto& spec = tagSpecs[i];
        const auto fieldWidth = spec.span == 2           ? W - fieldLabelWidth
                                : spec.id == TagId::year ? 70
                                                         : halfWidth - fieldLabelWidth;
        l.tagFields[i] = {sheetMargin + fieldLabelWidth + spec.column * (halfWidth + 12), below (402 + 36 * spec.row),
                          fieldWidth, 28};
    }

    // Starts at 116, the margin plus the label width, so the link lines up with the tag fields
    // above it.
    l.sourceLink = {116, below (618), std::max (0, W - fieldLabelWidth), 22};
    l.cueLabelRow = {sheetMargin, below (652), W, 12};
    l.hotCues = {sheetMargin, below (672), W, 44};

    // The buttons keep their place under the pads however short the sheet is: it scrolls rather than overlap.
    const auto buttonsTop = std::max (height, leastHeight) - 54;
    l.done = {sheetMargin + W - 70, buttonsTop, 70, 30};
    l.redetect = {sheetMargin, buttonsTop, 190, 30};
    l.reread = {l.redetect.getRight() + 10, buttonsTop, 124, 30};
    l.help = {l.reread.getRight() + 10, buttonsTop, 30, 30};
    // Three lines, a little above and below the buttons: the longest reason a read is refused takes them.
    l.rereadNote = juce::Rectangle<int>::leftTopRightBottom (l.help.getRight() + 12, buttonsTop - 6, l.done.getX() - 12,
                                                             buttonsTop + 36);
    l.playButton = {width - 114, 28, 26, 26};
    return l;
}

juce::Font TrackInfoSheet::rereadNoteFont()
{
    return Theme::font (11.0f, 0);
}

// The parameter is moved from, so the grid and the hot cues take the member `trackId` instead.
// Members are initialised in the order the class declares them, so `trackId` must be declared
// before `beatGrid`, and `beatGrid` before `hotCues`.
TrackInfoSheet::TrackInfoSheet (AppState& state, juce::String trackIdToShow)
    : app (state)
    , trackId (std::move (trackIdToShow))
    , beatGrid (state, trackId)
    , hotCues (state, trackId, beatGrid)
{
    beatGrid.onChange = [this] { app.library.save(); };
    addAndMakeVisible (beatGrid);

    styleEditor (bpmEditor);
    // The comma is let in because `parseBpmText` reads it as a decimal point.
    bpmEditor.setInputRestrictions (8, "0123456789.,");
    bpmEditor.onReturnKey = [this] { commitEdits(); };
    bpmEditor.onFocusLost = [this] { commitEdits(); };
    addAndMakeVisible (bpmEditor);

    for (size_t i = 0; i < std::size (smallButtonSpecs); ++i)
    {
        const auto& spec = smallButtonSpecs[i];
        auto button = std::make_unique<juce::TextButton> (sheetText (spec.text), sheetText (spec.tooltip));
        button->setName (sheetText (spec.name));
        if (i < 4)
        {
            // A factor of 0 means that the button adds its step instead. From 120 BPM the four
            // buttons ask for 60, 240, 119.99 and 120.01, and the result is then held between
            // `lowestBpm` and `highestBpm`.
            static constexpr std::array<double, 4> factors {0.5, 2.0, 0.0, 0.0};
            static constexpr std::array<double, 4> steps {0.0, 0.0, -0.01, 0.01};
            const auto factor = factors[i], step = steps[i];
            button->onClick = [this, factor, step]
            {
                editTrack (
                    [factor, step] (tarnwick::Track& track)
                    {
                        // With no tempo there is nothing to halve or step, so the buttons don't
                        // invent one.
                        if (!track.bpm.has_value())
                            return;
                        const auto changed = factor != 0.0 ? *track.bpm * factor : *track.bpm + step;
                        track.bpm = juce::jlimit (lowestBpm, highestBpm, changed);
                    });
            };
        }
        else
        {
            static constexpr std::array<double, 4> beats {-1.0, 0.0, 0.0, 1.0};
            static constexpr std::array<double, 4> seconds {0.0, -0.01, 0.01, 0.0};
            const auto beatCount = beats[i - 4], shift = seconds[i - 4];
            button->onClick = [this, beatCount, shift]
            {
                editTrack (
                    [beatCount, shift] (tarnwick::Track& track)
                    {
                        // At 120 BPM a beat lasts 0.5 s, so "One beat earlier" moves a first beat
                        // at 1.25 s to 0.75 s. Without a tempo the length is 0: the beat buttons
                        // then move nothing, while the 10 ms buttons still work.
                        const auto beatLength = track.bpm.has_value() ? 60.0 / *track.bpm : 0.0;
                        track.firstBeat += beatCount * beatLength + shift;
                    });
            };
        }
        addAndMakeVisible (*button);
        smallButtons.push_back (std::move (button));
    }

    // Item id 1 stands for no key, and the keys take ids 2 to 25. JUCE keeps id 0 for "nothing
    // selected", so numbering can't start there.
    keyBox.addItem ("Unknown", 1);
    for (int n = 1; n <= 12; ++n)
        for (const auto* mode : {"A", "B"})
        {
            const auto code = juce::String (n) + mode;
            const auto key = tarnwick::MusicalKey::fromCamelot (code);
            keyBox.addItem (code + sheetText (" \xc2\xb7 ") + (key ? key->name() : juce::String()), keyItemId (code));
        }
    keyBox.onChange = [this] { keyChosen(); };
    addAndMakeVisible (keyBox);

    for (const auto& spec : tagSpecs)
    {
        auto field = std::make_unique<TagField>();
        field->label = spec.label;
        field->trackField = spec.id;
        field->column = spec.column;
        field->row = spec.row;
        field->span = spec.span;
        styleEditor (field->editor);
        field->editor.setTextToShowWhenEmpty (spec.label, Theme::textDim);
        if (spec.id == TagId::year)
            field->editor.setInputRestrictions (4, "0123456789");
        if (spec.id == TagId::comment)
            field->editor.setMultiLine (true); // notes come in lines: the field scrolls through them
        field->doubleClicks.onDoubleClick = [this, id = spec.id] { showWholeText (id); };
        field->editor.addMouseListener (&field->doubleClicks, false);
        // The field is on the heap and `fields` holds only its pointer, so this address stays
        // valid when the vector grows.
        auto* raw = field.get();
        field->editor.onTextChange = [this, raw] { tagEdited (*raw); };
        field->editor.onReturnKey = [this] { commitEdits(); };
        // Left without an edit, the field shows again what the track holds, which may have changed meanwhile.
        field->editor.onFocusLost = [this]
        {
            // Committed before the refresh, which would otherwise overwrite a tempo that was typed
            // but not yet taken over.
            commitEdits();
            refresh (false);
        };
        addAndMakeVisible (field->editor);
        fields.push_back (std::move (field));
    }

    sourceLink.setFont (Theme::font (12.0f, 0), false, juce::Justification::centredLeft);
    sourceLink.setColour (juce::HyperlinkButton::textColourId, Theme::sky);
    sourceLink.setURL (juce::URL()); // the button must not open anything itself: openSourceLink decides
    sourceLink.onClick = [this] { openSourceLink(); };
    // Added hidden; `refresh` shows it once the track has a source address.
    addChildComponent (sourceLink);

    addAndMakeVisible (hotCues);

    redetectBtn.setButtonText ("Re-detect BPM and key");
    redetectBtn.setTooltip ("Run beat, tempo and key detection again");
    redetectBtn.onClick = [this] { redetect(); };
    rereadBtn.setButtonText ("Re-read tags");
    rereadBtn.setTooltip ("Read the title, artist and other tags from the file again");
    rereadBtn.onClick = [this] { rereadTags(); };
    doneBtn.setButtonText ("Done");
    doneBtn.setColour (juce::TextButton::buttonColourId, Theme::accent);
    doneBtn.onClick = [this]
    {
        commitEdits();
        if (onClose)
            onClose();
    };
    for (auto* button : {&redetectBtn, &rereadBtn, &doneBtn})
        addAndMakeVisible (*button);
    addAndMakeVisible (help);

    // A click on the sheet itself takes the focus from the fields, so that keys still reach the sheet's host.
    setWantsKeyboardFocus (true);
    app.library.addChangeListener (this);
    // Forced, so the fields are filled whatever has the focus.
    refresh (true);
    // Comes last because it leads to `resized`, which places the buttons and fields created above.
    setSize (defaultWidth, defaultHeight);
}

TrackInfoSheet::~TrackInfoSheet()
{
    // A read still under way finds the sheet gone; its thread is left to end with it.
    alive->store (false);
    // The library would otherwise go on calling a sheet that no longer exists.
    app.library.removeChangeListener (this);
}

LongTextEditor& TrackInfoSheet::tagField (TagId id) noexcept
{
    return fields[(size_t) id]->editor;
}

// Gives null for an unknown name. The name is the one from the table, such as "|<", not the arrow
// on the button's face.
juce::Button* TrackInfoSheet::smallButton (const juce::String& name) noexcept
{
    for (auto& button : smallButtons)
        if (button->getName() == name)
            return button.get();
    return nullptr;
}

// "8A" becomes 16 and "8B" becomes 17, so "1A" to "12B" fill 2 to 25. A text whose number is not 1
// to 12, the empty one included, becomes 1, "Unknown". `keyCodeForItem` reverses this, so the two
// must change together.
int TrackInfoSheet::keyItemId (const juce::String& key)
{
    const auto number = key.dropLastCharacters (1).getIntValue();
    if (number < 1 || number > 12)
        return 1;
    return 2 * number + (key.endsWithIgnoreCase ("B") ? 1 : 0);
}

juce::String TrackInfoSheet::keyCodeForItem (int itemId)
{
    if (itemId <= 1)
        return {};
    // Reverses `keyItemId`: for 17, (17 - 2) / 2 + 1 is 8 with the fraction dropped, and an odd id
    // is a "B", so the result is "8B".
    return juce::String ((itemId - 2) / 2 + 1) + (itemId % 2 == 1 ? "B" : "A");
}

// The two levels say different things. An empty outer value means the text is no tempo and must be
// refused; a set outer value holding an empty inner one means the field was cleared, so the track
// is to have no tempo. "120,5" gives 120.5.
std::optional<std::optional<double>> TrackInfoSheet::parseBpmText (const juce::String& text)
{
    const auto cleaned = text.replaceCharacter (',', '.').trim();
    if (cleaned.isEmpty())
        return std::optional<double> {};

    // The whole text must be one decimal number: "12O" or "1.2.3" is no tempo, not 12 or 1.2.
    const auto isNumber = cleaned.containsOnly ("0123456789.") && cleaned.containsAnyOf ("0123456789") &&
                          cleaned.indexOfChar ('.') == cleaned.lastIndexOfChar ('.');
    if (!isNumber)
        return std::nullopt;

    const auto value = cleaned.getDoubleValue();
    // Zero is refused rather than raised to the lowest tempo. Written as a negation, the test also
    // turns away a value that is not a number.
    if (!(value > 0.0) || !std::isfinite (value))
        return std::nullopt;
    // A positive number outside the range is moved to the nearest limit, not refused.
    return std::optional<double> (juce::jlimit (lowestBpm, highestBpm, value));
}

juce::String TrackInfoSheet::bpmText (const tarnwick::Track& track) const
{
    return track.bpm.has_value() ? juce::String (*track.bpm, 2) : juce::String();
}

// Takes over the typed tempo and saves when something changed. It runs on Return, on loss of
// focus, on clicks and before each button's work, so it must cost little when nothing was edited:
// it saves only when a tag edit is pending in `dirty` or the tempo differs.
void TrackInfoSheet::commitEdits()
{
    auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    auto tempoChanged = false;
    if (const auto asked = parseBpmText (bpmEditor.getText()))
    {
        const auto& wanted = *asked;
        // Clearing the field or filling an empty one is a change. Otherwise the numbers are
        // compared with a tolerance, because the field shows rounded text: a track at 128.003
        // shows "128.00" and must keep its exact tempo, while a typed 128.01 is taken.
        tempoChanged = wanted.has_value() != track->bpm.has_value() ||
                       (wanted.has_value() && std::abs (*wanted - *track->bpm) > bpmTolerance);
        if (tempoChanged)
        {
            track->bpm = wanted;
            // Rewrites the text in the sheet's own form, so "120,5" becomes "120.50" and a clamped
            // tempo shows its limit. Passing false keeps the editor from reporting this as an
            // edit.
            bpmEditor.setText (bpmText (*track), false);
        }
    }
    else
    {
        bpmEditor.setText (bpmText (*track), false); // not a tempo: the old text comes back
    }

    if (dirty || tempoChanged)
    {
        dirty = false;
        app.library.save();
    }
}

// Runs a button's or the key box's change on the track and saves it. The fields are committed
// first so that the change starts from what the sheet shows: with 100 typed and "Halve" clicked,
// it is the 100 that gets halved. The track is looked up only after that commit.
void TrackInfoSheet::editTrack (const std::function<void (tarnwick::Track&)>& change)
{
    commitEdits();
    if (auto* track = app.library.findTrack (trackId))
    {
        change (*track);
        app.library.save();
        // At once, not on the change message: the next button's commit must read the new tempo.
        refresh (false);
    }
}

void TrackInfoSheet::tagEdited (TagField& field)
{
    auto* track = app.library.findTrack (trackId);
    // Only an edit of the whole text is stored, and only an edit: a field the DJ didn't change leaves alone what
    // the track holds, even where it changed elsewhere meanwhile.
    if (track == nullptr || !field.holdsWhole || field.editor.getText() == field.heldText)
        return;

    // Remembers the stored text, so the next notification counts as an edit only if the text has
    // moved on from here.
    field.heldText = field.editor.getText();
    // A null member means the year. An emptied year field reads as 0, which `refresh` shows as an
    // empty field again.
    if (auto* member = textMember (*track, field.trackField))
        *member = field.heldText;
    else
        track->year = field.heldText.getIntValue();
    if (field.trackField == TagId::artist)
        track->artistFromFileName = false; // typed: the file's tags never replace it
    // The track already holds the text; the flag makes the next `commitEdits` save it, instead of
    // a save for each keystroke.
    dirty = true;
}

void TrackInfoSheet::keyChosen()
{
    const auto code = keyCodeForItem (keyBox.getSelectedId());
    const auto* track = app.library.findTrack (trackId);
    // Choosing the key the track already has saves nothing. "Unknown" arrives as an empty code and
    // removes the key.
    if (track == nullptr || code == track->key)
        return;
    editTrack ([code] (tarnwick::Track& t) { t.key = code; });
}

void TrackInfoSheet::openSourceLink()
{
    // Checked at the click itself, because an address that can't be opened is still shown, only
    // dimmed, and its button still gets clicks.
    if (isOpenableSourceLink (sourceAddress))
        openWebPage (juce::URL (sourceAddress.trim()));
}

void TrackInfoSheet::redetect()
{
    // Typed values go into the track and are saved before the analysis is asked for.
    commitEdits();
    if (app.library.findTrack (trackId) != nullptr)
        app.library.reanalyse (trackId); // marks it pending, queues the analysis and saves
}

// What the reading thread hands to the message thread. It holds its own copies and no pointer into
// the library, and the request's number lets `tagsRead` drop the answer to an earlier request.
struct TrackInfoSheet::TagsRead
{
    juce::uint32 number = 0;
    juce::String trackId;
    tarnwick::TrackTags tags;
    juce::String why; // the sentence the sheet says when the file couldn't be read; empty when it was
};

// Starts reading the file's tags without holding up the message thread. Each press takes a new
// number and a new counter, so a read still stuck from an earlier press neither feeds the current
// watch nor has its late answer applied.
void TrackInfoSheet::rereadTags()
{
    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    const auto number = ++latestReread;
    // Shared with the reading thread, which may outlive the sheet and must still find its counter
    // then.
    latestRereadReads = std::make_shared<std::atomic<std::uint64_t>> (0);
    rereadDrive.restart (0, clockMs());
    // The thread gets copies of what it needs. It carries the sheet's address but never follows
    // it: only the posted message does, on the message thread and after testing `alive`. The sheet
    // is destroyed on that same thread, so it can't vanish between the test and the call.
    const auto started = tagReads.start ("Tarnwick tag read",
                                         [file = juce::File (track->path), number, id = trackId,
                                          readsReturned = latestRereadReads, flag = alive, sheet = this]
                                         {
                                             // A thread of its own: the file may be on a drive that never answers.
                                             TagsRead read {number, id, {}, {}};
                                             // Set up before the read begins, with the counter
                                             // that `lookAtTheReread` consults while the read
                                             // runs.
                                             const tarnwick::FileReadWatch reads (*readsReturned);
                                             read.tags = tarnwick::TagReader::read (file);
                                             // Nothing read is no tag gone: the track keeps what it has, and the sheet
                                             // says why.
                                             auto why = tarnwick::whyNotARegularFile (file);
                                             // This second look at the file is taken only after
                                             // the system refused a read, to find a more exact
                                             // reason.
                                             if (why.isEmpty() && reads.systemRefusedARead())
                                                 why = tarnwick::whyNotAudioAtAGlance (file);
                                             // A refused read counts as a failure even when
                                             // neither check can name a reason; the sentence then
                                             // says only that the file couldn't be read.
                                             if (why.isNotEmpty() || reads.systemRefusedARead())
                                                 read.why = "Couldn't read the tags: the file " +
                                                            (why.isNotEmpty() ? why : "couldn't be read") + ".";
                                             juce::MessageManager::callAsync (
                                                 [read = std::move (read), flag, sheet]
                                                 {
                                                     if (flag->load())
                                                         sheet->tagsRead (read);
                                                 });
                                         });
    if (!started)
    {
        tagsNotRead = "Couldn't read the tags: the system wouldn't start a thread to read them.";
        repaint();
        return;
    }
    // Even a very quick read can't be answered before these lines have run: its result waits in
    // the message queue until this method returns.
    rereadUnderWay = true;
    tagsNotRead.clear();
    startTimer (250);
    repaint();
}

void TrackInfoSheet::timerCallback()
{
    lookAtTheReread();
}

// Runs on each timer tick and compares the reads that have returned with the time passed. It only
// sets or clears the sentence about the drive, so the note can appear and go again while the same
// read continues, and it repaints only when the note changes.
void TrackInfoSheet::lookAtTheReread()
{
    // The timer ends itself once no read is under way.
    if (!readingTags())
    {
        stopTimer();
        return;
    }
    // A slow drive brings bytes now and then, one that doesn't answer none. What it reads may still come: then it is
    // applied as ever.
    const auto doesntAnswer = rereadDrive.doesntAnswer (latestRereadReads->load(), clockMs());
    if (!doesntAnswer && tagsNotRead == driveDoesntAnswerText)
    {
        tagsNotRead.clear();
        repaint();
    }
    else if (doesntAnswer && tagsNotRead.isEmpty())
    {
        tagsNotRead = driveDoesntAnswerText;
        repaint();
    }
}

juce::String TrackInfoSheet::rereadNoteText() const
{
    // The reason comes before the progress text, since both can apply at once: a drive that
    // doesn't answer leaves the read under way.
    if (tagsNotRead.isNotEmpty())
        return tagsNotRead;
    return readingTags() ? juce::String (juce::CharPointer_UTF8 ("Reading the tags\xe2\x80\xa6")) : juce::String();
}

void TrackInfoSheet::tagsRead (const TagsRead& read)
{
    if (read.number != latestReread)
        return; // a later "Re-read tags" stands
    rereadUnderWay = false;
    stopTimer();
    // An empty reason also clears the sentence about a drive that stopped answering for a while.
    tagsNotRead = read.why;
    auto* track = app.library.findTrack (read.trackId);
    // After a failed read the track keeps its tags untouched; only the note is redrawn.
    if (tagsNotRead.isNotEmpty() || track == nullptr)
    {
        repaint();
        return;
    }

    const auto& tags = read.tags;
    // A tag missing from the file leaves the stored text alone, so re-reading doesn't wipe what
    // was typed for it. The year follows the same rule, with 0 meaning that the file has none.
    const auto replaceWhenRead = [] (juce::String& member, const juce::String& text)
    {
        if (text.isNotEmpty())
            member = text;
    };
    replaceWhenRead (track->title, tags.title);
    replaceWhenRead (track->artist, tags.artist);
    // The artist now comes from the tags, so it no longer counts as guessed from the file name.
    if (tags.artist.isNotEmpty())
        track->artistFromFileName = false;
    replaceWhenRead (track->album, tags.album);
    replaceWhenRead (track->albumArtist, tags.albumArtist);
    replaceWhenRead (track->label, tags.label);
    replaceWhenRead (track->isrc, tags.isrc);
    replaceWhenRead (track->genre, tags.genre);
    replaceWhenRead (track->composer, tags.composer);
    replaceWhenRead (track->comment, tags.comment);
    if (tags.year != 0)
        track->year = tags.year;

    // The cached picture is dropped only after the new one was saved, so the next paint fetches
    // the new artwork and a failed save keeps the old one.
    if (!tags.artwork.isEmpty() && tarnwick::Library::saveArtwork (read.trackId, tags.artwork, true))
        tarnwick::ArtworkCache::getInstance()->forget (read.trackId);

    // The save below also covers tag edits typed while the read ran, so none are left pending.
    dirty = false;
    app.library.save();
    // Forced, because the tags just read must also appear in a field that has the focus.
    refresh (true);
}

void TrackInfoSheet::setIfIdle (juce::TextEditor& editor, const juce::String& text, bool force)
{
    // A library change must not replace the text under someone's cursor. Forced calls, when the
    // sheet opens and after the tags were read again, do replace it.
    if (!force && editor.hasKeyboardFocus (true))
        return;
    // Left alone when equal, since setting the text again would disturb the caret and selection
    // for nothing.
    if (editor.getText() != text)
        editor.setText (text, false);
}

void TrackInfoSheet::showIfIdle (TagField& field, const juce::String& stored, bool force)
{
    if (!force && field.editor.hasKeyboardFocus (true))
        return;
    // A forced refresh starts over, so a long text opened by double-click goes back to its
    // opening. Other refreshes keep it whole.
    if (force)
        field.wholeAsked = false;
    // A text of exactly `longestEditableText` characters still counts as editable.
    const auto whole = field.wholeAsked || stored.length() <= longestEditableText;
    show (field, whole ? stored : openingOf (stored), whole);
    // Set after `show`, which clears the note.
    if (!whole)
        field.openingNote = "double-click to edit all " + juce::String (stored.length()) + " characters";
}

void TrackInfoSheet::show (TagField& field, const juce::String& text, bool whole)
{
    field.holdsWhole = whole;
    field.openingNote.clear();
    // An opening is read-only: typed changes to it would otherwise look like an edit of the whole
    // text.
    field.editor.setReadOnly (!whole);
    fitBorder (field.editor, whole);
    // The text changes with the state (an opening is never a whole text): its colour goes with the new text.
    field.editor.setTextColour (whole ? juce::Colours::white : Theme::textMuted);
    if (field.editor.getText() != text)
        field.editor.setText (text, false);
    // Read back from the editor, not taken from `text`: `tagEdited` compares with `getText`, so a
    // difference made by the editor itself isn't mistaken for an edit.
    field.heldText = field.editor.getText();
}

void TrackInfoSheet::showWholeText (TagId id)
{
    auto& field = *fields[(size_t) id];
    const auto* track = app.library.findTrack (trackId);
    const auto* member = track != nullptr ? textMember (*track, id) : nullptr;
    // Stops for the year, which has no text member, and for a field that is already whole, where a
    // double-click must not put the stored text in again.
    if (member == nullptr || field.holdsWhole)
        return;
    // Remembered so that the next unforced refresh doesn't fold the text back to its opening.
    field.wholeAsked = true;
    show (field, *member, true);
    // The note beside the opening is painted by the sheet, not by the editor, so the sheet has to
    // redraw to remove it.
    repaint();
}

// Copies the track into the controls, never the other way. When the track is gone, the controls
// keep their last content; closing the sheet is left to `changeListenerCallback`.
void TrackInfoSheet::refresh (bool force)
{
    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    setIfIdle (bpmEditor, bpmText (*track), force);
    for (auto& field : fields)
    {
        const auto* member = textMember (*track, field->trackField);
        const auto text =
            member != nullptr ? *member : (track->year != 0 ? juce::String (track->year) : juce::String());
        showIfIdle (*field, text, force);
    }
    // Sent without notification, or showing the key would run `keyChosen` as if the user had
    // picked it.
    keyBox.setSelectedId (keyItemId (track->key), juce::dontSendNotification);

    sourceAddress = track->sourceURL;
    sourceLink.setVisible (sourceAddress.isNotEmpty());
    sourceLink.setButtonText (sourceLinkText (sourceAddress));
    sourceLink.setTooltip (sourceAddress);
    // An address that can't be opened stays readable but loses its link colour and pointing hand;
    // the tooltip holds the full address in both cases.
    sourceLink.setColour (juce::HyperlinkButton::textColourId,
                          isOpenableSourceLink (sourceAddress) ? Theme::sky : Theme::textDim);
    sourceLink.setMouseCursor (isOpenableSourceLink (sourceAddress) ? juce::MouseCursor::PointingHandCursor
                                                                    : juce::MouseCursor::NormalCursor);

    beatGrid.repaint();
    hotCues.repaint();
    repaint();
}

// Any change in the library ends up here, so the fields follow edits made elsewhere. If the track
// itself was removed, the sheet asks to be closed, and nothing touches the sheet after that call
// because its owner may delete it.
void TrackInfoSheet::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (app.library.findTrack (trackId) != nullptr)
        refresh (false);
    else if (onClose)
        onClose();
}

void TrackInfoSheet::resized()
{
    const auto l = layoutFor (getWidth(), getHeight());
    beatGrid.setBounds (l.beatGrid);
    bpmEditor.setBounds (l.bpmEditor);
    for (size_t i = 0; i < smallButtons.size(); ++i)
        smallButtons[i]->setBounds (l.smallButtons[i]);
    keyBox.setBounds (l.keyBox);
    for (size_t i = 0; i < fields.size(); ++i)
    {
        fields[i]->editor.setBounds (l.tagFields[i]);
        // The border of an opening is half the field's width, so it has to be worked out again
        // once the new bounds are set.
        fitBorder (fields[i]->editor, fields[i]->holdsWhole);
    }
    sourceLink.setBounds (l.sourceLink);
    hotCues.setBounds (l.hotCues);
    redetectBtn.setBounds (l.redetect);
    rereadBtn.setBounds (l.reread);
    help.setBounds (l.help);
    doneBtn.setBounds (l.done);
}

void TrackInfoSheet::mouseDown (const juce::MouseEvent& e)
{
    const auto l = layoutFor (getWidth(), getHeight());
    const auto p = e.position;
    // The play button is painted, not a component, so the click is tested by hand. These limits
    // must match the hover test in `paintHeader`: for a sheet 648 wide, x from 534 up to but not
    // including 560.
    const auto inPlayButton =
        p.x >= (float) l.playButton.getX() && p.x < (float) l.playButton.getRight() && p.y >= 28.0f && p.y <= 53.0f;
    if (inPlayButton)
        if (const auto* track = app.library.findTrack (trackId))
            app.preview.toggle (trackId, juce::File (track->path));

    // Taking the focus from a field also runs its focus-lost handler, which commits the field.
    grabKeyboardFocus();
    commitEdits();
    repaint();
}

// A component is painted before its children, so the boxes drawn here lie behind the transparent
// editors and show through them.
void TrackInfoSheet::paint (juce::Graphics& g)
{
    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    const auto l = layoutFor (getWidth(), getHeight());
    paintHeader (g, *track, l);

    const auto drawCaps = [&g] (const juce::String& text, juce::Rectangle<int> area)
    {
        Theme::drawLabel (g, text, area.withHeight (12).toFloat(), juce::Justification::centredLeft, Theme::textMuted,
                          9.0f);
    };
    drawCaps ("Tempo", l.tempoColumn);
    drawCaps ("Downbeat", l.downbeatColumn);
    drawCaps ("Key", l.keyColumn);
    drawCaps ("Info", l.infoRow);
    drawCaps ("Hot cues", l.cueLabelRow);

    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.5f, 0));
    g.drawText ("First beat at " + juce::String (track->firstBeat, 3) + " s", l.firstBeatLine,
                juce::Justification::centredLeft, true);

    paintStemLine (g, *track, l.infoRow.withHeight (14).toFloat());

    for (const auto& field : fields)
    {
        const auto box = field->editor.getBounds();
        paintFieldBox (g, box.toFloat(), field->editor.hasKeyboardFocus (true), 15);
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (14.0f, 0));
        g.drawText (field->label, juce::Rectangle<int> (box.getX() - fieldLabelWidth, box.getY(), 84, box.getHeight()),
                    juce::Justification::centredRight, true);
        // Drawn in the right half of the box, the part `fitBorder` keeps free of the opening's
        // text.
        if (field->openingNote.isNotEmpty())
        {
            g.setColour (Theme::sky);
            g.setFont (openingNoteFont());
            g.drawFittedText (field->openingNote, box.withTrimmedLeft (box.getWidth() / 2).reduced (8, 0),
                              juce::Justification::centredRight, 2, 1.0f);
        }
    }
    paintFieldBox (g, bpmEditor.getBounds().toFloat(), bpmEditor.hasKeyboardFocus (true), 15);

    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.0f, 0));
    g.drawText ("Click to set or jump, right-click to rename or clear", l.cueLabelRow,
                juce::Justification::centredRight, true);

    if (const auto note = rereadNoteText(); note.isNotEmpty())
    {
        // Orange marks a reason the tags weren't read; the plain progress text stays dim.
        g.setColour (tagsNotRead.isNotEmpty() ? Theme::orange : Theme::textDim);
        g.setFont (rereadNoteFont());
        g.drawFittedText (note, l.rereadNote, juce::Justification::centredLeft, rereadNoteLines, 1.0f);
    }
}

void TrackInfoSheet::paintHeader (juce::Graphics& g, const tarnwick::Track& track, const Layout& l)
{
    const auto w = getWidth();
    const auto W = w - 2 * sheetMargin, H = getHeight() - 2 * sheetMargin;
    const juce::Rectangle<float> artwork ((float) sheetMargin, 24.0f, (float) std::min (64, W),
                                          (float) std::min (64, H));
    tarnwick::ArtworkCache::draw (g, artwork, tarnwick::ArtworkCache::getInstance()->forTrack (track));

    Theme::drawKeyBadge (g, track.key, juce::Rectangle<float> ((float) (w - 124), 24.0f, 100.0f, 34.0f),
                         juce::Justification::centredRight);

    const auto mouse = getMouseXYRelative();
    const auto hovered = isMouseOver() && mouse.x >= w - 114 && mouse.x < w - 88 && mouse.y >= 28 && mouse.y <= 53;
    // Goes by what was asked for, so the button changes as soon as the preview is requested, even
    // before sound comes.
    const auto playing = app.preview.currentKey() == trackId && app.preview.isAskedToPlay();
    drawPlayButton (g, l.playButton.toFloat(), playing, hovered);

    // The texts start at 102 and end where the key badge begins: for a sheet 648 wide, W is 600
    // and the width 422, so they end at 524, which is 648 - 124.
    const auto textWidth = (float) (W - 178);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, 4));
    // A text from a file's tags can be a whole booklet: only its opening is laid out.
    g.drawText (headerText (track.title), juce::Rectangle<float> (102.0f, 24.0f, textWidth, 30.0f),
                juce::Justification::bottomLeft, true);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (14.0f, 0));
    g.drawText (headerText (track.artistAndAlbum()), juce::Rectangle<float> (102.0f, 54.0f, textWidth, 20.0f),
                juce::Justification::centredLeft, true);
    if (track.license.isNotEmpty())
    {
        g.setColour (Theme::sky);
        g.setFont (Theme::font (11.5f, 2));
        g.drawText (headerText (track.license), juce::Rectangle<float> (102.0f, 74.0f, textWidth, 14.0f),
                    juce::Justification::centredLeft, true);
    }
}

void TrackInfoSheet::paintStemLine (juce::Graphics& g, const tarnwick::Track& track, juce::Rectangle<float> row)
{
    const auto font = Theme::font (11.0f, 0);
    g.setFont (font);
    // A track marked ready but with no stem count is treated as not split.
    if (track.stemStatus != tarnwick::StemStatus::ready || track.stemCount <= 0)
    {
        g.setColour (Theme::textDim);
        g.drawText (track.stemStatus == tarnwick::StemStatus::splitting ? sheetText ("Splitting stems\xe2\x80\xa6")
                                                                        : juce::String ("Stems not split"),
                    row, juce::Justification::centredRight, true);
        return;
    }

    const auto stems = tarnwick::stemsForCount (track.stemCount);
    auto right = row.getRight();
    // Built from the right edge leftwards, so the stems are walked backwards to read in their
    // usual order. With `right` at 600 and a label 30 wide, the label starts at 570, its dot
    // covers 561.5 to 568.5, and the next stem ends at 552.
    for (auto it = stems.rbegin(); it != stems.rend(); ++it)
    {
        const auto& label = tarnwick::stemLabel (*it);
        const auto labelWidth = Theme::textWidth (font, label) + 2.0f;
        right -= labelWidth;
        g.setColour (Theme::textMuted);
        g.drawText (label, juce::Rectangle<float> (right, row.getY(), labelWidth, row.getHeight()),
                    juce::Justification::centredRight, false);
        right -= 10.0f;
        g.setColour (stemColour ((int) *it));
        g.fillEllipse (right + 1.5f, row.getY() + 3.5f, 7.0f, 7.0f);
        right -= 8.0f;
    }
    g.setColour (Theme::textDim);
    // The count takes the space left of the first dot. When the stems have used up the row, the
    // width is held at 0 instead of going negative.
    g.drawText (juce::String (track.stemCount) + " stems:",
                juce::Rectangle<float> (row.getX(), row.getY(), std::max (0.0f, right - row.getX()), row.getHeight()),
                juce::Justification::centredRight, true);
}
