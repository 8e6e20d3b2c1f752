// The automatic mix on the virtual device, fast-forwarded block by block: click tracks at different tempi with
// their stems on disk, mixed across both decks through 2-bar transitions. Checked on the decks' state, the
// stem gains against the timeline, and on the master output where timing matters.
#include "model/Analytics.h"
#include "model/analysis/MonoDecoder.h"
#include "platform/WorkerStop.h"
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/Mp3Fixtures.h"
#include "support/read_faults/HeldReads.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <regex>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr double blockMs = DecksRig::blockSeconds * 1000.0;
constexpr int leftChannel = 0, rightChannel = 1, bothChannels = -1;

struct ClickTrack
{
    const char* id;
    const char* title;
    double bpm;
    double seconds;
    int channel = bothChannels; // the clicks sound on this channel only
    bool stems = true;          // four stem files of the same clicks, as a finished split leaves them
    double firstBeat = 0.0;
    std::optional<StemDamage> stemDamage = std::nullopt;
};

/** Writes the track's clicks (and its stems) over the rig's fixture file. Call before the state starts. */
void addClickTrack (DecksRig& rig, const ClickTrack& spec)
{
    auto& track = rig.addTrack (spec.id, spec.title, spec.bpm, spec.firstBeat, spec.seconds);
    auto audio = makeClicks (spec.bpm, spec.seconds, DecksRig::sampleRate, spec.firstBeat, 2, 0.2f);
    if (spec.channel != bothChannels)
        audio.clear (1 - spec.channel, 0, audio.getNumSamples());

    ASSERT_TRUE (writeAudioFile (juce::File (track.path), audio, DecksRig::sampleRate));

    if (!spec.stems)
        return;

    writeStems (track.id, audio, DecksRig::sampleRate, spec.stemDamage);
    track.stemStatus = StemStatus::ready;
}

/** The first `count` of Alpha (120 BPM), Beta (126), Gamma (122) and Delta (124): 22 s of clicks each, with stems.
    Call before the state starts. */
void addFixtureClickTracks (DecksRig& rig, int count)
{
    const ClickTrack tracks[] {{"a", "Alpha", 120.0, 22.0},
                               {"b", "Beta", 126.0, 22.0},
                               {"c", "Gamma", 122.0, 22.0},
                               {"d", "Delta", 124.0, 22.0}};
    for (int index = 0; index < count; ++index)
        addClickTrack (rig, tracks[index]);
}

/** A 2-bar blend whose incoming stems are at full level from its first beat, so that the first click heard
    is the incoming deck's first. */
TransitionSpec audibleBlend()
{
    TransitionSpec spec (TransitionPreset::blend, 2);
    spec.incoming.clear();
    spec.isCustom = true;
    return spec;
}

Mix& addMix (DecksRig& rig, const juce::StringArray& trackIds, const TransitionSpec& transition,
             bool followTempo = false)
{
    Mix mix;
    mix.id = "mix-1";
    mix.name = "Fixture mix";
    mix.masterBPM = 124.0;
    mix.followTempo = followTempo;

    for (int index = 0; index < trackIds.size(); ++index)
    {
        MixEntry entry;
        entry.id = "entry-" + juce::String (index);
        entry.trackId = trackIds[index];
        entry.transition = transition;
        mix.entries.push_back (entry);
    }

    auto& library = rig.app().library;
    library.mixes.push_back (mix);
    return library.mixes.back();
}

/** Starts the state with key lock off, so that every block moves a deck by exactly its rate. */
LiveDecks& startVariableSpeed (DecksRig& rig)
{
    auto& live = rig.start();
    for (int deck = 0; deck < 2; ++deck)
        live.setKeyLock (deck, false);
    return live;
}

bool isDecoding (Deck& deck)
{
    return deck.getLoadedMedia() != nullptr && !deck.loadFailed() && !(deck.isLoaded() && deck.loadProgress() >= 1.0f);
}

/** One block of audio and one tick. Loads are decoded first (unless held back), as they would be long
    before their transition at real-time pace; a failed decode is the test's to see. False when a decode neither
    ended nor failed in the guard time. */
[[nodiscard]] bool step (DecksRig& rig, bool decode = true)
{
    if (decode)
        for (int deck = 0; deck < 2; ++deck)
            if (isDecoding (rig.deck (deck)) && !rig.loadEnds (deck))
                return false;

    rig.render();
    rig.clock.advance (blockMs);
    rig.tick();
    return true;
}

/** Steps until the condition holds; false when `seconds` of audio passed first, or a decode stalled. */
bool runUntil (DecksRig& rig, const std::function<bool()>& condition, double seconds = 60.0, bool decode = true)
{
    for (double elapsed = 0.0; elapsed < seconds; elapsed += DecksRig::blockSeconds)
    {
        if (condition())
            return true;
        if (!step (rig, decode))
            return false;
    }
    return condition();
}

bool running (LiveDecks& live)
{
    return live.autoMix.has_value();
}

double barOfLead (DecksRig& rig)
{
    const auto& mix = *rig.live().autoMix;
    const auto& placement = mix.timeline.placements[(size_t) mix.currentEntry];
    return (rig.deck (mix.currentDeck).position() - placement.firstBeat) * placement.trackBpm / 240.0 +
           placement.entryBar;
}

double trackTimeOf (const MixTimeline& timeline, int entry, double bar)
{
    const auto& placement = timeline.placements[(size_t) entry];
    return (bar - placement.entryBar) * 240.0 / placement.trackBpm + placement.firstBeat;
}

class AutoMixStartRecorder final : public Analytics::Sink
{
public:
    bool isActive() override { return true; }
    void send (const juce::String& eventName, const juce::NamedValueSet& parameters) override
    {
        if (eventName == "auto_mix_start")
            events.add (eventName + ":" + parameters["tracks"].toString());
    }
    juce::StringArray events;
};

/** What a mix of a left-channel entry and a right-channel one on the second deck did, played to its end. */
struct PlayedMix
{
    bool ended = false; // within a minute
    juce::StringArray leads, statuses;
    double heardUntil = 0.0; // where on the second deck the right channel was last heard
};

PlayedMix playTheMixToItsEnd (DecksRig& rig, LiveDecks& live)
{
    PlayedMix played;
    played.ended =
        runUntil (rig,
                  [&]
                  {
                      if (!running (live))
                          return true;
                      const auto& mix = *live.autoMix;
                      const auto& leadDeck = rig.deck (mix.currentDeck);
                      if (const auto lead = mix.trackIds[mix.currentEntry];
                          leadDeck.isLoaded() && leadDeck.isPlaying() &&
                          (played.leads.isEmpty() || played.leads.strings.getLast() != lead))
                          played.leads.add (lead);
                      for (const auto& state : live.decks)
                          if (state.status.isNotEmpty() && !played.statuses.contains (state.status))
                              played.statuses.add (state.status);
                      if (rig.device().lastOutput().getMagnitude (rightChannel, 0, DecksRig::blockFrames) > 0.05f)
                          played.heardUntil = rig.deck (1).position();
                      return false;
                  });
    return played;
}
} // namespace

//==============================================================================
TEST (LiveDecksAutoMix, TwoEntriesPlayAcrossBothDecksAndStopWhenTheSecondEnds)
{
    DecksRig rig;
    addClickTrack (rig, {"a", "Alpha", 120.0, 22.0, bothChannels, true, 0.25});
    addClickTrack (rig, {"b", "Beta", 128.0, 24.0});
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2));
    auto sink = std::make_shared<AutoMixStartRecorder>();
    Analytics::setSink (sink);

    live.startAutoMix ("mix-1", 0);
    Analytics::setSink (nullptr);
    ASSERT_TRUE (running (live));
    EXPECT_EQ (sink->events, juce::StringArray ("auto_mix_start:2"));
    EXPECT_EQ (rig.app().screen, AppState::liveDecksScreen);

    // A from the file's start (not its first beat), B waiting at its timeline tempo.
    ASSERT_TRUE (rig.waitUntilDecoded (0));
    ASSERT_TRUE (rig.waitUntilDecoded (1));
    EXPECT_NEAR (rig.deck (0).position(), 0.0, 1e-9);
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_FALSE (rig.deck (1).isPlaying());
    EXPECT_EQ (live.decks[1].trackId, "b");
    EXPECT_NEAR (rig.deck (1).getRate(), 124.0 / 128.0, 1e-12);
    EXPECT_NEAR (live.decks[1].pitchPercent, (124.0 / 128.0 - 1.0) * 100.0, 1e-9);
    EXPECT_TRUE (live.decks[1].synced);

    ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->currentDeck == 1; }));
    EXPECT_EQ (live.autoMix->currentEntry, 1);
    ASSERT_TRUE (step (rig));
    EXPECT_FALSE (rig.deck (0).isPlaying());
    EXPECT_TRUE (rig.deck (1).isPlaying());
    EXPECT_EQ (live.decks[0].trackId, "a"); // no third load

    ASSERT_TRUE (runUntil (rig, [&] { return !running (live); }));
    EXPECT_FALSE (live.decks[1].playing);
    rig.render(); // the pause applied
    EXPECT_FALSE (rig.deck (1).isPlaying());
    EXPECT_GT (rig.deck (1).position(), rig.deck (1).duration() - 0.1);
    EXPECT_EQ (live.autoMixStatusText(), "off");
}

TEST (LiveDecksAutoMix, FromTheThirdOfFiveEntriesTheDecksSwapAtEveryTransitionEnd)
{
    DecksRig rig;
    addClickTrack (rig, {"t1", "One", 120.0, 20.0});
    addClickTrack (rig, {"t2", "Two", 126.0, 24.0});
    addClickTrack (rig, {"t3", "Three", 122.0, 22.0});
    addClickTrack (rig, {"t4", "Four", 130.0, 20.0});
    addClickTrack (rig, {"t5", "Five", 118.0, 21.0});
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"t1", "t2", "t3", "t4", "t5"}, TransitionSpec (TransitionPreset::bassSwap, 2));

    live.startAutoMix ("mix-1", 2);
    ASSERT_TRUE (running (live));
    const auto timeline = live.autoMix->timeline;
    EXPECT_NEAR (rig.deck (0).position(), trackTimeOf (timeline, 2, timeline.transitions[1].startBar), 1e-9);
    EXPECT_EQ (live.decks[0].trackId, "t3");
    EXPECT_EQ (live.decks[1].trackId, "t4");

    juce::StringArray swaps;
    auto last = juce::String ("2/0");
    swaps.add (last);
    while (runUntil (rig,
                     [&]
                     {
                         return !running (live) || juce::String (live.autoMix->currentEntry) + "/" +
                                                           juce::String (live.autoMix->currentDeck) !=
                                                       last;
                     }) &&
           running (live))
    {
        last = juce::String (live.autoMix->currentEntry) + "/" + juce::String (live.autoMix->currentDeck);
        swaps.add (last + ":" + live.decks[0].trackId + "," + live.decks[1].trackId);
    }

    // At the end of 2 → 3 the free deck A takes entry 4; the last entry has nothing after it.
    EXPECT_EQ (swaps, juce::StringArray ({"2/0", "3/1:t5,t4", "4/0:t5,t4"}));
    EXPECT_FALSE (running (live));
}

TEST (LiveDecksAutoMix, TheIncomingDecksFirstClickLandsWhereTheOutgoingDeckReachesTheTransition)
{
    // Each entry's clicks sound on one channel: entries 0 and 2 on the left, entry 1 on the right.
    DecksRig rig;
    addClickTrack (rig, {"l1", "Left one", 120.0, 22.0, leftChannel});
    addClickTrack (rig, {"r1", "Right one", 127.0, 24.0, rightChannel});
    addClickTrack (rig, {"l2", "Left two", 131.0, 23.0, leftChannel});
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"l1", "r1", "l2"}, audibleBlend());
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (running (live));

    for (int transition = 0; transition < 2; ++transition)
    {
        SCOPED_TRACE (transition);
        const auto& timeline = live.autoMix->timeline;
        ASSERT_EQ (live.autoMix->currentEntry, transition);
        const auto t0 = timeline.transitions[(size_t) transition].startBar;
        ASSERT_EQ (timeline.stemGainAt (transition + 1, Stem::drums, t0), 1.0);
        const auto incomingChannel = (transition + 1) % 2;
        const auto outgoingChannel = 1 - incomingChannel;

        ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->inTransition; }));

        // Every click onset on each channel from here until a click arrives on the incoming channel.
        std::vector<juce::int64> outgoingClicks;
        std::optional<juce::int64> incomingClick;
        // A click's 1 kHz burst crosses the threshold many times: an onset counts once per 20 ms.
        std::array<std::optional<juce::int64>, 2> lastOnset {};
        constexpr juce::int64 refractoryFrames = 882;
        for (int block = 0; block < 400 && !incomingClick.has_value(); ++block)
        {
            ASSERT_TRUE (step (rig));
            const auto& out = rig.device().lastOutput();
            const auto blockStart = rig.app().engine.getSampleClock() - rig.device().lastBlockFrames();

            for (int frame = 0; frame < rig.device().lastBlockFrames(); ++frame)
                for (int channel = 0; channel < 2; ++channel)
                {
                    const auto at = blockStart + frame;
                    auto& previous = lastOnset[(size_t) channel];
                    if (std::abs (out.getSample (channel, frame)) <= 0.05f ||
                        (previous.has_value() && at - *previous < refractoryFrames))
                        continue;

                    previous = at;
                    if (channel == outgoingChannel)
                        outgoingClicks.push_back (at);
                    else if (!incomingClick.has_value())
                        incomingClick = at;
                }
        }

        ASSERT_TRUE (incomingClick.has_value());
        ASSERT_FALSE (outgoingClicks.empty());
        const auto nearest = *std::min_element (
            outgoingClicks.begin(), outgoingClicks.end(),
            [&] (auto x, auto y) { return std::abs (x - *incomingClick) < std::abs (y - *incomingClick); });
        EXPECT_LT (std::abs (nearest - *incomingClick), DecksRig::blockFrames);
        // The outgoing click it lands on is the one of the transition's first bar: none follows within a beat.
        EXPECT_EQ (nearest, outgoingClicks.back());

        ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->currentEntry == transition + 1; }));
    }
}

TEST (LiveDecksAutoMix, StemGainsFollowTheTimelineAndUnityGainsShowNothing)
{
    DecksRig rig;
    addFixtureClickTracks (rig, 2);
    auto& live = startVariableSpeed (rig);
    auto& stored = addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::bassSwap, 2));
    stored.entries[1].stemGains[Stem::vocals] = 0.6;
    stored.entries[1].stemAutomation[Stem::other] = GainCurve ({{0.0, 1.0}, {6.0, 0.2}});
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (running (live));

    // Entry 0 has nothing of its own: unity until its transition, and the display stays off.
    ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 2.0; }));
    EXPECT_FALSE (live.decks[0].autoStemGainsOn);
    EXPECT_EQ (rig.deck (0).stemGain (Stem::bass), 1.0f);

    const auto t0 = live.autoMix->timeline.transitions[0].startBar;
    int sampled = 0;
    for (const auto offset : {0.1, 0.6, 1.2, 1.9, 2.5, 4.0})
    {
        SCOPED_TRACE (offset);
        ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) >= t0 + offset; }));
        const auto& mix = *live.autoMix;
        const auto bar = barOfLead (rig);

        for (int deck = 0; deck < 2; ++deck)
        {
            const auto entry =
                deck == mix.currentDeck ? mix.currentEntry : mix.currentEntry + (mix.inTransition ? 1 : -1);
            if (entry != mix.currentEntry && !mix.inTransition)
                continue; // the finished deck's gains are cleared

            for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
                EXPECT_NEAR (rig.deck (deck).stemGain (stem), mix.timeline.stemGainAt (entry, stem, bar), 1e-6)
                    << "deck " << deck << " stem " << (int) stem;

            // The display shows the same gains in the deck's stem order.
            if (live.decks[(size_t) deck].autoStemGainsOn)
            {
                for (int slot = 0; slot < 4; ++slot)
                    EXPECT_NEAR (live.decks[(size_t) deck].autoStemGains[(size_t) slot],
                                 mix.timeline.stemGainAt (entry, rig.deck (deck).getStemKinds()[slot], bar), 1e-9);
            }
            ++sampled;
        }
    }
    EXPECT_GE (sampled, 8);
    EXPECT_TRUE (live.decks[1].autoStemGainsOn); // vocals at 0.6 after the transition
    EXPECT_EQ (rig.deck (0).stemGain (Stem::bass), 1.0f);
}

TEST (LiveDecksAutoMix, AnEchoOutSendsFromItsStartAndLoadsTheEntryAfterNextLate)
{
    struct Case
    {
        int offsetOfThirdEntry;
        double loadedBarsAfterTransitionEnd; // from its end
    };
    // Two bars after the end, unless the next transition starts earlier: then one bar before it.
    for (const auto c : {Case {0, 2.0}, Case {-5, 0.0}})
    {
        SCOPED_TRACE (c.offsetOfThirdEntry);
        DecksRig rig;
        addClickTrack (rig, {"a", "Alpha", 120.0, 22.0});
        addClickTrack (rig, {"b", "Beta", 120.0, 20.0});
        addClickTrack (rig, {"c", "Gamma", 120.0, 22.0});
        auto& live = startVariableSpeed (rig);
        auto& stored = addMix (rig, {"a", "b", "c"}, TransitionSpec (TransitionPreset::echoOut, 2));
        stored.entries[2].offsetBars = c.offsetOfThirdEntry;
        live.startAutoMix ("mix-1", 0);
        ASSERT_TRUE (running (live));
        const auto timeline = live.autoMix->timeline;
        const auto t0 = timeline.transitions[0].startBar;
        const auto end = t0 + 2.0;

        ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) >= t0 - 0.2; }));
        EXPECT_EQ (rig.deck (0).getEffects().getEchoOutSendPercent(), 0.0f);
        ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) >= t0 + 0.05; }));
        EXPECT_EQ (rig.deck (0).getEffects().getEchoOutSendPercent(), 45.0f);
        EXPECT_EQ (rig.deck (0).getEffects().getEchoOutBeats(), 0.75f);

        ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->currentDeck == 1; }));
        EXPECT_TRUE (live.autoMix->deferredLoad.has_value());
        EXPECT_EQ (live.decks[0].trackId, "a");

        ASSERT_TRUE (runUntil (rig, [&] { return live.decks[0].trackId == "c"; }));
        const auto loadedAt = barOfLead (rig);
        const auto expected = juce::jmin (end + c.loadedBarsAfterTransitionEnd, timeline.transitions[1].startBar - 1.0);
        EXPECT_NEAR (expected, end + c.loadedBarsAfterTransitionEnd, 1e-9);
        EXPECT_GE (loadedAt, expected);
        EXPECT_LT (loadedAt, expected + 0.05);
        EXPECT_FALSE (live.autoMix->deferredLoad.has_value());
        EXPECT_EQ (rig.deck (0).getEffects().getEchoOutSendPercent(), 0.0f); // the new load resets it
    }
}

TEST (LiveDecksAutoMix, StemEditsOfTheStoredMixReachTheDeckWithinOneTickButTransitionEditsDoNot)
{
    DecksRig rig;
    addFixtureClickTracks (rig, 2);
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2));
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 1.0; }));
    EXPECT_EQ (rig.deck (0).stemGain (Stem::vocals), 1.0f);

    auto& stored = *rig.app().library.findMix ("mix-1");
    stored.entries[0].stemGains[Stem::vocals] = 0.3;
    stored.entries[0].transition.bars = 8;
    ASSERT_TRUE (step (rig));

    EXPECT_FLOAT_EQ (rig.deck (0).stemGain (Stem::vocals), 0.3f);
    EXPECT_TRUE (live.decks[0].autoStemGainsOn);
    EXPECT_NEAR (live.decks[0].autoStemGains[0], 0.3, 1e-12);
    EXPECT_EQ (live.autoMix->timeline.transitions[0].bars, 2);

    // Stem automation is taken over the same way.
    stored.entries[0].stemAutomation[Stem::drums] = GainCurve ({{0.0, 0.5}, {100.0, 0.5}});
    ASSERT_TRUE (step (rig));
    EXPECT_FLOAT_EQ (rig.deck (0).stemGain (Stem::drums), 0.5f);
}

TEST (LiveDecksAutoMix, LoadingDuringTheMixReplacesOrAppendsTheNextEntryOrIsRefused)
{
    DecksRig rig;
    addFixtureClickTracks (rig, 4);
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2));
    const auto storedBefore = *rig.app().library.findMix ("mix-1");
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 1.0; }));

    // Onto the lead deck: refused.
    live.loadTrack ("c", 0);
    EXPECT_EQ (
        live.decks[0].status,
        juce::String::fromUTF8 ("Deck A is playing the mix \xe2\x80\x94 load onto deck B to change what's next"));
    EXPECT_EQ (live.decks[0].trackId, "a");

    // Onto the free deck: the next entry becomes that track.
    live.loadTrack ("c", 1);
    EXPECT_EQ (live.decks[1].status, "Up next in the mix");
    EXPECT_EQ (live.decks[1].trackId, "c");
    EXPECT_EQ (live.autoMix->trackIds, juce::StringArray ({"a", "c"}));
    EXPECT_NEAR (rig.deck (1).getRate(), 124.0 / 122.0, 1e-12);

    // During the transition: refused.
    ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->inTransition; }));
    live.loadTrack ("d", 1);
    EXPECT_EQ (live.decks[1].status, "Wait for the transition to finish, then load the next track");
    EXPECT_EQ (live.decks[1].trackId, "c");

    // At the last entry: a 16-bar bass swap into the appended track.
    ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->currentDeck == 1; }));
    live.loadTrack ("b", 1);
    EXPECT_EQ (
        live.decks[1].status,
        juce::String::fromUTF8 ("Deck B is playing the mix \xe2\x80\x94 load onto deck A to change what's next"));
    live.loadTrack ("d", 0);
    EXPECT_EQ (live.decks[0].status, "Up next in the mix");
    EXPECT_EQ (live.decks[0].trackId, "d");
    EXPECT_EQ (live.autoMix->trackIds, juce::StringArray ({"a", "c", "d"}));
    ASSERT_EQ (live.autoMix->transitions.size(), 2u);
    EXPECT_EQ (live.autoMix->transitions[1], TransitionSpec (TransitionPreset::bassSwap, 16, TempoMode::ramp));
    EXPECT_FALSE (live.autoMix->transitions[1].isCustom);
    EXPECT_EQ (live.autoMix->timeline.transitions.size(), 2u);

    EXPECT_EQ (*rig.app().library.findMix ("mix-1"), storedBefore);
}

TEST (LiveDecksAutoMix, FollowingTheTempoLeavesARatioWithinATolerance)
{
    DecksRig rig;
    addClickTrack (rig, {"a", "Alpha", 120.0, 22.0});
    addClickTrack (rig, {"b", "Beta", 130.0, 22.0});
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2), true);
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 1.0; }));

    // Following its own tempo, entry 0 plays at 1.
    EXPECT_NEAR (rig.deck (0).getRate(), 1.0, 1e-12);

    struct Case
    {
        double nudge;
        bool reset;
    };
    for (const auto c : {Case {0.9e-5, false}, Case {-0.9e-5, false}, Case {2.0e-5, true}, Case {0.01, true}})
    {
        SCOPED_TRACE (c.nudge);
        rig.deck (0).setRate (1.0 + c.nudge);
        ASSERT_TRUE (step (rig));
        EXPECT_EQ (rig.deck (0).getRate(), c.reset ? 1.0 : 1.0 + c.nudge);
    }

    // Inside the ramp both decks follow the timeline's tempo.
    ASSERT_TRUE (runUntil (rig,
                           [&] {
                               return live.autoMix->inTransition &&
                                      barOfLead (rig) > live.autoMix->timeline.transitions[0].startBar + 1.0;
                           }));
    const auto tempo = live.autoMix->timeline.tempoAt (barOfLead (rig));
    EXPECT_GT (tempo, 120.5);
    EXPECT_LT (tempo, 129.5);
    EXPECT_NEAR (rig.deck (0).getRate(), tempo / 120.0, 0.002);
    EXPECT_NEAR (rig.deck (1).getRate(), tempo / 130.0, 0.002);
    EXPECT_NEAR (live.decks[1].pitchPercent, (rig.deck (1).getRate() - 1.0) * 100.0, 1e-9);
}

TEST (LiveDecksAutoMix, ALastEntryStillDecodingPlaysToItsEnd)
{
    for (const auto startEntry : {0, 1})
    {
        SCOPED_TRACE (startEntry);
        DecksRig rig;
        addClickTrack (rig, {"a", "Alpha", 120.0, 20.0});
        addClickTrack (rig, {"b", "Beta", 126.0, 20.0});
        auto& live = startVariableSpeed (rig);
        addMix (rig, startEntry == 0 ? juce::StringArray ("a") : juce::StringArray ({"a", "b"}),
                TransitionSpec (TransitionPreset::blend, 2));

        DecodeHold hold (rig.app().engine);
        live.startAutoMix ("mix-1", startEntry);
        ASSERT_TRUE (running (live));
        for (int block = 0; block < 200; ++block)
            ASSERT_TRUE (step (rig, false));
        EXPECT_TRUE (running (live));
        EXPECT_TRUE (live.decks[0].trackId.isNotEmpty());
        EXPECT_EQ (rig.deck (0).duration(), 0.0);

        hold.end();
        ASSERT_TRUE (rig.waitUntilDecoded (0));
        ASSERT_TRUE (runUntil (
            rig, [&] { return !running (live); }, 30.0));
        rig.render(); // the pause applied
        EXPECT_FALSE (rig.deck (0).isPlaying());
        EXPECT_GT (rig.deck (0).position(), rig.deck (0).duration() - 0.1);
    }
}

TEST (LiveDecksAutoMix, AnEntryThatCannotPlayIsSkippedAndTheFinishedTrackNeverReplays)
{
    enum class Fault
    {
        removedFromLibrary,
        fileDeleted,
        fileCorrupted
    };
    struct Case
    {
        Fault fault;
        const char* status;
    };
    for (const auto c : {Case {Fault::removedFromLibrary, "Skipped a removed track"},
                         Case {Fault::fileDeleted, "Skipped Gamma: couldn't load it"},
                         Case {Fault::fileCorrupted, "Skipped Gamma: couldn't load it"}})
    {
        SCOPED_TRACE (c.status);
        DecksRig rig;
        addClickTrack (rig, {"a", "Alpha", 120.0, 22.0});
        addClickTrack (rig, {"b", "Beta", 126.0, 22.0});
        addClickTrack (rig, {"c", "Gamma", 122.0, 22.0, bothChannels, false}); // played from its file
        auto& live = startVariableSpeed (rig);
        addMix (rig, {"a", "b", "c"}, TransitionSpec (TransitionPreset::blend, 2));
        live.startAutoMix ("mix-1", 0);
        ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 1.0; }));

        const juce::File file (rig.track ("c").path);
        switch (c.fault)
        {
            case Fault::removedFromLibrary:
                rig.app().library.removeTracks (juce::StringArray ("c"));
                break;
            case Fault::fileDeleted:
                ASSERT_TRUE (file.deleteFile());
                break;
            case Fault::fileCorrupted:
                ASSERT_TRUE (file.replaceWithText ("not audio at all"));
                break;
        }

        ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->currentDeck == 1; }));
        // Give a failing decode its time, then let the last entry play out.
        ASSERT_TRUE (pumpUntil ([&] { return !isDecoding (rig.deck (0)); }));
        auto deckAReplayed = false;
        ASSERT_TRUE (runUntil (rig,
                               [&]
                               {
                                   deckAReplayed = deckAReplayed || rig.deck (0).isPlaying();
                                   return !running (live);
                               }));
        EXPECT_FALSE (deckAReplayed);
        EXPECT_TRUE (rig.errors.isEmpty()); // no box over a live set
        rig.render();                       // the pause applied
        EXPECT_FALSE (rig.deck (1).isPlaying());
        EXPECT_GT (rig.deck (1).position(), rig.deck (1).duration() - 0.1);
    }
}

// The next entry's file on a drive that doesn't answer: loading it at the start neither waits for the drive nor opens a
// box over the set; the entry is skipped once its load fails.
TEST (LiveDecksAutoMix, AnEntryOnADriveThatDoesntAnswerHoldsNotTheMixAndIsSkippedWhenItFails)
{
    namespace readfaults = tarnwick::test::readfaults;
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    DecksRig rig;
    addClickTrack (rig, {"a", "Alpha", 120.0, 22.0});
    addClickTrack (rig, {"b", "Beta", 126.0, 22.0});
    addClickTrack (rig, {"c", "Gamma", 122.0, 22.0, bothChannels, false}); // played from its file
    auto& live = startVariableSpeed (rig);
    const juce::File file (rig.track ("c").path);
    const auto drive = file.getParentDirectory().getChildFile ("share that doesn't answer");
    ASSERT_TRUE (drive.createDirectory());
    ASSERT_TRUE (file.moveFileTo (drive.getChildFile (file.getFileName())));
    rig.track ("c").path = drive.getChildFile (file.getFileName()).getFullPathName();
    addMix (rig, {"a", "c", "b"}, TransitionSpec (TransitionPreset::blend, 2));
    const auto endTheFault = juce::ScopeGuard {[] { readfaults::clear(); }};
    readfaults::add (readfaults::Fault::hangOpens, drive.getFullPathName().toRawUTF8());

    EXPECT_TRUE (readfaults::returnsWhileReadsAreHeld ([&] { live.startAutoMix ("mix-1", 0); }))
        << "the start waited for the drive";
    ASSERT_TRUE (running (live));
    EXPECT_EQ (live.decks[0].trackId, "a");
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() >= 1; })) << "the entry's load never reached the drive";

    // The drive gives up with an error, as a mount that stopped answering does at last.
    readfaults::clear();
    ASSERT_TRUE (pumpUntil ([&] { return !isDecoding (rig.deck (1)); }));
    ASSERT_TRUE (runUntil (rig, [&] { return live.decks[1].trackId == "b"; }));
    EXPECT_EQ (live.decks[1].status, "Skipped Gamma: couldn't load it");
    EXPECT_TRUE (rig.errors.isEmpty()) << "no box over a live set";
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
}

TEST (LiveDecksAutoMix, ThePlayingEntryPlaysOnWhenItsNewStemsCannotBeRead)
{
    DecksRig rig;
    addClickTrack (rig, {"a", "Alpha", 120.0, 22.0, bothChannels, false}); // played from its file
    addClickTrack (rig, {"b", "Beta", 126.0, 22.0});
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2));
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 1.0; }));

    // A split of the playing entry leaves files no reader opens.
    for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
    {
        const auto file = stemFilePath ("a", stem);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("not audio at all"));
    }
    ASSERT_TRUE (runUntil (
        rig, [&] { return rig.deck (0).isHandingOver(); }, 2.0));
    const auto failing = rig.deck (0).getLoadedMedia();
    rig.render();
    for (int attempt = 0; attempt < 60000 && !failing->failed.load(); ++attempt) // a hang guard of about a minute
        juce::Thread::sleep (1);
    ASSERT_TRUE (failing->failed.load());

    // The entry plays on, heard, from where it was, and the mix goes on to the next one as planned.
    const auto positionBefore = rig.deck (0).position();
    double quietSeconds = 0.0, longestQuietSeconds = 0.0;
    ASSERT_TRUE (runUntil (rig,
                           [&]
                           {
                               const auto loud =
                                   rig.device().lastOutput().getMagnitude (0, DecksRig::blockFrames) > 0.05f;
                               quietSeconds = loud ? 0.0 : quietSeconds + DecksRig::blockSeconds;
                               longestQuietSeconds = juce::jmax (longestQuietSeconds, quietSeconds);
                               return !running (live) || live.autoMix->inTransition;
                           }));
    EXPECT_LT (longestQuietSeconds, 0.6);
    ASSERT_TRUE (running (live));
    EXPECT_EQ (live.autoMix->trackIds, juce::StringArray ({"a", "b"}));
    EXPECT_EQ (live.autoMix->currentEntry, 0);
    EXPECT_TRUE (rig.deck (0).isPlaying());
    EXPECT_GT (rig.deck (0).position(), positionBefore);
    EXPECT_FALSE (rig.deck (0).hasStems());
    EXPECT_TRUE (rig.errors.isEmpty());
}

// Stems that don't open, or open but hold less than the track, give way to the track's own file: the entry plays
// in its place in the mix and to its end, and the mix ends when it should. When the own file can't be read either,
// the entry is skipped, saying so once.
TEST (LiveDecksAutoMix, AnEntryWhoseStemsCannotBeReadPlaysFromItsOwnFileInOrderAndToItsEnd)
{
    using Kind = StemDamage::Kind;
    enum class OwnFile
    {
        whole,
        notAudio,
        noFrames
    };
    struct Case
    {
        juce::String what;
        std::optional<StemDamage> damage; // none: whole stems, which play
        OwnFile ownFile = OwnFile::whole;
    };
    std::vector<Case> cases {{"whole stems", std::nullopt}};
    for (const auto& damage : everyStemDamage())
        cases.push_back ({damage.describe(), damage});
    cases.push_back ({"stems and own file not audio", StemDamage {Kind::notAudio, true}, OwnFile::notAudio});
    cases.push_back ({"stems and own file without frames", StemDamage {Kind::noFrames, true}, OwnFile::noFrames});

    // The entry with the damaged stems clicks on the right channel, the other one on the left.
    for (const int entry : {0, 1}) // the start entry on deck A, the next one on deck B
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (entry) + ": " + c.what);
            DecksRig rig;
            const ClickTrack tracks[] {{"a", "Alpha", 120.0, 12.0, entry == 0 ? rightChannel : leftChannel},
                                       {"b", "Beta", 126.0, 12.0, entry == 1 ? rightChannel : leftChannel}};
            for (int index = 0; index < 2; ++index)
            {
                auto spec = tracks[index];
                if (index == entry)
                    spec.stemDamage = c.damage;
                addClickTrack (rig, spec);
            }
            auto& live = startVariableSpeed (rig);
            const juce::File ownFile (rig.track (tracks[entry].id).path);
            if (c.ownFile == OwnFile::notAudio)
            {
                ASSERT_TRUE (ownFile.replaceWithText ("not audio either"));
            }
            else if (c.ownFile == OwnFile::noFrames)
            {
                ASSERT_TRUE (writeAudioFile (ownFile, makeSilence (0.0, DecksRig::sampleRate), DecksRig::sampleRate));
            }
            addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2));
            live.startAutoMix ("mix-1", 0);
            ASSERT_TRUE (running (live));
            const auto mixSeconds = live.autoMix->timeline.lengthSeconds();

            // To the mix's end: which track leads in turn, every status, the longest quiet stretch of the entry's
            // clicks while it leads alone.
            juce::StringArray leads, statuses;
            double elapsed = 0.0, quiet = 0.0, longestQuiet = 0.0;
            const auto ended = runUntil (rig,
                                         [&]
                                         {
                                             if (!running (live))
                                                 return true;
                                             const auto& mix = *live.autoMix;
                                             const auto& leadDeck = rig.deck (mix.currentDeck);
                                             if (const auto lead = mix.trackIds[mix.currentEntry];
                                                 leadDeck.isLoaded() && leadDeck.isPlaying() &&
                                                 (leads.isEmpty() || leads.strings.getLast() != lead))
                                                 leads.add (lead);
                                             for (const auto& state : live.decks)
                                                 if (state.status.isNotEmpty() && !statuses.contains (state.status))
                                                     statuses.add (state.status);
                                             if (mix.currentEntry == entry && !mix.inTransition)
                                             {
                                                 const auto loud = rig.device().lastOutput().getMagnitude (
                                                                       rightChannel, 0, DecksRig::blockFrames) > 0.05f;
                                                 quiet = loud ? 0.0 : quiet + DecksRig::blockSeconds;
                                                 longestQuiet = juce::jmax (longestQuiet, quiet);
                                             }
                                             elapsed += DecksRig::blockSeconds;
                                             return false;
                                         });

            ASSERT_TRUE (ended) << "still running after a minute, or a decode stalled";
            EXPECT_TRUE (rig.errors.isEmpty()); // no box over a live set
            if (c.ownFile == OwnFile::whole)
            {
                EXPECT_EQ (leads.joinIntoString (" > "), "a > b");
                EXPECT_NEAR (elapsed, mixSeconds, 0.25);
                EXPECT_LT (longestQuiet, 0.6) << "at most a beat between clicks";
                EXPECT_EQ (rig.deck (entry).hasStems(), !c.damage.has_value()); // each entry plays on its own deck
                EXPECT_EQ (statuses.joinIntoString (" | "), c.damage.has_value() ? "Couldn't read the stems" : "");
            }
            else
            {
                EXPECT_EQ (leads.joinIntoString (" > "), tracks[1 - entry].id);
                EXPECT_EQ (statuses.joinIntoString (" | "),
                           "Skipped " + juce::String (tracks[entry].title) + ": couldn't load it");
            }
        }
    }
}

// An entry whose own file was cut short after its analysis (a WAV or an AIFF whose header still claims the whole
// length) plays in its place what it holds, heard to where it ends, says so once, and the mix ends after it.
TEST (LiveDecksAutoMix, AnEntryWhoseFileWasCutShortAfterItsAnalysisPlaysWhatItHolds)
{
    struct Case
    {
        const char* what;
        const char* extension;
        juce::StringArray encoding;
    };
    const Case cases[] = {{"a WAV", "wav", {"-c:a", "pcm_s16le"}}, {"an AIFF", "aiff", {"-c:a", "pcm_s16be"}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DecksRig rig;
        addClickTrack (rig, {"a", "Alpha", 120.0, 12.0, leftChannel});
        auto& beta = rig.addTrack ("b", "Beta", 126.0, 0.0, 22.0); // played from its file
        const juce::File analysed (beta.path);
        auto clicks = makeClicks (126.0, 22.0, DecksRig::sampleRate, 0.0, 2, 0.2f);
        clicks.clear (leftChannel, 0, clicks.getNumSamples());
        ASSERT_TRUE (writeAudioFile (analysed, clicks, DecksRig::sampleRate));
        const auto file = analysed.getSiblingFile (juce::String ("beta-now.") + c.extension);
        ASSERT_TRUE (convertWithFfmpeg (analysed, file, c.encoding));
        {
            juce::FileOutputStream cut (file);
            ASSERT_TRUE (cut.openedOk() && cut.setPosition (file.getSize() / 3));
            ASSERT_TRUE (cut.truncate().wasOk());
        }
        beta.path = file.getFullPathName();
        auto& live = startVariableSpeed (rig);
        addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2));
        live.startAutoMix ("mix-1", 0);
        ASSERT_TRUE (running (live));

        const auto [ended, leads, statuses, heardUntil] = playTheMixToItsEnd (rig, live);

        EXPECT_TRUE (ended) << "still running after a minute";
        EXPECT_TRUE (rig.errors.isEmpty()); // no box over a live set
        EXPECT_EQ (leads.joinIntoString (" > "), "a > b");
        EXPECT_NEAR (rig.deck (1).duration(), 22.0 / 3.0, 0.1);
        EXPECT_GT (heardUntil, rig.deck (1).duration() - 0.6) << "at most a beat between the last click and its end";
        EXPECT_EQ (statuses.joinIntoString (" | "),
                   "This file is cut short: it ends at 0:0" + juce::String ((int) rig.deck (1).duration()));
    }
}

// MP3s as people get them (no frame count, frames of 576 samples, two files joined): an entry plays whole, to the
// end of its frames, and says nothing.
TEST (LiveDecksAutoMix, AnMp3EntryPlaysWholeWhateverItsHeaderSays)
{
    constexpr double betaSeconds = 10.0;
    const test::Mp3Kind kinds[] = {
        {"MPEG-2 24 kHz", 24000, 2, {"-b:a", "96k"}, true},
        {"MPEG-2.5 12 kHz without Info", 12000, 2, {"-b:a", "48k"}, false},
        {"VBR V2 without Info", 44100, 2, {"-q:a", "2"}, false},
        {"two files joined", 44100, 2, {"-b:a", "128k"}, true, true},
    };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        DecksRig rig;
        addClickTrack (rig, {"a", "Alpha", 120.0, 12.0, leftChannel});
        auto& beta = rig.addTrack ("b", "Beta", 126.0, 0.0, betaSeconds);
        const juce::File source (beta.path);
        auto clicks = makeClicks (126.0, betaSeconds, DecksRig::sampleRate, 0.0, 2, 0.3f);
        clicks.clear (leftChannel, 0, clicks.getNumSamples());
        ASSERT_TRUE (writeAudioFile (source, clicks, DecksRig::sampleRate));
        const auto file = source.getSiblingFile ("beta.mp3");
        ASSERT_TRUE (test::writeMp3 (source, kind, file));
        const auto analysed = analysis::decodeMono (file, analysis::analysisSampleRate);
        ASSERT_TRUE (analysed.has_value());
        beta.duration = (double) analysed->samples.size() / analysed->sampleRate;
        beta.path = file.getFullPathName();
        auto& live = startVariableSpeed (rig);
        addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2));
        live.startAutoMix ("mix-1", 0);
        ASSERT_TRUE (running (live));

        const auto [ended, leads, statuses, heardUntil] = playTheMixToItsEnd (rig, live);

        EXPECT_TRUE (ended) << "still running after a minute";
        EXPECT_TRUE (rig.errors.isEmpty());
        EXPECT_EQ (leads.joinIntoString (" > "), "a > b");
        EXPECT_NEAR (rig.deck (1).duration(), beta.duration, 1.0e-3);
        EXPECT_NEAR (beta.duration, kind.joinedTwice ? 2.0 * betaSeconds : betaSeconds, 0.15);
        EXPECT_GT (heardUntil, rig.deck (1).duration() - 0.6) << "at most a beat between the last click and its end";
        EXPECT_EQ (statuses.joinIntoString (" | "), "");
    }
}

TEST (LiveDecksAutoMix, ASkippedEntryShowsItsStatusAndLeavesTheRunningCopy)
{
    DecksRig rig;
    addFixtureClickTracks (rig, 4);
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b", "c", "d"}, TransitionSpec (TransitionPreset::blend, 2));
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 1.0; }));
    ASSERT_TRUE (juce::File (rig.track ("c").path).deleteFile());
    for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
        stemFilePath ("c", stem).deleteFile();

    ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->currentDeck == 1; }));
    // The deck's load finds the file missing on its own thread; the entry is skipped then.
    ASSERT_TRUE (runUntil (rig, [&] { return live.decks[0].trackId == "d"; }));
    EXPECT_EQ (live.decks[0].status, "Skipped Gamma: couldn't load it");
    EXPECT_EQ (live.autoMix->trackIds, juce::StringArray ({"a", "b", "d"}));
    EXPECT_EQ (live.autoMix->timeline.placements.size(), 3u);
    EXPECT_EQ (rig.app().library.findMix ("mix-1")->entries.size(), 4u);

    // The next transition goes into the entry that followed the skipped one.
    ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->currentDeck == 0; }));
    EXPECT_EQ (live.autoMix->currentEntry, 2);
    EXPECT_TRUE (rig.deck (0).isPlaying());
}

TEST (LiveDecksAutoMix, StartSendsOneEventOnlyWhenTheMixReallyStarts)
{
    DecksRig rig;
    addFixtureClickTracks (rig, 2);
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2));
    auto sink = std::make_shared<AutoMixStartRecorder>();
    Analytics::setSink (sink);

    live.startAutoMix ("no-such-mix", 0);
    live.startAutoMix ("mix-1", 2);
    live.startAutoMix ("mix-1", -1);
    EXPECT_FALSE (running (live));
    EXPECT_TRUE (sink->events.isEmpty());

    // A start entry whose file is gone: its box, and nothing else changes.
    const juce::File fileA (rig.track ("a").path);
    ASSERT_TRUE (fileA.moveFileTo (fileA.withFileExtension ("moved")));
    live.startAutoMix ("mix-1", 0);
    EXPECT_FALSE (running (live));
    EXPECT_EQ (rig.errors, juce::StringArray ("Couldn't load Alpha: the file is missing."));
    EXPECT_TRUE (live.decks[0].trackId.isEmpty());
    EXPECT_TRUE (sink->events.isEmpty());

    // A track gone from the library.
    rig.app().library.findMix ("mix-1")->entries[1].trackId = "gone";
    live.startAutoMix ("mix-1", 0);
    EXPECT_TRUE (sink->events.isEmpty());
    rig.app().library.findMix ("mix-1")->entries[1].trackId = "b";

    ASSERT_TRUE (fileA.withFileExtension ("moved").moveFileTo (fileA));
    live.startAutoMix ("mix-1", 1);
    live.startAutoMix ("mix-1", 0); // a restart is a real start too
    Analytics::setSink (nullptr);
    EXPECT_TRUE (running (live));
    EXPECT_EQ (sink->events, juce::StringArray ({"auto_mix_start:2", "auto_mix_start:2"}));
    EXPECT_EQ (live.autoMix->currentEntry, 0);

    live.stopAutoMix();
    EXPECT_FALSE (running (live));
    EXPECT_TRUE (rig.deck (0).isPlaying()); // stopping leaves the decks playing
}

TEST (LiveDecksAutoMix, StatusLinesDescribeTheRunningMix)
{
    DecksRig rig;
    addFixtureClickTracks (rig, 3);
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b", "c"}, TransitionSpec (TransitionPreset::bassSwap, 2));
    EXPECT_EQ (live.autoMixStatusText(), "off");
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 1.0; }));

    const std::regex idle (R"(index 0 deck 0 next 0 pending - \| A Alpha play 1 t \d+\.\d rate 1\.0333 lv - \| )"
                           R"(B Beta play 0 t 0\.0 rate 0\.9841 lv - \| order: Alpha > Beta > Gamma)");
    EXPECT_TRUE (std::regex_match (live.autoMixStatusText().toStdString(), idle)) << live.autoMixStatusText();

    ASSERT_TRUE (runUntil (rig,
                           [&] {
                               return live.autoMix->inTransition &&
                                      barOfLead (rig) > live.autoMix->timeline.transitions[0].startBar + 1.2;
                           }));
    const std::regex mixing (R"(A Alpha play 1 t \d+\.\d rate 1\.0333 lv \d\.\d\d(,\d\.\d\d){3})");
    EXPECT_TRUE (std::regex_match (live.deckStatusText (0).toStdString(), mixing)) << live.deckStatusText (0);
    EXPECT_TRUE (std::regex_match (live.deckStatusText (1).toStdString(),
                                   std::regex (R"(B Beta play 1 t \d+\.\d rate 0\.9841 lv \d\.\d\d(,\d\.\d\d){3})")))
        << live.deckStatusText (1);
    EXPECT_TRUE (
        std::regex_search (live.autoMixStatusText().toStdString(), std::regex ("^index 0 deck 0 next 1 pending - ")));
}

TEST (LiveDecksAutoMix, AStartEntryThatFailsToDecodeHandsTheLeadToTheNextEntry)
{
    DecksRig rig;
    addClickTrack (rig, {"a", "Alpha", 120.0, 22.0, bothChannels, false});
    addClickTrack (rig, {"b", "Beta", 126.0, 22.0});
    addClickTrack (rig, {"c", "Gamma", 122.0, 22.0});
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b", "c"}, TransitionSpec (TransitionPreset::blend, 2));
    ASSERT_TRUE (juce::File (rig.track ("a").path).replaceWithText ("not audio at all"));

    live.startAutoMix ("mix-1", 0); // the file is there: the mix starts
    ASSERT_TRUE (running (live));
    ASSERT_TRUE (rig.loadEnds (0));
    ASSERT_TRUE (rig.deck (0).loadFailed());
    ASSERT_TRUE (step (rig));

    // Beta leads on deck B from where it enters the mix; deck A takes Gamma.
    ASSERT_TRUE (running (live));
    EXPECT_EQ (live.autoMix->trackIds, juce::StringArray ({"b", "c"}));
    EXPECT_EQ (live.autoMix->currentEntry, 0);
    EXPECT_EQ (live.autoMix->currentDeck, 1);
    EXPECT_EQ (live.decks[0].status, "Skipped Alpha: couldn't load it");
    EXPECT_EQ (live.decks[0].trackId, "c");
    ASSERT_TRUE (runUntil (
        rig, [&] { return rig.deck (1).isPlaying(); }, 1.0));
    EXPECT_LT (rig.deck (1).position(), 0.1);

    ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->currentDeck == 0; }));
    EXPECT_EQ (live.autoMix->currentEntry, 1);
    EXPECT_TRUE (rig.errors.isEmpty());
}

TEST (LiveDecksAutoMix, ANextEntryRemovedWhileItWaitsIsSkippedBeforeItStarts)
{
    DecksRig rig;
    addFixtureClickTracks (rig, 3);
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b", "c"}, TransitionSpec (TransitionPreset::blend, 2));
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 1.0; }));
    ASSERT_EQ (live.decks[1].trackId, "b");

    rig.app().library.removeTracks (juce::StringArray ("b"));
    ASSERT_TRUE (step (rig));

    EXPECT_EQ (live.decks[1].status, "Skipped a removed track");
    EXPECT_EQ (live.decks[1].trackId, "c");
    EXPECT_EQ (live.autoMix->trackIds, juce::StringArray ({"a", "c"}));
    ASSERT_TRUE (runUntil (rig, [&] { return live.autoMix->currentDeck == 1; }));
    EXPECT_EQ (live.decks[1].trackId, "c");
    EXPECT_TRUE (rig.deck (1).isPlaying());
}

TEST (LiveDecksAutoMix, SeekingPlacesTheLeadDeckSecondsBeforeItsTransition)
{
    DecksRig rig;
    addFixtureClickTracks (rig, 2);
    auto& live = startVariableSpeed (rig);
    addMix (rig, {"a", "b"}, TransitionSpec (TransitionPreset::blend, 2));
    live.seekAutoMix (3.0); // not running: nothing
    EXPECT_EQ (rig.deck (0).position(), 0.0);

    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (rig.waitUntilDecoded (0));
    const auto& timeline = live.autoMix->timeline;
    const auto transitionStart = trackTimeOf (timeline, 0, timeline.transitions[0].startBar);

    live.seekAutoMix (3.0);
    EXPECT_NEAR (rig.deck (0).position(), transitionStart - 3.0 * 124.0 / 120.0, 1e-9);

    // The next deck is armed once the transition is less than a second of mix time away: two seconds on.
    const auto armed = [&] { return live.autoMix->inTransition; };
    EXPECT_FALSE (runUntil (rig, armed, 1.95));
    ASSERT_TRUE (runUntil (rig, armed, 0.1));
    EXPECT_GT (barOfLead (rig), timeline.transitions[0].startBar - 1.0 * 124.0 / 240.0);
}

namespace
{
/** Steps the running mix (key lock on, as by default) until `done`, measuring the longest stretch in which
    the master stayed quiet and the longest in which neither deck played; nothing when a decode stalled. */
struct Gaps
{
    double quietSeconds = 0.0, stillSeconds = 0.0;
};

std::optional<Gaps> stepMeasuringGaps (DecksRig& rig, const std::function<bool()>& done, double seconds)
{
    Gaps longest;
    double quiet = 0.0, still = 0.0;

    for (double elapsed = 0.0; elapsed < seconds && !done(); elapsed += DecksRig::blockSeconds)
    {
        if (!step (rig))
            return std::nullopt;
        const auto& out = rig.device().lastOutput();
        const auto loud = out.getMagnitude (0, DecksRig::blockFrames) > 0.01f;
        quiet = loud ? 0.0 : quiet + DecksRig::blockSeconds;
        still = rig.deck (0).isPlaying() || rig.deck (1).isPlaying() ? 0.0 : still + DecksRig::blockSeconds;
        longest.quietSeconds = juce::jmax (longest.quietSeconds, quiet);
        longest.stillSeconds = juce::jmax (longest.stillSeconds, still);
    }
    return longest;
}
} // namespace

TEST (LiveDecksAutoMix, AnEntryEndingBeforeItsTransitionHandsOverWithoutSilence)
{
    // A one-bar entry (2 s at 120 BPM) and one whose stored length is longer than its file: both run out
    // before the 2-bar transition out of them would begin.
    struct Case
    {
        double seconds, storedSeconds;
    };
    for (const auto c : {Case {2.0, 2.0}, Case {8.0, 14.0}})
    {
        SCOPED_TRACE (c.storedSeconds);
        DecksRig rig;
        addClickTrack (rig, {"a", "Alpha", 120.0, 12.0});
        addClickTrack (rig, {"b", "Beta", 120.0, c.seconds});
        addClickTrack (rig, {"c", "Gamma", 120.0, 12.0});
        auto& live = rig.start();
        rig.track ("b").duration = c.storedSeconds;
        addMix (rig, {"a", "b", "c"}, TransitionSpec (TransitionPreset::blend, 2));
        live.startAutoMix ("mix-1", 0);
        ASSERT_TRUE (running (live));

        const auto gaps = stepMeasuringGaps (
            rig, [&] { return !running (live) || (live.autoMix->currentEntry == 2 && barOfLead (rig) > 1.0); }, 60.0);

        ASSERT_TRUE (gaps.has_value()) << "a decode stalled";
        ASSERT_TRUE (running (live));
        EXPECT_EQ (live.autoMix->currentEntry, 2) << "the mix moved on to the entry after the short one";
        EXPECT_EQ (gaps->stillSeconds, 0.0);
        EXPECT_LT (gaps->quietSeconds, 0.6) << "at most a beat between clicks";
    }
}

TEST (LiveDecksAutoMix, ThePlayingTrackRemovedFromTheLibraryPlaysOnThroughItsTransition)
{
    DecksRig rig;
    addClickTrack (rig, {"a", "Alpha", 120.0, 16.0});
    addClickTrack (rig, {"b", "Beta", 126.0, 16.0});
    addClickTrack (rig, {"c", "Gamma", 122.0, 16.0});
    auto& live = rig.start();
    addMix (rig, {"a", "b", "c"}, TransitionSpec (TransitionPreset::blend, 2));
    live.startAutoMix ("mix-1", 0);
    ASSERT_TRUE (runUntil (rig, [&] { return barOfLead (rig) > 1.0; }));
    const auto transitionStart = live.autoMix->timeline.transitions[0].startBar;

    rig.app().library.removeTracks (juce::StringArray ("a"));
    const auto gaps = stepMeasuringGaps (
        rig, [&] { return !running (live) || live.autoMix->currentEntry == 1; }, 30.0);

    ASSERT_TRUE (gaps.has_value()) << "a decode stalled";
    ASSERT_TRUE (running (live));
    EXPECT_EQ (live.autoMix->currentEntry, 1);
    EXPECT_EQ (live.autoMix->timeline.transitions[0].startBar, transitionStart) << "the removed entry kept its place";
    EXPECT_EQ (gaps->stillSeconds, 0.0);
    EXPECT_LT (gaps->quietSeconds, 0.6);
    EXPECT_TRUE (rig.deck (1).isPlaying());
}
