// A fresh, empty data folder for one test, named by TARNWICK_DATA while it lives.
#pragma once

#include "support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

namespace tarnwick::test
{
class TestDataFolder final
{
public:
    TestDataFolder();
    ~TestDataFolder();

    const juce::File& folder() const noexcept { return root; }

private:
    juce::File root;
    ScopedEnvironment environment;

    JUCE_DECLARE_NON_COPYABLE (TestDataFolder)
};
} // namespace tarnwick::test
