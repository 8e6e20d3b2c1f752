/*
 * Runs the tempo, key, waveform and energy passes over one mono signal and collects their answers
 * in a single result. The stop query is passed into the first three passes and asked again after
 * each, so a half-finished pass never reaches the caller.
 */
#include "model/analysis/TrackSignalAnalysis.h"

#include "model/analysis/KeyDetection.h"
#include "model/analysis/TempoDetection.h"
#include "model/analysis/WaveformAnalysis.h"

namespace tarnwick::analysis
{
double durationSeconds (const MonoAudio& signal)
{
    return signal.sampleRate > 0.0 ? (double) signal.samples.size() / signal.sampleRate : 0.0;
}

AnalysisResult analyse (const MonoAudio& signal)
{
    // Relies on an empty query never asking to stop, since a stop is the only way the overload
    // returns nothing.
    return *analyse (signal, {});
}

std::optional<AnalysisResult> analyse (const MonoAudio& signal, const StopQuery& shouldStop)
{
    // A pass cut short by the query returns what it has; the question after it drops that.
    AnalysisResult result;
    result.duration = durationSeconds (signal);
    if (stopRequested (shouldStop))
        return std::nullopt;
    // An empty tempo is a valid answer here, not a stop.
    result.tempo = estimateTempo (signal, lowestDetectedBpm, highestDetectedBpm, shouldStop);
    if (stopRequested (shouldStop))
        return std::nullopt;
    result.key = detectKey (signal, shouldStop);
    if (stopRequested (shouldStop))
        return std::nullopt;
    result.waveform = computeWaveform (signal, waveformPointsPerSecond, shouldStop);
    if (stopRequested (shouldStop))
        return std::nullopt;
    result.energy = energy (signal);
    return result;
}
} // namespace tarnwick::analysis
