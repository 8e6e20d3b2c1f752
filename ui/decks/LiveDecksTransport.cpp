// LiveDecks: play and pause, cue points, hot cues, loops, jog, pitch and scrubbing.
#include "model/Analytics.h"
#include "model/MixTimeline.h"
#include "ui/decks/LiveDecks.h"

#include <cmath>

using tarnwick::Deck;

namespace
{
constexpr double jogBendPerUnit = 0.02;
constexpr double maxJogBend = 0.25;
// Applies while the deck is stopped: 10 units move the position by 0.12 s.
constexpr double jogSecondsPerUnit = 0.012;
// Beat length for a track without a usable grid, equal to 120 BPM, so a 4-beat loop then lasts 2
// s.
constexpr double unanalysedBeatSeconds = 0.5;
constexpr double scrubEndMarginSeconds = 0.05;

/** "m:ss.t", minutes unpadded, the tenth truncated: 65.37 s gives "1:05.3". */
juce::String cueTimeText (double seconds)
{
    // A hair of tolerance so that a time stored as 59.9999999 still shows its intended tenth.
    const auto tenths = (juce::int64) std::floor (seconds * 10.0 + 1.0e-6);
    // For 65.37 s there are 653 tenths: 65 whole seconds, which split into 1 minute and a padded
    // "05", and a last tenth of 3.
    const auto wholeSeconds = tenths / 10;
    return juce::String (wholeSeconds / 60) + ":" + juce::String (wholeSeconds % 60).paddedLeft ('0', 2) + "." +
           juce::String (tenths % 10);
}
} // namespace

//==============================================================================
// Play, pause and the cue point

void LiveDecks::togglePlay (int deck)
{
    if (trackOf (deck) == nullptr)
        return;

    auto& state = decks[(size_t) deck];
    auto& target = deckAt (deck);
    // Jogs and scrubs go into moves[deck] rather than straight to the deck, so a held one is sent
    // before the play state changes.
    sendHeldMove (deck);

    // A press while a start is armed cancels it and does nothing more. If the pause is refused the
    // flag stays set, so the next press tries again.
    if (state.playOnNextArmed)
    {
        // The pause also cancels the deck's waiting synced start.
        if (target.pause())
            state.playOnNextArmed = false;

        state.playing = target.isPlaying();
        return;
    }

    if (target.isPlaying())
        target.pause();
    else
        target.play(); // nothing until the deck has media

    // Read back from the deck rather than assumed, because play() may have started nothing.
    state.playing = target.isPlaying();
}

// Stops the deck if it plays or waits to start, then seeks to its cue point. The held move goes
// first, so that it cannot land after the seek and shift the deck off the cue.
void LiveDecks::returnToCue (int deck)
{
    if (!isDeck (deck))
        return;

    auto& state = decks[(size_t) deck];
    auto& target = deckAt (deck);
    sendHeldMove (deck);

    // An armed start waits on the audio thread without the deck playing; only a pause cancels it.
    if (target.isPlaying() || state.playOnNextArmed)
        if (target.pause())
            state.playOnNextArmed = false;

    // Falls back to the start of the track when there is neither a stored cue nor a known tempo.
    target.seek (cuePointOf (deck).value_or (0.0));
    state.playing = target.isPlaying();
    state.position = expectedPosition (deck);
}

// Stores the cue in the library's track and saves at once, so the cue belongs to the track and not
// to the deck. Unlike a new hot cue, it is not moved to the nearest beat.
void LiveDecks::setCue (int deck)
{
    auto* track = libraryTrackOf (deck);
    if (track == nullptr)
        return;

    const auto positionSeconds = juce::jmax (0.0, expectedPosition (deck));
    track->cuePoint = positionSeconds;
    app.library.save();
    Analytics::send ("set_cue", {});
    setStatus (deck, "Cue set at " + cueTimeText (positionSeconds));
}

// A stored cue wins, even one at 0.0, since the test is for presence and not for value. Without
// one, the first beat serves, but only when the track has a tempo.
std::optional<double> LiveDecks::cuePointOf (int deck) const
{
    const auto* track = trackOf (deck);
    if (track == nullptr)
        return std::nullopt;

    if (track->cuePoint.has_value())
        return track->cuePoint;

    if (track->bpm.has_value())
        return track->firstBeat;

    return std::nullopt;
}

//==============================================================================
// Hot cues

void LiveDecks::hotCue (int deck, int slot)
{
    // Rejects slot -1 as well as slot numDeckHotCues, so the index below stays in range.
    if (!isDeck (deck) || !juce::isPositiveAndBelow (slot, numDeckHotCues))
        return;

    auto& state = decks[(size_t) deck];

    // A filled slot is a jump and is never overwritten here; it must be cleared before it can take
    // a new position.
    if (const auto cue = state.hotCues[(size_t) slot]; cue.has_value())
    {
        sendHeldMove (deck);
        deckAt (deck).seek (*cue);
        state.position = expectedPosition (deck);
        return;
    }

    const auto* track = trackOf (deck);
    if (track == nullptr)
        return;

    // Without a beat grid this position is stored as it is.
    auto cueSeconds = expectedPosition (deck);

    // The nearest beat of an early position can lie before the track starts.
    if (const auto grid = track->beatGrid(); grid.has_value())
        cueSeconds = juce::jmax (0.0, grid->nearestBeat (cueSeconds));

    state.hotCues[(size_t) slot] = cueSeconds;
    saveHotCues (deck);
}

void LiveDecks::clearHotCue (int deck, int slot)
{
    if (!isDeck (deck) || !juce::isPositiveAndBelow (slot, numDeckHotCues))
        return;

    // The deck's slot is emptied even with no track loaded; the library is touched only when there
    // is one.
    decks[(size_t) deck].hotCues[(size_t) slot].reset();

    if (trackOf (deck) != nullptr)
        saveHotCues (deck);
}

// Copies every slot, empty ones included, so that a cleared cue also disappears from the library.
void LiveDecks::saveHotCues (int deck)
{
    auto* track = libraryTrackOf (deck);
    if (track == nullptr)
        return;

    const auto& cues = decks[(size_t) deck].hotCues;

    for (size_t slot = 0; slot < cues.size(); ++slot)
        track->hotCues[slot] = cues[slot];

    app.library.save();
}

//==============================================================================
// Loops

void LiveDecks::toggleLoop (int deck, int beats)
{
    const auto* track = trackOf (deck);
    if (track == nullptr || beats < 1)
        return;

    auto& state = decks[(size_t) deck];
    auto& target = deckAt (deck);
    sendHeldMove (deck);

    // Pressing the active length again ends the loop. Another length falls through and sets a new
    // loop from the current position: with 4 beats on, a press of 8 replaces it.
    if (state.loopOn && state.loopBeats == beats)
    {
        // The state changes only when the deck accepts the request, so the display keeps matching
        // what is heard.
        if (target.clearLoop())
        {
            state.loopOn = false;
            state.loopStart.reset();
        }
        return;
    }

    auto startSeconds = expectedPosition (deck);
    auto beatSeconds = unanalysedBeatSeconds;

    // The tempo is checked before it divides 60: at 120 BPM a beat is 0.5 s, and a 4-beat loop
    // from 10.0 s ends at 12.0 s.
    if (const auto grid = track->beatGrid(); grid.has_value() && tarnwick::MixTimeline::isUsableTempo (grid->bpm))
    {
        beatSeconds = 60.0 / grid->bpm;
        startSeconds = juce::jmax (0.0, grid->nearestBeat (startSeconds));
    }

    // The nearest beat may lie past the last frame: the loop starts a beat earlier then, inside the track.
    if (const auto length = target.duration(); length > 0.0)
        while (startSeconds >= length && startSeconds - beatSeconds >= 0.0)
            startSeconds -= beatSeconds;

    if (!target.setLoop (startSeconds, startSeconds + beats * beatSeconds))
        return;

    state.loopStart = startSeconds;
    state.loopBeats = beats;
    state.loopOn = true;
}

//==============================================================================
// Jog, pitch and scrubbing

void LiveDecks::jog (int deck, double delta)
{
    if (trackOf (deck) == nullptr || !std::isfinite (delta))
        return;

    if (deckAt (deck).isPlaying())
    {
        // A delta of 20 would give 0.4 and is held at 0.25, hence a factor of 1.25; -20 gives
        // 0.75.
        bendTempo (deck, 1.0 + juce::jlimit (-maxJogBend, maxJogBend, jogBendPerUnit * delta));
        return;
    }

    moves[(size_t) deck].jump (jogSecondsPerUnit * delta);
    decks[(size_t) deck].position = expectedPosition (deck);
}

// Bends from the ratio in force before the first bend, so repeated calls do not compound: two
// bends of 1.1 from 1.0 give 1.1, not 1.21.
void LiveDecks::bendTempo (int deck, double factor)
{
    if (!isDeck (deck) || !std::isfinite (factor))
        return;

    auto& target = deckAt (deck);
    auto& bend = jogBends[(size_t) deck];
    const auto baseRatio = bend.has_value() ? bend->restoreRatio : target.getRate();

    target.setRate (juce::jlimit (Deck::minRate, Deck::maxRate, baseRatio * factor));
    // Each call keeps the same ratio to restore and moves the deadline to jogBendMs from now.
    bend = JogBend {baseRatio, millisecondCounter() + jogBendMs};
}

void LiveDecks::setPitch (int deck, double percent)
{
    if (!isDeck (deck) || !std::isfinite (percent))
        return;

    auto& state = decks[(size_t) deck];
    state.pitchPercent = percent;
    deckAt (deck).setRate (juce::jlimit (Deck::minRate, Deck::maxRate, 1.0 + percent / 100.0));
    // A pending bend holds the ratio from before this change; kept, it could put the old tempo
    // back over the new pitch.
    jogBends[(size_t) deck].reset();
    state.synced = false;
}

void LiveDecks::cyclePitchRange (int deck)
{
    if (!isDeck (deck))
        return;

    auto& range = decks[(size_t) deck].pitchRange;
    // Steps 8, 16, 50 and back to 8; a value outside this set also goes to 8. Exact comparison
    // works because the steps are exact literals.
    range = range == 8.0 ? 16.0 : range == 16.0 ? 50.0 : 8.0;
    saveSettings();
}

void LiveDecks::seekClamped (int deck, double seconds)
{
    if (trackOf (deck) == nullptr || !std::isfinite (seconds))
        return;

    // A 200 s track stops the scrub at 199.95 s. With no duration yet the limit would be negative,
    // so it is raised to 0 and the range stays valid.
    const auto lastSeconds = juce::jmax (0.0, deckAt (deck).duration() - scrubEndMarginSeconds);
    moves[(size_t) deck].seek (juce::jlimit (0.0, lastSeconds, seconds));
    decks[(size_t) deck].position = expectedPosition (deck);
}

std::optional<double> LiveDecks::currentBpm (int deck) const
{
    const auto* track = trackOf (deck);
    if (track == nullptr || !track->bpm.has_value())
        return std::nullopt;

    // A 128 BPM track at +6 percent gives 135.68. This follows the pitch setting and not the
    // deck's rate, so a jog bend does not show.
    return *track->bpm * (1.0 + decks[(size_t) deck].pitchPercent / 100.0);
}
