// The information sheet's fields keep every character the DJ didn't change: credits, a long title, a comment with
// an ellipsis of its own, a comment typed in the sheet and a whole booklet of liner notes, each edited with the keys
// a DJ uses (End, BackSpace, typing, Done or Escape; select all and type; a paste in the middle; text composed by an
// input method; a click in and out), store exactly the edit; a line break of any kind is one character to BackSpace
// and Delete. The booklet's sheet opens and re-reads with as little work as a line's.
#include "model/TagReader.h"
#include "support/AllocationCounter.h"
#include "support/LongTagsMp3.h"
#include "support/MessagePump.h"
#include "support/SheetEditTexts.h"
#include "ui/library/TrackInfoSheet.h"
#include "ui/library/support/LibraryRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
using TagId = TrackInfoSheet::TagId;

void paintOnce (juce::Component& component)
{
    juce::Image frame (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (frame);
    component.paintEntireComponent (g, false);
}

void press (LongTextEditor& field, const juce::KeyPress& key)
{
    field.keyPressed (key);
}

void typeKeys (LongTextEditor& field, const juce::String& text)
{
    for (const auto character : text)
        press (field, juce::KeyPress ((int) character, {}, character));
}

/** Keys a DJ presses in a field, then what the stored text must be: the text before with exactly that edit. The
    caret positions are the editor's, so they index the stored text only where the field holds all of it. */
struct SheetEdit
{
    const char* name;
    juce::String (*apply) (TrackInfoSheet& sheet, LongTextEditor& field, const juce::String& before);
};

juce::String removedBeforeCaretAndTyped (LongTextEditor& field, const juce::String& before, const juce::String& typed)
{
    const auto caret = field.getCaretPosition();
    press (field, juce::KeyPress (juce::KeyPress::backspaceKey));
    typeKeys (field, typed);
    return caret == 0 ? typed + before : before.substring (0, caret - 1) + typed + before.substring (caret);
}

/** Text an input method composes at the caret, as the framework's window hands it over: each step replaces the
    last, underlined, and the end replaces it with the composed text. */
void compose (LongTextEditor& field, const juce::StringArray& steps, const juce::String& composed)
{
    auto* target = dynamic_cast<juce::TextInputTarget*> (&field);
    if (target == nullptr)
        return;
    target->insertTextAtCaret ({});
    auto composition = juce::Range<int>::emptyRange (target->getHighlightedRegion().getStart());
    for (const auto& step : steps)
    {
        target->setHighlightedRegion (composition);
        target->insertTextAtCaret (step);
        composition.setLength (step.length());
        target->setHighlightedRegion (juce::Range<int>::emptyRange (composition.getEnd()));
        target->setTemporaryUnderlining ({composition});
    }
    target->setHighlightedRegion (composition);
    target->insertTextAtCaret (composed);
    target->setHighlightedRegion (juce::Range<int>::emptyRange (composition.getStart() + composed.length()));
    target->setTemporaryUnderlining ({});
}

const SheetEdit sheetEdits[] = {
    {"End, BackSpace, type, Done",
     [] (TrackInfoSheet& sheet, LongTextEditor& field, const juce::String& before)
     {
         press (field, juce::KeyPress (juce::KeyPress::endKey));
         const auto expected = removedBeforeCaretAndTyped (field, before, " extra");
         sheet.doneButton().onClick();
         return expected;
     }},
    {"End, BackSpace, Escape",
     [] (TrackInfoSheet& sheet, LongTextEditor& field, const juce::String& before)
     {
         press (field, juce::KeyPress (juce::KeyPress::endKey));
         const auto expected = removedBeforeCaretAndTyped (field, before, {});
         press (field, juce::KeyPress (juce::KeyPress::escapeKey));
         sheet.commitEdits(); // what the sheet's host does on Escape before it closes the sheet
         return expected;
     }},
    {"select all, type, Done",
     [] (TrackInfoSheet& sheet, LongTextEditor& field, const juce::String&)
     {
         press (field, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
         typeKeys (field, "fresh note");
         sheet.doneButton().onClick();
         return juce::String ("fresh note");
     }},
    {"paste in the middle, Done",
     [] (TrackInfoSheet& sheet, LongTextEditor& field, const juce::String& before)
     {
         field.setCaretPosition (field.getTotalNumChars() / 2);
         const auto caret = field.getCaretPosition();
         field.insertTextAtCaret ("Someone"); // what a paste does with the clipboard's text
         sheet.doneButton().onClick();
         return before.substring (0, caret) + "Someone" + before.substring (caret);
     }},
    {"End, a composition by an input method, Done",
     [] (TrackInfoSheet& sheet, LongTextEditor& field, const juce::String& before)
     {
         press (field, juce::KeyPress (juce::KeyPress::endKey));
         const auto caret = field.getCaretPosition();
         const auto kanji = juce::String (juce::CharPointer_UTF8 ("\xe6\xbc\xa2\xe5\xad\x97"));
         compose (field, {"k", juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x8b"))}, kanji);
         sheet.doneButton().onClick();
         return before.substring (0, caret) + kanji + before.substring (caret);
     }},
    {"click in and out",
     [] (TrackInfoSheet& sheet, LongTextEditor& field, const juce::String& before)
     {
         field.onFocusLost();
         sheet.commitEdits(); // a click on the sheet itself
         return before;
     }},
};

/** A text the DJ edits in one field of the sheet; `typedFirst` types it into the empty field before. */
struct SheetText
{
    const char* name;
    TagId field;
    juce::String (*text)();
    bool typedFirst = false;
};

juce::String booklet()
{
    return longTagsMp3Texts().comment;
}

const SheetText sheetTexts[] = {
    {"an 897-character credits comment", TagId::comment, sheetCreditsComment},
    {"a 501-character title", TagId::title, sheetLongTitle},
    {"a comment whose first line holds its own ellipsis", TagId::comment, sheetCommentWithItsOwnEllipsis},
    {"a 520-character comment typed in the sheet", TagId::comment, sheetTypedComment, true},
    {"a 150 KB booklet of liner notes", TagId::comment, booklet},
};

juce::String& member (Track& track, TagId field)
{
    return field == TagId::title ? track.title : track.comment;
}

int firstDifference (const juce::String& a, const juce::String& b)
{
    int i = 0;
    for (auto p = a.getCharPointer(), q = b.getCharPointer(); !p.isEmpty() && *p == *q; ++p, ++q)
        ++i;
    return i;
}

class SheetTextEdits : public ::testing::TestWithParam<SheetText>
{
protected:
    void SetUp() override
    {
        rig.addTrack ("t", "Harbour Lights").artist = "Someone";
        rig.start();
        original = GetParam().text();
        if (GetParam().typedFirst)
        {
            member (rig.track ("t"), GetParam().field) = {};
            auto sheet = open();
            auto& field = sheet->tagField (GetParam().field);
            typeKeys (field, original);
            sheet->doneButton().onClick();
        }
        else
        {
            member (rig.track ("t"), GetParam().field) = original;
            rig.app().library.save();
        }
        auto stored = rig.storedTrack ("t");
        ASSERT_EQ (member (stored, GetParam().field), original);
    }

    std::unique_ptr<TrackInfoSheet> open()
    {
        auto sheet = std::make_unique<TrackInfoSheet> (rig.app(), "t");
        paintOnce (*sheet);
        return sheet;
    }

    /** Each edit on a fresh sheet over the original text; `showWhole` as a double-click on a field that shows
        part of its text asks. */
    void expectEachEditStoredExactly (bool showWhole)
    {
        for (const auto& edit : sheetEdits)
        {
            SCOPED_TRACE (edit.name);
            member (rig.track ("t"), GetParam().field) = original;
            rig.app().library.save();
            const auto other = GetParam().field == TagId::title ? TagId::comment : TagId::title;
            auto before = rig.storedTrack ("t");
            const auto otherBefore = member (before, other);

            auto sheet = open();
            if (showWhole)
                sheet->showWholeText (GetParam().field);
            auto& field = sheet->tagField (GetParam().field);
            const auto holdsAll = field.getText() == original;
            EXPECT_TRUE (holdsAll || field.isReadOnly()) << "the field holds part of the text and takes edits";
            const auto expected = holdsAll ? edit.apply (*sheet, field, original)
                                           : (edit.apply (*sheet, field, field.getText()), original);
            sheet.reset();

            auto stored = rig.storedTrack ("t");
            const auto& storedText = member (stored, GetParam().field);
            EXPECT_EQ (storedText.length(), expected.length());
            EXPECT_TRUE (storedText == expected)
                << "stored " << storedText.length() << " characters, the first not expected at "
                << firstDifference (storedText, expected) << "; they end \"" << storedText.getLastCharacters (60)
                << "\"";
            EXPECT_EQ (member (stored, other), otherBefore);
            EXPECT_EQ (stored.artist, "Someone");
        }
    }

    LibraryRig rig;
    juce::String original;
};
} // namespace

TEST_P (SheetTextEdits, EachEditOfTheFieldStoresExactlyTheEdit)
{
    expectEachEditStoredExactly (false);
}

TEST_P (SheetTextEdits, AFieldShowsTheWholeTextWhereItEditsItAndADoubleClickShowsAllOfALongerOne)
{
    auto sheet = open();
    auto& field = sheet->tagField (GetParam().field);
    if (original.length() <= TrackInfoSheet::longestEditableText)
    {
        EXPECT_EQ (field.getText(), original);
        EXPECT_FALSE (field.isReadOnly());
        return;
    }

    // Too long for the editor to lay out in a frame: the opening, read only, and never a character more.
    EXPECT_TRUE (field.isReadOnly());
    EXPECT_TRUE (original.startsWith (field.getText()));
    EXPECT_LT (field.getTotalNumChars(), original.length());
    sheet.reset();

    expectEachEditStoredExactly (true);
}

INSTANTIATE_TEST_SUITE_P (Texts, SheetTextEdits, ::testing::ValuesIn (sheetTexts),
                          [] (const ::testing::TestParamInfo<SheetText>& param)
                          {
                              auto name = juce::String (param.param.name)
                                              .retainCharacters (
                                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });

namespace
{
/** Two tracks of the same MP3 shape: "booklet" with the long tags, "line" with a line in each; both stored as an
    import stores them, with the comment the tag reader gives. */
class LongTextSheet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        for (const auto booklet : {true, false})
        {
            const auto texts = longTagsMp3Texts (booklet);
            const auto mp3 = folder.getChildFile (booklet ? "booklet.mp3" : "line.mp3");
            ASSERT_TRUE (writeLongTagsMp3 (mp3, texts)) << "the ffmpeg command could not encode the MP3";
            const auto tags = TagReader::read (mp3);
            ASSERT_EQ (tags.comment, texts.comment) << "the fixture's comment is not what the tag reader gives";
            auto& track = rig.addTrack (booklet ? "booklet" : "line", tags.title, false);
            track.path = mp3.getFullPathName();
            track.artist = tags.artist;
            track.comment = tags.comment;
        }
        rig.start();
    }

    void TearDown() override { folder.deleteRecursively(); }

    std::unique_ptr<TrackInfoSheet> open (const juce::String& id)
    {
        auto sheet = std::make_unique<TrackInfoSheet> (rig.app(), id);
        paintOnce (*sheet);
        return sheet;
    }

    /** The allocations the message thread makes for `work`: they grow with the text the sheet lays out. */
    static std::int64_t allocationsFor (const std::function<void()>& work)
    {
        ScopedAllocationCounter counter;
        work();
        return counter.allAllocations();
    }

    void reread (TrackInfoSheet& sheet)
    {
        sheet.rereadTags();
        ASSERT_TRUE (pumpUntil ([&sheet] { return !sheet.readingTags(); }));
        rig.app().library.dispatchPendingMessages();
        paintOnce (sheet);
    }

    const juce::File folder = juce::File::createTempFile ("tarnwick-long-text-sheet");
    LibraryRig rig;
};
} // namespace

TEST_F (LongTextSheet, OpeningAndRereadingABookletTakeNoMoreWorkThanForALine)
{
    // Fonts and caches are warmed by a first sheet, so both counts below are of the sheet's own work.
    open ("line").reset();

    const auto lineOpen = allocationsFor ([this] { open ("line").reset(); });
    const auto bookletOpen = allocationsFor ([this] { open ("booklet").reset(); });
    EXPECT_LE (bookletOpen, 2 * lineOpen + 1000) << "a line's sheet opens with " << lineOpen << " allocations";

    auto lineSheet = open ("line");
    auto bookletSheet = open ("booklet");
    reread (*lineSheet);
    reread (*bookletSheet);
    const auto lineReread = allocationsFor ([&] { reread (*lineSheet); });
    const auto bookletReread = allocationsFor ([&] { reread (*bookletSheet); });
    EXPECT_LE (bookletReread, 2 * lineReread + 1000) << "a line's sheet re-reads with " << lineReread << " allocations";
}

TEST_F (LongTextSheet, TheWholeCommentIsKeptThroughOpeningRereadingAndAnotherFieldsSave)
{
    const auto whole = longTagsMp3Texts().comment;
    auto sheet = open ("booklet");
    sheet->commitEdits();
    EXPECT_EQ (rig.storedTrack ("booklet").comment, whole);

    reread (*sheet);
    EXPECT_EQ (rig.storedTrack ("booklet").comment, whole);

    auto& title = sheet->tagField (TagId::title);
    title.setText ("Sleeve Notes (live)", false);
    title.onTextChange();
    title.onReturnKey();
    sheet->tagField (TagId::comment).onFocusLost();
    const auto stored = rig.storedTrack ("booklet");
    EXPECT_EQ (stored.title, "Sleeve Notes (live)");
    EXPECT_EQ (stored.comment, whole);

    // A library change elsewhere refreshes the idle field; the comment stays whole.
    rig.app().library.save();
    rig.app().library.dispatchPendingMessages();
    sheet->commitEdits();
    EXPECT_EQ (rig.storedTrack ("booklet").comment, whole);
}

namespace
{
/** A key pressed at a line's edge in a comment whose lines end in one kind of break, and the comment then stored. */
struct LineBreakKey
{
    const char* name;
    const char* lineBreak;
    juce::KeyPress key;
    bool atStartOfSecondLine; // else at the end of the first
};

const LineBreakKey lineBreakKeys[] = {
    {"BackSpace at a line's start after CRLF", "\r\n", juce::KeyPress (juce::KeyPress::backspaceKey), true},
    {"Delete at a line's end before CRLF", "\r\n", juce::KeyPress (juce::KeyPress::deleteKey), false},
    {"BackSpace at a line's start after LF", "\n", juce::KeyPress (juce::KeyPress::backspaceKey), true},
    {"Delete at a line's end before LF", "\n", juce::KeyPress (juce::KeyPress::deleteKey), false},
    {"BackSpace at a line's start after CR", "\r", juce::KeyPress (juce::KeyPress::backspaceKey), true},
    {"Delete at a line's end before CR", "\r", juce::KeyPress (juce::KeyPress::deleteKey), false},
};
} // namespace

// A line break is one character to the keys, whatever its kind: BackSpace at a line's start and Delete at its end join
// the two lines and store them joined, never a lone CR or a CRLF turned into LF.
TEST (TrackInfoSheetLineBreaks, BackSpaceAtALinesStartAndDeleteAtItsEndRemoveTheWholeBreak)
{
    for (const auto& edit : lineBreakKeys)
    {
        SCOPED_TRACE (edit.name);
        LibraryRig rig;
        const juce::String lineBreak (edit.lineBreak);
        rig.addTrack ("t", "Harbour Lights").comment = "Intro" + lineBreak + "Drop at 1:20" + lineBreak + "Outro";
        rig.start();

        TrackInfoSheet sheet (rig.app(), "t");
        paintOnce (sheet);
        auto& field = sheet.tagField (TagId::comment);
        field.setCaretPosition (edit.atStartOfSecondLine ? 5 + lineBreak.length() : 5);
        press (field, edit.key);
        sheet.doneButton().onClick();

        const auto visible = [] (const juce::String& t) { return t.replace ("\r", "<CR>").replace ("\n", "<LF>"); };
        EXPECT_EQ (visible (rig.storedTrack ("t").comment), visible ("IntroDrop at 1:20" + lineBreak + "Outro"));
    }
}
