// Sets or removes process environment variables for the lifetime of one object and puts the old values
// back afterwards, so that a test's switches and folders never leak into the next test.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::test
{
class ScopedEnvironment final
{
public:
    ScopedEnvironment() = default;

    /** Sets one variable, or removes it when there is no value. */
    ScopedEnvironment (const std::string& name, const std::optional<juce::String>& value);

    /** Puts back every variable as it was before this object first touched it. */
    ~ScopedEnvironment();

    ScopedEnvironment& set (const std::string& name, const juce::String& value);
    ScopedEnvironment& clear (const std::string& name);
    /** set() with a value, clear() without. */
    ScopedEnvironment& setOrClear (const std::string& name, const std::optional<juce::String>& value);

private:
    void remember (const std::string& name);

    // Restored in reverse order, so a variable changed twice ends up with its first saved value.
    std::vector<std::pair<std::string, std::optional<std::string>>> savedValues;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};
} // namespace tarnwick::test
