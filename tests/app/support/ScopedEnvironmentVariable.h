// Sets or removes one environment variable for the lifetime of the object and then puts back what was
// there, so that a test's switches never leak into the next test.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

namespace tarnwick::test
{
class ScopedEnvironmentVariable final
{
public:
    /** No value removes the variable. */
    ScopedEnvironmentVariable (const char* variableName, std::optional<juce::String> value)
        : name (variableName)
    {
        if (const char* previous = std::getenv (name))
            previousValue = juce::String::fromUTF8 (previous);
        apply (value);
    }

    ~ScopedEnvironmentVariable() { apply (previousValue); }

private:
    void apply (const std::optional<juce::String>& value) const
    {
        if (value.has_value())
            ::setenv (name, value->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<juce::String> previousValue;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
};
} // namespace tarnwick::test
