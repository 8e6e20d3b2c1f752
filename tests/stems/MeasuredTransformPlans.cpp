// Most tests of this program build a spectrogram, with or without a model: every process loads the plans
// the build measured instead of measuring them itself.
#include "support/StemModelFixtures.h"

#include <gtest/gtest.h>

namespace
{
class MeasuredTransformPlans final : public ::testing::Environment
{
public:
    void SetUp() override { tarnwick::test::useMeasuredStemTransformPlans(); }
};

[[maybe_unused]] ::testing::Environment* const measuredTransformPlans =
    ::testing::AddGlobalTestEnvironment (new MeasuredTransformPlans()); // gtest owns it
} // namespace
