// The three-band peak overview of a track (below about 200 Hz, 200..2500 Hz, above 2500 Hz) and its
// overall energy figure. Pure functions; any thread.
#pragma once

#include "model/Waveform.h"
#include "model/analysis/MonoAudio.h"

namespace tarnwick::analysis
{
/** One point per whole block of trunc(sampleRate / pointsPerSecond) samples (a partial last block is
    dropped), all three bands scaled together so the loudest value is 1. Without a whole block: no points
    and 1 point per second. No points either when `shouldStop` answered true (asked every
    framesBetweenStopQuestions points). */
Waveform computeWaveform (const MonoAudio& signal, double pointsPerSecond, const StopQuery& shouldStop = {});

/** The RMS level mapped linearly in decibels: -30 dBFS or below gives 0, -6 dBFS or above gives 1. */
double energy (const MonoAudio& signal);
} // namespace tarnwick::analysis
