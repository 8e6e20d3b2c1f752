// The musical key of a whole track: a chroma (energy per pitch class of 8192-sample frames, 55..2000 Hz,
// each audible frame normalised) correlated with the Krumhansl-Kessler major and minor profiles in all 24 keys.
// Pure functions; any thread.
#pragma once

#include "model/MusicalKey.h"
#include "model/analysis/MonoAudio.h"

#include <array>
#include <optional>

namespace tarnwick::analysis
{
using Chroma = std::array<double, 12>; // index = pitch class, 0 = C

inline constexpr int chromaFrameSize = 8192;
inline constexpr int chromaHopSamples = 4096;
inline constexpr double lowestChromaHz = 55.0;
inline constexpr double highestChromaHz = 2000.0;

/** Each frame counts equally whatever its level, so a frame must hold some real sound to count: below this
    in-band energy (sum of squared magnitudes; a sine at -134 dBFS) it is taken as silent. Rounding residue
    such as a cancelled 24-bit file (about 1e-8) stays out, while music even at -120 dBFS (2.5e-5) counts. */
inline constexpr double quietestChromaFrameEnergy = 1.0e-6;

/** Sum over frames of each frame's pitch-class energies divided by the frame's total; frames below
    quietestChromaFrameEnergy add nothing. The first frame is always taken (zero-padded when the signal is shorter).
    All zero when `shouldStop` answered true (asked every framesBetweenStopQuestions / 16 frames). */
Chroma chroma (const MonoAudio& signal, const StopQuery& shouldStop = {});

/** Pearson's correlation coefficient of two 12-value vectors; 0 when either is constant. */
double correlation (const Chroma& a, const Chroma& b);

/** None when the chroma is empty (silence, or nothing between 55 and 2000 Hz). Ties go to the lower tonic,
    major before minor. None too when `shouldStop` answered true. */
std::optional<MusicalKey> detectKey (const MonoAudio& signal, const StopQuery& shouldStop = {});
} // namespace tarnwick::analysis
