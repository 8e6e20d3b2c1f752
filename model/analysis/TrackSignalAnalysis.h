// Everything the library learns from a track's audio in one call: duration, tempo with first beat, key,
// three-band waveform and energy. Runs on the analysis pool; keeps no state between calls.
#pragma once

#include "model/AnalysisResult.h"
#include "model/analysis/MonoAudio.h"

#include <optional>

namespace tarnwick::analysis
{
inline constexpr double lowestDetectedBpm = 78.0;
inline constexpr double highestDetectedBpm = 180.0;
inline constexpr double waveformPointsPerSecond = 50.0;

/** Tempo (78..180 BPM), key, waveform (50 points per second) and energy of the signal. */
AnalysisResult analyse (const MonoAudio& signal);

/** The same, asking `shouldStop` between passes and every so often inside the long ones; none when it
    answered true. */
std::optional<AnalysisResult> analyse (const MonoAudio& signal, const StopQuery& shouldStop);

/** samples / sampleRate, or 0 when the rate is not positive. */
double durationSeconds (const MonoAudio& signal);
} // namespace tarnwick::analysis
