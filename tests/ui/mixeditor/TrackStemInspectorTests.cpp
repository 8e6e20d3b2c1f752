// The track stem inspector on a fixture mix: what faders, pads and links store, what refresh shows, the split
// button and its status texts, and the fader layout.
#include "model/DataFolder.h"
#include "support/StemModelFixtures.h"
#include "ui/mixeditor/TrackStemInspector.h"
#include "ui/mixeditor/support/PanelRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Track "sa" in entries s0 and s1 of mix "m", entry s0 selected; inspector 320 × 900. The four-stem stand-in
    model is installed, so a split really queues. */
struct StemInspectorRig
{
    StemInspectorRig()
    {
        installStandInStemModels (dataFolder().getChildFile ("Models"), true, false);
        rig.addTrack ("sa", 120.0, 4.0, "8A");
        rig.addTrack ("sb", 120.0, 4.0, "8A");
        rig.addMix ("m", "Mix 1", {{"s0", "sa"}, {"s1", "sb"}});
        rig.start();
        rig.app().currentMixId = "m";
        // The selection comes before the inspector is built and refreshed, because the inspector
        // shows the controller's selected entry.
        rig.controller().selectEntry ("s0");
        inspector = std::make_unique<TrackStemInspector> (rig.controller());
        inspector->setSize (320, 900);
        inspector->refresh();
    }

    // Looks up entry s0 in the library on each call, so a test reads what the inspector stored and
    // not a copy.
    MixEntry& entry() { return rig.mix ("m").entries[0]; }

    MixEditorRig rig;
    // Declared after the rig, so it is destroyed first, while the controller it was built on still
    // exists.
    std::unique_ptr<TrackStemInspector> inspector;
};
} // namespace

TEST (TrackStemInspector, FaderValuesAreStoredToTwoDecimalsAndRefreshFollowsThem)
{
    StemInspectorRig r;
    EXPECT_FALSE (r.inspector->resetAllLink.isVisible());

    r.inspector->faders[1].setValue (0.004, true); // drums
    // 0.004 rounds to 0.00. The whole map is compared, so moving one fader must not add keys for
    // the other stems; a stem without a key plays at full level.
    EXPECT_EQ (r.entry().stemGains, (std::map<Stem, double> {{Stem::drums, 0.0}}));
    r.inspector->refresh();
    // A lit pad means the stem is heard: drums at 0 go dark, while vocals, which have no key, stay
    // lit.
    EXPECT_FALSE (r.inspector->mutePads[1]->lit);
    EXPECT_TRUE (r.inspector->mutePads[0]->lit);
    EXPECT_TRUE (r.inspector->resetAllLink.isVisible());

    r.inspector->faders[1].setValue (0.999, true);
    // 0.999 rounds to 1.00 and the key stays in the map, so the reset link has to look at the
    // levels and not at whether the map is empty.
    EXPECT_EQ (r.entry().stemGains.at (Stem::drums), 1.0);
    r.inspector->refresh();
    EXPECT_TRUE (r.inspector->mutePads[1]->lit);
    EXPECT_FALSE (r.inspector->resetAllLink.isVisible()) << "1.0 is no longer lowered";

    r.inspector->faders[2].setValue (0.555, true);
    EXPECT_EQ (r.entry().stemGains.at (Stem::bass), 0.56) << "halves round away from zero";
}

TEST (TrackStemInspector, AFaderStepSavesTheLibraryAndAnotherEntrysLevelsStayApart)
{
    StemInspectorRig r;
    LibrarySaveWatch watch (r.rig);
    r.inspector->faders[0].setValue (0.5, true);
    EXPECT_TRUE (watch.savedSince());
    // Levels belong to the mix entry, so the neighbouring entry of the same mix keeps its empty
    // map.
    EXPECT_TRUE (r.rig.mix ("m").entries[1].stemGains.empty());
}

TEST (TrackStemInspector, MuteStoresZeroAndUnmuteRestoresFullLevel)
{
    StemInspectorRig r;
    r.inspector->faders[0].setValue (0.6, true);
    // Muting overwrites the stored level itself, so nothing remembers the 0.6 and the second click
    // can only go to 1.0.
    r.inspector->mutePads[0]->onClick();
    EXPECT_EQ (r.entry().stemGains.at (Stem::vocals), 0.0);
    r.inspector->mutePads[0]->onClick();
    EXPECT_EQ (r.entry().stemGains.at (Stem::vocals), 1.0) << "not the 0.6 before muting";
}

TEST (TrackStemInspector, ResetEmptiesTheMapAndClearDotsShowsForAnyStemWithPoints)
{
    StemInspectorRig r;
    r.entry().stemGains = {{Stem::vocals, 0.3}, {Stem::bass, 0.0}};
    r.inspector->resetAllLink.onClick();
    // Reset removes the keys instead of writing 1.0 for each stem.
    EXPECT_TRUE (r.entry().stemGains.empty());

    EXPECT_FALSE (r.inspector->clearDotsLink.isVisible());
    // The link counts curves of any stem, but the summary covers only the rows it is given. A
    // piano curve therefore shows the link beside an empty summary.
    r.entry().stemAutomation[Stem::piano] = GainCurve ({{1.0, 0.5}}); // not among the four rows
    r.inspector->refresh();
    EXPECT_TRUE (r.inspector->clearDotsLink.isVisible());
    EXPECT_EQ (TrackStemInspector::dotsSummary (r.entry(), r.inspector->rowStems), "");

    r.entry().stemAutomation[Stem::vocals] = GainCurve ({{1.0, 0.5}, {2.0, 0.4}, {3.0, 0.1}});
    r.entry().stemAutomation[Stem::bass] = GainCurve ({{1.0, 0.5}, {2.0, 0.4}, {3.0, 0.1}, {4.0, 0.1}, {5.0, 1.0}});
    // Stems without points are left out, and the word "dots" comes once, at the end. The piano's
    // single point is not mentioned.
    EXPECT_EQ (TrackStemInspector::dotsSummary (r.entry(), r.inspector->rowStems),
               juce::String::fromUTF8 ("Vox 3 \xc2\xb7 Bass 5 dots"));

    // Clears every curve, including the piano's, which has no row of its own here.
    r.inspector->clearDotsLink.onClick();
    EXPECT_TRUE (r.entry().stemAutomation.empty());
    r.inspector->refresh();
    EXPECT_FALSE (r.inspector->clearDotsLink.isVisible());
}

TEST (TrackStemInspector, TheSplitButtonShowsForUnsplitAndFailedTracksAndQueuesASplit)
{
    StemInspectorRig r;
    auto& track = r.rig.track ("sa");

    // The button is offered only where a split can be started: not while one is under way and not
    // once the stems are ready.
    for (const auto& [status, shown] : std::vector<std::pair<StemStatus, bool>> {{StemStatus::notSplit, true},
                                                                                 {StemStatus::failed, true},
                                                                                 {StemStatus::splitting, false},
                                                                                 {StemStatus::ready, false}})
    {
        track.stemStatus = status;
        r.inspector->refresh();
        EXPECT_EQ (r.inspector->splitButton.isVisible(), shown) << stemStatusKey (status);
    }

    // The loop ended on "ready", so the status is put back to one that allows a split.
    track.stemStatus = StemStatus::notSplit;
    r.inspector->refresh();
    r.inspector->splitButton.onClick();
    EXPECT_EQ (track.stemStatus, StemStatus::splitting);
    // The click queued a real split, so it is cancelled by track id before the rig is destroyed.
    r.rig.app().stems.cancel (juce::StringArray ("sa"));
}

TEST (TrackStemInspector, StatusTextsFollowTheStemState)
{
    Track track;
    track.id = "x";
    track.stemProgress = 0.426;
    const auto tail = juce::String (". Until then it plays its full mix at the average level.");

    track.stemStatus = StemStatus::splitting;
    // The second argument is the id of the track being split at the moment. Another id means this
    // track is still waiting; its own id brings the progress, where 0.426 is rounded to 43%.
    EXPECT_EQ (TrackStemInspector::statusText (track, "other"), "Queued for splitting" + tail);
    EXPECT_EQ (TrackStemInspector::statusText (track, "x"),
               juce::String::fromUTF8 ("Splitting stems\xe2\x80\xa6 43%") + tail);
    track.stemStatus = StemStatus::ready;
    EXPECT_EQ (TrackStemInspector::statusText (track, {}), "");

    // A failed split reads the same as none at all, since the user's next step is the same.
    for (const auto status : {StemStatus::notSplit, StemStatus::failed})
    {
        track.stemStatus = status;
        EXPECT_EQ (TrackStemInspector::statusText (track, {}),
                   juce::String::fromUTF8 ("Split this track\xe2\x80\x99s stems to hear these levels") + tail);
    }
}

TEST (TrackStemInspector, FadersStandTwelvePixelsApartWithFourStemsAndSixWithSix)
{
    StemInspectorRig r;
    auto& faders = r.inspector->faders;
    EXPECT_EQ (faders[1].getX() - faders[0].getRight(), 12);
    // Three gaps of 12 take 36 of the 292 pixels inside, which leaves 64 for each of the four
    // faders.
    EXPECT_EQ (faders[0].getWidth(), (292 - 36) / 4);
    EXPECT_EQ (faders[0].getHeight(), 130);
    EXPECT_EQ (r.inspector->mutePads[0]->getX(), faders[0].getX() - 3);
    EXPECT_EQ (r.inspector->mutePads[0]->getWidth(), faders[0].getWidth() + 6);
    // The faders for a fifth and sixth stem exist all the time and are merely hidden with four.
    EXPECT_FALSE (faders[4].isVisible());

    r.rig.track ("sa").stemStatus = StemStatus::ready;
    r.rig.track ("sa").stemCount = 6;
    r.inspector->refresh();
    EXPECT_EQ (faders[1].getX() - faders[0].getRight(), 6);
    // Five gaps of 6 take 30, and 262 / 6 is cut to 43 by the integer division, leaving 4 pixels
    // unused.
    EXPECT_EQ (faders[0].getWidth(), (292 - 30) / 6);
    EXPECT_TRUE (faders[5].isVisible());
    // The stem behind a row index depends on the stem count, so take it from rowStems and not from
    // a fixed index.
    EXPECT_EQ (r.inspector->mutePads[3]->text, "Guitar");
}

TEST (TrackStemInspector, TheCloseButtonClearsTheSelection)
{
    StemInspectorRig r;
    r.inspector->closeButton.onClick();
    EXPECT_TRUE (r.rig.controller().selectedEntry.isEmpty());
    EXPECT_TRUE (r.rig.controller().selectedTransition.isEmpty());
    // Without a selection there is no entry, so callers of currentEntry() must be ready for null.
    EXPECT_EQ (r.inspector->currentEntry(), nullptr);
}
