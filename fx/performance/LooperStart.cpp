/*
 * Works out when a looper recording can begin and at which tempo, from copies of the two decks'
 * state. `looperStart` picks a deck, finds its next catchable beat in track time and converts the
 * wait to device frames; any unusable value on the way gives an empty result.
 */
#include "fx/performance/LooperStart.h"

#include <cmath>

namespace tarnwick::pro
{
namespace
{
constexpr double fallbackSampleRate = 44100.0;
constexpr double beatMargin = 0.05; // a beat closer than this is too near to catch

bool isPositiveNumber (double value) noexcept
{
    return std::isfinite (value) && value > 0.0;
}
} // namespace

bool followsBeat (const LooperDeck& deck) noexcept
{
    return deck.playing && deck.grid.has_value() && isPositiveNumber (deck.grid->bpm) &&
           std::isfinite (deck.grid->firstBeat);
}

std::optional<int> looperDeckToFollow (const std::array<LooperDeck, 2>& decks, double crossfader) noexcept
{
    const bool a = followsBeat (decks[0]), b = followsBeat (decks[1]);
    // A centred crossfader follows the first deck.
    if (a && b)
        return crossfader > 0.0 ? 1 : 0;
    if (a)
        return 0;
    if (b)
        return 1;
    return std::nullopt;
}

std::optional<LooperStart> looperStart (const std::array<LooperDeck, 2>& decks, double crossfader,
                                        double deviceSampleRate) noexcept
{
    const auto followed = looperDeckToFollow (decks, crossfader);
    if (!followed.has_value())
        return std::nullopt;

    const auto& deck = decks[(size_t) *followed];
    if (!deck.snapshot.has_value())
        return std::nullopt;

    const auto& snapshot = *deck.snapshot;
    if (!isPositiveNumber (snapshot.rate) || !std::isfinite (snapshot.positionSeconds))
        return std::nullopt;

    const auto grid = *deck.grid;
    const double beatSeconds = 60.0 / grid.bpm;
    // Beats continue before the first beat too, so the count may be negative.
    const double nextBeat = std::ceil ((snapshot.positionSeconds - grid.firstBeat) / beatSeconds + beatMargin);
    // Track time is divided by the deck's rate to get real time. At 120 BPM with the first beat at
    // 0, position 1.49 gives ceil (2.98 + 0.05) = 4, the beat at 2.0: 0.51 seconds, or 0.255 at
    // rate 2.
    const double waitSeconds =
        std::max (0.0, nextBeat * beatSeconds + grid.firstBeat - snapshot.positionSeconds) / snapshot.rate;
    const double rate = isPositiveNumber (deviceSampleRate) ? deviceSampleRate : fallbackSampleRate;
    const double waitFrames = rate * waitSeconds;
    // Keeps the rounding below within a 64-bit integer.
    if (!std::isfinite (waitFrames) || waitFrames > 9.0e18)
        return std::nullopt;

    // Two finite factors can still multiply to infinity or to 0.
    const double heardBpm = snapshot.rate * grid.bpm;
    if (!isPositiveNumber (heardBpm))
        return std::nullopt;

    return LooperStart {heardBpm, snapshot.sampleClock + (juce::int64) std::llround (waitFrames)};
}
} // namespace tarnwick::pro
