// The controller's operations on a library whose "library.json" the test writes: moving, adding, removing
// and ordering entries, new mixes, the fallback mix, drag previews that never reach the stored mix, seeks
// while idle, the shared view state, and the minutes-and-seconds text.
#include "ui/mixeditor/support/MixEditorRig.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
// Keeps the order of the entries, so comparing the result with a literal list checks both which
// entries a mix holds and where they stand.
juce::StringArray entryIds (const Mix& mix)
{
    juce::StringArray ids;

    for (const auto& entry : mix.entries)
        ids.add (entry.id);

    return ids;
}

// Serves the tests that add tracks: the controller makes the ids of the new entries, so a test can
// only recognise them by the track they play.
juce::StringArray trackIds (const Mix& mix)
{
    juce::StringArray ids;

    for (const auto& entry : mix.entries)
        ids.add (entry.trackId);

    return ids;
}

/** Three 30 s tracks and one mix "m1" of entries e0, e1, e2 playing t0, t1, t2. */
MixEditorController& startWithThreeEntries (MixEditorRig& rig)
{
    rig.addTrack ("t0", 120.0, 30.0);
    rig.addTrack ("t1", 126.0, 30.0);
    rig.addTrack ("t2", 100.0, 30.0);
    rig.addMix ("m1", "Mix 1", {{"e0", "t0"}, {"e1", "t1"}, {"e2", "t2"}});
    return rig.start();
}
} // namespace

TEST (MixEditorController, MovesAnEntryIntoAGapAndSavesOnlyWhenTheOrderChanges)
{
    struct Case
    {
        // "to" names a gap between entries, counted before the entry is taken out: with three
        // entries, 0 lies before e0 and 3 behind e2.
        int from, to;
        juce::StringArray expected;
        bool saves;
    };
    // Entry 1 touches gaps 1 and 2, so both leave the order as it is. A gap out of range is
    // clamped: 99 acts as 3 and moves e0 to the end, while -5 acts as 0, where e0 already stands.
    // A "from" outside 0 to 2 moves nothing.
    const std::vector<Case> cases {
        {0, 3, {"e1", "e2", "e0"}, true},   {2, 0, {"e2", "e0", "e1"}, true},  {1, 1, {"e0", "e1", "e2"}, false},
        {1, 2, {"e0", "e1", "e2"}, false},  {0, 99, {"e1", "e2", "e0"}, true}, {0, -5, {"e0", "e1", "e2"}, false},
        {-1, 2, {"e0", "e1", "e2"}, false}, {3, 0, {"e0", "e1", "e2"}, false},
    };

    // Each case gets its own rig, because a move changes the stored order and the deleted file
    // would otherwise carry over into the next case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("from " + std::to_string (c.from) + " to " + std::to_string (c.to));
        MixEditorRig rig;
        auto& controller = startWithThreeEntries (rig);
        // A save writes the file again, so its absence afterwards shows that nothing was saved.
        ASSERT_TRUE (rig.libraryFile().deleteFile());

        controller.moveEntry (c.from, c.to);

        EXPECT_EQ (entryIds (rig.mix ("m1")), c.expected);
        EXPECT_EQ (rig.libraryFile().existsAsFile(), c.saves);
    }
}

TEST (MixEditorController, AddingTwoTracksWithoutAnyMixCreatesMix1At124Bpm)
{
    MixEditorRig rig;
    rig.addTrack ("t0", 99.3);
    rig.addTrack ("t1", 128.0);
    auto& controller = rig.start();
    int mixChanges = 0;
    controller.onMixChanged = [&mixChanges] { ++mixChanges; };

    // The unknown id stands between two known ones, so skipping it must not end the loop over the
    // rest.
    controller.addTracks ({"t0", "unknown", "t1"});

    ASSERT_EQ (rig.library().mixes.size(), 1u);
    const auto& mix = rig.library().mixes.front();
    EXPECT_EQ (mix.name, "Mix 1");
    EXPECT_EQ (rig.app().currentMixId, mix.id);
    EXPECT_EQ (trackIds (mix), juce::StringArray ({"t0", "t1"})); // the unknown id is skipped
    // The first track's 99.3 BPM would round to 99.5. A mix created by the addition itself keeps
    // the default of 124 instead, unlike an existing empty mix.
    EXPECT_DOUBLE_EQ (mix.masterBPM, 124.0);
    // The whole batch reports one change, not one for each track added.
    EXPECT_EQ (mixChanges, 1);
    EXPECT_TRUE (rig.libraryFile().loadFileAsString().contains (mix.id));
}

TEST (MixEditorController, TheFirstTrackOfAnEmptyMixSetsTheTempoToTheNearestHalfBpm)
{
    MixEditorRig rig;
    rig.addTrack ("slow", 99.3);
    rig.addTrack ("fast", 128.2);
    rig.addMix ("empty", "Mix 1", {});
    rig.addMix ("filled", "Mix 2", {{"e0", "fast"}}, 126.0);
    auto& controller = rig.start();

    rig.app().currentMixId = "empty";
    controller.addTracks ({"slow"});
    // Nearest half: 99.3 doubled is 198.6, which rounds to 199, and half of that is 99.5.
    EXPECT_DOUBLE_EQ (rig.mix ("empty").masterBPM, 99.5);

    rig.app().currentMixId = "filled";
    controller.addTracks ({"slow"});
    // The stored 126 matches neither track, since 128.2 would round to 128.0 and 99.3 to 99.5.
    // Taking the tempo again from either of them would therefore show here.
    EXPECT_DOUBLE_EQ (rig.mix ("filled").masterBPM, 126.0);
    EXPECT_EQ (trackIds (rig.mix ("filled")), juce::StringArray ({"fast", "slow"}));
}

TEST (MixEditorController, ASeekWhileIdleStoresAPositionOfAtLeastZeroWithNoUpperBound)
{
    MixEditorRig rig;
    auto& controller = startWithThreeEntries (rig);
    int changes = 0;
    controller.onChange = [&changes] { ++changes; };

    EXPECT_FALSE (controller.playPosition().has_value()); // nothing played or sought yet

    // The position 100000 lies far behind the 90 seconds of track material and is still stored
    // unchanged. NaN has to become 0, as a stored NaN would compare unequal to everything.
    for (const auto& [seconds, stored] : std::vector<std::pair<double, double>> {
             {-3.0, 0.0}, {1.25, 1.25}, {100000.0, 100000.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}})
    {
        controller.seek (seconds);
        ASSERT_TRUE (controller.playPosition().has_value());
        EXPECT_DOUBLE_EQ (*controller.playPosition(), stored);
    }

    EXPECT_EQ (changes, 4);
    EXPECT_FALSE (controller.playing);
    // A seek while idle also records which mix the position belongs to, so playingMixId can be set
    // although nothing plays.
    EXPECT_EQ (controller.playingMixId, "m1");
}

TEST (MixEditorController, ANewMixIsNamedByTheNumberOfMixesNotByTheNamesLeft)
{
    MixEditorRig rig;
    rig.addMix ("m1", "Mix 1", {});
    rig.addMix ("m3", "Mix 3", {}); // Mix 2 was deleted
    auto& controller = rig.start();
    controller.selectEntry ("e0");
    controller.toggleExpanded ("e0");

    controller.newMix();

    ASSERT_EQ (rig.library().mixes.size(), 3u);
    const auto& created = rig.library().mixes.back();
    // Two mixes exist, so the new one is number 3 and shares its name with "m3". Names aren't
    // unique, and only the id tells the mixes apart.
    EXPECT_EQ (created.name, "Mix 3");
    EXPECT_DOUBLE_EQ (created.masterBPM, 124.0);
    EXPECT_EQ (rig.app().currentMixId, created.id);
    // Compares addresses: currentMix gives the mix stored in the library, not a copy of it.
    EXPECT_EQ (controller.currentMix(), &rig.library().mixes.back());
    EXPECT_TRUE (controller.selectedEntry.isEmpty());
    EXPECT_TRUE (controller.expanded.empty());
}

TEST (MixEditorController, RemovingTheSelectedEntryOrTheOneWhoseTransitionIsSelectedClearsTheSelection)
{
    MixEditorRig rig;
    auto& controller = startWithThreeEntries (rig);

    controller.selectEntry ("e1");
    controller.toggleExpanded ("e1");
    controller.removeEntry ("e1");
    EXPECT_TRUE (controller.selectedEntry.isEmpty());
    EXPECT_EQ (controller.expanded.count ("e1"), 0u);

    // A transition is selected by the id of the entry it leads out of, so removing e0 takes its
    // transition away too.
    controller.selectTransition ("e0");
    controller.removeEntry ("e0");
    EXPECT_TRUE (controller.selectedTransition.isEmpty());

    controller.selectEntry ("e2");
    controller.removeEntry ("gone");
    EXPECT_EQ (controller.selectedEntry, "e2"); // another entry's removal leaves it
    EXPECT_EQ (entryIds (rig.mix ("m1")), juce::StringArray ({"e2"}));
    // The quotes are part of the search text, so a longer id that happens to contain e1 can't
    // match.
    EXPECT_FALSE (rig.libraryFile().loadFileAsString().contains ("\"e1\""));
}

TEST (MixEditorController, AutoArrangePutsAnEntryWithoutTrackLastAndTheTempoFollowsTheNewFirstTrack)
{
    MixEditorRig rig;
    // Both tracks share one key, which leaves only the tempo to tell them apart.
    rig.addTrack ("t1", 128.0, 4.0, "8A");
    rig.addTrack ("t2", 100.3, 4.0, "8A");
    rig.addMix ("m1", "Mix 1", {{"e0", "deleted"}, {"e1", "t1"}, {"e2", "t2"}}, 130.0);
    auto& controller = rig.start();

    controller.autoArrange();

    // The first entry has no track, so the ordering starts from the slowest track.
    EXPECT_EQ (entryIds (rig.mix ("m1")), juce::StringArray ({"e2", "e1", "e0"}));
    // The tempo comes from t2, now first: 100.3 rounds to 100.5 and replaces the stored 130.
    EXPECT_DOUBLE_EQ (rig.mix ("m1").masterBPM, 100.5);
}

TEST (MixEditorController, AutoArrangeKeepsTheFirstEntryFirstAndLeavesAOneEntryMixUnsaved)
{
    MixEditorRig rig;
    rig.addTrack ("t0", 126.0);
    rig.addTrack ("t1", 90.0);
    rig.addTrack ("t2", 125.0);
    rig.addMix ("m1", "Mix 1", {{"e0", "t0"}, {"e1", "t1"}, {"e2", "t2"}}, 130.0);
    rig.addMix ("single", "Mix 2", {{"s0", "t1"}}, 130.0);
    auto& controller = rig.start();

    controller.autoArrange();
    // t1 is slower at 90 BPM, yet e0 stays in front: starting from the slowest track applies only
    // when the first entry has no track. The order of the other two isn't checked.
    EXPECT_EQ (rig.mix ("m1").entries.front().id, "e0");
    EXPECT_DOUBLE_EQ (rig.mix ("m1").masterBPM, 126.0);

    rig.app().currentMixId = "single";
    // The arrangement above has saved, so the file must go before its absence can prove anything
    // about the next call.
    ASSERT_TRUE (rig.libraryFile().deleteFile());
    controller.autoArrange();
    EXPECT_FALSE (rig.libraryFile().existsAsFile());
    EXPECT_DOUBLE_EQ (rig.mix ("single").masterBPM, 130.0);
}

TEST (MixEditorController, TheCurrentMixFallsBackToTheFirstMixWithoutWritingTheChoice)
{
    MixEditorRig rig;
    rig.addMix ("m1", "Mix 1", {});
    rig.addMix ("m2", "Mix 2", {});
    auto& controller = rig.start();

    rig.app().currentMixId = "m2";
    EXPECT_EQ (controller.currentMix(), rig.library().findMix ("m2"));

    rig.app().currentMixId = "deleted";
    EXPECT_EQ (controller.currentMix(), &rig.library().mixes.front());
    // currentMix only reads: the stale id stays in the app state, and the fallback is worked out
    // on each call.
    EXPECT_EQ (rig.app().currentMixId, "deleted");
}

TEST (MixEditorController, WithoutAnyMixEveryReaderGivesItsEmptyAnswer)
{
    MixEditorRig rig;
    auto& controller = rig.start();

    EXPECT_EQ (controller.currentMix(), nullptr);
    const auto timeline = controller.currentTimeline();
    EXPECT_TRUE (timeline.placements.empty());
    EXPECT_DOUBLE_EQ (timeline.masterBPM, 124.0);
    EXPECT_TRUE (controller.trackFiles().empty());
    EXPECT_FALSE (controller.playPosition().has_value());
    EXPECT_EQ (controller.indexOfEntry ("e0"), -1);
    EXPECT_EQ (controller.stemOrder ("e0"), (std::vector<Stem> {Stem::vocals, Stem::drums, Stem::bass, Stem::other}));

    // Without a mix these four calls must do nothing. In particular they create no mix, as
    // addTracks and newMix would.
    controller.togglePlay();
    controller.seek (4.0);
    controller.moveEntry (0, 1);
    controller.autoArrange();
    EXPECT_FALSE (controller.playing);
    EXPECT_TRUE (rig.library().mixes.empty());
}

TEST (MixEditorController, ADragPreviewChangesTheBuiltTimelineButNeverTheStoredMix)
{
    MixEditorRig rig;
    auto& controller = startWithThreeEntries (rig);
    const auto storedBytes = rig.libraryFile().loadFileAsString();
    // A copy, not a reference, since the later comparison would otherwise hold the mix against
    // itself.
    const auto stored = rig.mix ("m1");
    const auto before = controller.currentTimeline();

    controller.offsetPreview = MixEditorController::DragPreview {"e1", 3};
    const auto moved = controller.currentTimeline();
    ASSERT_EQ (moved.placements.size(), 3u);
    EXPECT_DOUBLE_EQ (moved.placements[1].startBar, before.placements[1].startBar + 3.0);

    // Shorter, as the tracks leave no room for a longer transition (it ends inside both).
    controller.offsetPreview.reset();
    // The number means something else here: an offset preview adds its 3 bars to the start, while
    // a length preview replaces the 4 bars by 2.
    controller.barsPreview = MixEditorController::DragPreview {"e0", 2};
    const auto shortened = controller.currentTimeline();
    ASSERT_EQ (shortened.transitions.size(), 2u);
    EXPECT_EQ (before.transitions[0].bars, 4);
    EXPECT_EQ (shortened.transitions[0].bars, 2);

    EXPECT_EQ (rig.mix ("m1"), stored);
    EXPECT_EQ (rig.libraryFile().loadFileAsString(), storedBytes);

    controller.offsetPreview.reset();
    controller.barsPreview.reset();
    EXPECT_EQ (controller.currentTimeline().placements[1].startBar, before.placements[1].startBar);
}

TEST (MixEditorController, TrackFilesAreKeyedByEntryAndLeaveOutEntriesWithoutATrack)
{
    MixEditorRig rig;
    rig.addTrack ("t0", 120.0, 4.0);
    rig.addTrack ("relative", 120.0, 4.0).path = "Music/relative.wav"; // as a hand-edited library may hold
    rig.addMix ("m1", "Mix 1", {{"e0", "t0"}, {"e1", "deleted"}, {"e2", "t0"}, {"e3", "relative"}});
    auto& controller = rig.start();

    const auto files = controller.trackFiles();

    // Entries e0 and e2 play the same track and each has its own item, so four entries less the
    // one without a track give three.
    ASSERT_EQ (files.size(), 3u);
    EXPECT_EQ (files.at ("e0"), juce::File (rig.track ("t0").path));
    EXPECT_EQ (files.at ("e2"), juce::File (rig.track ("t0").path));
    EXPECT_EQ (files.at ("e3"), juce::File()); // names no file rather than one below the working folder
    EXPECT_EQ (controller.currentTimeline().placements.size(), 3u);
}

TEST (MixEditorController, SelectionLanesStemOrderAndIndexFollowTheirRules)
{
    MixEditorRig rig;
    auto& controller = startWithThreeEntries (rig);
    int changes = 0;
    controller.onChange = [&changes] { ++changes; };

    controller.selectTransition ("e0");
    controller.selectEntry ("e1");
    EXPECT_EQ (controller.selectedEntry, "e1");
    EXPECT_TRUE (controller.selectedTransition.isEmpty());
    controller.selectTransition ("e1");
    EXPECT_TRUE (controller.selectedEntry.isEmpty());

    controller.toggleExpanded ("e2");
    controller.toggleExpanded ("e2");
    EXPECT_TRUE (controller.expanded.empty());
    // Two transition selections, one entry selection and two toggles, each reporting once.
    EXPECT_EQ (changes, 5);

    using Lane = AutomationLane;
    EXPECT_EQ (controller.lanesFor ("e0"), (std::set<Lane> {Lane::volume, Lane::pan}));
    EXPECT_TRUE (controller.shownLanes.empty()); // reading inserts nothing
    controller.shownLanes["e0"] = {Lane::filter};
    // A stored set replaces the default of volume and pan rather than adding to it.
    EXPECT_EQ (controller.lanesFor ("e0"), (std::set<Lane> {Lane::filter}));

    rig.track ("t1").stemCount = 6;
    rig.track ("t2").stemCount = 4;
    EXPECT_EQ (controller.stemOrder ("e1"), stemsForCount (6));
    EXPECT_EQ (controller.stemOrder ("e2"), stemsForCount (4));
    EXPECT_EQ (controller.stemOrder ("e0"), stemsForCount (4)); // no stems yet: the basic four

    EXPECT_EQ (controller.indexOfEntry ("e2"), 2);
    EXPECT_EQ (controller.indexOfEntry ("gone"), -1);
}

TEST (MixEditorController, FormatsMinutesAndTwoDigitSecondsWithoutWrappingIntoHours)
{
    // Seconds are cut off, not rounded, so 59.9 stays at 0:59, and 3725 gives 62 whole minutes and
    // 5 seconds. NaN and infinity must be caught before any conversion to an integer, which C++
    // leaves undefined for them.
    const std::vector<std::pair<double, juce::String>> cases {
        {0.0, "0:00"},
        {59.9, "0:59"},
        {60.0, "1:00"},
        {3725.0, "62:05"},
        {-4.0, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };

    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ (formatMinutesSeconds (seconds), expected) << seconds;
}
} // namespace tarnwick::test
