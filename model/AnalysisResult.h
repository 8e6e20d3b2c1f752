// What the analysis of one decoded track found: its length, tempo with first beat, key, energy and
// waveform. Produced on the analysis pool, merged into the track on the message thread.
#pragma once

#include "model/MusicalKey.h"
#include "model/Waveform.h"

#include <optional>

namespace tarnwick
{
/** A tempo and the time of the first beat of its grid. */
struct TempoEstimate
{
    double bpm = 0.0;       // beats per minute
    double firstBeat = 0.0; // seconds
};

struct AnalysisResult
{
    double duration = 0.0;              // seconds
    std::optional<TempoEstimate> tempo; // none when the signal gave no tempo
    std::optional<MusicalKey> key;      // none when no key was found
    Waveform waveform;
    double energy = 0.0; // 0..1
};
} // namespace tarnwick
