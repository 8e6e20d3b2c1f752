// The long-text field takes the keys as the framework's editor does (typing, caret moves, selection, deletion, undo
// and redo, restrictions, read-only, Return and Escape passed on), with a line break of any kind one character to
// them; a click finds the character it lands on, in right-to-left text too; and a booklet on one line is shaped only
// where it shows.
#include "ui/theme/LongTextEditor.h"

#include <gtest/gtest.h>

namespace
{
using juce::KeyPress;
using Mods = juce::ModifierKeys;

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** A text with the caret marked by "|" (and the selection's other end by "^", when there is one). */
struct Marked
{
    juce::String text;
    int caret = 0, anchor = 0;
};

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

KeyPress key (int code, int mods = 0)
{
    return KeyPress (code, Mods (mods), 0);
}

KeyPress typed (juce::juce_wchar c)
{
    return KeyPress ((int) c, {}, c);
}

struct KeyCase
{
    const char* name;
    bool multiLine;
    const char* before; // "|" the caret, "^" the selection's other end
    std::vector<KeyPress> keys;
    const char* after;
};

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
    editor.setHighlightedRegion ({before.anchor, before.caret});
    for (const auto& k : c.keys)
        editor.keyPressed (k);

    const auto after = parse (utf8 (c.after));
    const auto visible = [] (const juce::String& t) { return t.replace ("\r", "<CR>").replace ("\n", "<LF>"); };
    EXPECT_EQ (visible (editor.getText()), visible (after.text));
    EXPECT_EQ (editor.getCaretPosition(), after.caret);
    EXPECT_EQ (editor.getHighlightedRegion(),
               juce::Range<int> (std::min (after.anchor, after.caret), std::max (after.anchor, after.caret)));
}

INSTANTIATE_TEST_SUITE_P (Cases, LongTextEditorKeys, ::testing::ValuesIn (keyCases),
                          [] (const ::testing::TestParamInfo<KeyCase>& param)
                          {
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
    for (const auto c : juce::String ("19a845"))
        year.keyPressed (typed (c));
    EXPECT_EQ (year.getText(), "1984");

    LongTextEditor line, lines;
    lines.setMultiLine (true);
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
    editor.setHighlightedRegion ({0, 7});
    EXPECT_FALSE (editor.keyPressed (key (KeyPress::returnKey)));
    EXPECT_FALSE (editor.keyPressed (key (KeyPress::escapeKey)));
    EXPECT_EQ (returns, 1);
    EXPECT_EQ (escapes, 1);
    EXPECT_TRUE (editor.getHighlightedRegion().isEmpty()) << "Escape drops the selection";

    editor.setReadOnly (true);
    EXPECT_FALSE (editor.keyPressed (typed ('x')));
    EXPECT_FALSE (editor.keyPressed (key (KeyPress::backspaceKey)));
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
        editor.setBounds (0, 0, multiLine ? 160 : 600, multiLine ? 200 : 28);
        const auto hebrew = utf8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d");
        editor.setText (multiLine ? "Recorded live at the old ballroom\r\n" + hebrew + "\nlast line" : hebrew + " band",
                        false);
        for (const auto place :
             multiLine ? std::vector<int> {0, 9, 21, 33, 35, 37, 40, 47, 52} : std::vector<int> {0, 2, 5, 7, 9, 11})
        {
            SCOPED_TRACE (place);
            editor.setCaretPosition (place);
            const auto shown = editor.getCaretRectangle();
            ASSERT_TRUE (editor.getLocalBounds().contains (shown)) << shown.toString();
            EXPECT_EQ (editor.getTextIndexAt (shown.getCentre()), place);
        }
    }
}

// Opening, painting, going to the end and typing there shape the few pieces that show, not the whole booklet.
TEST (LongTextEditor, ABookletOnOneLineIsShapedOnlyWhereItShows)
{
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
        const auto paint = [&]
        {
            juce::Graphics g (frame);
            editor.paintEntireComponent (g, false);
        };
        paint();
        editor.keyPressed (key (KeyPress::endKey, Mods::ctrlModifier));
        editor.keyPressed (typed ('!'));
        paint();
        EXPECT_EQ (editor.getText(), booklet + "!");
        EXPECT_LT (editor.shapedPieceCount(), 12) << "of " << booklet.length() / 500 << " or more pieces";
    }
}
