// A stereo test signal held as two plain sample vectors.
#pragma once

#include <vector>

namespace tarnwick::test
{
struct StereoSignal
{
    std::vector<float> left, right;
};
} // namespace tarnwick::test
