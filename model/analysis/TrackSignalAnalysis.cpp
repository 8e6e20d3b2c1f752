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
    AnalysisResult result;
    result.duration = durationSeconds (signal);
    result.tempo = estimateTempo (signal, lowestDetectedBpm, highestDetectedBpm);
    result.key = detectKey (signal);
    result.waveform = computeWaveform (signal, waveformPointsPerSecond);
    result.energy = energy (signal);
    return result;
}
} // namespace tarnwick::analysis
