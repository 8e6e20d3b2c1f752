// Replaces the Windows shell folders with the XDG base-directory rules.
#include "platform/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tarnwick::platform
{
namespace
{
/** The variable's value when it is an absolute path; XDG says relative values are to be ignored. */
juce::String absolutePathFromEnvironment (const char* name)
{
    const char* value = std::getenv (name);
    if (value == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (value);
    return path.startsWithChar ('/') ? path : juce::String();
}

juce::String homeFromPasswordDatabase()
{
    auto bufferSize = ::sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer ((size_t) (bufferSize > 0 ? bufferSize : 16384));
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (found->pw_dir);
    return path.startsWithChar ('/') ? path : juce::String();
}
} // namespace

juce::File userHomeFolder()
{
    auto home = absolutePathFromEnvironment ("HOME");
    if (home.isEmpty())
        home = homeFromPasswordDatabase();
    return home.isEmpty() ? juce::File() : juce::File (home);
}

juce::File userApplicationDataFolder()
{
    const auto dataHome = absolutePathFromEnvironment ("XDG_DATA_HOME");
    if (dataHome.isNotEmpty())
        return juce::File (dataHome);

    const auto home = userHomeFolder();
    return home == juce::File() ? juce::File() : home.getChildFile (".local/share");
}
} // namespace tarnwick::platform
