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

/** True when `shouldStop` is set and answers true. */
inline bool stopRequested (const StopQuery& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

/** How many frames (or lags) a long pass works through between two questions: a few hundredths of a
    second of work. */
inline constexpr int framesBetweenStopQuestions = 2048;

/** The sample rate the whole analysis runs at; its constants (hops, bands) are chosen for it. */
inline constexpr double analysisSampleRate = 44100.0;
} // namespace tarnwick::analysis
