/*
 * Builds the application state on a virtual audio device and checks its start-up switches, wiring,
 * screens, stem splits, settings storage and teardown. Files and environment variables are put in
 * place before a StateRig creates the state, because construction is when they are read;
 * destroying and creating again in one rig stands for a restart. Results that come through the
 * message loop or from other threads are pumped for before they are checked. An installed sink
 * catches statistics events, and a listener counts change broadcasts. Where it matters that
 * something was saved, the test parses the file on disk instead of asking the state.
 */
#include "app/AppState.h"
#include "app/statistics/AnalyticsService.h"
#include "model/Analytics.h"
#include "model/DataFolder.h"
#include "model/UnreadableData.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/AudioFixtures.h"
#include "support/HeldPreviewOpenings.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/StemModelFixtures.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

namespace
{
using tarnwick::test::pumpFor;
using tarnwick::test::pumpPending;
using tarnwick::test::pumpUntil;
using tarnwick::test::ScopedEnvironment;
using tarnwick::test::settlePreviewOpenings;

/** An application state on a virtual audio device, with the start-up switches and the model
    variables cleared unless a test sets them. */
class StateRig
{
public:
    // Clears the variables before any state exists, so values from the surrounding shell can't
    // steer a test. A test that wants one sets it through environment between this constructor and
    // create().
    StateRig()
    {
        for (const char* name : {"TARNWICK_SCREEN", "TARNWICK_IMPORT", "TARNWICK_STEM_MODEL", "TARNWICK_STEM_MODEL_6S"})
            environment.clear (name);
    }

    ~StateRig() { destroy(); }

    AppState& create()
    {
        // The new state is built before the assignment frees an old one, so calling create() twice
        // in a row would have two states alive at once. Tests that restart call destroy() in
        // between.
        state = std::make_unique<AppState> (std::make_unique<tarnwick::VirtualAudioDeviceType>());
        return *state;
    }

    void destroy() { state.reset(); }

    // Declared before state and therefore destroyed after it: the state is torn down while the
    // test's variables still hold.
    ScopedEnvironment environment;
    std::unique_ptr<AppState> state;
};

/** Records events while installed as the statistics sink. */
class RecordingSink final : public Analytics::Sink
{
public:
    struct Event
    {
        juce::String name;
        juce::NamedValueSet parameters;
    };

    bool isActive() override { return true; }
    void send (const juce::String& eventName, const juce::NamedValueSet& parameters) override
    {
        // send and take share this lock, so an event may arrive from another thread while a test
        // empties the list.
        const std::lock_guard<std::mutex> guard (lock);
        events.push_back ({eventName, parameters});
    }
    std::vector<Event> take()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Leaves an empty list behind, so a call returns only what was sent since the one before.
        // Tests also use it to throw away events they don't care about.
        return std::exchange (events, {});
    }

private:
    std::mutex lock;
    std::vector<Event> events;
};

// Installs a recording sink for its own lifetime. The destructor sets no sink at all instead of
// restoring an earlier one, so two of these must not overlap. Tests declare it before the rig,
// which keeps it installed during both construction and destruction of the state.
class InstalledSink final
{
public:
    InstalledSink() { Analytics::setSink (sink); }
    ~InstalledSink() { Analytics::setSink (nullptr); }
    RecordingSink& operator*() { return *sink; }
    RecordingSink* operator->() { return sink.get(); }

private:
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// Counts callbacks, not calls: JUCE delivers sendChangeMessage later through the message loop and
// merges calls made before delivery into one. The destructor uses the broadcaster, so a counter
// must end before the state it watches; the tests declare it after creating the state.
struct ChangeCounter final : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& broadcasterToWatch)
        : broadcaster (broadcasterToWatch)
    {
        broadcaster.addChangeListener (this);
    }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    /** Lets pending change messages arrive, then returns how many did. */
    int settle()
    {
        pumpPending();
        // A running total that isn't reset here. A test either compares it with a growing
        // expectation or sets count back to 0 itself.
        return count;
    }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

// Writes a 330 Hz sine at 44100 Hz, making the parent folder first, and returns the file so that
// calls can be nested in an expression. The check is EXPECT because googletest's ASSERT macros
// need a void function; a failed write is thus reported, but the file is still returned.
juce::File writeTone (const juce::File& file, double seconds = 1.0)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (tarnwick::test::writeAudioFile (file, tarnwick::test::makeSine (330.0, seconds, 44100.0), 44100.0));
    return file;
}

juce::File fixtureFile (const juce::String& relativePath)
{
    return tarnwick::dataFolder().getChildFile ("fixtures").getChildFile (relativePath);
}

/** Settings written before the state is built, as a previous run would have left them. */
void writeSettings (const std::vector<std::pair<juce::String, juce::String>>& values)
{
    // The same location and options as the state uses. PropertiesFile loads what is already there,
    // so earlier keys stay unless values names them.
    juce::PropertiesFile file (AppState::settingsFileLocation(), AppState::settingsFileOptions());
    for (const auto& [key, value] : values)
        file.setValue (key, value);
    // A failure here leaves only this helper. The test is marked as failed, but the caller runs
    // on.
    ASSERT_TRUE (file.save());
}

/** The settings file's values as stored on disk; "(missing)" for an absent key. */
juce::String storedSetting (const juce::String& key)
{
    // Parsed afresh from disk on each call, so a change that the state holds only in memory
    // doesn't show.
    const auto xml = juce::parseXML (AppState::settingsFileLocation());
    // A file that is absent, isn't well-formed XML or has another root element gives the same "(no
    // file)". "(missing)" therefore means that the file was read and lacks the key.
    if (xml == nullptr || !xml->hasTagName ("PROPERTIES"))
        return "(no file)";
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == key)
            return value->getStringAttribute ("val");
    return "(missing)";
}

/** Names of this process's running threads as the kernel shows them (at most 15 bytes each). */
juce::StringArray runningThreadNames()
{
    // Linux lists a process's threads as folders under /proc/self/task, each with its name in
    // comm; trim removes the newline after it. A thread that ends between the listing and the read
    // adds an empty name.
    juce::StringArray names;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trim());
    return names;
}

//==================================================================================================
TEST (AppState, BuildsItsServicesAndHooksThemTogether)
{
    StateRig rig;
    auto& state = rig.create();

    EXPECT_EQ (state.engine.auxSourceCount(), 1) << "the preview feeds the engine from the start";
    EXPECT_EQ (state.screen, AppState::libraryScreen);
    EXPECT_FALSE (state.findMusicShown);
    EXPECT_TRUE (state.currentMixId.isEmpty());
    // These hooks are left for the state's user to fill, unlike the two library hooks below, which
    // construction itself connects.
    EXPECT_FALSE (state.onExportMix || state.onShowTrackInfo || state.onStopMixPlayback || state.onLoadToDeck ||
                  state.onOpenSettings);
    EXPECT_EQ (state.importChooser, nullptr);
    EXPECT_TRUE (static_cast<bool> (state.library.onTrackAddedToMix));
    EXPECT_TRUE (static_cast<bool> (state.library.onTracksRemoved)) << "the stem service cleans up removed tracks";

    // The same address from two calls shows that the accessor hands out one object and doesn't
    // build a new one each time.
    EXPECT_EQ (&state.settings(), &state.settings());
    EXPECT_EQ (state.settings().getFile(), tarnwick::dataFolder().getChildFile ("settings.xml"));
    EXPECT_EQ (&state.downloadsWatcher(), &state.downloadsWatcher());
    EXPECT_FALSE (state.downloadsWatcher().running());

    // A thread names itself once it runs, which may be a moment after it was started.
    EXPECT_TRUE (pumpUntil ([] { return runningThreadNames().contains ("Tarnwick stems"); }))
        << runningThreadNames().joinIntoString (", ");
}

TEST (AppState, DestructionStopsEveryThreadItStarted)
{
    StateRig rig;
    rig.create(); // once first, so that threads the process starts only once are already there
    rig.destroy();
    const auto threadsBefore = runningThreadNames();

    auto& state = rig.create();
    // Gives the second state work to do before it is destroyed: a preview that is really playing
    // and an imported track.
    state.preview.toggle ("track", writeTone (fixtureFile ("tone.wav")));
    ASSERT_TRUE (settlePreviewOpenings (state.preview));
    ASSERT_TRUE (state.preview.isPlaying());
    ASSERT_TRUE (
        state.library.importFiles (juce::StringArray (writeTone (fixtureFile ("analysed.wav")).getFullPathName())));
    // Guards the test itself. If the work above had started no further thread, finding none left
    // over at the end would prove little.
    EXPECT_GT (runningThreadNames().size(), threadsBefore.size());
    rig.destroy();

    // Counted by name: a thread of the first state that was still on its way out when the names were taken may
    // have ended since, and must not hide one that the second state left running.
    const auto leftRunning = [&threadsBefore]
    {
        auto names = runningThreadNames();
        // Takes out one entry for each earlier name, so duplicates are matched one to one. With A,
        // A, B before and A, C now, the first A removes A, the second A and B find nothing, and C
        // remains. Comparing sizes would see 2 against 3 and miss C.
        for (const auto& name : threadsBefore)
            if (const auto index = names.indexOf (name); index >= 0)
                names.remove (index);
        return names;
    };
    // Polled, since a thread may still be on its way out when destroy() returns.
    EXPECT_TRUE (pumpUntil ([&] { return leftRunning().isEmpty(); })) << leftRunning().joinIntoString (", ");
    // The name has 14 bytes, so the kernel's limit of 15 doesn't cut it and the comparison is with
    // the whole name.
    EXPECT_FALSE (runningThreadNames().contains ("Tarnwick stems"));
}

TEST (AppState, StartsOnTheScreenThatTarnwickScreenNamesExactlyWithoutAnEventOrBroadcast)
{
    struct Case
    {
        std::optional<const char*> value;
        int expectedScreen;
    };
    // Only "editor" and "decks", matched exactly, lead away from screen 0. Another case, a space
    // before or after, or the screen's number falls back to the library.
    const Case cases[] = {
        {std::nullopt, 0}, {"", 0},       {"editor", 1},  {"decks", 2},   {"Editor", 0},
        {"DECKS", 0},      {"decks ", 0}, {" editor", 0}, {"library", 0}, {"2", 0},
    };

    InstalledSink sink;
    for (const auto& testCase : cases)
    {
        // A new rig for each case begins with the variable cleared, so the value of one row
        // doesn't reach the next.
        StateRig rig;
        if (testCase.value)
            rig.environment.set ("TARNWICK_SCREEN", *testCase.value);
        auto& state = rig.create();
        ChangeCounter changes (state);

        const auto label = testCase.value ? juce::String ("\"") + *testCase.value + "\"" : juce::String ("unset");
        EXPECT_EQ (state.screen, testCase.expectedScreen) << label;
        EXPECT_EQ (changes.settle(), 0) << label;
        EXPECT_TRUE (sink->take().empty()) << label;
    }
}

TEST (AppState, TarnwickImportImportsTheNamedFileOrFolderAtStart)
{
    writeTone (fixtureFile ("single/One.wav"));
    writeTone (fixtureFile ("album/A.wav"));
    writeTone (fixtureFile ("album/disc 2/B.flac"));
    // Lies inside the album folder, so the folder case also covers files that aren't audio: three
    // files there, two tracks expected.
    fixtureFile ("album/notes.txt").replaceWithText ("not audio");

    struct Case
    {
        juce::String value;
        bool relative;
        int expectedTracks;
    };
    const Case cases[] = {
        {fixtureFile ("single/One.wav").getFullPathName(), false, 1},
        {fixtureFile ("album").getFullPathName(), false, 2}, // searched recursively
        {"single/One.wav", true, 1},                         // from the working folder
        {fixtureFile ("missing.wav").getFullPathName(), false, 0},
        {fixtureFile ("album/notes.txt").getFullPathName(), false, 0},
    };

    const auto previousWorkingFolder = juce::File::getCurrentWorkingDirectory();
    for (const auto& testCase : cases)
    {
        // The library file outlives a rig. Tracks stored by the previous case would otherwise be
        // loaded again and spoil the count.
        tarnwick::Library::libraryFile().deleteFile();
        StateRig rig;
        rig.environment.set ("TARNWICK_IMPORT", testCase.value.toStdString());
        if (testCase.relative)
        {
            ASSERT_TRUE (fixtureFile ("").setAsCurrentWorkingDirectory());
        }
        auto& state = rig.create();
        // The relative path only has to resolve while the state is being built, so the working
        // folder is put back at once and later cases don't run from the fixtures.
        previousWorkingFolder.setAsCurrentWorkingDirectory();

        // A folder is searched on a thread of its own.
        EXPECT_TRUE (pumpUntil ([&state] { return !state.library.searchingFolders(); }));
        EXPECT_EQ ((int) state.library.tracks.size(), testCase.expectedTracks) << testCase.value;
    }
}

TEST (AppState, TheFirstStoredMixBecomesCurrentWhateverWasShownLastTime)
{
    StateRig rig;
    {
        // The reference is kept to this block because destroy() below frees the state it refers
        // to.
        auto& state = rig.create();
        EXPECT_TRUE (state.currentMixId.isEmpty());
        state.library.createMix ("First", {});
        state.library.createMix ("Second", {});
        // Leaves the last mix and the editor showing. The first mix and the library screen found
        // after the restart can then come only from the start-up rule, not from something
        // remembered.
        state.openMix (state.library.mixes.back().id);
    }
    rig.destroy();

    auto& state = rig.create();
    ASSERT_EQ (state.library.mixes.size(), 2u);
    EXPECT_EQ (state.currentMixId, state.library.mixes.front().id);
    EXPECT_EQ (state.screen, AppState::libraryScreen);
}

TEST (AppState, OldStemSettingsAreMergedIntoTheSettingsFileOnceAndTheirFileDeleted)
{
    // Sets up both outcomes of the merge. The old file's keys gain the prefix "stems.", so its
    // count becomes stems.count, which is free and is filled with 4, while its device meets the
    // stems.device stored here and loses to "cpu".
    writeSettings ({{"stems.device", "cpu"}, {"settingsTab", "General"}});
    const auto oldFile = tarnwick::dataFolder().getChildFile ("stems.settings");
    {
        // The block ends this PropertiesFile before the state is built, so it can't write the old
        // file again once the state has deleted it.
        juce::PropertiesFile old (oldFile, AppState::settingsFileOptions());
        old.setValue ("count", 4);
        old.setValue ("device", "accelerated");
        ASSERT_TRUE (old.save());
    }

    StateRig rig;
    auto& state = rig.create();
    EXPECT_FALSE (oldFile.exists());
    EXPECT_EQ (state.stems.defaultStemCount(), 4);
    EXPECT_EQ (state.settings().getValue ("stems.count"), "4");
    EXPECT_EQ (state.settings().getValue ("stems.device"), "cpu") << "a key already in the settings file wins";
    EXPECT_EQ (state.settings().getValue ("settingsTab"), "General");
    // Read from disk because the old file is already gone: a merge held only in memory would be
    // lost if the program ended now.
    EXPECT_EQ (storedSetting ("stems.count"), "4");
}

//==================================================================================================
TEST (AppState, AppendingATrackToAMixQueuesItsSplitWithTheEffectiveStemCount)
{
    struct Case
    {
        bool fourStemModel, sixStemModel;
        std::optional<int> storedStemCount;
        int expectedStems; // 0: nothing queued
    };
    // The first and fifth rows belong together. With no stored count, the default of six gives way
    // to the only model there is, but a stored 4 isn't swapped for six when only the six-stem
    // model exists, and nothing is queued.
    const Case cases[] = {
        {true, false, std::nullopt, 4}, // six by default, but only the four-stem model is there
        {true, true, std::nullopt, 6},
        {true, true, 4, 4},
        {false, true, 6, 6},
        {false, true, 4, 0}, // the model for the effective count is missing
        {false, false, std::nullopt, 0},
    };

    for (const auto& testCase : cases)
    {
        const auto models = tarnwick::dataFolder().getChildFile ("Models");
        // Models, settings and library are files that outlive a rig, so each case starts by
        // clearing them. Otherwise the last row, which expects no stored count, would still find
        // the 4 written for the row before it.
        models.deleteRecursively();
        AppState::settingsFileLocation().deleteFile();
        tarnwick::Library::libraryFile().deleteFile();
        if (testCase.fourStemModel || testCase.sixStemModel)
        {
            ASSERT_TRUE (
                tarnwick::test::installStandInStemModels (models, testCase.fourStemModel, testCase.sixStemModel));
        }
        if (testCase.storedStemCount)
            writeSettings ({{"stems.count", juce::String (*testCase.storedStemCount)}});

        StateRig rig;
        auto& state = rig.create();
        juce::StringArray errors;
        state.stems.onError = [&errors] (const juce::String& message) { errors.add (message); };

        const auto audio = writeTone (fixtureFile ("Appended.wav"));
        ASSERT_EQ (state.library.importFiles (juce::StringArray (audio.getFullPathName())), 1);
        const auto trackId = state.library.tracks.front().id;
        auto* mix = state.library.createMix ("Mix", {});
        ASSERT_NE (mix, nullptr);
        // The only request for a split that the test makes. The count and the status are checked
        // next with no pumping in between, so the split has to be queued within this call.
        state.library.appendToMix (*mix, trackId);

        const auto label = juce::String ("models ") + (testCase.fourStemModel ? "4" : "-") +
                           (testCase.sixStemModel ? "6" : "-") + ", stored count " +
                           (testCase.storedStemCount ? juce::String (*testCase.storedStemCount) : "none");
        EXPECT_EQ (state.stems.stemCountFor (trackId), testCase.expectedStems) << label;
        EXPECT_EQ (state.library.findTrack (trackId)->stemStatus,
                   testCase.expectedStems > 0 ? tarnwick::StemStatus::splitting : tarnwick::StemStatus::notSplit)
            << label;
        // Gives errors that travel through the message loop time to arrive. The rows that queue
        // nothing need this too: a missing model must stay silent when a track is merely appended.
        pumpFor (30);
        EXPECT_TRUE (errors.isEmpty()) << label << ": " << errors.joinIntoString ("; ");
    }
}

TEST (AppState, AQueuedSplitOfAnAppendedTrackRunsToReadyStems)
{
    // Only the four-stem model is installed, so the default of six comes down to 4, the stem count
    // expected at the end.
    ASSERT_TRUE (
        tarnwick::test::installStandInStemModels (tarnwick::dataFolder().getChildFile ("Models"), true, false));
    StateRig rig;
    auto& state = rig.create();
    juce::StringArray errors;
    state.stems.onError = [&errors] (const juce::String& message) { errors.add (message); };

    const auto audio = writeTone (fixtureFile ("Split me.wav"), 2.0);
    ASSERT_EQ (state.library.importFiles (juce::StringArray (audio.getFullPathName())), 1);
    const auto trackId = state.library.tracks.front().id;
    // Creating a mix that already holds the track has to queue the split just as appending does;
    // nothing else here asks for one.
    ASSERT_NE (state.library.createMix ("With a track", juce::StringArray (trackId)), nullptr);

    ASSERT_TRUE (pumpUntil (
        [&]
        {
            // Looked up anew in each round and once more after the wait, so no pointer into the
            // library is kept while pumping may change it. An error ends the wait as well, so a
            // failed split shows its message at once instead of running into the long timeout.
            const auto* track = state.library.findTrack (trackId);
            return track->stemStatus != tarnwick::StemStatus::splitting || !errors.isEmpty();
        },
        60000));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    const auto* track = state.library.findTrack (trackId);
    EXPECT_EQ (track->stemStatus, tarnwick::StemStatus::ready);
    EXPECT_EQ (track->stemCount, 4);
}

//==================================================================================================
TEST (AppState, SetScreenIgnoresARepeatAndOtherwiseSendsScreenViewStopsThePreviewAndBroadcasts)
{
    InstalledSink sink;
    StateRig rig;
    auto& state = rig.create();
    ChangeCounter changes (state);
    const auto tone = writeTone (fixtureFile ("Preview.wav"));

    state.preview.toggle ("previewed", tone);
    // The preview opens its file in the background, so the test waits for that before it asks
    // whether the preview is playing.
    ASSERT_TRUE (settlePreviewOpenings (state.preview));
    ASSERT_TRUE (state.preview.isPlaying());
    state.setScreen (AppState::libraryScreen); // the current screen
    EXPECT_EQ (changes.settle(), 0);
    EXPECT_TRUE (sink->take().empty());
    EXPECT_TRUE (state.preview.isPlaying());

    struct Step
    {
        int screen;
        const char* expectedName;
        bool previewPlaysAfter;
    };
    // The steps run in order on one state, each leaving the screen that the step before it showed.
    // Only the move to the library lets the preview play on. The last row shows that setScreen
    // stores a value it has no name for unchanged.
    const Step steps[] = {
        {AppState::mixEditorScreen, "mix_editor", false},
        {AppState::liveDecksScreen, "live_decks", false}, // leaving the editor for the decks stops it too
        {AppState::libraryScreen, "library", true},
        {7, "live_decks", false}, // any other value is named as the decks
    };

    int expectedChanges = 0;
    for (const auto& step : steps)
    {
        // After the library step the preview is still playing, so toggle is called only when there
        // is something to start.
        if (!state.preview.isPlaying())
            state.preview.toggle ("previewed", tone);
        ASSERT_TRUE (settlePreviewOpenings (state.preview));
        ASSERT_TRUE (state.preview.isPlaying());

        state.setScreen (step.screen);
        EXPECT_EQ (state.screen, step.screen);
        // settle returns a running total, so the expectation grows with it: 1 after the first
        // step, 4 after the last. The repeated setScreen below must leave that total where it is.
        EXPECT_EQ (changes.settle(), ++expectedChanges) << step.expectedName;
        EXPECT_EQ (state.preview.isPlaying(), step.previewPlaysAfter) << step.expectedName;
        EXPECT_EQ (state.preview.currentKey().isEmpty(), !step.previewPlaysAfter) << step.expectedName;

        const auto events = sink->take();
        // Stops the test here if the count is wrong, because the lines below index the first event
        // and an empty vector has none.
        ASSERT_EQ (events.size(), 1u) << step.expectedName;
        EXPECT_EQ (events[0].name, "screen_view");
        EXPECT_EQ (events[0].parameters.size(), 1);
        EXPECT_EQ (events[0].parameters["screen_name"].toString(), step.expectedName);
        EXPECT_TRUE (events[0].parameters["screen_name"].isString());

        state.setScreen (step.screen); // and again: nothing
        EXPECT_EQ (changes.settle(), expectedChanges) << step.expectedName;
        EXPECT_TRUE (sink->take().empty()) << step.expectedName;
    }
}

TEST (AppState, OpenMixShowsTheEditorStopsThePreviewAndBroadcastsWithoutAnEvent)
{
    InstalledSink sink;
    StateRig rig;
    auto& state = rig.create();
    const auto tone = writeTone (fixtureFile ("Preview.wav"));
    // Shows the editor beforehand, so that the first openMix has no screen to change and its
    // effects stand apart from setScreen's. The event from this call is thrown away below.
    state.setScreen (AppState::mixEditorScreen);
    sink->take();
    ChangeCounter changes (state);
    changes.settle();
    // A message left over from setScreen may just have been counted. Starting again at 0 makes the
    // next total that of openMix alone.
    changes.count = 0;

    state.preview.toggle ("previewed", tone);
    ASSERT_TRUE (settlePreviewOpenings (state.preview));
    ASSERT_TRUE (state.preview.isPlaying());
    // No mix with this id was created here: openMix takes the id as it is given and doesn't look
    // it up.
    state.openMix ("mix-7");
    EXPECT_EQ (state.currentMixId, "mix-7");
    EXPECT_EQ (state.screen, AppState::mixEditorScreen);
    EXPECT_FALSE (state.preview.isPlaying());
    EXPECT_EQ (changes.settle(), 1) << "broadcast even though the editor was showing";
    EXPECT_TRUE (sink->take().empty());

    state.setScreen (AppState::libraryScreen);
    state.openMix ("mix-8");
    EXPECT_EQ (state.screen, AppState::mixEditorScreen);
    // The one event comes from going to the library. If openMix reported its own change to the
    // editor, there would be two.
    EXPECT_EQ (sink->take().size(), 1u) << "only setScreen's own event";
}

TEST (AppState, TheHelpTopicFollowsTheScreenAndTheFindMusicBrowser)
{
    struct Case
    {
        int screen;
        bool findMusicShown;
        const char* expected;
    };
    // findMusicShown counts only on the library screen; the editor and the decks keep their own
    // topics whatever it says. Numbers outside 0 to 2 give "getting-started", unlike in
    // setScreen's event, where an unknown screen is named as the decks.
    const Case cases[] = {
        {0, false, "library"},   {0, true, "find-music"},       {1, false, "mix-editor"},      {1, true, "mix-editor"},
        {2, true, "live-decks"}, {3, false, "getting-started"}, {-1, true, "getting-started"},
    };

    StateRig rig;
    auto& state = rig.create();
    for (const auto& testCase : cases)
    {
        // The fields are set directly, which avoids setScreen's event, broadcast and effect on the
        // preview; helpTopic works from the fields as they are when it is called.
        state.screen = testCase.screen;
        state.findMusicShown = testCase.findMusicShown;
        EXPECT_EQ (state.helpTopic(), testCase.expected) << testCase.screen << " " << testCase.findMusicShown;
    }
}

//==================================================================================================
TEST (AppState, TheSettingsFileIsXmlSavedFourHundredMillisecondsAfterAChange)
{
    StateRig rig;
    auto& state = rig.create();
    pumpFor (50);
    // Whatever is stored now serves as the baseline, be it a value or one of the placeholders for
    // a missing file or key, so the test doesn't depend on what start-up wrote.
    const auto before = storedSetting ("settingsTab");

    // The file's own timer does the waiting; the test checks its setting, not the clock.
    EXPECT_EQ (AppState::settingsFileOptions().millisecondsBeforeSaving, 400);
    EXPECT_EQ (AppState::settingsFileOptions().storageFormat, juce::PropertiesFile::storeAsXML);
    state.settings().setValue ("settingsTab", "MIDI");
    state.settings().setValue ("decks.keyLockA", true);
    state.settings().setValue ("decks.keyLockB", false);
    // Nothing has been pumped since the changes, so a timer on the message loop can't have fired
    // and the disk must still show the old value.
    EXPECT_EQ (storedSetting ("settingsTab"), before) << "not written at once";

    ASSERT_TRUE (pumpUntil ([] { return storedSetting ("settingsTab") == "MIDI"; }));
    // The three values were set before the save, so the save that brought the first has brought
    // these too and no further wait is needed. JUCE stores booleans as "1" and "0".
    EXPECT_EQ (storedSetting ("decks.keyLockA"), "1");
    EXPECT_EQ (storedSetting ("decks.keyLockB"), "0");
}

TEST (AppState, AChangeJustBeforeDestructionIsOnDisk)
{
    StateRig rig;
    // No messages are pumped between the change and destroy(), so the delayed save has no chance
    // to run and the value can reach the disk only through destruction.
    rig.create().settings().setValue ("update.asked", "0.2.0");
    rig.destroy();
    EXPECT_EQ (storedSetting ("update.asked"), "0.2.0");
}

TEST (AppState, AnUnreadableSettingsFileReadsAsEmpty)
{
    // Ends in the middle of an attribute, so the file holds no complete entry that could be used.
    ASSERT_TRUE (AppState::settingsFileLocation().replaceWithText ("<PROPERTIES><VALUE name=\"x\" val"));
    StateRig rig;
    auto& state = rig.create();
    EXPECT_FALSE (state.settings().containsKey ("x"));
    // With nothing readable stored, the stem count falls back to its default of six.
    EXPECT_EQ (state.stems.defaultStemCount(), 6);
}

TEST (AppState, ASettingsFileThatCantBeReadIsMovedAsideWholeAndReported)
{
    // Each text fails in a way of its own: 100000 elements nested in each other, an entity defined
    // by itself, a root element that is never closed, and content that isn't XML.
    const struct
    {
        const char* name;
        // Line ends are written as \r\n because JUCE's replaceWithText writes them that way by
        // default. A bare \n would be changed on disk, and the comparison with the kept copy would
        // fail.
        juce::String text;
    } cases[] = {
        {"nested deeply", "<PROPERTIES>" + juce::String::repeatedString ("<VALUE name='x'>", 100000)},
        {"a document type",
         "<!DOCTYPE PROPERTIES [<!ENTITY e \"&e;\">]><PROPERTIES><VALUE name=\"a\" val=\"&e;\"/></PROPERTIES>"},
        {"cut short", "<?xml version=\"1.0\"?>\r\n<PROPERTIES>\r\n  <VALUE name=\"midi.mapping\" val=\"{}\"/>\r\n  "
                      "<VALUE name=\"soundPads\" val=\"[]\"/>"},
        {"another format", "PROP\x7f\x7f\x7f\x7f"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = AppState::settingsFileLocation();
        // The pattern also matches the copies moved aside by earlier cases, so exactly one such
        // copy can be expected below.
        for (const auto& old : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "settings.xml*"))
            old.deleteFile();
        // Reports are held outside the state, so those left from earlier work are taken and
        // dropped after this write; the one counted later then belongs to this file.
        ASSERT_TRUE (file.replaceWithText (c.text));
        (void) tarnwick::takeUnreadableDataReports();

        StateRig rig;
        auto& state = rig.create();
        EXPECT_EQ (state.settings().getAllProperties().size(), 0);
        const auto reports = tarnwick::takeUnreadableDataReports();
        ASSERT_EQ (reports.size(), 1);
        EXPECT_TRUE (reports[0].startsWith ("The settings file ")) << reports[0];
        EXPECT_TRUE (reports[0].contains ("settings.xml.bad-")) << reports[0];

        // Kept whole where the user finds it, while the program saves its new settings beside it.
        const auto kept = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "settings.xml.bad-*");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (kept[0].loadFileAsString(), c.text);
        // Makes the state write a new settings file. The checks after destroy() show that this
        // save goes to settings.xml and leaves the copy moved aside as it was.
        state.settings().setValue ("settingsTab", "MIDI");
        rig.destroy();
        EXPECT_EQ (storedSetting ("settingsTab"), "MIDI");
        EXPECT_EQ (kept[0].loadFileAsString(), c.text);

        rig.create();
        EXPECT_TRUE (tarnwick::takeUnreadableDataReports().isEmpty()) << "the next start reads its new file";
    }
}

TEST (AppState, AStoredValueThatCantBeReadIsLeftOutAloneAndTheFileKeptBesideIt)
{
    const auto file = AppState::settingsFileLocation();
    for (const auto& old : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "settings.xml*"))
        old.deleteFile();
    // The file itself is well formed and flat, with two entries. The trouble is inside one value:
    // unescaped, it is 100000 opening tags in a row, which would nest that deep if the value were
    // parsed as XML. So only this entry is dropped, where the previous test loses the whole file.
    const auto text =
        "<PROPERTIES>\r\n  <VALUE name=\"settingsTab\" val=\"MIDI\"/>\r\n  <VALUE name=\"midi.mapping\" val=\"" +
        juce::String::repeatedString ("&lt;a&gt;", 100000) + "\"/>\r\n</PROPERTIES>\r\n";
    ASSERT_TRUE (file.replaceWithText (text));
    (void) tarnwick::takeUnreadableDataReports();

    StateRig rig;
    auto& state = rig.create();
    EXPECT_EQ (state.settings().getValue ("settingsTab"), "MIDI") << "the other settings stay";
    EXPECT_FALSE (state.settings().containsKey ("midi.mapping"));
    const auto reports = tarnwick::takeUnreadableDataReports();
    ASSERT_EQ (reports.size(), 1);
    EXPECT_TRUE (reports[0].startsWith ("The stored value \"midi.mapping\" in settings.xml couldn't be read"))
        << reports[0];
    // A copy is kept here too, although the state goes on with the other settings, because the
    // value left out exists nowhere else.
    const auto kept = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "settings.xml.bad-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), text) << "the file as it was";
    rig.destroy();

    // Destroying the state came first, so this start reads what the last one left on disk; a
    // second report would mean that the bad value was still in the file.
    rig.create();
    EXPECT_TRUE (tarnwick::takeUnreadableDataReports().isEmpty()) << "the next start reads the file without it";
}

TEST (AppState, OldStemSettingsThatCantBeReadSafelyAreMovedAsideNotMerged)
{
    const auto oldFile = tarnwick::dataFolder().getChildFile ("stems.settings");
    // The elements carry the very key and value that a merge would take over, a count of 4. The
    // default of 6 below therefore shows that nothing was picked out of the damaged file.
    const auto text = "<PROPERTIES>" + juce::String::repeatedString ("<VALUE name='count' val='4'>", 100000);
    ASSERT_TRUE (oldFile.replaceWithText (text));
    (void) tarnwick::takeUnreadableDataReports();

    StateRig rig;
    auto& state = rig.create();
    EXPECT_FALSE (oldFile.exists());
    EXPECT_EQ (state.stems.defaultStemCount(), 6);
    const auto kept = tarnwick::dataFolder().findChildFiles (juce::File::findFiles, false, "stems.settings.bad-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), text);
    EXPECT_EQ (tarnwick::takeUnreadableDataReports().size(), 1);
}

TEST (AppState, TheDownloadsWatcherStartsAtConstructionWhenItsSettingsSaySo)
{
    const auto watched = tarnwick::dataFolder().getChildFile ("Incoming");
    ASSERT_TRUE (watched.createDirectory());
    // Both settings are on disk before the state exists, and "1" is how a true boolean is stored.
    // The test itself never starts the watcher, so a running one was started by construction.
    writeSettings ({{"watchFolderPath", watched.getFullPathName()}, {"watchFolderEnabled", "1"}});

    StateRig rig;
    auto& state = rig.create();
    EXPECT_TRUE (state.downloadsWatcher().running());
    EXPECT_EQ (state.downloadsWatcher().folder(), watched);
}
} // namespace

TEST (AppStateStatistics, statisticsStartedOnTheSettingsFileLetGoOfItWhenTheStateIsDestroyed)
{
    StateRig rig;
    auto& state = rig.create();
    // Hands the statistics, which outlive the state, a pointer to a settings file that the state
    // owns. That pointer has to be cleared before the file is freed.
    Analytics::init (state.settings());
    ASSERT_EQ (Analytics::state().settings, &state.settings());

    rig.destroy();
    EXPECT_EQ (Analytics::state().settings, nullptr);
    EXPECT_FALSE (Analytics::isActive());
    // Negating the current value makes this a real change of the setting, the kind that would be
    // stored through a pointer left behind.
    Analytics::setEnabled (!Analytics::state().enabled.load()); // would write into the freed file
}
