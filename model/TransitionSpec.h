// The transition from one mix entry into the next: its preset, length in bars, tempo mode and the
// per-stem gain curves of the outgoing and incoming tracks over the transition (x 0..1).
#pragma once

#include "model/GainCurve.h"
#include "model/MixEnums.h"

#include <map>
#include <optional>

namespace tarnwick
{
struct TransitionSpec
{
    TransitionPreset preset = TransitionPreset::bassSwap;
    int bars = 16; // length of the transition in bars of four beats

    /** The lengths the editor offers and a stored length is read into. */
    static constexpr int shortestBars = 1;
    static constexpr int longestBars = 64;
    TempoMode tempoMode = TempoMode::ramp;
    std::map<Stem, GainCurve> outgoing; // gain of each stem of the track that is leaving
    std::map<Stem, GainCurve> incoming; // gain of each stem of the track that is entering
    bool isCustom = false;              // curves were drawn by hand and no longer follow the preset

    /** The default transition: bassSwap, 16 bars, ramp, the bassSwap curves. */
    TransitionSpec();

    /** The preset's curves, and its default length when no length is given (the length isn't checked). */
    explicit TransitionSpec (TransitionPreset presetToUse, std::optional<int> barsToUse = std::nullopt,
                             TempoMode tempoModeToUse = TempoMode::ramp);

    bool operator== (const TransitionSpec&) const = default;

    /** Empties both maps and fills them with the preset's curves for vocals, drums, bass and other;
        guitar and piano follow "other" through curveForStem. Both stay empty for an unknown preset. */
    static void presetCurves (TransitionPreset preset, std::map<Stem, GainCurve>& outgoingCurves,
                              std::map<Stem, GainCurve>& incomingCurves);

    /** Puts back the curves of this spec's own preset and clears isCustom. */
    void resetCurves();

    /** The preset's length in bars: blend and bassSwap 16, vocalOut and drumSwap 8, echoOut 4, cut 1, else 16. */
    static int defaultBars (TransitionPreset preset);

    /** What a new mix entry receives and what a missing transition reads as. */
    static TransitionSpec defaultTransition() { return {}; }
};
} // namespace tarnwick
