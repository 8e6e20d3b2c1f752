/*
 * Every change saves the variable's current value, or its absence, before calling setenv or
 * unsetenv, and the destructor replays that list backwards. The environment belongs to the
 * process, so objects changing the same variable must end in reverse order of creation.
 */
#include "support/ScopedEnvironment.h"

#include <cstdlib>

namespace tarnwick::test
{
ScopedEnvironment::ScopedEnvironment (const std::string& name, const std::optional<juce::String>& value)
{
    setOrClear (name, value);
}

ScopedEnvironment::~ScopedEnvironment()
{
    // A variable taken from "a" to "b" to "c" saved "a", then "b"; going backwards writes "a"
    // last.
    for (auto saved = savedValues.rbegin(); saved != savedValues.rend(); ++saved)
    {
        if (saved->second)
            ::setenv (saved->first.c_str(), saved->second->c_str(), 1);
        else
            ::unsetenv (saved->first.c_str());
    }
}

ScopedEnvironment& ScopedEnvironment::set (const std::string& name, const juce::String& value)
{
    remember (name);
    ::setenv (name.c_str(), value.toRawUTF8(), 1);
    return *this;
}

ScopedEnvironment& ScopedEnvironment::clear (const std::string& name)
{
    remember (name);
    ::unsetenv (name.c_str());
    return *this;
}

ScopedEnvironment& ScopedEnvironment::setOrClear (const std::string& name, const std::optional<juce::String>& value)
{
    return value ? set (name, *value) : clear (name);
}

void ScopedEnvironment::remember (const std::string& name)
{
    // A later setenv may invalidate getenv's pointer, so the text is copied; null means unset,
    // unlike an empty value.
    const char* value = std::getenv (name.c_str());
    savedValues.emplace_back (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
}
} // namespace tarnwick::test
