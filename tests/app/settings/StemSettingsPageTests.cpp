// The "Stem separation" page on the application's real stem service with the stand-in models: what
// it shows with and without each model, the stem count and compute choices, clearing the cache, and
// clearing it while a slow split runs.
#include "PageProbe.h"
#include "app/AppState.h"
#include "app/WarningBox.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/pages/StemSettingsPage.h"
#include "app/support/AppStateRig.h"
#include "app/support/TestSettingsFile.h"
#include "model/DataFolder.h"
#include "model/Identifiers.h"
#include "model/MixEnums.h"
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/StemModelFixtures.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;
using tarnwick::StemStatus;

namespace
{
// Stored settings and model files have to be in place before start(), except where a test adds
// them later on purpose. The pages are built on their own, without the settings window.
class StemPage : public ::testing::Test
{
protected:
    /** Installs the stand-in models before the application state reads them. */
    AppState& start (bool fourStemModel, bool sixStemModel)
    {
        const auto models = tarnwick::dataFolder().getChildFile ("Models");
        // With neither model asked for, nothing is copied and the service starts without models.
        if (fourStemModel || sixStemModel)
        {
            EXPECT_TRUE (installStandInStemModels (models, fourStemModel, sixStemModel));
        }
        return rig.create();
    }

    // 538 is the width a page gets in the 600-pixel settings window (600 - 48 - 14), so paragraphs
    // wrap as they do there.
    std::unique_ptr<juce::Component> buildPage (AppState& app)
    {
        auto page = makeStemSettingsPage (app);
        page->setSize (538, 600);
        return page;
    }

    /** A library track whose audio is a one-second sine, with fake stem files when asked. */
    juce::String addTrack (AppState& app, const juce::String& title, int fakeStems = 0)
    {
        const auto file = tarnwick::dataFolder().getChildFile ("Music/" + title + ".wav");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeAudioFile (file, makeSine (440.0, 1.0, 44100.0, 2, 0.1f), 44100.0));
        tarnwick::Track track;
        track.id = tarnwick::newId();
        track.title = title;
        track.path = file.getFullPathName();
        track.analysis = tarnwick::AnalysisStatus::done;
        if (fakeStems > 0)
        {
            stemFolder (track.id).createDirectory();
            // The service sees files of exactly 1000 bytes, so the size of the cache can be worked
            // out from the number of stems. Their content is not audio.
            for (auto stem : tarnwick::stemsForCount (fakeStems))
                stemFilePath (track.id, stem).replaceWithText (juce::String::repeatedString ("x", 1000));
            track.stemStatus = StemStatus::ready;
            track.stemCount = fakeStems;
            track.stemProgress = 1.0;
        }
        // The track goes straight into the library, without an import. Callers get the id and not
        // a reference, because a later push_back can move the tracks in memory.
        app.library.tracks.push_back (track);
        return track.id;
    }

    AppStateRig rig;
    juce::StringArray boxes;
    // Declared after the list it writes to, so it is destroyed first and cannot add to a list that
    // is gone. It turns a warning into "title: message" for the tests to compare.
    ScopedWarningBoxHandler boxRecorder {[this] (const juce::String& title, const juce::String& message)
                                         { boxes.add (title + ": " + message); }};
};

// Counts the change messages of the settings file. They are sent asynchronously and several
// changes can arrive as one, so the message loop must run before the count is read, and a count of
// zero is what it can prove.
class SettingsChangeCounter final : public juce::ChangeListener
{
public:
    explicit SettingsChangeCounter (juce::PropertiesFile& file)
        : settings (file)
    {
        settings.addChangeListener (this);
    }
    ~SettingsChangeCounter() override { settings.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    int count = 0;

private:
    // The settings must outlive the counter, whose destructor still unregisters from them.
    juce::PropertiesFile& settings;
};
} // namespace

// Building the application state is enough to register the page; no settings window is opened. The
// factory is then run to see that it really makes a page.
TEST_F (StemPage, isRegisteredOnTheGeneralTabWhenTheApplicationStateIsBuilt)
{
    start (true, true);
    const auto& registry = SettingsWindow::registeredSections();
    const auto found = std::find_if (registry.begin(), registry.end(),
                                     [] (const SettingsWindow::Section& section)
                                     { return section.tab == "General" && section.title == "Stem separation"; });
    ASSERT_NE (found, registry.end());
    EXPECT_EQ (found->order, 20);
    // Checked first, since calling an empty std::function throws.
    ASSERT_TRUE (found->create);
    EXPECT_NE (found->create (*rig.state), nullptr);
}

TEST_F (StemPage, aStoredFourIsSelectedAndBuildingThePageWritesNothing)
{
    {
        // The block closes the settings file after saving, so the application state created next
        // reads the stored value from disk.
        auto settings = openTestSettings();
        settings->setValue ("stems.count", 4);
        ASSERT_TRUE (settings->save());
    }
    auto& app = start (true, true);
    // Attached after the start and before the page is built, so writes made at start-up do not
    // count against the page.
    SettingsChangeCounter changes (app.settings());
    // A text dump of the properties reveals a changed value even if no message were sent for it.
    const auto before = app.settings().getAllProperties().getDescription();

    auto page = buildPage (app);
    auto* stems = childOfType<juce::ComboBox> (*page, 0);
    ASSERT_NE (stems, nullptr);
    EXPECT_EQ (stems->getSelectedId(), 4);
    EXPECT_EQ (stems->getText(), "4 (vocals, drums, bass, other; faster)");
    // The ids of the items are stem counts, not places in the list: "6" is item 0, and "4" is
    // found by its id 4.
    EXPECT_EQ (stems->getItemText (0), "6 (vocals, drums, bass, guitar, piano, other)");

    // Change messages arrive through the message loop, so a write by the page would show up in the
    // count after this and not before.
    pumpFor (20);
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (app.settings().getAllProperties().getDescription(), before);
    EXPECT_EQ (valueOf (*page, "Model"), "HTDemucs v4 installed");
    EXPECT_EQ (rowLabelled (*page, "Model")->valueColour, Theme::green);
    EXPECT_EQ (valueOf (*page, "6-stem model"), "HTDemucs 6s installed");
    EXPECT_EQ (rowLabelled (*page, "6-stem model")->valueColour, Theme::green);
    EXPECT_TRUE (boxes.isEmpty());
}

// Separates three things: the stored choice and the default both become 6, while the count that
// new splits use stays at 4, the model that is installed.
TEST_F (StemPage, choosingSixWithoutItsModelWarnsAndKeepsTheChoice)
{
    auto& app = start (true, false);
    auto page = buildPage (app);
    auto* stems = childOfType<juce::ComboBox> (*page, 0);
    ASSERT_NE (stems, nullptr);

    // Synchronous notification runs the page's handler before the call returns. Going to 4 first
    // also makes the step to 6 a real change, because a combo box does not notify when its current
    // item is selected again.
    stems->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_TRUE (boxes.isEmpty()) << "choosing 4 shows nothing";
    EXPECT_EQ (app.settings().getIntValue ("stems.count"), 4);

    stems->setSelectedId (6, juce::sendNotificationSync);
    ASSERT_EQ (boxes.size(), 1);
    EXPECT_EQ (boxes[0], "Stem separation: " + StemService::modelMissingMessage (6));
    EXPECT_EQ (app.settings().getIntValue ("stems.count"), 6);
    EXPECT_EQ (app.stems.defaultStemCount(), 6);
    EXPECT_EQ (app.stems.effectiveStemCount(), 4) << "new splits fall back to the installed model";
}

// The two missing models are not shown alike: the main one in orange, as a fault, and the 6-stem
// one dimmed, as something optional.
TEST_F (StemPage, withoutModelsBothRowsSayNotInstalledAndBothHintsAreShown)
{
    auto& app = start (false, false);
    auto page = buildPage (app);
    EXPECT_EQ (valueOf (*page, "Model"), "Not installed");
    EXPECT_EQ (rowLabelled (*page, "Model")->valueColour, Theme::orange);
    EXPECT_EQ (valueOf (*page, "6-stem model"), "Not installed");
    EXPECT_EQ (rowLabelled (*page, "6-stem model")->valueColour, Theme::textDim);

    const auto paragraphs = paragraphsOf (*page);
    ASSERT_GE (paragraphs.size(), 3);
    // The paragraphs are compared by position, so the hint for the main model must come before the
    // one on the stem count, and the runtime's version last.
    EXPECT_EQ (paragraphs[0], StemService::modelMissingMessage (4));
    EXPECT_EQ (paragraphs[1], "New splits use this. Six stems need htdemucs_6s.onnx in " +
                                  StemService::modelFile (6).getParentDirectory().getFullPathName() +
                                  ". Split a track again from its menu in the Library.");
    EXPECT_TRUE (paragraphs[2].startsWith ("ONNX Runtime 1.")) << paragraphs[2];
}

// The stored device is one the box does not offer. The page must show CPU without overwriting the
// setting.
TEST_F (StemPage, theComputeBoxShowsOnlyTheCpuDisabledWhateverWasStored)
{
    {
        auto settings = openTestSettings();
        settings->setValue ("stems.device", "accelerated");
        ASSERT_TRUE (settings->save());
    }
    auto& app = start (true, true);
    auto page = buildPage (app);
    // Index 1 is the second combo box on the page; the stem count is the first.
    auto* compute = childOfType<juce::ComboBox> (*page, 1);
    ASSERT_NE (compute, nullptr);
    EXPECT_EQ (compute->getNumItems(), 1);
    EXPECT_EQ (compute->getText(), "CPU");
    EXPECT_FALSE (compute->isEnabled());
    EXPECT_EQ (app.settings().getValue ("stems.device"), "accelerated") << "the page writes nothing";
}

TEST_F (StemPage, clearingTheCacheShowsZeroBytesAndLeavesEveryTrackWithoutStems)
{
    auto& app = start (true, true);
    // The tracks have four, six and no stems, so clearing is also tried on a track that has no
    // stem folder.
    const juce::StringArray ids {addTrack (app, "Four", 4), addTrack (app, "Six", 6), addTrack (app, "None")};
    auto page = buildPage (app);
    // Ten files of 1000 bytes make 10000 bytes; divided by 1024 that is 9.77, shown as 9.8 KB.
    EXPECT_EQ (valueOf (*page, "Stem cache"), juce::File::descriptionOfSizeInBytes (10 * 1000));
    EXPECT_EQ (valueOf (*page, "Stem cache"), "9.8 KB");

    auto* clear = buttonWithText (*page, "Clear stem cache");
    ASSERT_NE (clear, nullptr);
    // The handler is called directly, and the row must already show the new size when it returns,
    // without pumping messages.
    clear->onClick();
    EXPECT_EQ (valueOf (*page, "Stem cache"), "0 bytes");
    for (const auto& id : ids)
    {
        const auto* track = app.library.findTrack (id);
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->stemStatus, StemStatus::notSplit);
        EXPECT_EQ (track->stemCount, 0);
    }
    EXPECT_TRUE (boxes.isEmpty());
}

// The danger is a split that finishes or reports after the clear and writes its stems or status
// back. The test clears in the middle of a split and then looks for such traces.
TEST_F (StemPage, clearingDuringASlowSplitBringsNoStemsBackAndShowsNoBox)
{
    auto& app = start (false, false);
    const auto models = tarnwick::dataFolder().getChildFile ("Models");
    ASSERT_TRUE (models.createDirectory());
    ASSERT_TRUE (stemModelFile ("endless4.onnx").copyFileTo (models.getChildFile ("htdemucs.onnx")));
    const auto id = addTrack (app, "Slow");
    auto page = buildPage (app);

    app.stems.split ({id}, 4, false);
    // The work folder shows that the split has started. Clearing earlier would just test a split
    // that is still waiting in the queue.
    ASSERT_TRUE (pumpUntil ([&] { return stemWorkFolder (id).exists(); })) << "the network is running";

    buttonWithText (*page, "Clear stem cache")->onClick();
    EXPECT_EQ (valueOf (*page, "Stem cache"), "0 bytes");
    // Waits until the split has let go of the track, then pumps what is still queued, so that a
    // late message has had its chance to change the track before the checks.
    ASSERT_TRUE (pumpUntil ([&] { return !app.stems.isQueuedOrSplitting (id); }));
    pumpPending();

    EXPECT_EQ (app.library.findTrack (id)->stemStatus, StemStatus::notSplit);
    EXPECT_FALSE (stemFolder (id).exists());
    EXPECT_FALSE (stemWorkFolder (id).exists());
    EXPECT_EQ (stemCacheSize(), 0);
    EXPECT_TRUE (boxes.isEmpty());
    // The cancelled split must not be reported as an error either.
    EXPECT_TRUE (rig.stemErrors.isEmpty()) << rig.stemErrors.joinIntoString ("\n");
}
