/*
 * Drives a DownloadsWatcher over real folders below the test data folder and checks which files
 * reach a Library, when, and what the watcher stores and reports. The tests of imports go through
 * WatcherRig, which supplies the library, settings and a clock that moves only when told, and
 * counts out looks by calling tick() itself. A look comes back later through the message loop, so
 * ticks() settles after each tick before a test reads any result. The tick counts follow one rule:
 * a new audio file is pending on its first look and imported on the first later look that finds
 * the same size, which must not be zero. Files found by the first look after a start are known,
 * not new, so tests start watching before they write the files they expect to be imported.
 */
#include "app/DownloadsWatcher.h"
#include "model/DataFolder.h"
#include "model/FileReads.h"
#include "model/Library.h"
#include "model/TrackAnalyser.h"
#include "platform/WorkerStop.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/SteppedClock.h"
#include "support/read_faults/HeldReads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace
{
using tarnwick::test::ScopedEnvironment;

// The watcher's tests are about which files get imported, not about their tags or audio.
class NoAnalysis final : public tarnwick::TrackAnalyser
{
public:
    // Answers at once without opening the file, so the filler bytes that tests write under audio
    // names never have to decode.
    tarnwick::TrackAnalysis analyse (const juce::File&, const std::function<bool()>&) override { return {}; }
};

/** Appends `count` bytes, creating the file when needed. */
void appendBytes (const juce::File& file, int count)
{
    // juce::FileOutputStream opens an existing file at its end, which makes this an append. The
    // stream is flushed and closed on return, so the next look sees the full new size. A failed
    // ASSERT leaves only this helper, not the calling test.
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    for (int i = 0; i < count; ++i)
        stream.writeByte ((char) (i & 0x7F));
}

/** The file, deleted: a properties file left by an earlier rig of the same test would be read back. */
juce::File freshFile (const juce::String& name)
{
    // The deletion has to come before the PropertiesFile is constructed, because its constructor
    // reads the file. Its destructor writes unsaved changes even with automatic saving off, so a
    // rig that stored settings does leave a file behind.
    auto file = tarnwick::dataFolder().getChildFile (name);
    file.deleteFile();
    return file;
}

// Holds everything a watcher needs for one test. The watcher is given the library and the
// settings, and its clock callback captures this rig, so the rig has to stay where it was built
// for as long as the watcher lives.
class WatcherRig
{
public:
    explicit WatcherRig (std::shared_ptr<tarnwick::TrackAnalyser> analyser = std::make_shared<NoAnalysis>())
        : library (std::move (analyser))
    {
        watchedFolder.createDirectory();
    }

    // The watcher goes first, while the library, settings and clock it works with still exist. Its
    // place as the last member would give the same order; the reset keeps that true if members are
    // moved around.
    ~WatcherRig() { watcher.reset(); }

    // Settings that the watcher should read at construction must be written before this call. If
    // they make it start at once, settle() waits for that first look, so the caller gets a watcher
    // whose running() is already decided.
    DownloadsWatcher& createWatcher()
    {
        watcher = std::make_unique<DownloadsWatcher> (library, settings, 0, [this] { return clock.now(); });
        settle();
        return *watcher;
    }

    /** A watcher already watching `watchedFolder`. */
    DownloadsWatcher& startWatching()
    {
        // The folder is set before the switch, so the first look goes to the right place. The
        // settle() afterwards matters most: until that look is back, a file the test writes could
        // still be counted as present at the start and never be imported.
        createWatcher().setFolder (watchedFolder);
        watcher->setEnabled (true);
        settle();
        return *watcher;
    }

    /** Ticks, each once its look has come back. */
    void ticks (int count)
    {
        // A tick starts no second look while one is out, so settling inside the loop is what makes
        // `count` ticks equal `count` looks. Ticking in a row without it would make the exact
        // counts in the tests wrong.
        for (int i = 0; i < count; ++i)
        {
            watcher->tick();
            settle();
        }
    }

    /** Waits until the look at the folder that is out has come back. */
    void settle()
    {
        // Pumping runs the message loop, through which the look's result is handed back; merely
        // sleeping here would wait for nothing.
        EXPECT_TRUE (tarnwick::test::pumpUntil ([this] { return !watcher->looking(); }));
    }

    juce::File file (const juce::String& name) const { return watchedFolder.getChildFile (name); }

    // Returns null while the library holds no track for that path, which is how tests tell a
    // pending file from an imported one.
    const tarnwick::Track* trackFor (const juce::String& name)
    {
        return library.findTrackByPath (file (name).getFullPathName());
    }

    // Members are built in this order and destroyed in reverse, so the watcher must stay below all
    // that it uses. A test may point this at another folder, as long as it does so before creating
    // the watcher.
    juce::File watchedFolder = tarnwick::dataFolder().getChildFile ("Watched downloads");
    juce::PropertiesFile settings {freshFile ("watcher-settings.xml"), []
                                   {
                                       juce::PropertiesFile::Options options;
                                       options.storageFormat = juce::PropertiesFile::storeAsXML;
                                       options.millisecondsBeforeSaving = -1; // saved only when asked
                                       return options;
                                   }()};
    tarnwick::Library library;
    // Stands still unless a test advances it, so the watcher's patience with a silent drive can be
    // checked to the millisecond however slowly the test runs.
    tarnwick::test::SteppedClock clock;
    std::unique_ptr<DownloadsWatcher> watcher;
};

//==================================================================================================
TEST (DownloadsWatcher, AGrowingFileIsImportedOnceOnTheTickAfterItsSizeStopsChanging)
{
    WatcherRig rig;
    auto& watcher = rig.startWatching();

    const auto download = rig.file ("Growing.mp3");
    appendBytes (download, 100);
    rig.ticks (1); // first seen
    for (int growth = 0; growth < 5; ++growth)
    {
        // The first look saw 100 bytes. These five looks see 200, 300, 400, 500 and 600, each
        // different from the look before, so none may import.
        appendBytes (download, 100);
        rig.ticks (1);
        ASSERT_EQ (rig.trackFor ("Growing.mp3"), nullptr) << "imported while still growing, step " << growth;
    }

    // The size is 600 for the second time running, so this look imports. The name then moves from
    // pending() to known(), and the track's id enters recent().
    rig.ticks (1); // same size as at the last look
    const auto* track = rig.trackFor ("Growing.mp3");
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->sourceURL, download.getFullPathName());
    EXPECT_EQ (watcher.recent(), juce::StringArray (track->id));
    EXPECT_TRUE (watcher.pending().empty());
    EXPECT_EQ (watcher.known().count ("Growing.mp3"), 1u);

    appendBytes (download, 100); // later changes to a known file import nothing
    rig.ticks (5);
    EXPECT_EQ (rig.library.tracks.size(), 1u);
    EXPECT_EQ (watcher.recent().size(), 1);
}

TEST (DownloadsWatcher, AnEmptyPlaceholderIsNeverImportedAndTheFinishedDownloadIsImportedWithItsContent)
{
    // The real analyser is needed here, because the test ends by checking the duration measured
    // from the finished file.
    WatcherRig rig (tarnwick::makeDefaultTrackAnalyser());
    auto& watcher = rig.startWatching();

    // The browser creates the final name empty and writes the download beside it.
    const auto placeholder = rig.file ("Song.wav");
    ASSERT_TRUE (placeholder.create());
    rig.ticks (45); // an empty file waits however many looks it takes
    EXPECT_TRUE (rig.library.tracks.empty());
    ASSERT_EQ (watcher.pending().count ("Song.wav"), 1u);
    // The count includes the look that first saw the file, so 45 looks give 45. The size was 0 at
    // each of them, yet two equal sizes of zero don't count as settled, and the name stays pending
    // instead of becoming known.
    EXPECT_EQ (watcher.pending().at ("Song.wav").ticks, 45);
    EXPECT_EQ (watcher.known().count ("Song.wav"), 0u);

    const auto partial = rig.file ("Song.wav.part");
    ASSERT_TRUE (tarnwick::test::writeAudioFile (partial, tarnwick::test::makeSine (440.0, 2.0, 44100.0), 44100.0));
    rig.ticks (1);
    EXPECT_TRUE (rig.library.tracks.empty()) << "a .part file is no audio file";
    // moveFileTo() deletes an existing target before it renames, so the name is gone for a moment.
    // No look can fall into that gap, since ticks() has already waited for the last one.
    ASSERT_TRUE (partial.moveFileTo (placeholder));

    rig.ticks (1); // the size changed from 0
    EXPECT_TRUE (rig.library.tracks.empty());
    rig.ticks (1);
    ASSERT_EQ (rig.library.tracks.size(), 1u);
    const auto trackId = rig.library.tracks.front().id;

    // Analysis goes on after the import, so the track is looked up by id again on every pass. Any
    // status other than pending or analyzing ends the wait, so a failed analysis shows up at once
    // in the check below instead of using up the whole time limit.
    ASSERT_TRUE (tarnwick::test::pumpUntil (
        [&]
        {
            const auto* track = rig.library.findTrack (trackId);
            return track != nullptr && track->analysis != tarnwick::AnalysisStatus::pending &&
                   track->analysis != tarnwick::AnalysisStatus::analyzing;
        },
        20000));
    const auto* track = rig.library.findTrack (trackId);
    EXPECT_EQ (track->analysis, tarnwick::AnalysisStatus::done);
    EXPECT_NEAR (track->duration, 2.0, 0.01);

    rig.ticks (3);
    EXPECT_EQ (rig.library.tracks.size(), 1u);
}

TEST (DownloadsWatcher, AFileStillGrowingAfterFortyLooksWaitsUntilItSettles)
{
    WatcherRig rig;
    rig.startWatching();

    const auto download = rig.file ("Slow download.flac");
    for (int look = 0; look < 45; ++look)
    {
        // The looks see 10, 20, 30 and so on up to 450 bytes, so no two in a row agree. Passing
        // forty looks must neither force an import nor drop the file; the extra look after the
        // loop sees 450 again and imports it.
        appendBytes (download, 10);
        rig.ticks (1);
    }
    EXPECT_TRUE (rig.library.tracks.empty());

    rig.ticks (1);
    EXPECT_NE (rig.trackFor ("Slow download.flac"), nullptr);
}

TEST (DownloadsWatcher, FilesPresentWhenWatchingStartsAreNeverImported)
{
    WatcherRig rig;
    appendBytes (rig.file ("Before.mp3"), 64);
    appendBytes (rig.file (".hidden.ogg"), 64);
    auto& watcher = rig.startWatching();
    // A hidden file with an audio extension is recorded like any other. Were it left out of
    // known(), it would look like a new download on the next tick.
    EXPECT_EQ (watcher.known(), (std::set<juce::String> {".hidden.ogg", "Before.mp3"}));

    rig.ticks (5);
    EXPECT_TRUE (rig.library.tracks.empty());

    // Arrived while watching was off: present at the next start, so never imported either.
    watcher.setEnabled (false);
    appendBytes (rig.file ("While off.mp3"), 64);
    watcher.setEnabled (true);
    rig.settle();
    rig.ticks (5);
    EXPECT_TRUE (rig.library.tracks.empty());

    // Pending when watching was switched off: forgotten, and present at the next start.
    appendBytes (rig.file ("Pending.mp3"), 64);
    // Exactly one tick: it leaves the file pending, whereas a second would find 64 bytes again and
    // import it before watching is switched off.
    rig.ticks (1);
    ASSERT_EQ (watcher.pending().count ("Pending.mp3"), 1u);
    watcher.setEnabled (false);
    EXPECT_TRUE (watcher.pending().empty());
    watcher.setEnabled (true);
    rig.settle();
    rig.ticks (5);
    EXPECT_TRUE (rig.library.tracks.empty());

    // A new folder is taken as it is when it is set.
    const auto otherFolder = tarnwick::dataFolder().getChildFile ("Other downloads");
    ASSERT_TRUE (otherFolder.createDirectory());
    appendBytes (otherFolder.getChildFile ("Elsewhere.wav"), 64);
    // Changing the folder of a running watcher takes stock of the new one without a call to
    // setEnabled(), and the watcher is running again once that look is back.
    watcher.setFolder (otherFolder);
    rig.settle();
    EXPECT_TRUE (watcher.running());
    rig.ticks (5);
    EXPECT_TRUE (rig.library.tracks.empty());
}

TEST (DownloadsWatcher, AFileRemovedWhilePendingIsForgottenAndTreatedAsNewWhenItReturns)
{
    WatcherRig rig;
    auto& watcher = rig.startWatching();

    const auto download = rig.file ("Flaky.mp3");
    appendBytes (download, 64);
    rig.ticks (1);
    ASSERT_EQ (watcher.pending().count ("Flaky.mp3"), 1u);

    ASSERT_TRUE (download.deleteFile());
    rig.ticks (1);
    EXPECT_TRUE (watcher.pending().empty());
    EXPECT_EQ (watcher.known().count ("Flaky.mp3"), 0u);

    appendBytes (download, 64); // the same size as before: still two looks are needed
    // Forgetting a file must also drop its remembered size. If the old 64 were kept, this first
    // look would find 64 again and import a file that may only just have started to arrive.
    rig.ticks (1);
    ASSERT_EQ (watcher.pending().count ("Flaky.mp3"), 1u);
    EXPECT_EQ (watcher.pending().at ("Flaky.mp3").previousSizeBytes, 64);
    EXPECT_EQ (rig.trackFor ("Flaky.mp3"), nullptr);
    rig.ticks (1);
    EXPECT_NE (rig.trackFor ("Flaky.mp3"), nullptr);
}

TEST (DownloadsWatcher, AnImportedFileDeletedAndDownloadedAgainIsNotImportedTwice)
{
    WatcherRig rig;
    auto& watcher = rig.startWatching();

    const auto download = rig.file ("Again.mp3");
    appendBytes (download, 64);
    rig.ticks (2);
    ASSERT_EQ (rig.library.tracks.size(), 1u);

    ASSERT_TRUE (download.deleteFile());
    // One look has to see the folder without the file, so that this covers a name that went away
    // and came back rather than a known file that changed size. The four ticks below are more than
    // the two a new file would need.
    rig.ticks (1);
    appendBytes (download, 128);
    rig.ticks (4);
    EXPECT_EQ (rig.library.tracks.size(), 1u);
    EXPECT_EQ (watcher.recent().size(), 1);
}

TEST (DownloadsWatcher, ADownloadRenamedToAnAudioNameIsImportedAfterTwoEqualLooks)
{
    WatcherRig rig;
    rig.startWatching();

    const auto temporary = rig.file ("Track.mp3.crdownload");
    appendBytes (temporary, 500);
    rig.ticks (3);
    EXPECT_TRUE (rig.library.tracks.empty());

    // The three looks at the temporary name don't count for the new one. After the rename the
    // first look records 500 bytes under Track.mp3, and only the second finds them unchanged.
    ASSERT_TRUE (temporary.moveFileTo (rig.file ("Track.mp3")));
    rig.ticks (1);
    EXPECT_TRUE (rig.library.tracks.empty());
    rig.ticks (1);
    EXPECT_NE (rig.trackFor ("Track.mp3"), nullptr);
}

TEST (DownloadsWatcher, StableFilesOfOneLookAreImportedInByteOrderWithTheLastFirstInRecent)
{
    WatcherRig rig;
    auto& watcher = rig.startWatching();

    // The files are created out of order on purpose. All five are first seen on one look and
    // settle on the next, so the order of the tracks comes from the watcher's sorting and not from
    // the times of arrival.
    for (const auto* name : {"b.mp3", "C.mp3", "a.mp3", "\xc3\xa9.mp3", "B.mp3"})
        appendBytes (rig.file (juce::String::fromUTF8 (name)), 32);
    rig.ticks (2);

    // Upper case sorts before lower case, and a two-byte UTF-8 name after both.
    const juce::StringArray byteOrder {"B.mp3", "C.mp3", "a.mp3", "b.mp3", juce::String::fromUTF8 ("\xc3\xa9.mp3")};
    ASSERT_EQ (rig.library.tracks.size(), 5u);
    for (int i = 0; i < byteOrder.size(); ++i)
        EXPECT_EQ (juce::File (rig.library.tracks[(size_t) i].path).getFileName(), byteOrder[i]);

    // Each import goes to the front of recent(), so the list is the reverse of the import order:
    // é, b, a, C, B.
    juce::StringArray expectedRecent;
    for (auto track = rig.library.tracks.rbegin(); track != rig.library.tracks.rend(); ++track)
        expectedRecent.add (track->id);
    EXPECT_EQ (watcher.recent(), expectedRecent);
}

TEST (DownloadsWatcher, ATrackTheLibraryAlreadyHeldKeepsItsSourceLinkAndMovesToTheFrontOfRecent)
{
    WatcherRig rig;
    auto& watcher = rig.startWatching();

    // An earlier import puts one entry into recent(), so that the held track can be seen to move
    // in front of it.
    appendBytes (rig.file ("First.mp3"), 32);
    rig.ticks (2);
    ASSERT_EQ (watcher.recent().size(), 1);

    const auto download = rig.file ("Known to library.mp3");
    appendBytes (download, 32);
    ASSERT_EQ (rig.library.importFiles (juce::StringArray (download.getFullPathName())), 1);
    auto* held = rig.library.findTrackByPath (download.getFullPathName());
    ASSERT_NE (held, nullptr);
    // An import by the watcher normally sets sourceURL to the file's own path. A different link
    // here shows whether that step is left out for a track the library already had.
    held->sourceURL = "https://example.org/track/7";
    const auto heldId = held->id;

    rig.ticks (2);
    EXPECT_EQ (rig.library.tracks.size(), 2u);
    EXPECT_EQ (rig.library.findTrack (heldId)->sourceURL, "https://example.org/track/7");
    ASSERT_EQ (watcher.recent().size(), 2);
    EXPECT_EQ (watcher.recent()[0], heldId);
}

TEST (DownloadsWatcher, ImportsAreSavedToTheLibraryFileWithTheirSourceLink)
{
    WatcherRig rig;
    rig.startWatching();
    const auto download = rig.file ("Saved.mp3");
    appendBytes (download, 32);
    rig.ticks (2);

    // Saving may still be under way after the import, so the file is read only once it has
    // finished.
    rig.library.waitUntilSaved();
    const auto json = tarnwick::Library::libraryFile().loadFileAsString();
    EXPECT_TRUE (json.contains ("\"sourceURL\"")) << json;
    // A JSON writer may escape slashes, turning /a/Saved.mp3 into \/a\/Saved.mp3. Both spellings
    // mean the same path, so either is accepted.
    EXPECT_TRUE (json.contains (download.getFullPathName().replace ("/", "\\/")) ||
                 json.contains (download.getFullPathName()));
}

TEST (DownloadsWatcher, OnlySupportedAudioFilesDirectlyInTheFolderAreWatched)
{
    WatcherRig rig;
    // The upper-case MP3 and FLAC show that extensions are matched without regard to case.
    for (const auto* name :
         {"a.MP3", "b.m4a", "c.aac", "d.wav", "e.aif", "f.aiff", "g.FLAC", "h.caf", "i.alac", "j.ogg"})
        appendBytes (rig.file (name), 8);
    for (const auto* name : {"notes.txt", "cover.jpg", "song.mp3.part", "noextension"})
        appendBytes (rig.file (name), 8);
    // A folder can carry an audio name too, so the extension alone isn't enough to accept an
    // entry. The file in `sub` shows that subfolders aren't searched.
    ASSERT_TRUE (rig.file ("folder.mp3").createDirectory());
    ASSERT_TRUE (rig.file ("sub").createDirectory());
    appendBytes (rig.file ("sub").getChildFile ("deep.mp3"), 8);

    juce::StringArray names;
    for (const auto& file : DownloadsWatcher::audioFilesIn (rig.watchedFolder))
        names.add (file.getFileName());
    // The test relies on no particular order from audioFilesIn(), so it sorts the names before
    // comparing them.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({"a.MP3", "b.m4a", "c.aac", "d.wav", "e.aif", "f.aiff", "g.FLAC", "h.caf",
                                          "i.alac", "j.ogg"}));
    EXPECT_TRUE (DownloadsWatcher::audioFilesIn (rig.file ("missing")).isEmpty());
}

//==================================================================================================
TEST (DownloadsWatcher, ReadsItsFolderAndSwitchFromTheSettings)
{
    // One state of the stored settings and what the watcher should make of it. A null storedPath
    // or an absent storedEnabled leaves that key unwritten, which is a different case from storing
    // an empty path or false.
    struct Case
    {
        const char* storedPath;
        bool useWatchedFolder; // the stored path is replaced by the rig's folder
        std::optional<bool> storedEnabled;
        bool expectDefaultFolder;
        bool expectRunning;
    };
    const Case cases[] = {
        {nullptr, false, std::nullopt, true, false},            // nothing stored
        {"", false, true, true, false},                         // empty path: default folder (missing here)
        {"Music", false, true, true, false},                    // relative: default folder
        {"C:\\Users\\dj\\Downloads", false, true, true, false}, // not this platform's absolute form
        {nullptr, true, false, false, false},                   // an existing folder, switched off
        {nullptr, true, true, false, true},                     // an existing folder, switched on
    };

    for (const auto& testCase : cases)
    {
        ScopedEnvironment environment;
        const auto home = tarnwick::dataFolder().getChildFile ("home");
        // The default folder is worked out from these variables, so they are set before the rig
        // creates its watcher. For the stored path "Music" the result is Downloads below this
        // home; the switch is on, but that folder doesn't exist, so the watcher isn't running.
        environment.set ("HOME", home.getFullPathName().toStdString()).clear ("XDG_CONFIG_HOME");

        WatcherRig rig;
        if (testCase.useWatchedFolder)
            rig.settings.setValue (DownloadsWatcher::folderKey, rig.watchedFolder.getFullPathName());
        else if (testCase.storedPath != nullptr)
            rig.settings.setValue (DownloadsWatcher::folderKey, juce::String (testCase.storedPath));
        if (testCase.storedEnabled)
            rig.settings.setValue (DownloadsWatcher::enabledKey, *testCase.storedEnabled);

        auto& watcher = rig.createWatcher();
        const auto expectedFolder = testCase.expectDefaultFolder ? home.getChildFile ("Downloads") : rig.watchedFolder;
        EXPECT_EQ (watcher.folder(), expectedFolder) << (testCase.storedPath ? testCase.storedPath : "(none)");
        EXPECT_EQ (watcher.running(), testCase.expectRunning) << (testCase.storedPath ? testCase.storedPath : "(none)");
    }
}

TEST (DownloadsWatcher, WritesItsKeysAsTheSettingsFileStoresThem)
{
    WatcherRig rig;
    auto& watcher = rig.createWatcher();
    watcher.setFolder (rig.watchedFolder);
    watcher.setEnabled (true);
    ASSERT_TRUE (rig.settings.save());

    auto xml = juce::parseXML (rig.settings.getFile());
    ASSERT_NE (xml, nullptr);
    // Captures `xml` by reference, so after the second save and parse the same helper reads the
    // new document.
    auto valueOf = [&] (const juce::String& key) -> juce::String
    {
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");
        return "(missing)";
    };
    // The key names are spelled out instead of taken from the class's constants. Renaming a
    // constant would leave settings already on disk unread, and this is where that would show.
    EXPECT_EQ (valueOf ("watchFolderPath"), rig.watchedFolder.getFullPathName());
    EXPECT_EQ (valueOf ("watchFolderEnabled"), "1");

    watcher.setEnabled (false);
    ASSERT_TRUE (rig.settings.save());
    xml = juce::parseXML (rig.settings.getFile());
    EXPECT_EQ (valueOf ("watchFolderEnabled"), "0");
    EXPECT_FALSE (watcher.running());
}

TEST (DownloadsWatcher, SwitchingOnForAMissingFolderStoresTheSwitchButStaysStopped)
{
    WatcherRig rig;
    auto& watcher = rig.createWatcher();
    watcher.setFolder (rig.file ("not there"));
    watcher.setEnabled (true);
    // Whether the folder exists is only known once the look returns, so running() can't be judged
    // before this.
    rig.settle();
    EXPECT_TRUE (rig.settings.getBoolValue (DownloadsWatcher::enabledKey));
    EXPECT_FALSE (watcher.running());

    // A later start, such as the next program start, tries again and finds it.
    ASSERT_TRUE (rig.file ("not there").createDirectory());
    watcher.start();
    rig.settle();
    EXPECT_TRUE (watcher.running());
}

TEST (DownloadsWatcher, TicksWhileStoppedDoNothing)
{
    WatcherRig rig;
    auto& watcher = rig.createWatcher();
    watcher.setFolder (rig.watchedFolder);
    appendBytes (rig.file ("Ignored.mp3"), 32);
    // Three ticks would be enough to import the file if the watcher were running. It has a folder
    // but was never switched on.
    rig.ticks (3);
    EXPECT_TRUE (watcher.pending().empty());
    EXPECT_TRUE (rig.library.tracks.empty());
}

TEST (DownloadsWatcher, BroadcastsWhenItStartsStopsAndImports)
{
    // Counts broadcasts. A ChangeBroadcaster delivers its messages later and merges those still
    // waiting, so the test pumps until each one has arrived before it causes the next. The counts
    // run 1 for the folder, 2 for switching on, 3 for the import and 4 for switching off.
    struct Counter final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    WatcherRig rig;
    auto& watcher = rig.createWatcher();
    Counter counter;
    watcher.addChangeListener (&counter);
    watcher.setFolder (rig.watchedFolder);
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return counter.count == 1; }));

    watcher.setEnabled (true);
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return counter.count == 2; }));
    rig.settle();

    appendBytes (rig.file ("Broadcast.mp3"), 32);
    rig.ticks (1);
    // Gives an unwanted broadcast time to arrive; checking straight away would pass even if one
    // were on its way.
    tarnwick::test::pumpFor (20);
    EXPECT_EQ (counter.count, 2) << "a pending file alone changes nothing that is shown";
    rig.ticks (1);
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return counter.count == 3; }));

    watcher.setEnabled (false);
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return counter.count == 4; }));
    // The counter is destroyed before the rig and its watcher, so it must be unregistered first or
    // the watcher would be left with a dangling listener.
    watcher.removeChangeListener (&counter);
}

TEST (DownloadsWatcher, ItsOwnTimerImportsANewFile)
{
    WatcherRig rig;
    rig.settings.setValue (DownloadsWatcher::folderKey, rig.watchedFolder.getFullPathName());
    rig.settings.setValue (DownloadsWatcher::enabledKey, true);
    // The rig's own watcher is never created here. This one gets an interval of 20 and nobody
    // calls tick(), so both looks an import needs have to come from its timer while the test pumps
    // messages.
    DownloadsWatcher watcher (rig.library, rig.settings, 20);
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&] { return !watcher.looking(); }));
    ASSERT_TRUE (watcher.running());

    appendBytes (rig.file ("Timed.mp3"), 32);
    EXPECT_TRUE (tarnwick::test::pumpUntil ([&] { return rig.trackFor ("Timed.mp3") != nullptr; }));
}

//==================================================================================================
TEST (DownloadsWatcher, TheDefaultFolderIsTheUsersXdgDownloadFolder)
{
    // Exactly one of the two expected fields is set in each row. An empty expectedBelowHome stands
    // for the home folder itself.
    struct Case
    {
        const char* userDirs; // nullptr: no user-dirs.dirs
        const char* expectedBelowHome;
        const char* expectedAbsolute;
    };
    // The last usable line wins, and an unusable one after it doesn't displace it: Good stays when
    // "relative" follows. A value must be quoted and be either absolute or $HOME, alone or
    // followed by a slash, so $HOMEWORK/x is refused. Backslash escapes are undone: the file's
    // \"DL\" \$stuff is read as "DL" $stuff. A command in the value stays plain text and becomes
    // part of the folder name.
    const Case cases[] = {
        {nullptr, "Downloads", nullptr},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", "Fetched", nullptr},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n", "Herunterladen", nullptr},
        {"  XDG_DOWNLOAD_DIR = \"$HOME/Spaced\"\n", "Spaced", nullptr},
        {"XDG_DOWNLOAD_DIR=\"/srv/shared downloads\"\n", nullptr, "/srv/shared downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"DL\\\" \\$stuff\"\n", "My \"DL\" $stuff", nullptr},
        {"XDG_DOWNLOAD_DIR=\"$HOME/First\"\nXDG_DOWNLOAD_DIR=\"$HOME/Second\"\n", "Second", nullptr},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Good\"\nXDG_DOWNLOAD_DIR=\"relative\"\n", "Good", nullptr},
        {"# XDG_DOWNLOAD_DIR=\"$HOME/Commented\"\n", "Downloads", nullptr},
        {"XDG_DOWNLOAD_DIR=\"relative/path\"\n", "Downloads", nullptr},
        {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"\n", "Downloads", nullptr},
        {"XDG_DOWNLOAD_DIRS=\"$HOME/Other\"\n", "Downloads", nullptr},
        {"XDG_DOWNLOAD_DIR=$HOME/Unquoted\n", "Downloads", nullptr},
        {"XDG_DOWNLOAD_DIR=\"$HOME/$(touch pwned)\"\n", "$(touch pwned)", nullptr},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "", nullptr},
    };

    for (const auto& testCase : cases)
    {
        const auto home = tarnwick::dataFolder().getChildFile ("home");
        const auto config = tarnwick::dataFolder().getChildFile ("config");
        ASSERT_TRUE (config.createDirectory());
        ScopedEnvironment environment;
        environment.set ("HOME", home.getFullPathName().toStdString())
            .set ("XDG_CONFIG_HOME", config.getFullPathName().toStdString());

        const auto userDirs = config.getChildFile ("user-dirs.dirs");
        // The rows share one config folder, so the file goes before each of them; a row without a
        // user-dirs.dirs must really find none.
        userDirs.deleteFile();
        if (testCase.userDirs != nullptr)
        {
            ASSERT_TRUE (userDirs.replaceWithText (testCase.userDirs));
        }

        const auto expected = testCase.expectedAbsolute != nullptr
                                  ? juce::File (testCase.expectedAbsolute)
                                  : (juce::String (testCase.expectedBelowHome).isEmpty()
                                         ? home
                                         : home.getChildFile (testCase.expectedBelowHome));
        EXPECT_EQ (DownloadsWatcher::defaultFolder(), expected) << (testCase.userDirs ? testCase.userDirs : "(none)");
    }
    EXPECT_FALSE (tarnwick::dataFolder().getChildFile ("home").getChildFile ("pwned").exists());
}

TEST (DownloadsWatcher, TheDefaultFolderIgnoresARelativeConfigHome)
{
    const auto home = tarnwick::dataFolder().getChildFile ("home");
    ASSERT_TRUE (home.getChildFile (".config").createDirectory());
    ASSERT_TRUE (
        home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/FromDotConfig\"\n"));
    ScopedEnvironment environment;
    // With a relative XDG_CONFIG_HOME the lookup falls back to .config below HOME. The file
    // written there names a folder other than Downloads, so the result shows that it was read and
    // not merely that the default was used.
    environment.set ("HOME", home.getFullPathName().toStdString()).set ("XDG_CONFIG_HOME", "relative/config");

    EXPECT_EQ (DownloadsWatcher::defaultFolder(), home.getChildFile ("FromDotConfig"));
}
} // namespace

TEST (DownloadsWatcher, ADownloadWhoseNameIsNotUtf8TextIsReportedOnceNotSkippedInSilence)
{
    WatcherRig rig;
    rig.watchedFolder.createDirectory();
    const auto folderBytes = rig.watchedFolder.getFullPathName().toStdString();
    // A lone byte E9 is not valid UTF-8. The path is built from raw bytes with std::filesystem
    // because a juce::String holds Unicode text and couldn't carry that name to the disk. The
    // temporary stream closes at the end of the statement, so the file is complete before watching
    // starts.
    std::ofstream (std::filesystem::path (folderBytes) / "there before \xe9.mp3") << "old download";

    std::vector<juce::StringArray> refusals;
    rig.library.onImportRefused = [&] (const juce::StringArray& sentences) { refusals.push_back (sentences); };
    rig.startWatching();
    rig.ticks (3);
    EXPECT_TRUE (refusals.empty()) << "a file there before watching began is left alone";

    std::ofstream (std::filesystem::path (folderBytes) / "Caf\xe9 - Tune.mp3") << "new download";
    // Five looks are well past the two after which a new file is dealt with, so a watcher that
    // reported the file again on each look would be caught by the count of one.
    rig.ticks (5);
    ASSERT_EQ (refusals.size(), 1u);
    ASSERT_EQ (refusals[0].size(), 1);
    // The byte that can't be decoded is shown as U+FFFD, whose UTF-8 form is EF BF BD, so the user
    // can still recognise the file by the rest of its name.
    EXPECT_TRUE (refusals[0][0].contains (juce::String (juce::CharPointer_UTF8 ("Caf\xef\xbf\xbd - Tune.mp3"))))
        << refusals[0][0];
    EXPECT_TRUE (rig.library.tracks.empty());
}

// A watched folder on a drive that stops answering (a network share gone to sleep): the looks at it wait on threads of
// their own, so neither switching watching on, a tick, switching it off nor the watcher's end waits on the drive; the
// watcher says the drive doesn't answer once a look has been out for the drive's patience, and takes up where it was
// once the drive answers.
TEST (DownloadsWatcher, AFolderOnADriveThatDoesntAnswerHoldsNeitherTheWindowNorTheWatchersEnd)
{
    namespace readfaults = tarnwick::test::readfaults;
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer owns the reads";
    const auto share = tarnwick::dataFolder().getChildFile ("share");
    const auto hangTheDrive = [&share]
    { readfaults::add (readfaults::Fault::hangOpens, share.getFullPathName().toRawUTF8()); };
    // Declared before the rig, so it runs after the rig is gone, and also when an ASSERT leaves
    // the test early. The held reads are then released in either case.
    const auto endTheFault = juce::ScopeGuard {[] { readfaults::clear(); }};
    WatcherRig rig;
    rig.watchedFolder = share.getChildFile ("Downloads");
    ASSERT_TRUE (rig.watchedFolder.createDirectory());
    auto& watcher = rig.createWatcher();
    watcher.setFolder (rig.watchedFolder);

    hangTheDrive();
    EXPECT_TRUE (readfaults::returnsWhileReadsAreHeld ([&] { watcher.setEnabled (true); }))
        << "switching on waited for the drive";
    // Makes sure the look is really stuck in the drive before the clock moves; otherwise the
    // checks below could run before there is anything to wait for.
    ASSERT_TRUE (readfaults::waitForHeldReads());
    EXPECT_TRUE (watcher.running());
    // The limit is exact: one millisecond short of the patience the drive still counts as
    // answering, and at the full patience it doesn't. The clock alone changes nothing, because the
    // watcher compares the times in tick().
    rig.clock.advance (tarnwick::driveAnswerPatienceMs - 1);
    watcher.tick();
    EXPECT_TRUE (watcher.driveAnswers());
    rig.clock.advance (1);
    watcher.tick();
    EXPECT_FALSE (watcher.driveAnswers());
    EXPECT_EQ (readfaults::readsHeld(), 1) << "a tick looked again behind the look that is out";
    EXPECT_TRUE (readfaults::returnsWhileReadsAreHeld ([&] { watcher.setEnabled (false); }));
    EXPECT_FALSE (watcher.running());
    EXPECT_TRUE (watcher.driveAnswers()) << "a stopped watcher waits for no drive";
    readfaults::clear();
    // The order matters: the fault is cleared so the old look can finish, its thread is waited
    // for, and only then are messages pumped, so that its late result has been delivered by the
    // time running() is checked.
    ASSERT_TRUE (tarnwick::platform::waitForThreadsOfTheirOwn (60000));
    tarnwick::test::pumpPending();
    EXPECT_FALSE (watcher.running()) << "the look the stop forgot started watching";

    // The drive stops answering while the folder is watched: the file seen before is imported once it answers again.
    watcher.setEnabled (true);
    rig.settle();
    appendBytes (rig.file ("Arriving.mp3"), 32);
    // Leaves Arriving.mp3 pending with 32 bytes before the drive goes silent. If the recovery were
    // handled as a new start, the file would count as already present and never be imported.
    rig.ticks (1);
    hangTheDrive();
    EXPECT_TRUE (readfaults::returnsWhileReadsAreHeld ([&] { watcher.tick(); })) << "a tick waited for the drive";
    ASSERT_TRUE (readfaults::waitForHeldReads());
    // The patience is measured afresh for the look now out, so the full span has to pass again.
    rig.clock.advance (tarnwick::driveAnswerPatienceMs);
    watcher.tick();
    EXPECT_FALSE (watcher.driveAnswers());
    readfaults::clear();
    rig.settle();
    EXPECT_TRUE (watcher.driveAnswers());
    rig.ticks (2);
    EXPECT_NE (rig.trackFor ("Arriving.mp3"), nullptr);

    hangTheDrive();
    watcher.tick();
    ASSERT_TRUE (readfaults::waitForHeldReads());
    // From here on the `watcher` reference is dangling and must not be used. The look is still
    // out, so its result arrives after the watcher has gone; the wait and the pumping below make
    // that happen inside this test, where a use of the dead watcher would show.
    EXPECT_TRUE (readfaults::returnsWhileReadsAreHeld ([&] { rig.watcher.reset(); }))
        << "the watcher's end waited for its look";
    readfaults::clear();
    EXPECT_TRUE (tarnwick::platform::waitForThreadsOfTheirOwn (60000));
    tarnwick::test::pumpPending();
}
