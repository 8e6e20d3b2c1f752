// Replaces the Windows shell folders with the XDG base-directory rules.
#include "platform/UserFolders.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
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

juce::File userConfigFolder (const juce::File& home)
{
    const auto configHome = absolutePathFromEnvironment ("XDG_CONFIG_HOME");
    return configHome.isNotEmpty() ? juce::File (configHome) : home.getChildFile (".config");
}

/** One line of "user-dirs.dirs" as xdg-user-dirs writes it: NAME="$HOME/path" or NAME="/path", with
    backslash escapes inside the quotes. Returns the folder, or nothing when the line is not about
    `name` or names neither form. */
std::optional<juce::File> userDirFromLine (const juce::String& line, const juce::String& name, const juce::File& home)
{
    auto rest = line.trimStart();
    if (!rest.startsWith (name))
        return std::nullopt;
    rest = rest.substring (name.length()).trimStart();
    if (!rest.startsWithChar ('='))
        return std::nullopt;
    rest = rest.substring (1).trimStart();
    if (!rest.startsWithChar ('"'))
        return std::nullopt;
    rest = rest.substring (1);

    bool relativeToHome = false;
    if (rest.startsWith ("$HOME"))
    {
        const auto afterHome = rest.substring (5);
        if (!afterHome.startsWithChar ('/') && !afterHome.startsWithChar ('"'))
            return std::nullopt; // "$HOMEx" is some other variable
        relativeToHome = true;
        rest = afterHome;
    }
    else if (!rest.startsWithChar ('/'))
    {
        return std::nullopt;
    }

    juce::String path;
    for (auto character = rest.getCharPointer(); !character.isEmpty() && *character != '"'; ++character)
    {
        if (*character == '\\' && !(character + 1).isEmpty())
            ++character;
        path += *character;
    }

    if (!relativeToHome)
        return juce::File (path);
    if (home == juce::File())
        return std::nullopt;
    const auto relativePath = path.trimCharactersAtStart ("/");
    return relativePath.isEmpty() ? home : home.getChildFile (relativePath);
}
} // namespace

juce::File userHomeFolder()
{
    auto home = absolutePathFromEnvironment ("HOME");
    if (home.isEmpty())
        home = homeFromPasswordDatabase();
    return home.isEmpty() ? juce::File() : juce::File (home);
}

namespace
{
/** The folder the user's "user-dirs.dirs" names for `name` (the last valid line wins, as in the
    shell), else `fallback` in the home folder; an empty file without a home folder. */
juce::File userDirectory (const char* name, const char* fallback)
{
    const auto home = userHomeFolder();
    const auto userDirs = userConfigFolder (home).getChildFile ("user-dirs.dirs");

    std::optional<juce::File> configured;
    juce::StringArray lines;
    if (home != juce::File() && userDirs.existsAsFile())
        userDirs.readLines (lines);
    for (const auto& line : lines)
        if (auto folder = userDirFromLine (line, name, home))
            configured = std::move (folder);

    if (configured)
        return *configured;
    return home == juce::File() ? juce::File() : home.getChildFile (fallback);
}
} // namespace

juce::File userApplicationDataFolder()
{
    const auto dataHome = absolutePathFromEnvironment ("XDG_DATA_HOME");
    if (dataHome.isNotEmpty())
        return juce::File (dataHome);

    const auto home = userHomeFolder();
    return home == juce::File() ? juce::File() : home.getChildFile (".local/share");
}

juce::File userDownloadsFolder()
{
    return userDirectory ("XDG_DOWNLOAD_DIR", "Downloads");
}

juce::File userMusicFolder()
{
    return userDirectory ("XDG_MUSIC_DIR", "Music");
}

juce::File userDocumentsFolder()
{
    return userDirectory ("XDG_DOCUMENTS_DIR", "Documents");
}
juce::File userCacheFolder()
{
    const auto cacheHome = absolutePathFromEnvironment ("XDG_CACHE_HOME");
    if (cacheHome.isNotEmpty())
        return juce::File (cacheHome);
    const auto home = userHomeFolder();
    return home == juce::File() ? juce::File() : home.getChildFile (".cache");
}

bool createFolderWithParents (const juce::File& folder)
{
    if (folder == juce::File())
        return false;
    // Jobs side by side may make the same folders at once: a try fails on a level another one made meanwhile, and
    // the next try goes on from there, so as many tries as the path has levels are enough.
    const auto levels = juce::StringArray::fromTokens (folder.getFullPathName(), "/", {}).size();
    for (int attempt = 0; attempt < levels && !folder.isDirectory(); ++attempt)
        (void) folder.createDirectory();
    return folder.isDirectory();
}

bool createPrivateFolder (const juce::File& folder)
{
    if (!createFolderWithParents (folder))
        return false;
    // Other users on the machine need not see what this user listened to.
    return ::chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU) == 0;
}
} // namespace tarnwick::platform
