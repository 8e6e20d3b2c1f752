// Tempo and first beat of a whole track from its onset envelope (spectral flux of 1024-sample frames every
// 256 samples): an autocorrelation scored over the beat's first 16 multiples, a coarse search (with a check
// for a two-beat metre read at 2/3 of its tempo) then a fine one, then the beat phase with the most onset
// energy, moved half a beat where the kick and snare bands sit there. Pure functions; any thread.
#pragma once

#include "model/AnalysisResult.h"
#include "model/analysis/MonoAudio.h"

#include <optional>
#include <vector>

namespace tarnwick::analysis
{
inline constexpr int onsetFrameSize = 1024;
inline constexpr int onsetHopSamples = 256;

/** How many hops an onset's flux peak comes before the onset itself: a new sound first shows in the frame
    whose end it just entered, and the log compression makes even that faint first touch the largest rise.
    The first beat is reported at the onset, not at the start of that earlier frame. */
inline constexpr int onsetLeadHops = 3;
/** The rest of that lead, in hops, measured on broadband bursts; applied before rounding to the hop grid. */
inline constexpr double onsetSubHopLag = -0.4;

/** Below this best score the envelope holds no onsets worth a grid: silence, or channels that cancel down
    to rounding residue. For quiet signals the score grows with the square of the level: bursts at the
    16-bit step (-96 dBFS) score about 0.1, at -120 dBFS about 4e-4, and the residue of a cancelled 24-bit
    file about 3e-7, so 1e-5 leaves a wide margin on both sides. */
inline constexpr double smallestTempoScore = 1.0e-5;

/** One value per hop of 256 samples; empty for fewer than two whole 1024-sample frames, or when
    `shouldStop` answered true (asked every framesBetweenStopQuestions frames). */
std::vector<float> onsetEnvelope (const MonoAudio& signal, const StopQuery& shouldStop = {});

/** None for 64 envelope frames or fewer (17407 samples at 44100 Hz) and for a signal without onsets.
    The tempo is a multiple of 0.01 BPM, at most 1 BPM outside lowestBpm..highestBpm; the first beat is a
    multiple of 256 samples, in 0 .. one beat. None too when `shouldStop` answered true. */
std::optional<TempoEstimate> estimateTempo (const MonoAudio& signal, double lowestBpm, double highestBpm,
                                            const StopQuery& shouldStop = {});
} // namespace tarnwick::analysis
