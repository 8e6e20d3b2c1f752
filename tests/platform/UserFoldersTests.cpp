// The per-user data folder of the XDG rules, and the home folder it falls back on.
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

using namespace tarnwick::platform;

namespace
{
/** Sets or removes one environment variable for a scope and restores it afterwards. */
class ScopedVariable final
{
public:
    ScopedVariable (const char* variableName, const char* value)
        : name (variableName)
    {
        if (const char* previous = std::getenv (name))
            saved = previous;
        value != nullptr ? ::setenv (name, value, 1) : ::unsetenv (name);
    }

    ~ScopedVariable() { saved ? ::setenv (name, saved->c_str(), 1) : ::unsetenv (name); }

private:
    const char* name;
    std::optional<std::string> saved;
};
} // namespace

TEST (UserFolders, ApplicationDataFollowsXdgDataHomeElseTheHomeFolder)
{
    struct Row
    {
        const char* name;
        const char* xdgDataHome;
        const char* expected;
    };
    const Row rows[] = {
        {"absolute XDG_DATA_HOME", "/srv/data", "/srv/data"},
        {"unset XDG_DATA_HOME", nullptr, "/home/dj/.local/share"},
        {"empty XDG_DATA_HOME", "", "/home/dj/.local/share"},
        {"relative XDG_DATA_HOME is ignored", "data", "/home/dj/.local/share"},
    };
    const ScopedVariable home ("HOME", "/home/dj");
    for (const auto& row : rows)
    {
        const ScopedVariable xdg ("XDG_DATA_HOME", row.xdgDataHome);
        EXPECT_EQ (userApplicationDataFolder().getFullPathName(), row.expected) << row.name;
    }
}

TEST (UserFolders, HomeComesFromThePasswordDatabaseWithoutHome)
{
    const ScopedVariable home ("HOME", nullptr);
    const ScopedVariable xdg ("XDG_DATA_HOME", nullptr);
    const auto* entry = ::getpwuid (::getuid());
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (userHomeFolder().getFullPathName(), juce::String (entry->pw_dir));
    EXPECT_EQ (userApplicationDataFolder(), juce::File (entry->pw_dir).getChildFile (".local/share"));

    const ScopedVariable emptyHome ("HOME", "");
    EXPECT_EQ (userHomeFolder().getFullPathName(), juce::String (entry->pw_dir));
}
