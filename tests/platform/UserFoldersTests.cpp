// The per-user data folder of the XDG rules, and the home folder it falls back on.
#include "platform/UserFolders.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace tarnwick::platform;
using tarnwick::test::ScopedEnvironment;

TEST (UserFolders, ApplicationDataFollowsXdgDataHomeElseTheHomeFolder)
{
    struct Row
    {
        const char* name;
        std::optional<juce::String> xdgDataHome; // none: unset
        const char* expected;
    };
    const Row rows[] = {
        {"absolute XDG_DATA_HOME", "/srv/data", "/srv/data"},
        {"unset XDG_DATA_HOME", std::nullopt, "/home/dj/.local/share"},
        {"empty XDG_DATA_HOME", "", "/home/dj/.local/share"},
        {"relative XDG_DATA_HOME is ignored", "data", "/home/dj/.local/share"},
    };
    const ScopedEnvironment home ("HOME", "/home/dj");
    for (const auto& row : rows)
    {
        const ScopedEnvironment xdg ("XDG_DATA_HOME", row.xdgDataHome);
        EXPECT_EQ (userApplicationDataFolder().getFullPathName(), row.expected) << row.name;
    }
}

TEST (UserFolders, HomeComesFromThePasswordDatabaseWithoutHome)
{
    const ScopedEnvironment home ("HOME", std::nullopt);
    const ScopedEnvironment xdg ("XDG_DATA_HOME", std::nullopt);
    const auto* entry = ::getpwuid (::getuid());
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (userHomeFolder().getFullPathName(), juce::String (entry->pw_dir));
    EXPECT_EQ (userApplicationDataFolder(), juce::File (entry->pw_dir).getChildFile (".local/share"));

    const ScopedEnvironment emptyHome ("HOME", "");
    EXPECT_EQ (userHomeFolder().getFullPathName(), juce::String (entry->pw_dir));
}

TEST (UserFolders, MusicFollowsTheUserDirsFileElseMusicInTheHomeFolder)
{
    const auto config = juce::File::createTempFile ("tarnwick-xdg-config");
    ASSERT_TRUE (config.createDirectory());
    const ScopedEnvironment home ("HOME", "/home/dj");
    const ScopedEnvironment xdg ("XDG_CONFIG_HOME", config.getFullPathName());
    const auto userDirs = config.getChildFile ("user-dirs.dirs");

    struct Row
    {
        const char* name;
        const char* userDirs; // nullptr: no file
        const char* expected;
    };
    const Row rows[] = {
        {"no user-dirs.dirs", nullptr, "/home/dj/Music"},
        {"relative to home", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "/home/dj/Tunes"},
        {"absolute", "XDG_MUSIC_DIR=\"/media/music\"\n", "/media/music"},
        {"last line wins", "XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"$HOME/B\"\n", "/home/dj/B"},
        {"other folders only", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", "/home/dj/Music"},
    };
    for (const auto& row : rows)
    {
        userDirs.deleteFile();
        if (row.userDirs != nullptr)
        {
            ASSERT_TRUE (userDirs.replaceWithText (row.userDirs));
        }
        EXPECT_EQ (userMusicFolder().getFullPathName(), row.expected) << row.name;
        EXPECT_EQ (userDownloadsFolder().getFullPathName(),
                   juce::String (row.userDirs != nullptr && juce::String (row.userDirs).contains ("DOWNLOAD")
                                     ? "/home/dj/Dl"
                                     : "/home/dj/Downloads"))
            << row.name;
    }
    config.deleteRecursively();
}
