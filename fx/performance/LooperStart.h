// Where a looper recording starts: the deck the looper follows (the one playing with a beat grid, or the
// crossfader's side of two), its next beat at least a twentieth of a beat ahead, and that beat as a sample
// of the engine's clock with the tempo heard at the deck's rate. Pure; the feature hub feeds it the decks.
#pragma once

#include "audio/Deck.h"
#include "model/Track.h"

#include <array>
#include <optional>

namespace tarnwick::pro
{
/** What the start needs of one deck. */
struct LooperDeck
{
    bool playing = false;
    std::optional<BeatGrid> grid;
    std::optional<Deck::Snapshot> snapshot;
};

/** The recording to arm: the tempo as heard and the engine sample of the beat. */
struct LooperStart
{
    double bpm = 0.0;
    juce::int64 startSample = 0;
};

/** A playing deck counts only with a grid whose tempo and first beat are finite, the tempo above 0. */
bool followsBeat (const LooperDeck& deck) noexcept;

/** The deck to follow: none, the one playing, or of two deck B when the crossfader is above 0. */
std::optional<int> looperDeckToFollow (const std::array<LooperDeck, 2>& decks, double crossfader) noexcept;

/** The start on the followed deck; empty when no deck counts or its snapshot is missing or holds a rate or
    position that is not a finite number (a rate must be above 0 too). A device rate that is not a finite
    number above 0 counts as 44100 Hz. Beats are counted in doubles, so extreme tempi never overflow. */
std::optional<LooperStart> looperStart (const std::array<LooperDeck, 2>& decks, double crossfader,
                                        double deviceSampleRate) noexcept;
} // namespace tarnwick::pro
