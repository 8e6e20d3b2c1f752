// Decodes a whole audio file to one channel at the analysis rate, through the shared format manager.
// Any thread: every call opens its own reader.
#pragma once

#include "model/analysis/MonoAudio.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace tarnwick::analysis
{
/** The channels averaged, resampled to `targetSampleRate` unless the file's rate is within 0.5 Hz of it
    (then the samples are kept and labelled with the target rate).
    None when no format can open the file, it has no samples, its header claims more samples than the
    file can hold, it decodes to samples far beyond full scale, NaN or infinite anywhere, or `shouldStop`
    answered true (asked once per decoded block); then `whyNot`, when given, says why (left empty for a stop).

    The length in the header is never trusted with memory: the signal grows as samples arrive, and
    silence that the reader pads after the file's last byte ends the decoding as a header that lied. */
std::optional<MonoAudio> decodeMono (const juce::File& audioFile, double targetSampleRate,
                                     const StopQuery& shouldStop = {}, juce::String* whyNot = nullptr);

/** floor(inputLength * targetRate / sourceRate), exact in integers for whole-number rates. */
std::int64_t resampledLength (std::int64_t inputLength, double sourceRate, double targetRate);

/** The samples resampled by a windowed-sinc interpolator to exactly resampledLength samples, with the
    interpolator's delay taken out so events keep their times. Empty when `shouldStop` answered true
    (asked once per block of about a million samples). */
std::vector<float> resample (const std::vector<float>& input, double sourceRate, double targetRate,
                             const StopQuery& shouldStop = {});
} // namespace tarnwick::analysis
