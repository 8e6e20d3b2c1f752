// One whole track as two equally long float channels, the input of the stem separation. The
// splitter reads a file into it at 44100 Hz and the signal path cuts it into network segments.
#pragma once

#include <cstdint>
#include <vector>

struct StereoTrack
{
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 44100.0;

    std::int64_t lengthSamples() const noexcept { return static_cast<std::int64_t> (left.size()); }
};
