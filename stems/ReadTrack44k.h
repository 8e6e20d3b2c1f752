// Reads a whole audio file as the stereo 44100 Hz track that the stem separation takes in, and the
// exact length a file has once resampled to that rate. Runs on the stem worker.
#pragma once

#include "stems/StereoTrack.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/** The number of samples `lengthSamples` at `sampleRate` become at 44100 Hz, rounded down, computed
    in whole numbers (rates are taken to the millihertz) so 480000 samples at 48000 Hz give 441000. */
std::int64_t lengthAt44k (std::int64_t lengthSamples, double sampleRate);

/** The file's first two channels (a mono file on both) at 44100 Hz; a rate within 0.5 Hz of it is
    taken as it is, others are resampled with a windowed-sinc interpolator. None when the file can't
    be opened, is empty, is too long to hold or decodes to samples far beyond full scale, NaN or
    infinite. */
std::optional<StereoTrack> readTrack44k (const juce::File& file);
