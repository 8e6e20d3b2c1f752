// Sets or clears process environment variables for the lifetime of one object and puts the old
// values back afterwards, so that a test's start-up switches and folders never leak into the next test.
#pragma once

#include <cstdlib>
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
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    ~ScopedEnvironment()
    {
        for (auto saved = savedValues.rbegin(); saved != savedValues.rend(); ++saved)
        {
            if (saved->second)
                ::setenv (saved->first.c_str(), saved->second->c_str(), 1);
            else
                ::unsetenv (saved->first.c_str());
        }
    }

    ScopedEnvironment& set (const std::string& name, const std::string& value)
    {
        remember (name);
        ::setenv (name.c_str(), value.c_str(), 1);
        return *this;
    }

    ScopedEnvironment& clear (const std::string& name)
    {
        remember (name);
        ::unsetenv (name.c_str());
        return *this;
    }

private:
    void remember (const std::string& name)
    {
        const char* value = std::getenv (name.c_str());
        savedValues.emplace_back (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> savedValues;
};
} // namespace tarnwick::test
