// Where catalogue downloads go: the variable, a relative value against the working folder, and the
// user's music folder of the XDG rules.
#include "online/DownloadsFolder.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using tarnwick::downloadsFolder;
using tarnwick::test::ScopedEnvironment;

TEST (DownloadsFolder, comesFromItsVariableElseTheMusicFolderAndIsNeverCreated)
{
    // createTempFile only picks an unused name, so the folder has to be created. It serves as
    // XDG_CONFIG_HOME, which keeps the user's own user-dirs.dirs out of the test.
    const auto config = juce::File::createTempFile ("tarnwick-xdg-config");
    ASSERT_TRUE (config.createDirectory());
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    struct Case
    {
        const char* name;
        std::optional<juce::String> variable;
        const char* userDirs; // nullptr: no user-dirs.dirs
        juce::String expected;
    };
    // An empty variable counts as unset. In the XDG rows $HOME stands for the /home/dj set below,
    // so $HOME/Tunes becomes /home/dj/Tunes, and the XDG_DOWNLOAD_DIR line must be passed over.
    const Case cases[] = {
        {"absolute variable", "/srv/incoming", nullptr, "/srv/incoming"},
        {"relative variable", "dl/new", nullptr, cwd.getChildFile ("dl/new").getFullPathName()},
        {"empty variable", "", nullptr, "/home/dj/Music/Tarnwick/Downloads"},
        {"no variable", std::nullopt, nullptr, "/home/dj/Music/Tarnwick/Downloads"},
        {"XDG music folder", std::nullopt, "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "/home/dj/Tunes/Tarnwick/Downloads"},
        {"absolute XDG music folder", std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\nXDG_MUSIC_DIR=\"/media/music\"\n",
         "/media/music/Tarnwick/Downloads"},
    };

    const ScopedEnvironment home ("HOME", "/home/dj");
    const ScopedEnvironment xdg ("XDG_CONFIG_HOME", config.getFullPathName());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedEnvironment variable ("TARNWICK_DOWNLOADS", c.variable);
        const auto userDirs = config.getChildFile ("user-dirs.dirs");
        // Removes the file of the case before, which would otherwise still name a music folder for
        // a case that expects none.
        userDirs.deleteFile();
        if (c.userDirs != nullptr)
        {
            ASSERT_TRUE (userDirs.replaceWithText (c.userDirs));
        }

        const auto folder = downloadsFolder();
        EXPECT_EQ (folder.getFullPathName(), c.expected);
        // Asking for the folder only works out a path; creating it is left to whoever writes
        // there.
        EXPECT_FALSE (folder.exists());
    }
    config.deleteRecursively();
}
