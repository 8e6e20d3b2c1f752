// The separation signal path: normalises a whole track, runs the network segment by segment with
// its spectrogram, and stitches the stems back together with cross-fades. Finished audio leaves
// through the writer in blocks, so memory does not grow with the track. Runs on the stem worker.
#pragma once

#include "stems/StereoTrack.h"

#include <cstddef>
#include <functional>

namespace stemSignal
{
inline constexpr int segmentLength = 343980;
inline constexpr int segmentHop = 257985; // three quarters of a segment
inline constexpr int crossfadeHalfLength = segmentLength / 2;
inline constexpr float weightFloor = 1.0e-8f;
inline constexpr double deviationFloor = 1.0e-8;

/** Element counts of the network's tensors for `stemCount` stems. */
inline constexpr std::size_t mixFloats = 2 * static_cast<std::size_t> (segmentLength);
inline constexpr std::size_t specFloats = 4 * 2048 * 336;
inline constexpr std::size_t specOutFloats (int stemCount)
{
    return static_cast<std::size_t> (stemCount) * specFloats;
}
inline constexpr std::size_t waveOutFloats (int stemCount)
{
    return static_cast<std::size_t> (stemCount) * mixFloats;
}
} // namespace stemSignal

/** Runs the network on one segment: reads mix and spec, must fill specOut and waveOut. */
using StemModelCallback = std::function<void (float* mix, float* spec, float* specOut, float* waveOut)>;

/** Receives `count` finished samples of one stem (index in the network's order: drums, bass,
    other, vocals, guitar, piano). */
using StemWriterCallback = std::function<void (int stemIndex, const float* left, const float* right, int count)>;

/** Told the fraction done after each segment; answering false stops the separation. */
using StemProgressCallback = std::function<bool (double fractionDone)>;

/** Separates `track` into 4 stems (stemCount below 6) or 6. Returns true when every segment was
    processed and written, false when the progress callback stopped it. Exceptions from the
    callbacks pass through; blocks already written stay written. */
bool separateStems (const StereoTrack& track, const StemModelCallback& model, const StemWriterCallback& writer,
                    const StemProgressCallback& progress, int stemCount);
