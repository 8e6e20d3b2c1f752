// LiveDecks: sync one deck's tempo and phase to the other, and start a deck on the other's next beat or bar.
#include "model/Analytics.h"
#include "model/MixTimeline.h"
#include "model/TempoMatch.h"
#include "ui/decks/LiveDecks.h"

#include <cmath>
#include <cstdio>

using tarnwick::Deck;

namespace
{
/** The ranges sync may widen a deck's pitch range to, in order of preference. */
constexpr std::array<double, 3> syncRanges {8.0, 16.0, 50.0};
constexpr double matchTolerance = 1.0e-9;
/** A synced start is aimed at least this far ahead of the leader, so that it reaches the audio thread in
    time. Seconds of real time; scaled by the leader's tempo ratio into seconds of its track. */
constexpr double startLookAheadSeconds = 0.06;

/** Up to six significant digits, without trailing zeros: 62.5, -130.123, 1000. */
juce::String percentText (double percent)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", percent);
    return text;
}

bool hasUsableGrid (const Deck& deck)
{
    const auto& grid = deck.getBeatGrid();
    return grid.has_value() && tarnwick::MixTimeline::isUsableTempo (grid->bpm);
}
} // namespace

//==============================================================================
// Sync

void LiveDecks::sync (int deck)
{
    if (!isDeck (deck))
        return;

    const auto other = 1 - deck;
    const auto* ownTrack = trackOf (deck);
    const auto* otherTrack = trackOf (other);

    if (ownTrack == nullptr || otherTrack == nullptr || !ownTrack->bpm.has_value() || !otherTrack->bpm.has_value())
    {
        setStatus (deck, "Load an analysed track on both decks");
        return;
    }

    Analytics::send ("deck_sync", {});

    auto& own = deckAt (deck);
    auto& leader = deckAt (other);

    // The other deck's grid arrives within a tick of its analysis; until then there is nothing to match.
    if (!hasUsableGrid (leader))
        return;

    // A running jog bend is a nudge, not the leader's tempo: match the rate it returns to.
    const auto& leaderBend = jogBends[(size_t) other];
    const auto leaderRate = leaderBend.has_value() ? limitedRate (leaderBend->restoreRatio) : leader.getRate();
    const auto& leaderGrid = *leader.getBeatGrid();
    const auto targetBpm = leaderGrid.bpm * leaderRate;
    const auto needed = (tarnwick::matchTempo (*ownTrack->bpm, targetBpm, 1000.0).ratio - 1.0) * 100.0;
    const auto neededSize = std::abs (needed) - matchTolerance;

    auto& state = decks[(size_t) deck];
    auto range = state.pitchRange;

    if (range < neededSize)
    {
        const auto wider = std::find_if (syncRanges.begin(), syncRanges.end(),
                                         [neededSize] (double candidate) { return candidate >= neededSize; });

        if (wider == syncRanges.end())
        {
            setStatus (deck, "Too far apart to match (" + percentText (needed) + "% even at half or double time)");
            return;
        }

        range = *wider;
    }

    const auto widened = range != state.pitchRange;
    state.pitchRange = range;

    if (!hasUsableGrid (own))
        return;

    const auto& ownGrid = *own.getBeatGrid();
    const auto match = tarnwick::matchTempo (ownGrid.bpm, targetBpm, range);
    sendHeldMove (deck);
    own.setRate (juce::jlimit (Deck::minRate, Deck::maxRate, match.ratio));

    // Phase: only when both decks play, compare where each is within its beat at the same engine sample.
    const auto ownSnapshot = own.snapshot();
    const auto leaderSnapshot = leader.snapshot();

    if (ownSnapshot.has_value() && leaderSnapshot.has_value())
    {
        const auto sampleRate =
            engine.getDeviceManager().getCurrentAudioDevice() != nullptr ? engine.deviceSampleRate() : 44100.0;
        // Compared where the jump takes effect, at the next callback: the decks played the last block at their
        // old rates, which a tempo just changed by sync must not be applied to.
        const auto commonClock =
            juce::jmax (ownSnapshot->sampleClock, leaderSnapshot->sampleClock, (juce::int64) engine.getSampleClock());

        auto beatsAt = [commonClock, sampleRate] (const Deck::Snapshot& snapshot, const tarnwick::BeatGrid& grid)
        {
            const auto seconds =
                (double) (commonClock - snapshot.sampleClock) / sampleRate * snapshot.rate + snapshot.positionSeconds;
            return (seconds - grid.firstBeat) / (60.0 / grid.bpm);
        };

        // In real time from that sample: when each deck's next beat falls, and how long its beats last at the
        // new tempo. At half or double time one deck's beats fall on every other beat of the other, so the
        // next beats are compared on the shorter beat's grid; comparing the two fractions of a beat directly
        // would leave them apart whenever neither deck stood on a beat. With equal tempi this is the plain
        // difference of the two fractions.
        const auto ownRate = own.getRate();
        const auto leaderBeats = beatsAt (*leaderSnapshot, leaderGrid);
        const auto ownBeats = beatsAt (*ownSnapshot, ownGrid);
        const auto leaderBeatSeconds = 60.0 / leaderGrid.bpm / leaderSnapshot->rate;
        const auto ownBeatSeconds = 60.0 / ownGrid.bpm / ownRate;
        const auto leaderNextBeat = (1.0 - (leaderBeats - std::floor (leaderBeats))) * leaderBeatSeconds;
        const auto ownNextBeat = (1.0 - (ownBeats - std::floor (ownBeats))) * ownBeatSeconds;
        const auto shorterBeat = juce::jmin (leaderBeatSeconds, ownBeatSeconds);

        auto shift = ownNextBeat - leaderNextBeat; // how much earlier the deck's next beat must come
        shift -= std::round (shift / shorterBeat) * shorterBeat;

        // Less than half a beat either way: a jump forwards in the track brings its beats earlier.
        own.jump (shift * ownRate);
    }

    jogBends[(size_t) deck].reset(); // the new tempo replaces it; its ratio is not restored

    state.pitchPercent = (match.ratio - 1.0) * 100.0;
    state.synced = match.inRange;

    // Half time when the deck now plays at half the other's tempo, whichever way its own ratio went (62 BPM
    // against 128 speeds up to 64 and still plays at half time).
    const juce::String timing = !match.halfOrDouble     ? juce::String()
                                : match.bpm < targetBpm ? juce::String (" at half time")
                                                        : juce::String (" at double time");

    if (widened)
    {
        saveSettings();
        setStatus (deck, juce::String::fromUTF8 ("Pitch range widened to \xc2\xb1") +
                             juce::String (juce::roundToInt (range)) + "% to match" + timing);
    }
    else if (timing.isNotEmpty())
    {
        setStatus (deck, "Matched" + timing);
    }
}

//==============================================================================
// Play on next

void LiveDecks::playOnNext (int deck, bool bar)
{
    if (trackOf (deck) == nullptr)
        return;

    auto& state = decks[(size_t) deck];
    auto& own = deckAt (deck);
    const auto& leader = deckAt (1 - deck);
    sendHeldMove (deck);

    if (state.playOnNextArmed)
    {
        own.pause(); // also cancels the waiting synced start
        state.playOnNextArmed = false;
        state.playing = own.isPlaying();
        setStatus (deck, "Cancelled");
        return;
    }

    if (own.isPlaying())
    {
        setStatus (deck, "Already playing");
        return;
    }

    if (!leader.isPlaying() || !hasUsableGrid (leader))
    {
        own.play();
        state.playing = true;
        setStatus (deck, "The other deck isn't playing: started now");
        return;
    }

    const auto beatsPerUnit = bar ? 4.0 : 1.0;
    const auto& leaderGrid = *leader.getBeatGrid();
    const auto leaderUnit = 60.0 / leaderGrid.bpm * beatsPerUnit;
    const auto lookAhead = startLookAheadSeconds * leader.getRate();
    const auto leaderTime =
        std::ceil ((leader.position() + lookAhead - leaderGrid.firstBeat) / leaderUnit) * leaderUnit +
        leaderGrid.firstBeat;

    auto start = expectedPosition (deck);

    if (hasUsableGrid (own))
    {
        const auto& ownGrid = *own.getBeatGrid();
        const auto ownUnit = 60.0 / ownGrid.bpm * beatsPerUnit;
        start = juce::jmax (0.0, std::round ((start - ownGrid.firstBeat) / ownUnit) * ownUnit + ownGrid.firstBeat);
    }

    if (!own.startSynced (1 - deck, leaderTime, start, leaderUnit))
        return; // the queue refused it: nothing is armed

    juce::NamedValueSet parameters;
    parameters.set ("on", bar ? "bar" : "beat");
    Analytics::send ("play_on_next", parameters);

    state.playOnNextArmed = true;
    state.playOnNextBar = bar;
    setStatus (deck, bar ? "Starts on the next downbeat" : "Starts on the next beat");
}
