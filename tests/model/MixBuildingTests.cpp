// The library's mix building: new mixes and their tempo, appending tracks and the hook that queues their
// stems, the track order, and the timeline of a stored mix keyed by its entries.
#include "LibraryTestSupport.h"
#include "ScriptedTrackAnalyser.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Each test gets its own Library with a scripted analyser and a counter listening for its change
// messages. Tests usually put tracks or mixes straight into the library's lists, then create a
// mix, add to it, order tracks or build a timeline. They compare the mix in memory with what the
// library file reads back, and with the messages and hook calls that came of it. Saves and
// messages finish later than the call that causes them, so a check must first wait for the save or
// pump the message queue.
class MixBuilding : public ::testing::Test
{
protected:
    // Members are built before this body runs, so both the library and the counter exist when the
    // listener is registered.
    MixBuilding() { library.addChangeListener (&changes); }
    // The counter is declared after the library and so is destroyed first. Without this call the
    // library would still hold a pointer to a dead listener during its own destruction.
    ~MixBuilding() override { library.removeChangeListener (&changes); }

    /** An analysed track; nothing is queued for it. */
    const juce::String& addTrack (const juce::String& id, std::optional<double> bpm, double durationSeconds = 200.0,
                                  double firstBeatSeconds = 0.0, const juce::String& key = {}, double energy = 0.5)
    {
        // The track goes straight into the list with its analysis already marked done, so a test
        // controls every value that ordering and timelines read.
        Track track;
        track.id = id;
        track.path = "/music/" + id + ".wav";
        track.bpm = bpm;
        track.duration = durationSeconds;
        track.firstBeat = firstBeatSeconds;
        track.key = key;
        track.energy = energy;
        track.analysis = AnalysisStatus::done;
        library.tracks.push_back (track);
        // The reference points into the stored track, and adding another track may move it. Tests
        // that add several tracks copy the id with "const auto" before the next call.
        return library.tracks.back().id;
    }

    /** The mixes as "library.json" holds them now; none when it was never written. */
    std::optional<std::vector<Mix>> savedMixes()
    {
        // The wait comes first, because a save still in progress would make the file look absent
        // or out of date.
        library.waitUntilSaved();
        // A missing file gives nullopt and not an empty list, so tests can tell "nothing was
        // saved" from "saved without mixes".
        if (!Library::libraryFile().existsAsFile())
            return std::nullopt;
        return readLibraryFile (Library::libraryFile()).mixes;
    }

    // Pumps the queue before looking at the counter, since change messages are delivered by the
    // message loop. It tells only that at least one arrived, because JUCE may merge several
    // changes into one message.
    bool sentAChange()
    {
        pumpPending();
        return changes.count > 0;
    }

    Library library {std::make_shared<ScriptedTrackAnalyser>()};
    ChangeCounter changes;
};

// Accepts the shape of an upper-case, dashed, version 4 UUID. With groups of 8-4-4-4-12
// characters, index 14 (8 + 1 + 4 + 1) is the first character of the third group, which holds the
// version. Dashes and hex digits aren't checked.
bool isNewId (const juce::String& id)
{
    return id.length() == 36 && id == id.toUpperCase() && id[14] == '4';
}

// Lets a test write an expected order inline; comparing two StringArrays is sensitive to order and
// to repeats.
juce::StringArray idList (std::initializer_list<juce::String> ids)
{
    juce::StringArray list;
    for (const auto& id : ids)
        list.add (id);
    return list;
}

// The id is made from the track and the offset, as in "E-T-0" and "E-T-2". Two entries of one
// track therefore need different offsets to get different ids.
MixEntry entryOf (const juce::String& trackId, int offsetBars = 0)
{
    MixEntry entry;
    entry.id = "E-" + trackId + "-" + juce::String (offsetBars);
    entry.trackId = trackId;
    entry.offsetBars = offsetBars;
    return entry;
}
} // namespace

//==============================================================================================================
TEST_F (MixBuilding, ANewMixWithoutTracksIsEmptyAt124AndSaved)
{
    // The times taken on both sides of the call bracket createdAt. The comparisons are inclusive
    // and in milliseconds, so a call that finishes within one millisecond still passes.
    const auto before = juce::Time::getCurrentTime();
    const auto* mix = library.createMix ("A", {});
    const auto after = juce::Time::getCurrentTime();

    ASSERT_NE (mix, nullptr);
    ASSERT_EQ (library.mixes.size(), 1u);
    // The returned pointer is the stored mix itself, not a copy, so it is only good until the list
    // of mixes changes.
    EXPECT_EQ (mix, &library.mixes.back());
    EXPECT_TRUE (isNewId (mix->id));
    EXPECT_EQ (mix->name, "A");
    EXPECT_EQ (mix->masterBPM, 124.0);
    EXPECT_FALSE (mix->followTempo);
    EXPECT_TRUE (mix->entries.empty());
    EXPECT_GE (mix->createdAt.toMilliseconds(), before.toMilliseconds());
    EXPECT_LE (mix->createdAt.toMilliseconds(), after.toMilliseconds());

    const auto saved = savedMixes();
    ASSERT_TRUE (saved.has_value());
    ASSERT_EQ (saved->size(), 1u);
    expectSameMix (saved->front(), *mix);
    EXPECT_TRUE (sentAChange());
}

TEST_F (MixBuilding, ANewMixTakesItsFirstTracksTempoToTheNearestHalfBeat)
{
    struct Case
    {
        const char* what;
        std::optional<double> trackBpm;
        double mixBpm;
    };
    // The expected tempo is the double rounded to a whole number and halved again. 127.7 gives
    // 255.4, then 255, then 127.5; 127.25 gives 254.5, then 255, then 127.5, where rounding to
    // even would give 127.
    const Case cases[] = {
        {"127.7 rounds down to 127.5", 127.7, 127.5},
        {"127.75 rounds up to 128", 127.75, 128.0},
        {"a half of a half rounds away from zero", 127.25, 127.5},
        {"a whole tempo stays", 90.0, 90.0},
        {"a track without tempo leaves 124", std::nullopt, 124.0},
        {"a tempo of 0 counts as none", 0.0, 124.0},
        {"a tempo that isn't a number counts as none", std::numeric_limits<double>::quiet_NaN(), 124.0},
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        // Every case adds a track under a new id, since the tracks and mixes of earlier cases stay
        // in the library. The reference is used only until the next iteration adds another track.
        const auto& trackId = addTrack ("T" + juce::String ((int) i), cases[i].trackBpm);
        const auto* mix = library.createMix ("A", {trackId});
        ASSERT_EQ (mix->entries.size(), 1u);
        EXPECT_EQ (mix->entries[0].trackId, trackId);
        EXPECT_EQ (mix->masterBPM, cases[i].mixBpm);
    }
}

TEST_F (MixBuilding, ANewMixOfOneUnknownIdStillHoldsItAt124)
{
    // A single id is stored even though no track has it, unlike a list of several ids, from which
    // unknown ones are dropped.
    const auto* mix = library.createMix ("A", {"no-such-track"});
    ASSERT_EQ (mix->entries.size(), 1u);
    EXPECT_EQ (mix->entries[0].trackId, "no-such-track");
    EXPECT_EQ (mix->masterBPM, 124.0);

    // It plays nothing for it.
    EXPECT_TRUE (library.buildTimeline (*mix).placements.empty());
}

TEST_F (MixBuilding, ANewMixOfSeveralTracksDropsUnknownIdsAndTakesTheAutomaticOrder)
{
    const auto fast = addTrack ("fast", 128.0, 200.0, 0.0, "8A");
    const auto slow = addTrack ("slow", 100.3, 200.0, 0.0, "8A");
    // The ids are passed fastest first, so the result can't be the input order. The tempo comes
    // from the track that starts after ordering: 100.3 doubles to 200.6, rounds to 201 and gives
    // 100.5.
    const auto* mix = library.createMix ("A", {fast, "no-such-track", slow});

    ASSERT_EQ (mix->entries.size(), 2u);
    EXPECT_EQ (mix->entries[0].trackId, slow); // the slowest starts
    EXPECT_EQ (mix->entries[1].trackId, fast);
    EXPECT_EQ (mix->masterBPM, 100.5);
}

TEST_F (MixBuilding, EveryAppendedEntryIsNewWithTheDefaultTransitionAndCallsTheHookInOrder)
{
    const auto a = addTrack ("a", 120.0);
    const auto b = addTrack ("b", 126.0);
    const auto c = addTrack ("c", std::nullopt);
    juce::StringArray hookCalls;
    // The hook is set before the mix is created, so the creating call's own track is reported too.
    library.onTrackAddedToMix = [&] (const juce::String& trackId) { hookCalls.add (trackId); };

    auto* mix = library.createMix ("A", {a});
    // The id is copied because the mix is looked up again after the change, and a pointer or
    // reference into the list shouldn't be relied on across it.
    const auto mixId = mix->id;
    // Appending keeps the given order and doesn't sort by tempo. The unknown id is skipped without
    // a hook call, and "c" given twice makes two entries.
    library.addTracksToMix (mixId, {c, "no-such-track", b, c});
    mix = library.findMix (mixId);

    ASSERT_EQ (mix->entries.size(), 4u);
    EXPECT_EQ (hookCalls, idList ({a, c, b, c}));
    // A set drops repeats, so four ids at the end prove that even the two entries of "c" have ids
    // of their own.
    std::set<juce::String> ids;
    for (size_t i = 0; i < mix->entries.size(); ++i)
    {
        const auto& entry = mix->entries[i];
        EXPECT_EQ (entry.trackId, hookCalls[(int) i]);
        EXPECT_TRUE (isNewId (entry.id)) << entry.id;
        ids.insert (entry.id);
        EXPECT_TRUE (entry.transition == TransitionSpec::defaultTransition());
        EXPECT_EQ (entry.transition.preset, TransitionPreset::bassSwap);
        EXPECT_EQ (entry.transition.bars, 16);
        EXPECT_EQ (entry.transition.tempoMode, TempoMode::ramp);
        EXPECT_EQ (entry.offsetBars, 0);
        EXPECT_TRUE (entry.stemGains.empty() && entry.stemAutomation.empty() && entry.automation.empty());
    }
    EXPECT_EQ (ids.size(), 4u);
}

TEST_F (MixBuilding, AppendingLooksNothingUpAndLeavesSavingToItsCaller)
{
    // This mix isn't in the library's list; appendToMix works on whatever mix it is handed.
    Mix mix;
    int hookCalls = 0;
    library.onTrackAddedToMix = [&] (const juce::String& trackId)
    {
        EXPECT_EQ (trackId, "not-in-the-library");
        ++hookCalls;
    };
    library.appendToMix (mix, "not-in-the-library");

    ASSERT_EQ (mix.entries.size(), 1u);
    EXPECT_EQ (mix.entries[0].trackId, "not-in-the-library");
    EXPECT_EQ (hookCalls, 1);
    EXPECT_FALSE (savedMixes().has_value());
    // Waiting a while, and not just emptying the queue, gives a message that is sent late the
    // chance to show up before the count is checked.
    pumpFor (20);
    EXPECT_EQ (changes.count, 0);

    // Without a hook nothing is called.
    library.onTrackAddedToMix = nullptr;
    library.appendToMix (mix, "x");
    EXPECT_EQ (mix.entries.size(), 2u);
}

TEST_F (MixBuilding, AddingToAMixThatDoesntExistChangesAndSavesNothing)
{
    const auto a = addTrack ("a", 120.0);
    int hookCalls = 0;
    library.onTrackAddedToMix = [&] (const juce::String&) { ++hookCalls; };

    // The track is known, so only the unknown mix id can stop the hook, the save and the message.
    library.addTracksToMix ("no-such-mix", {a});

    EXPECT_TRUE (library.mixes.empty());
    EXPECT_EQ (hookCalls, 0);
    EXPECT_FALSE (savedMixes().has_value());
    pumpFor (20);
    EXPECT_EQ (changes.count, 0);
}

TEST_F (MixBuilding, AddingOnlyUnknownIdsSavesTheUnchangedLibrary)
{
    // Pushing into the list directly saves nothing, so a file found later can only come from the
    // call under test.
    library.mixes.push_back (fullMix ("M", {"x", "y"}));
    const auto before = library.mixes[0];

    // Finding the mix is enough to save and send a change, even when no entry is added.
    library.addTracksToMix ("M", {"no-such-track", "nor-this"});

    expectSameMix (library.mixes[0], before);
    const auto saved = savedMixes();
    ASSERT_TRUE (saved.has_value());
    ASSERT_EQ (saved->size(), 1u);
    expectSameMix (saved->front(), before);
    EXPECT_TRUE (sentAChange());
}

TEST_F (MixBuilding, OnlyAMixThatWasEmptyTakesItsFirstTracksTempo)
{
    const auto slow = addTrack ("slow", 97.8);
    const auto fast = addTrack ("fast", 140.0);
    const auto untimed = addTrack ("untimed", std::nullopt);

    library.mixes.push_back (Mix {"EMPTY", "Empty", 124.0, false, {}, {}});
    // The unknown id is skipped, so "slow" counts as the first track: 97.8 doubles to 195.6,
    // rounds to 196 and gives 98.
    library.addTracksToMix ("EMPTY", {"no-such-track", slow, fast});
    EXPECT_EQ (library.findMix ("EMPTY")->masterBPM, 98.0);

    // The mix now has entries, so 140 doesn't replace its 98.
    library.addTracksToMix ("EMPTY", {fast, fast});
    EXPECT_EQ (library.findMix ("EMPTY")->masterBPM, 98.0);
    EXPECT_EQ (library.findMix ("EMPTY")->entries.size(), 4u);

    // Starting from 131 and not the usual 124 shows that a first track without tempo leaves the
    // mix's own value. The second track's 140 isn't used in its place.
    library.mixes.push_back (Mix {"UNTIMED", "Untimed", 131.0, false, {}, {}});
    library.addTracksToMix ("UNTIMED", {untimed, fast});
    EXPECT_EQ (library.findMix ("UNTIMED")->masterBPM, 131.0);

    const auto saved = savedMixes();
    ASSERT_TRUE (saved.has_value());
    ASSERT_EQ (saved->size(), 2u);
    EXPECT_EQ ((*saved)[0].masterBPM, 98.0);
    EXPECT_EQ ((*saved)[0].entries.size(), 4u);
}

TEST_F (MixBuilding, AutomaticOrderKeepsOnlyLibraryTracksAndStartsWhereAsked)
{
    // Tempo, key and energy all rise from "a" to "c", which makes one order the natural one
    // whatever the input order is.
    const auto a = addTrack ("a", 120.0, 200.0, 0.0, "8A", 0.3);
    const auto b = addTrack ("b", 122.0, 200.0, 0.0, "9A", 0.5);
    const auto c = addTrack ("c", 124.0, 200.0, 0.0, "10A", 0.7);

    EXPECT_EQ (library.autoMixOrder ({c, "no-such-track", a, b}, std::nullopt), idList ({a, b, c}));
    EXPECT_EQ (library.autoMixOrder ({c, a, b}, juce::String (b)).getReference (0), b);
    // A start that isn't among the library's tracks is ignored, and the order is the one chosen
    // without a start.
    EXPECT_EQ (library.autoMixOrder ({c, a}, juce::String ("no-such-track")), idList ({a, c}));
    EXPECT_TRUE (library.autoMixOrder ({"x", "y"}, std::nullopt).isEmpty());
}

TEST_F (MixBuilding, TimelineSkipsAMissingMiddleEntryAndJoinsItsNeighbours)
{
    addTrack ("A", 120.0, 200.0); // 100 whole bars
    addTrack ("C", 128.0, 180.0, 0.25);

    Mix mix {"M", "Mix", 126.0, true, {}, {}};
    // The missing entry's offset of 40 bars would show in the result if it were counted; only the
    // -3 of the entry that plays is.
    mix.entries = {entryOf ("A"), entryOf ("missing", 40), entryOf ("C", -3)};
    // The joined pair uses the transition of the entry that plays out, the 8-bar blend. The
    // missing entry's cut goes with it.
    mix.entries[0].transition = TransitionSpec (TransitionPreset::blend, 8, TempoMode::hold);
    mix.entries[1].transition = TransitionSpec (TransitionPreset::cut);

    const auto timeline = library.buildTimeline (mix);

    ASSERT_EQ (timeline.placements.size(), 2u);
    ASSERT_EQ (timeline.transitions.size(), 1u);
    // The field is named trackId but holds the entry's id, here and in the transitions.
    EXPECT_EQ (timeline.placements[0].trackId, mix.entries[0].id.toStdString());
    EXPECT_EQ (timeline.placements[1].trackId, mix.entries[2].id.toStdString());
    const auto& transition = timeline.transitions[0];
    EXPECT_EQ (transition.fromTrackId, mix.entries[0].id.toStdString());
    EXPECT_EQ (transition.toTrackId, mix.entries[2].id.toStdString());
    EXPECT_TRUE (transition.spec == mix.entries[0].transition);
    // 100 whole bars less the 8-bar blend, moved 3 bars earlier by the third entry's offset.
    EXPECT_EQ (transition.startBar, 100.0 - 8.0 - 3.0);
    EXPECT_EQ (timeline.placements[1].entryBar, 89.0);
    EXPECT_EQ (timeline.masterBPM, 126.0);
    EXPECT_TRUE (timeline.followTempo);
    EXPECT_EQ (timeline.placements[1].lane, 1);
}

TEST_F (MixBuilding, TimelineSourcesAreKeyedByEntryAndCarryTheirTrackAndEntry)
{
    // At 125 BPM a beat lasts 0.48 s and a bar 1.92 s, so 96 s make 50 bars and a first beat at
    // 0.48 s lies 0.25 bars in.
    addTrack ("T", 125.0, 96.0, 0.48); // 50 bars, first beat a quarter bar in

    Mix mix {"M", "Twice", 124.0, false, {}, {}};
    mix.entries = {entryOf ("T"), entryOf ("T", 2)};
    // Only the second entry gets gains and curves, so the check on the first placement shows that
    // two entries of one track don't share them.
    mix.entries[1].stemGains[Stem::vocals] = 0.5;
    mix.entries[1].stemAutomation[Stem::drums] = GainCurve ({{0.0, 0.25}, {10.0, 0.75}});
    mix.entries[1].automation[AutomationLane::echo] = GainCurve ({{1.0, 0.6}});

    const auto timeline = library.buildTimeline (mix);

    ASSERT_EQ (timeline.placements.size(), 2u);
    EXPECT_EQ (timeline.placements[0].trackId, "E-T-0");
    EXPECT_EQ (timeline.placements[1].trackId, "E-T-2");
    EXPECT_EQ (timeline.transitions[0].fromTrackId, "E-T-0");
    EXPECT_EQ (timeline.transitions[0].toTrackId, "E-T-2");

    const auto& second = timeline.placements[1];
    EXPECT_EQ (second.trackBpm, 125.0);
    EXPECT_EQ (second.firstBeat, 0.48);
    EXPECT_DOUBLE_EQ (second.lengthBars, 50.0);
    // The audio starts a quarter bar before the entry bar, which puts the first beat on the bar
    // line.
    EXPECT_DOUBLE_EQ (second.entryBar - second.startBar, 0.25);
    EXPECT_EQ (second.stemGains, mix.entries[1].stemGains);
    EXPECT_TRUE (second.stemAutomation == mix.entries[1].stemAutomation);
    EXPECT_TRUE (second.automation == mix.entries[1].automation);
    EXPECT_TRUE (timeline.placements[0].stemGains.empty());
}

TEST_F (MixBuilding, TimelineOfAnEmptyMixRunsAtTheMixsTempo)
{
    const Mix mix {"M", "Empty", 131.0, true, {}, {}};
    const auto timeline = library.buildTimeline (mix);

    EXPECT_TRUE (timeline.placements.empty());
    EXPECT_TRUE (timeline.transitions.empty());
    EXPECT_EQ (timeline.masterBPM, 131.0);
    EXPECT_EQ (timeline.tempoAt (12.0), 131.0);
    // Even an empty timeline has one step to measure. At 131 BPM a bar of four beats lasts 240 /
    // 131 s, and a sixteenth of it about 0.1145 s.
    ASSERT_EQ (timeline.sixteenthSeconds.size(), 2u);
    EXPECT_DOUBLE_EQ (timeline.sixteenthSeconds[1], 240.0 / 131.0 / 16.0);
}
