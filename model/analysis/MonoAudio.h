// One channel of decoded audio with its sample rate: what every analysis pass works on. The analysis
// always decodes to 44100 Hz first (see decodeMono).
#pragma once

#include <functional>
#include <vector>

namespace tarnwick::analysis
{
struct MonoAudio
{
    std::vector<float> samples;
    double sampleRate = 44100.0; // Hz
};

/** Asked between blocks of work and between passes: true ends the work early, without a result. An empty
    query never stops. */
using StopQuery = std::function<bool()>;

/** The sample rate the whole analysis runs at; its constants (hops, bands) are chosen for it. */
inline constexpr double analysisSampleRate = 44100.0;
} // namespace tarnwick::analysis
