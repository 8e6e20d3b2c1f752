// The information sheet of a track whose tags hold a whole booklet (a 150 KB comment of liner notes with its line
// breaks, 44 KB of lyrics, 60 user-defined texts): opening it and "Re-read tags" do as much work as for a track
// whose tags hold a line each, and the stored comment stays whole unless the DJ edits it, when it takes the edit.
#include "model/TagReader.h"
#include "support/AllocationCounter.h"
#include "support/LongTagsMp3.h"
#include "ui/library/TrackInfoSheet.h"
#include "ui/library/support/LibraryRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
using TagId = TrackInfoSheet::TagId;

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

    static void paintOnce (juce::Component& component)
    {
        juce::Image frame (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (frame);
        component.paintEntireComponent (g, false);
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
        rig.app().library.dispatchPendingMessages();
        paintOnce (sheet);
    }

    /** Replaces the field's text as typing does and commits it as Return does. */
    static void typeAndCommit (TrackInfoSheet& sheet, TagId id, const juce::String& text)
    {
        auto& editor = sheet.tagField (id);
        editor.setText (text, false);
        editor.onTextChange();
        editor.onReturnKey();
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

    typeAndCommit (*sheet, TagId::title, "Sleeve Notes (live)");
    sheet->tagField (TagId::comment).onFocusLost();
    const auto stored = rig.storedTrack ("booklet");
    EXPECT_EQ (stored.title, "Sleeve Notes (live)");
    EXPECT_EQ (stored.comment, whole);

    // A library change elsewhere refreshes the idle field; it still stands for the whole comment.
    rig.app().library.save();
    rig.app().library.dispatchPendingMessages();
    sheet->commitEdits();
    EXPECT_EQ (rig.storedTrack ("booklet").comment, whole);
}

TEST_F (LongTextSheet, TheCommentFieldShowsTheOpeningLineAndEditsWorkOnTheWholeComment)
{
    const auto whole = longTagsMp3Texts().comment;
    const auto openingLine = whole.upToFirstOccurrenceOf ("\r\n", false, false);
    auto sheet = open ("booklet");
    const auto shown = sheet->tagField (TagId::comment).getText();
    ASSERT_TRUE (shown.startsWith (openingLine)) << shown.substring (0, 200);

    // Typed before the end of what it shows: the rest of the comment follows the edit.
    typeAndCommit (*sheet, TagId::comment, "Side A. " + shown);
    EXPECT_EQ (rig.storedTrack ("booklet").comment, "Side A. " + whole);

    sheet->refresh (true);
    const auto edited = sheet->tagField (TagId::comment).getText();
    typeAndCommit (*sheet, TagId::comment, edited + " Remastered 2024.");
    EXPECT_EQ (rig.storedTrack ("booklet").comment, "Side A. " + whole + " Remastered 2024.")
        << "typed after the end of what the field shows: added after the end of the comment";

    // Everything selected and typed over: the typed text is the comment.
    typeAndCommit (*sheet, TagId::comment, "Short note");
    EXPECT_EQ (rig.storedTrack ("booklet").comment, "Short note");
    sheet->refresh (true);
    EXPECT_EQ (sheet->tagField (TagId::comment).getText(), "Short note");
}
