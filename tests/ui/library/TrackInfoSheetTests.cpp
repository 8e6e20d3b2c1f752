// The information sheet on a real library: every edit is checked in "library.json" as the library wrote
// it, tempo texts that are not a tempo bring the old text back, the tempo stays within 1..1000 BPM, the
// key box maps Camelot codes both ways, "Re-read tags" reads off the message thread and says why it couldn't, and the
// source link opens only web addresses.
#include "model/DataFolder.h"
#include "model/FileReads.h"
#include "platform/WorkerStop.h"
#include "support/AudioFixtures.h"
#include "support/ClosedFolder.h"
#include "support/MessagePump.h"
#include "support/SteppedClock.h"
#include "support/read_faults/ReadFaults.h"
#include "ui/library/SourceLink.h"
#include "ui/library/TrackInfoSheet.h"
#include "ui/library/support/LibraryRig.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/WebPageOpener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Counts the library's change messages, which every save sends. */
struct SheetSaveCounter final : juce::ChangeListener
{
    // Registers for the library's change messages and keeps a reference to it, so the library has
    // to outlive the counter; the destructor takes the registration back.
    explicit SheetSaveCounter (Library& l)
        : library (l)
    {
        library.addChangeListener (this);
    }
    ~SheetSaveCounter() override { library.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++saves; }
    /** The saves since the last call. */
    int take()
    {
        // Change messages are sent later and several may be merged into one callback. They are
        // delivered here so that the count is up to date, and two saves between two calls may
        // count as one.
        library.dispatchPendingMessages();
        return std::exchange (saves, 0);
    }

    Library& library;
    int saves = 0;
};

/** A sheet of track "s1" (120 BPM, first beat 0.2 s), with a second track and a save counter. */
struct SheetFixture
{
    // The tracks are set up before the library starts and the sheet opens on "s1" only after that.
    // The counter comes last and its first take() drops what the setup sent, so a test begins at
    // zero.
    SheetFixture()
    {
        auto& t = rig.addTrack ("s1", "Sheet Track");
        t.firstBeat = 0.2;
        t.key = "8A";
        rig.addTrack ("s2", "Other");
        rig.start();
        sheet = std::make_unique<TrackInfoSheet> (rig.app(), "s1");
        sheet->setSize (TrackInfoSheet::defaultWidth, TrackInfoSheet::defaultHeight);
        saves = std::make_unique<SheetSaveCounter> (rig.app().library);
        saves->take();
    }
    // The sheet goes first, then the counter, and both before the rig whose library they use. A
    // test may have closed the sheet already; resetting an empty pointer does nothing.
    ~SheetFixture()
    {
        sheet.reset();
        saves.reset();
    }

    /** Types the text into the BPM field and presses Return. */
    void enterBpm (const juce::String& text)
    {
        // The Return handler is called directly, so the field needs neither keyboard focus nor a
        // window, and the commit is over when this returns.
        sheet->bpmField().setText (text, true);
        sheet->bpmField().onReturnKey();
    }
    void click (const char* utf8Name)
    {
        // The button is found by its label, read as UTF-8 because some labels aren't ASCII.
        // Calling onClick directly skips the mouse and also the check that the button is enabled.
        sheet->smallButton (juce::String (juce::CharPointer_UTF8 (utf8Name)))->onClick();
    }
    // A fresh copy of the track as it was saved. The track in memory is rig.track ("s1"), and the
    // two differ while an edit isn't saved yet.
    Track stored() { return rig.storedTrack ("s1"); }
    /** Presses "Re-read tags" and waits until what it read is applied. */
    void reread()
    {
        sheet->rereadTags();
        // A failed ASSERT leaves only this helper, not the test that called it, so the lines after
        // reread() still run.
        ASSERT_TRUE (pumpUntil ([this] { return !sheet->readingTags(); }));
    }
    /** Replaces a tag field's text as typing does (the editor's own change message is posted). */
    void type (TrackInfoSheet::TagId id, const juce::String& text)
    {
        auto& editor = sheet->tagField (id);
        editor.setText (text, false);
        editor.onTextChange();
    }

    // Declared first, so it is built before the sheet and the counter and destroyed after them.
    LibraryRig rig;
    std::unique_ptr<TrackInfoSheet> sheet;
    std::unique_ptr<SheetSaveCounter> saves;
};

/** Whether the text, laid out as the sheet lays it out in `area` in at most `lines` lines, shows whole: the layout
    cuts a text that doesn't fit and ends it with dots. */
bool showsWhole (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, int lines)
{
    juce::GlyphArrangement glyphs;
    // The last argument is the smallest horizontal scale allowed. At 1.0 the text may not be
    // squeezed, so one that is too long is cut, which the comparison below can see.
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), juce::Justification::centredLeft, lines, 1.0f);
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (!glyphs.getGlyph (i).isWhitespace())
            shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    // Whitespace is left out on both sides, since a line break may swallow a space. A cut text
    // fails: "the file is missing" drawn as "the file is…" lacks the letters of "missing".
    return shown == text.removeCharacters (" \t\r\n");
}

// The labels are spelled as UTF-8 bytes so that they don't depend on the encoding of the source
// file; click() turns them into text.
const char* const sheetHalve = "\xc2\xbd";
const char* const sheetDouble = "2\xc3\x97";
} // namespace

TEST (TrackInfoSheetLayout, FillsTheDefaultSheetExactly)
{
    // The layout is computed without a sheet. Its margins are 24 pixels: the Done button ends at
    // 626 + 70 = 696 of 720 across and at 726 + 30 = 756 of 780 down.
    const auto l = TrackInfoSheet::layoutFor (720, 780);
    EXPECT_EQ (l.beatGrid, juce::Rectangle<int> (24, 102, 672, 180));
    EXPECT_EQ (l.bpmEditor, juce::Rectangle<int> (24, 318, 80, 28));
    EXPECT_EQ (l.smallButtons[3].getX(), 254);
    EXPECT_EQ (l.smallButtons[7].getX(), 478);
    EXPECT_EQ (l.keyBox, juce::Rectangle<int> (554, 318, 140, 28));
    EXPECT_EQ (l.tagFields[0], juce::Rectangle<int> (116, 402, 238, 28));
    EXPECT_EQ (l.tagFields[1].getX(), 458);
    EXPECT_EQ (l.tagFields[7].getWidth(), 70);
    EXPECT_EQ (l.tagFields[10], juce::Rectangle<int> (116, 582, 580, 28));
    EXPECT_EQ (l.sourceLink, juce::Rectangle<int> (116, 618, 580, 22));
    EXPECT_EQ (l.hotCues, juce::Rectangle<int> (24, 672, 672, 44));
    EXPECT_EQ (l.done, juce::Rectangle<int> (626, 726, 70, 30));
    EXPECT_EQ (l.reread, juce::Rectangle<int> (224, 726, 124, 30));
    EXPECT_EQ (l.help, juce::Rectangle<int> (358, 726, 30, 30));
}

TEST (TrackInfoSheet, TheBpmFieldStoresPositiveNumbersAndRestoresAnythingElse)
{
    SheetFixture f;
    // A comma counts as the decimal point. 88.5 has an exact binary form, so the stored value can
    // be compared for equality, and the field is rewritten with two decimals.
    f.enterBpm ("88,5");
    EXPECT_EQ (f.saves->take(), 1);
    EXPECT_EQ (f.stored().bpm, 88.5);
    EXPECT_EQ (f.sheet->bpmField().getText(), "88.50");

    // A tempo finer than the field shows. It is saved here so that stored() has it below, and
    // take() drops the message of this save.
    f.rig.track ("s1").bpm = 128.003;
    f.rig.app().library.save();
    f.saves->take();
    // 128 is 0.003 away from the stored tempo. Taking it as an edit would round 128.003 to 128
    // whenever Return is pressed on a field nobody changed.
    f.enterBpm ("128");
    EXPECT_EQ (f.saves->take(), 0) << "within the two-decimal tolerance nothing changes";
    EXPECT_EQ (f.rig.track ("s1").bpm, 128.003);

    // The first text ends in the letter O, not a zero, so a parser that stops at the first bad
    // character would store 12; "1.2.3" would become 1.2 in the same way. An empty text isn't
    // among them, because it clears the tempo.
    for (const char* notATempo : {"12O", ".", "0", "1.2.3"})
    {
        f.sheet->refresh (true);
        f.enterBpm (notATempo);
        EXPECT_EQ (f.saves->take(), 0) << notATempo;
        EXPECT_EQ (f.sheet->bpmField().getText(), "128.00") << notATempo;
        EXPECT_EQ (f.stored().bpm, 128.003) << notATempo;
    }

    f.enterBpm ("99999999");
    EXPECT_EQ (f.stored().bpm, 1000.0);
}

TEST (TrackInfoSheet, AClearedTempoLeavesTheBeatButtonsOnlyTheMillisecondSteps)
{
    SheetFixture f;
    // An empty field means "no tempo" and is stored as such, unlike the unreadable texts, which
    // leave the tempo alone.
    f.enterBpm ("");
    EXPECT_EQ (f.stored().bpm, std::nullopt);

    f.click (sheetHalve);
    EXPECT_EQ (f.stored().bpm, std::nullopt);
    // A step of one beat needs the beat's length, 60 / BPM seconds. Without a tempo there is none,
    // so the first beat stays at 0.2 s.
    f.click ("|<");
    EXPECT_DOUBLE_EQ (f.stored().firstBeat, 0.2);
    // This step is a fixed 10 ms, 0.2 to 0.21 s, and needs no tempo.
    f.click (">");
    EXPECT_NEAR (f.stored().firstBeat, 0.21, 1e-9);
}

TEST (TrackInfoSheet, TempoButtonsStayBetweenOneAndAThousand)
{
    SheetFixture f;
    // Half of 1.5 would be 0.75, which is raised to 1. The tempo is set on the track directly, so
    // the sheet is refreshed before the button is used.
    f.rig.track ("s1").bpm = 1.5;
    f.sheet->refresh (true);
    f.click (sheetHalve);
    EXPECT_EQ (f.stored().bpm, 1.0);
    f.click ("\xe2\x88\x92");
    EXPECT_EQ (f.stored().bpm, 1.0);

    f.rig.track ("s1").bpm = 600.0;
    f.sheet->refresh (true);
    // Twice 600 would be 1200, which is lowered to 1000; one more step up from there changes
    // nothing.
    f.click (sheetDouble);
    EXPECT_EQ (f.stored().bpm, 1000.0);
    f.click ("+");
    EXPECT_EQ (f.stored().bpm, 1000.0);
}

TEST (TrackInfoSheet, OneBeatEarlierAt120BpmMovesTheFirstBeatHalfASecondWithoutWrapping)
{
    SheetFixture f;
    // A beat at 120 BPM lasts 60 / 120 = 0.5 s, so 0.2 becomes -0.3. A first beat before the start
    // of the file is kept as it is, and the step back gives 0.2 again.
    f.click ("|<");
    EXPECT_NEAR (f.stored().firstBeat, -0.3, 1e-9);
    f.click (">|");
    EXPECT_NEAR (f.stored().firstBeat, 0.2, 1e-9);
}

TEST (TrackInfoSheet, TheKeyBoxReadsAndWritesCamelotCodes)
{
    // An item's id is twice the code's number, plus one for B: 8A is 16, 11B is 23, 12B is 25. Id
    // 1 stands for no key, and whatever isn't a code from 1 to 12 with its letter falls back to
    // it. Small letters are accepted.
    const std::pair<const char*, int> ids[] = {{"11b", 23}, {"8A", 16}, {"1A", 2}, {"12B", 25},
                                               {"13A", 1},  {"A", 1},   {"", 1},   {"0B", 1}};
    for (const auto& [key, id] : ids)
        EXPECT_EQ (TrackInfoSheet::keyItemId (key), id) << key;
    EXPECT_EQ (TrackInfoSheet::keyCodeForItem (23), "11B");
    EXPECT_EQ (TrackInfoSheet::keyCodeForItem (2), "1A");
    EXPECT_EQ (TrackInfoSheet::keyCodeForItem (1), "");

    SheetFixture f;
    EXPECT_EQ (f.sheet->keyField().getSelectedId(), 16);
    EXPECT_EQ (f.sheet->keyField().getItemText (f.sheet->keyField().indexOfItemId (16)),
               juce::String (juce::CharPointer_UTF8 ("8A \xc2\xb7 Am")));
    // The synchronous notification runs the box's handler before setSelectedId returns, so the
    // stored key can be checked on the next line. Item 1 clears the key.
    f.sheet->keyField().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (f.stored().key, "");
    f.sheet->keyField().setSelectedId (23, juce::sendNotificationSync);
    EXPECT_EQ (f.stored().key, "11B");
}

TEST (TrackInfoSheet, TagFieldsReachTheTrackAtOnceAndTheFileOnCommit)
{
    SheetFixture f;
    auto& title = f.sheet->tagField (TrackInfoSheet::TagId::title);
    // Typing changes the track in memory only. The save waits for Return or for the field to lose
    // focus, so there isn't one for each letter.
    f.type (TrackInfoSheet::TagId::title, "Renamed");
    EXPECT_EQ (f.rig.track ("s1").title, "Renamed");
    EXPECT_EQ (f.saves->take(), 0);
    title.onReturnKey();
    EXPECT_EQ (f.stored().title, "Renamed");

    auto& year = f.sheet->tagField (TrackInfoSheet::TagId::year);
    // Inserted at the caret as typed text is, so the field's limit on input applies and "199987"
    // stops after "1999".
    year.insertTextAtCaret ("199987");
    EXPECT_EQ (year.getText(), "1999") << "four digits at most";
    year.onTextChange();
    year.onReturnKey();
    EXPECT_EQ (f.stored().year, 1999);
    // An empty year is stored as 0 and 0 is shown as an empty field, so the refresh below must not
    // bring back "0". This commit goes through the loss of focus instead of Return.
    f.type (TrackInfoSheet::TagId::year, "");
    year.onFocusLost();
    EXPECT_EQ (f.stored().year, 0);
    f.sheet->refresh (true);
    EXPECT_EQ (year.getText(), "");
}

TEST (TrackInfoSheet, RemovingTheTrackClosesTheSheet)
{
    SheetFixture f;
    auto closed = 0;
    f.sheet->onClose = [&closed] { ++closed; };
    f.rig.app().library.removeTracks ({"s1"});
    // The sheet learns of the removal from the library's change message, which is delivered here
    // at once. It must ask to be closed exactly once.
    f.rig.app().library.dispatchPendingMessages();
    EXPECT_EQ (closed, 1);
}

TEST (TrackInfoSheet, ReReadTagsReplacesWhatTheFileHasAndLeavesTheRest)
{
    SheetFixture f;
    // The fixture's WAV file has no tags: the file name gives the title, nothing else replaces a value.
    f.rig.track ("s1").genre = "House";
    f.reread();
    // The genre was set in memory without a save, so finding it here also shows that the re-read
    // saved the library.
    const auto stored = f.stored();
    EXPECT_EQ (stored.genre, "House");
    EXPECT_EQ (stored.bpm, 120.0);
    EXPECT_EQ (f.sheet->tagField (TrackInfoSheet::TagId::title).getText(), stored.title);
}

// "Re-read tags" on a file the program can't read changes nothing, and the sheet says so, and why, whole, beside its
// buttons.
TEST (TrackInfoSheet, ReReadTagsOfAFileThatCantBeReadChangesNothingAndSaysWhy)
{
    using readfaults::Fault;
    enum class Way
    {
        missing,
        closedFolder,
        refusedOpen,
        failingOpen,
        failingReads
    };
    const std::pair<Way, juce::String> cases[] = {
        {Way::missing, "Couldn't read the tags: the file is missing."},
        {Way::closedFolder, "Couldn't read the tags: the file couldn't be read, as the system doesn't let the program "
                            "into its folder."},
        {Way::refusedOpen, "Couldn't read the tags: the file couldn't be read, as the system doesn't let the program "
                           "open it."},
        {Way::failingOpen, "Couldn't read the tags: the file couldn't be read, as the system reported an error while "
                           "opening it."},
        {Way::failingReads, "Couldn't read the tags: the file couldn't be read, as the system reported an error while "
                            "reading it."},
    };
    for (const auto& [way, said] : cases)
    {
        SCOPED_TRACE (said);
        const auto usesReadFaults = way == Way::refusedOpen || way == Way::failingOpen || way == Way::failingReads;
        // These three ways need read faults, which aren't available everywhere; without them the
        // case is skipped and the other two still run.
        if (usesReadFaults && !readfaults::available())
            continue;
        // A new fixture for each case, because the case deletes or moves the track's file.
        SheetFixture f;
        f.rig.track ("s1").genre = "House";
        const juce::File file (f.rig.track ("s1").path);
        const auto closed = file.getParentDirectory().getChildFile ("another user's");
        ASSERT_TRUE (closed.createDirectory());
        if (way == Way::missing)
        {
            ASSERT_TRUE (file.deleteFile());
        }
        else
        {
            // The file gets a folder of its own, so that closing that folder or giving it a fault
            // touches this file and leaves the library's other files readable.
            ASSERT_TRUE (file.moveFileTo (closed.getChildFile (file.getFileName())));
            f.rig.track ("s1").path = closed.getChildFile (file.getFileName()).getFullPathName();
        }
        const auto before = f.rig.track ("s1");
        {
            // The read's thread begins as the user this thread is while the folder is closed.
            std::optional<ClosedFolder> closing;
            // The folder stays closed only as long as this object lives. It is open again before
            // the checks below and before the fixture cleans up.
            if (way == Way::closedFolder)
            {
                closing.emplace (closed);
                ASSERT_TRUE (closing->isClosed());
            }
            if (usesReadFaults)
                readfaults::add (way == Way::refusedOpen   ? Fault::refuseOpen
                                 : way == Way::failingOpen ? Fault::failOpens
                                                           : Fault::failReads,
                                 closed.getFullPathName().toRawUTF8());
            f.reread();
            // Reached even when the wait in reread() fails, so a fault doesn't leak into the next
            // case.
            readfaults::clear();
        }
        EXPECT_EQ (f.rig.track ("s1"), before);
        EXPECT_EQ (f.sheet->tagsNotReadText(), said);
        EXPECT_EQ (f.sheet->rereadNoteText(), said);
        // Beside its buttons, where nothing else is drawn, and not cut.
        const auto l = TrackInfoSheet::layoutFor (f.sheet->getWidth(), f.sheet->getHeight());
        // The texts above are only what the sheet holds; this looks at the picture, where the
        // note's area must not be blank.
        EXPECT_FALSE (inkBounds (render (*f.sheet).getClippedImage (l.rereadNote)).isEmpty())
            << "the sheet says nothing";
        EXPECT_TRUE (
            showsWhole (said, TrackInfoSheet::rereadNoteFont(), l.rereadNote, TrackInfoSheet::rereadNoteLines));
        for (const auto& button : {l.redetect, l.reread, l.help, l.done, l.hotCues})
            EXPECT_FALSE (button.intersects (l.rereadNote));
    }
}

// "Re-read tags" reads nothing on the message thread. On a drive that doesn't answer it says it reads, and after the
// drive's patience that the drive doesn't answer; another "Re-read tags" and the sheet's close wait for none of the
// reads, which hold only threads of their own and, the drive answering at last with an error, change nothing.
TEST (TrackInfoSheet, ReReadTagsReadsOffTheMessageThreadAndNothingWaitsOnADriveThatDoesntAnswer)
{
    SheetFixture f;
    f.rig.track ("s1").genre = "House";
    std::atomic<std::uint64_t> readsOnThisThread {0};
    {
        const FileReadWatch watch (readsOnThisThread);
        f.sheet->rereadTags();
        // Checked before any message is pumped, so it covers the call itself; the check after the
        // wait covers the handlers that applied the result.
        ASSERT_EQ (readsOnThisThread.load(), 0u) << "the message thread read the file";
        ASSERT_TRUE (pumpUntil ([&f] { return !f.sheet->readingTags(); }));
    }
    EXPECT_EQ (readsOnThisThread.load(), 0u);
    EXPECT_EQ (f.sheet->rereadNoteText(), "");

    if (!readfaults::available())
        return;
    const juce::File file (f.rig.track ("s1").path);
    // Taken after the first re-read, which may have changed the title, so a later difference can
    // only come from the hanging reads.
    const auto before = f.rig.track ("s1");
    SteppedClock clock;
    // The sheet measures the drive's patience on a clock the test moves by hand, so nothing here
    // has to wait for real time.
    f.sheet->clockMs = [&clock] { return clock.now(); };
    readfaults::add (readfaults::Fault::hangReads, file.getParentDirectory().getFullPathName().toRawUTF8());
    f.sheet->rereadTags();
    EXPECT_TRUE (f.sheet->readingTags());
    EXPECT_EQ (f.sheet->rereadNoteText(), juce::String (juce::CharPointer_UTF8 ("Reading the tags\xe2\x80\xa6")));
    // Time moves on only once the read is really held, so the message below is about a read that
    // has begun.
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; }));
    // One millisecond short of the patience the sheet still says nothing; at exactly the patience
    // it reports the drive.
    clock.advance (driveAnswerPatienceMs - 1);
    f.sheet->lookAtTheReread();
    EXPECT_EQ (f.sheet->tagsNotReadText(), "");
    clock.advance (1);
    f.sheet->lookAtTheReread();
    EXPECT_EQ (f.sheet->rereadNoteText(), "Couldn't read the tags: the drive doesn't answer.");

    // The first read is still held, so two being held proves that the second began without waiting
    // for it. The earlier message gives way to the reading note.
    f.sheet->rereadTags();
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 2; }));
    EXPECT_EQ (f.sheet->rereadNoteText(), juce::String (juce::CharPointer_UTF8 ("Reading the tags\xe2\x80\xa6")));
    // Closed while both reads hang: a destructor that waited for them would never return, as they
    // are released only below.
    f.sheet.reset();

    readfaults::clear();
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
    // Delivers what the released reads may have posted, so a late result that still reached the
    // track would show in the comparison.
    pumpPending();
    EXPECT_EQ (f.rig.track ("s1"), before);
}

TEST (TrackInfoSheet, ATypedArtistOutlivesReanalysesAndARestartWhereTheFileNamesArtistGaveWayToTheTag)
{
    LibraryRig rig;
    rig.start();
    const auto file = dataFolder().getChildFile ("music").getChildFile ("01 - Nova Reed - Afterglow.wav");
    // The file's name and its artist tag differ only in capitals, so each check below can tell
    // which of the two the artist came from.
    ASSERT_TRUE (writeAudioFile (file, makeSine (220.0, 1.0, 44100.0, 2, 0.2f), 44100.0, FixtureFormat::wav, 16,
                                 {{"IART", "NOVA REED"}}));
    const auto analysed = [&rig] { return pumpUntil ([&rig] { return rig.app().library.analysesRunning == 0; }); };

    ASSERT_EQ (rig.app().library.importFiles ({file.getFullPathName()}), 1);
    const auto id = rig.app().library.tracks.back().id;
    ASSERT_TRUE (analysed());
    EXPECT_EQ (rig.track (id).artist, "NOVA REED") << "the tag's artist replaces the file name's";

    auto sheet = std::make_unique<TrackInfoSheet> (rig.app(), id);
    auto& artist = sheet->tagField (TrackInfoSheet::TagId::artist);
    artist.setText ("Nova Reed", false); // what the file name gave, typed by the DJ
    artist.onTextChange();
    artist.onReturnKey();
    // The typed artist equals what the file name gives, so the value alone doesn't show that it
    // was typed. If the tag replaced such an artist again, the analysis would bring "NOVA REED"
    // back.
    sheet->redetect();
    ASSERT_TRUE (analysed());
    EXPECT_EQ (rig.track (id).artist, "Nova Reed");
    sheet.reset();

    // After a restart only what was saved is left, so the artist's protection from the tag has to
    // be in the library file too.
    rig.restart();
    rig.app().library.reanalyse (id);
    ASSERT_TRUE (analysed());
    EXPECT_EQ (rig.track (id).artist, "Nova Reed");
    EXPECT_EQ (rig.storedTrack (id).artist, "Nova Reed");
}

TEST (SourceLink, ShowsTheRealHostAndOpensOnlyWebAddresses)
{
    struct Case
    {
        const char* address;
        const char* text;
        bool opens;
    };
    // What stands before the @ is a user name and password, so the first address leads to
    // evil.test. Port and path are left out of the text, and the scheme may be in capitals. An
    // address that can't be opened is shown whole, as is one with a web scheme but no host.
    const Case cases[] = {
        {"https://good.example:x@evil.test/", "Source: evil.test", true},
        {"http://archive.example:8080/item?x=1", "Source: archive.example", true},
        {"HTTPS://Example.org", "Source: Example.org", true},
        {"file:///etc/passwd", "Source: file:///etc/passwd", false},
        {"javascript:alert(1)", "Source: javascript:alert(1)", false},
        {"tarnwick-custom://host/x", "Source: tarnwick-custom://host/x", false},
        {"just some text", "Source: just some text", false},
        {"https:///nohost", "Source: https:///nohost", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (sourceLinkText (c.address), c.text) << c.address;
        EXPECT_EQ (isOpenableSourceLink (c.address), c.opens) << c.address;
    }
}

TEST (TrackInfoSheet, TheSourceLinkGoesThroughTheOpenerOnlyForWebAddresses)
{
    SheetFixture f;
    juce::StringArray opened;
    // Takes the opener's place while it lives, so the addresses are collected and no browser
    // starts.
    ScopedWebPageOpener recorder ([&opened] (const juce::URL& url) { opened.add (url.toString (true)); });
    auto& link = f.sheet->sourceLinkButton();
    EXPECT_FALSE (link.isVisible()) << "no source address hides the link";

    for (const char* address :
         {"file:///tmp/x.mp3", "javascript:alert(1)", "tarnwick-custom://x/y", "https://good.example:x@evil.test/page"})
    {
        f.rig.track ("s1").sourceURL = address;
        f.sheet->refresh (true);
        EXPECT_TRUE (link.isVisible());
        EXPECT_EQ (link.getTooltip(), address);
        // Clicked for every address, including the three that must not open; only the last one may
        // reach the recorder.
        link.onClick();
    }
    EXPECT_EQ (opened, juce::StringArray ("https://good.example:x@evil.test/page"));
    EXPECT_EQ (link.getButtonText(), "Source: evil.test");
}
