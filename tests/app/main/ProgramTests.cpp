// The program itself, started as users start it, on the test's X display with a data folder of its own and
// the silent virtual device: its window, a clean quit from the close button, one copy per data folder, and
// the switches that open the settings, offer an update, send statistics and split stems.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/TopBar.h"
#include "support/AudioFixtures.h"
#include "support/ClickTrackFixture.h"
#include "support/LocalHttpServer.h"
#include "support/RealTimePacing.h"
#include "support/ScopedEnvironment.h"
#include "support/StemModelFixtures.h"
#include "support/StoredLibrary.h"
#include "support/TestDataFolder.h"
#include "ui/theme/Palette.h"
#include "ui/theme/SheetOverlay.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

using tarnwick::test::askToClose;
using tarnwick::test::clickAt;
using tarnwick::test::closeAndWaitForExit;
using tarnwick::test::LocalHttpServer;
using tarnwick::test::mappedWindowsOf;
using tarnwick::test::pixelOf;
using tarnwick::test::programGuardMs;
using tarnwick::test::ProgramRun;
using tarnwick::test::ProgramSandbox;
using tarnwick::test::ScopedEnvironment;
using tarnwick::test::TestDataFolder;
using tarnwick::test::typeKey;
using tarnwick::test::waitForInputFocus;
using tarnwick::test::waitForMainWindow;
using tarnwick::test::waitForVeil;
using tarnwick::test::waitForWindow;

namespace
{
class ProgramTest : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    /** The next start shows the decks with a minute of clicks on deck A, and the state log shows deck A's play
        state twice a second; nothing of the script acts on the decks. */
    void startOnTheDecksWithTheStateLog()
    {
        const auto file = data.folder().getChildFile ("keys.wav");
        ASSERT_TRUE (tarnwick::test::writeAudioFile (file, tarnwick::test::makeClicks (120.0, 60.0, 44100.0), 44100.0));
        environment.set ("TARNWICK_SCREEN", "decks")
            .set ("TARNWICK_LOAD_A", file.getFullPathName())
            .set ("TARNWICK_DEMO_LOG", "600");
    }

    /** Every file below the folder with its bytes. */
    static std::map<juce::String, juce::MemoryBlock> filesBelow (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            juce::MemoryBlock bytes;
            entry.getFile().loadFileAsData (bytes);
            files[entry.getFile().getRelativePathFrom (folder)] = bytes;
        }
        return files;
    }
};

TEST_F (ProgramTest, OpensA1440By900WindowThatQuitsCleanlyFromItsCloseButton)
{
    // Arguments are not read: these change nothing.
    ProgramRun program ({"--screen", "editor", "/no/such/file.wav"});
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    EXPECT_EQ (window->bounds.getWidth(), 1440);
    EXPECT_EQ (window->bounds.getHeight(), 900);

    const auto limits = tarnwick::test::sizeLimitsOf (window->id);
    ASSERT_TRUE (limits.has_value());
    EXPECT_EQ (limits->smallest, juce::Point<int> (980, 600)) << "smaller sizes are refused";
    EXPECT_EQ (limits->largest, juce::Point<int> (4000, 3000));

    const auto corner = pixelOf (window->id, 4, 4);
    ASSERT_TRUE (corner.has_value());
    EXPECT_GT (corner->getRed(), 200) << "the red backdrop";

    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();

    // Looking for sound cards on a machine without ALSA devices or a JACK server prints nothing of theirs.
    for (const char* noise : {"ALSA lib", "Cannot connect to server", "jack server", "JackShm"})
        EXPECT_FALSE (program.output().contains (noise)) << program.output();
}

TEST_F (ProgramTest, TheSystemsQuitRequestEndsItAsCleanlyAsTheCloseButton)
{
    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    // Killed by the signal, the program would leave no exit status at all.
    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
}

TEST_F (ProgramTest, OneCopyPerDataFolderAndAnyNumberOnOthers)
{
    ProgramRun first;
    const auto firstWindow = waitForMainWindow (first.processId(), programGuardMs);
    ASSERT_TRUE (firstWindow.has_value()) << first.output();

    // Frozen, the first copy cannot write while the second one runs: any change would be the second's.
    first.signal (SIGSTOP);
    const auto before = filesBelow (data.folder());
    {
        // Started from another session (its own runtime folder), the second copy still meets the lock.
        const auto otherRuntime = data.folder().getSiblingFile (data.folder().getFileName() + "-runtime");
        ASSERT_TRUE (otherRuntime.createDirectory());
        ScopedEnvironment otherSession ("XDG_RUNTIME_DIR", otherRuntime.getFullPathName());
        ProgramRun second;
        const auto box = waitForWindow (second.processId(), "Tarnwick", programGuardMs);
        ASSERT_TRUE (box.has_value()) << second.output();
        EXPECT_TRUE (second.waitForOutput ("Tarnwick is already running with this library.", programGuardMs));
        EXPECT_LT (box->bounds.getWidth(), 1000) << "the message box, not a main window";
        // Drawn in the program's look, as every other box: its panel colour where the framework's look has its own.
        const auto inside = pixelOf (box->id, box->bounds.getWidth() / 2, 8);
        ASSERT_TRUE (inside.has_value());
        EXPECT_EQ (inside->getARGB() | 0xff000000u, Theme::panel.getARGB()) << inside->toDisplayString (true);
        const auto status = closeAndWaitForExit (second, box->id);
        ASSERT_TRUE (status.has_value());
        EXPECT_NE (*status, 0);
        otherRuntime.deleteRecursively();
    }
    EXPECT_EQ (filesBelow (data.folder()), before) << "the second copy touched nothing";
    first.signal (SIGCONT);

    {
        TestDataFolder otherData;
        ProgramRun beside;
        const auto window = waitForMainWindow (beside.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << beside.output();
        EXPECT_EQ (window->bounds.getWidth(), 1440) << "another folder runs normally";
        EXPECT_EQ (closeAndWaitForExit (beside, window->id), std::optional<int> (0));
    }

    // A copy that dies without its shut-down leaves the folder free.
    first.signal (SIGKILL);
    (void) first.waitForExit (programGuardMs);
    ProgramRun after;
    const auto window = waitForMainWindow (after.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << after.output();
    EXPECT_EQ (window->bounds.getWidth(), 1440);
    EXPECT_EQ (closeAndWaitForExit (after, window->id), std::optional<int> (0));
}

/** Sets or clears a folder's immutable flag: while it is set no one, root included, may add, remove or change
    what the folder holds. False where the file system or the process's rights don't allow it. */
bool setImmutable (const juce::File& folder, bool immutable)
{
    const int descriptor = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int flags = 0;
    bool done = ioctl (descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl (descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close (descriptor);
    return done;
}

TEST_F (ProgramTest, ALibraryFolderThatCantBeWrittenIsSaidOnScreenOnceAndTheProgramRuns)
{
    // The tests run as root, for whom a folder's permissions change nothing. No one may write a folder whose
    // immutable flag is set (where the file system and the rights allow setting it), nor create one below a
    // plain file (always).
    const auto base = data.folder().getChildFile ("cases");
    const auto plainFile = base.getChildFile ("plain file");
    const auto locked = base.getChildFile ("locked");
    const auto lockedAfterUse = base.getChildFile ("locked after an earlier start");
    ASSERT_TRUE (base.createDirectory() && plainFile.replaceWithText ("not a folder"));
    for (const auto& folder : {locked, lockedAfterUse})
        ASSERT_TRUE (folder.createDirectory() &&
                     folder.getChildFile ("library.json").replaceWithText ("{\"tracks\": [], \"mixes\": []}"));
    ASSERT_TRUE (lockedAfterUse.getChildFile ("instance.lock").create()); // kept from the start before

    std::vector<std::pair<const char*, juce::File>> folders {
        {"below a plain file", plainFile.getChildFile ("library")}};
    // Unlocked again however the test ends, or the test's data folder could never be deleted.
    struct Unlocker
    {
        std::vector<juce::File> folders;
        ~Unlocker()
        {
            for (const auto& folder : folders)
                setImmutable (folder, false);
        }
    } unlocker;
    for (const auto& [name, folder] :
         {std::pair ("locked", locked), std::pair ("locked after an earlier start", lockedAfterUse)})
        if (setImmutable (folder, true))
        {
            unlocker.folders.push_back (folder);
            folders.emplace_back (name, folder);
        }
    if (unlocker.folders.empty())
        std::cout << "[ note ] the immutable flag can't be set here: only the folder below a plain file is tried\n";

    for (const auto& [name, folder] : folders)
    {
        SCOPED_TRACE (name);
        // Every other place the program might write to is an empty folder of the test's own; the session's
        // runtime folder, where the desktop's own libraries keep their state, is apart.
        const auto elsewhere = data.folder().getChildFile ("elsewhere");
        const auto runtime = data.folder().getChildFile ("runtime");
        ASSERT_TRUE (elsewhere.createDirectory() && runtime.createDirectory());
        ScopedEnvironment places;
        places.set ("TARNWICK_DATA", folder.getFullPathName())
            .set ("XDG_RUNTIME_DIR", runtime.getFullPathName())
            .set ("HOME", elsewhere.getChildFile ("home").getFullPathName())
            .set ("XDG_CONFIG_HOME", elsewhere.getChildFile ("config").getFullPathName())
            .set ("XDG_DATA_HOME", elsewhere.getChildFile ("data").getFullPathName())
            .set ("TMPDIR", elsewhere.getChildFile ("tmp").getFullPathName());
        const auto filesBefore = filesBelow (base);

        ProgramRun program;
        const auto box = waitForWindow (program.processId(), "Changes won't be kept", programGuardMs);
        ASSERT_TRUE (box.has_value()) << program.output();
        ASSERT_TRUE (program.waitForOutput ("[data] The library folder " + folder.getFullPathName() +
                                                " can't be written, so nothing you import or change is kept",
                                            programGuardMs))
            << program.output();
        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();
        int boxes = 0;
        for (const auto& shown : mappedWindowsOf (program.processId()))
            boxes += shown.title == "Changes won't be kept" ? 1 : 0;
        EXPECT_EQ (boxes, 1);

        program.signal (SIGTERM); // the close button does nothing while a box is up
        ASSERT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
        EXPECT_EQ (program.output().indexOf ("can't be written"), program.output().lastIndexOf ("can't be written"))
            << "said once";
        EXPECT_EQ (filesBelow (base), filesBefore) << "nothing changed in the folder";
        const auto written = filesBelow (elsewhere);
        EXPECT_TRUE (written.empty()) << "nothing written elsewhere, as " << written.begin()->first;
        ASSERT_TRUE (elsewhere.deleteRecursively());
    }
}

TEST_F (ProgramTest, DemoSettingsOpenTheSheetOverTheWindow)
{
    environment.set ("TARNWICK_DEMO_SETTINGS", "MIDI:bottom");
    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();

    // The sheet's overlay dims the whole window, the red strip at the left edge included.
    const auto undimmed = pixelOf (window->id, 6, 450);
    ASSERT_TRUE (undimmed.has_value());
    const auto dimmed = [&]
    {
        const auto pixel = pixelOf (window->id, 6, 450);
        return pixel.has_value() && pixel->getRed() < undimmed->getRed() * 3 / 4;
    };
    bool sheetShown = false;
    for (int attempt = 0; attempt < 250 && !sheetShown; ++attempt)
    {
        sheetShown = dimmed();
        if (!sheetShown)
            juce::Thread::sleep (20); // the other process's drawing: nothing to wait on but the X server
    }
    EXPECT_TRUE (sheetShown);
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0))
        << "an open sheet does not hold up the quit";

    // The sheet stored its tab as it opened, just before the close: the quit saved it, whether or not the
    // delayed save had come yet.
    const auto settings = juce::parseXML (data.folder().getChildFile ("settings.xml"));
    ASSERT_NE (settings, nullptr);
    const auto* tab = settings->getChildByAttribute ("name", "settingsTab");
    ASSERT_NE (tab, nullptr);
    EXPECT_EQ (tab->getStringAttribute ("val"), "MIDI");
}

TEST_F (ProgramTest, AnUpdateShowsItsBadgeOnEveryRunAndItsQuestionOnce)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setResponse ("/latest.json",
                        LocalHttpServer::textResponse (
                            200, R"({"version": "9.9.9", "url": "https://mirror.example.net/tarnwick", "notes": ""})"));
    environment.set ("TARNWICK_UPDATE_URL", server.url ("/latest.json"));

    // The badge sits right of the version text in the top bar at (18, 16).
    const int badgeX = 18 + TopBar::wordmarkWidth() + 66 + TopBar::VersionLabel::plainWidth + 50;
    const int badgeY = 16 + 28;
    const auto badgeShown = [&] (unsigned long window)
    {
        for (int attempt = 0; attempt < 250; ++attempt)
        {
            const auto pixel = pixelOf (window, badgeX, badgeY);
            if (pixel.has_value() && pixel->getRed() > 200 && pixel->getGreen() > 120 && pixel->getBlue() < 110)
                return true;
            juce::Thread::sleep (20); // the other process's drawing: nothing to wait on but the X server
        }
        return false;
    };

    {
        ProgramRun program;
        const auto question = waitForWindow (program.processId(), "Tarnwick 9.9.9 is available", programGuardMs);
        ASSERT_TRUE (question.has_value()) << program.output();
        ASSERT_TRUE (askToClose (question->id)); // "Later"
        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value());
        EXPECT_TRUE (badgeShown (window->id));
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0));
    }
    const auto settings = juce::parseXML (data.folder().getChildFile ("settings.xml"));
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->toString().contains ("\"update.asked\" val=\"9.9.9\""));

    ProgramRun again;
    const auto window = waitForMainWindow (again.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << again.output();
    EXPECT_TRUE (badgeShown (window->id)) << "the badge on the second run";
    // The question would have come with the badge, in the same message.
    for (const auto& shown : mappedWindowsOf (again.processId()))
        EXPECT_EQ (shown.title, "Tarnwick") << "no second question";
    EXPECT_EQ (closeAndWaitForExit (again, window->id), std::optional<int> (0));
}

TEST_F (ProgramTest, StatisticsSendTheOpeningAndTheQuitting)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setResponse ("/mp/collect", LocalHttpServer::textResponse (204, {}));
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    {
        juce::PropertiesFile settings (data.folder().getChildFile ("settings.xml"), options);
        settings.setValue ("analytics.measurementId", "G-TEST");
        settings.setValue ("analytics.apiSecret", "secret");
        settings.setValue ("analytics.endpoint", server.baseUrl());
        ASSERT_TRUE (settings.save());
    }
    environment.set ("TARNWICK_ANALYTICS", "1");

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0));

    juce::StringArray events;
    for (const auto& request : server.requests())
        if (auto body = juce::JSON::parse (request.body); auto* list = body["events"].getArray())
            for (const auto& event : *list)
                events.add (event["name"].toString());
    ASSERT_GE (events.size(), 2) << events.joinIntoString (", ");
    EXPECT_EQ (events[0], "app_open");
    EXPECT_EQ (events[events.size() - 1], "app_quit") << events.joinIntoString (", ");
}

TEST_F (ProgramTest, TheStemSplitDemonstrationPrintsItsLines)
{
    ASSERT_TRUE (tarnwick::test::installStandInStemModels (data.folder().getChildFile ("Models"), true, true));
    const auto music = data.folder().getSiblingFile (data.folder().getFileName() + "-music.wav");
    juce::AudioBuffer<float> tone (2, 44100);
    for (int frame = 0; frame < tone.getNumSamples(); ++frame)
        for (int channel = 0; channel < 2; ++channel)
            tone.setSample (channel, frame,
                            0.3f *
                                std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) frame / 44100.0f));
    ASSERT_TRUE (tarnwick::test::writeAudioFile (music, tone, 44100.0));
    environment.set ("TARNWICK_IMPORT", music.getFullPathName());
    environment.set ("TARNWICK_DEMO_SPLIT", "1");

    ProgramRun program;
    EXPECT_TRUE (program.waitForOutput ("TARNWICK_DEMO_SPLIT: splitting 1 track(s) into ", programGuardMs))
        << program.output();
    EXPECT_TRUE (program.waitForOutput ("of audio split in", 30000)) << program.output();
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value());
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0));
    music.deleteFile();
}

TEST_F (ProgramTest, TheDecksSmokeRunPlaysBothDecksInSyncWithoutASoundCard)
{
    // Two click tracks the library already knows, at 128 and 124 BPM.
    std::vector<tarnwick::Track> tracks;
    for (const auto& [id, bpm] : {std::pair {"programSmokeA", 128.0}, std::pair {"programSmokeB", 124.0}})
    {
        const auto track = tarnwick::test::writeClickTrack (data.folder(), id, bpm, 20.0, 0.5);
        ASSERT_TRUE (track.has_value());
        tracks.push_back (*track);
        environment.set (bpm > 126.0 ? "TARNWICK_LOAD_A" : "TARNWICK_LOAD_B", track->path);
    }
    ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), tracks));
    environment.set ("TARNWICK_SCREEN", "decks").set ("TARNWICK_SMOKE", "1");

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (program.waitForOutput ("bpmB=", programGuardMs)) << program.output();
    const auto line =
        program.output().fromFirstOccurrenceOf ("SMOKE ", true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (line.contains (" playing=1 ")) << line;
    EXPECT_TRUE (line.contains (" synced=1 ")) << line;
    EXPECT_TRUE (line.contains ("bpmA=128.00 bpmB=128.00")) << line;
    EXPECT_GT (line.fromFirstOccurrenceOf ("a=", false, false).getDoubleValue(), 1.0)
        << "the silent device plays: " << line;
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0));

    // No demonstration switch is set: the decks' script prints nothing at all.
    for (const auto& printed : juce::StringArray::fromLines (program.output()))
        for (const auto* tag : {"[decks]", "[keys]", "[nextbeat]", "[midi]", "[tap]"})
            EXPECT_FALSE (printed.startsWith (tag)) << printed;
}
TEST_F (ProgramTest, StartsOnTheLibraryScreenAndPreviewsWhatTheDemonstrationAsks)
{
    const auto file = data.folder().getChildFile ("harbour.wav");
    ASSERT_TRUE (
        tarnwick::test::writeAudioFile (file, tarnwick::test::makeSine (220.0, 20.0, 44100.0, 2, 0.2f), 44100.0));
    tarnwick::Track track;
    track.id = "programLibraryTrack";
    track.title = "Harbour Lights";
    track.artist = "Mara Vale";
    track.path = file.getFullPathName();
    track.duration = 20.0;
    track.bpm = 124.0;
    track.analysis = tarnwick::AnalysisStatus::done;
    track.addedAt = juce::Time::getCurrentTime();
    ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), {track}));
    environment.set ("TARNWICK_DEMO_PREVIEW", "harbour");

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();

    // The screens sit at (18, 82) in a 1440 × 900 window: the sidebar's 240 px, a 10 px gap of backdrop,
    // then the panel, whose preview strip's play button is centred at (295, 858).
    const auto isBackdrop = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 60; };
    const auto isDark = [] (juce::Colour c) { return c.getRed() < 45 && c.getGreen() < 45 && c.getBlue() < 45; };
    bool shown = false, previewing = false;
    for (int attempt = 0; attempt < 250 && !(shown && previewing); ++attempt)
    {
        const auto gap = pixelOf (window->id, 263, 450), sidebar = pixelOf (window->id, 100, 450),
                   panel = pixelOf (window->id, 800, 450), play = pixelOf (window->id, 295, 858);
        shown = gap && sidebar && panel && isBackdrop (*gap) && isDark (*sidebar) && isDark (*panel);
        previewing = play && play->getBlue() > 150;
        if (!(shown && previewing))
            juce::Thread::sleep (20); // the other process's drawing: nothing to wait on but the X server
    }
    EXPECT_TRUE (shown) << "sidebar, gap and panel";
    EXPECT_TRUE (previewing) << "the preview strip's play button";
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0))
        << "a playing preview does not hold up the quit";
}

TEST_F (ProgramTest, TheMixEditorDemonstrationBuildsDrawsPlaysAndExports)
{
    // Three analysed click tracks of 90 s (45 bars at 120 BPM: room for every drawn gesture).
    ASSERT_TRUE (seedClickTracks ("programMix", {120.0, 122.0, 124.0}, 90.0));

    const auto exported = data.folder().getChildFile ("exports").getChildFile ("Netlabel Night.flac");
    ASSERT_TRUE (exported.getParentDirectory().createDirectory());
    environment.set ("TARNWICK_SCREEN", "editor")
        .set ("TARNWICK_DEMO_MIX", "1")
        .set ("TARNWICK_DEMO_DRAG", "1")
        .set ("TARNWICK_DEMO_GRID", "1:0:0.05")
        .set ("TARNWICK_DEMO_AUTOMATION", "0")
        .set ("TARNWICK_DEMO_DOTS", "1")
        .set ("TARNWICK_DEMO_PLAY", "t0")
        .set ("TARNWICK_DEMO_LOG", "3")
        .set ("TARNWICK_DEMO_EXPORT", exported.getFullPathName());

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (program.waitForOutput ("[export] ", 60000)) << program.output();
    // The play log runs for three seconds of the program's own clock, a line every half second.
    const auto countHeard = [&program]
    {
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines (program.output()))
            count += line.startsWith ("[mix] heard ") ? 1 : 0;
        return count;
    };
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (countHeard() < 4 && juce::Time::getMillisecondCounter() < deadline)
        program.waitForExit (100); // the program goes on running: this only paces the look at its output

    const auto output = "\n" + program.output(); // the first line too follows a newline
    EXPECT_TRUE (output.contains ("[mix] \"Netlabel Night\" master ")) << output;
    EXPECT_TRUE (output.contains ("\n[automation] lanes 4 (stems 4), saved 4: ")) << output;
    EXPECT_TRUE (output.contains ("\nDOTS bar+18 drums 1.00 ")) << output;
    EXPECT_TRUE (output.contains ("\n[dots] other drawn by clicks: ")) << output;
    EXPECT_TRUE (output.contains ("\n[grid] ")) << output;
    const auto gesture =
        output.fromFirstOccurrenceOf ("[gesture] ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto position = gesture.fromLastOccurrenceOf ("position ", false, false);
    EXPECT_TRUE (position.isNotEmpty()) << output;
    EXPECT_EQ (position.upToFirstOccurrenceOf (" s", false, false),
               position.fromFirstOccurrenceOf ("(expected ", false, false).upToFirstOccurrenceOf (")", false, false));
    EXPECT_GE (countHeard(), 4) << output;
    EXPECT_EQ (output.indexOf ("[export] "), output.lastIndexOf ("[export] "));
    EXPECT_TRUE (exported.existsAsFile());
    EXPECT_TRUE (exported.withFileExtension ("cue").existsAsFile());
    EXPECT_TRUE (exported.withFileExtension ("txt").existsAsFile());
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0));
}

TEST_F (ProgramTest, TheDecksShortcutsWorkRightAfterTheStartWithoutAClick)
{
    ASSERT_NO_FATAL_FAILURE (startOnTheDecksWithTheStateLog());

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (program.waitForOutput ("[decks] t ", programGuardMs)) << program.output();
    EXPECT_FALSE (program.output().contains (" play 1 "));

    // F plays deck A, as the keyboard sends it to the focused window: nobody clicked the screen first.
    ASSERT_TRUE (tarnwick::test::typeKey (window->id, XK_f));
    EXPECT_TRUE (program.waitForOutput (" play 1 ", programGuardMs)) << program.output();
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0));
}

TEST_F (ProgramTest, TheShortcutsActAfterTheSettingsSheetClosesWithoutAClick)
{
    ASSERT_NO_FATAL_FAILURE (startOnTheDecksWithTheStateLog());
    environment.set ("TARNWICK_DEMO_SETTINGS", "General"); // the settings sheet opens over the decks

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (program.waitForOutput ("[decks] t ", programGuardMs)) << program.output();
    ASSERT_TRUE (waitForVeil (window->id, true, programGuardMs)) << "the settings sheet never came";
    ASSERT_TRUE (waitForInputFocus (window->id, programGuardMs));

    // "Done", where the sheet lays it out in a window of this size.
    const auto size = window->bounds.getBottomRight() - window->bounds.getPosition();
    const auto sheet = SheetOverlay::sheetBounds (size, {SettingsWindow::width, SettingsWindow::heightFor (size.y)});
    const auto done =
        SettingsWindow::layoutFor (sheet.getWidth(), sheet.getHeight()).done.translated (sheet.getX(), sheet.getY());
    ASSERT_TRUE (clickAt (window->id, done.getCentreX(), done.getCentreY()));
    ASSERT_TRUE (waitForVeil (window->id, false, programGuardMs)) << "Done left the sheet open";

    // F plays deck A at once, without a click on the screen first.
    ASSERT_TRUE (typeKey (window->id, XK_f));
    ASSERT_TRUE (program.waitForOutput (" play 1 ", programGuardMs)) << program.output();

    // Ctrl+, opens the sheet again; Escape closes it, and F pauses the deck.
    ASSERT_TRUE (typeKey (window->id, XK_comma, XK_Control_L));
    ASSERT_TRUE (waitForVeil (window->id, true, programGuardMs)) << "Ctrl+, did not open the settings";
    ASSERT_TRUE (typeKey (window->id, XK_Escape));
    ASSERT_TRUE (waitForVeil (window->id, false, programGuardMs)) << "Escape left the sheet open";
    const auto printedBefore = program.output().length();
    ASSERT_TRUE (typeKey (window->id, XK_f));
    EXPECT_TRUE (program.waitForOutput (" play 0 ", programGuardMs, printedBefore)) << program.output();

    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0));
}
} // namespace
