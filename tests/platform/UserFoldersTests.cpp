// The per-user data folder of the XDG rules, and the home folder it falls back on.
#include "platform/UserFolders.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarnwick::platform;
using tarnwick::test::ScopedEnvironment;

// Sets the environment variables that the folder lookups read and checks the folder each lookup
// then gives. The first tests follow the fallbacks: an XDG variable counts only with an absolute
// path, then HOME is used, then the password database. The later tests work on real files and
// folders below TARNWICK_DATA, and the last one has threads race to make the same folder.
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
        // Made anew for each row, while HOME stays fixed outside the loop, so a fallback row can
        // only differ through this variable.
        const ScopedEnvironment xdg ("XDG_DATA_HOME", row.xdgDataHome);
        EXPECT_EQ (userApplicationDataFolder().getFullPathName(), row.expected) << row.name;
    }
}

TEST (UserFolders, HomeComesFromThePasswordDatabaseWithoutHome)
{
    const ScopedEnvironment home ("HOME", std::nullopt);
    const ScopedEnvironment xdg ("XDG_DATA_HOME", std::nullopt);
    // The expected home is read from the entry of the user running the tests, so no path is
    // hard-coded.
    const auto* entry = ::getpwuid (::getuid());
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (userHomeFolder().getFullPathName(), juce::String (entry->pw_dir));
    EXPECT_EQ (userApplicationDataFolder(), juce::File (entry->pw_dir).getChildFile (".local/share"));

    // Replaces the unset HOME from above with an empty one: both must lead to the password
    // database.
    const ScopedEnvironment emptyHome ("HOME", "");
    EXPECT_EQ (userHomeFolder().getFullPathName(), juce::String (entry->pw_dir));
}

TEST (UserFolders, MusicAndDocumentsFoldersComeFromUserDirsElseTheirNameInTheHome)
{
    const auto scratch = juce::File (std::getenv ("TARNWICK_DATA")).getChildFile ("user-folders");
    const auto home = scratch.getChildFile ("home");
    const auto config = scratch.getChildFile ("config");
    ASSERT_TRUE (config.createDirectory().wasOk());
    ScopedEnvironment environment;
    environment.set ("HOME", home.getFullPathName()).set ("XDG_CONFIG_HOME", config.getFullPathName());

    // Asked before user-dirs.dirs is written below, so these are the fallback names. This test
    // creates only the config folder, so the answers do not depend on the music or documents
    // folder existing.
    EXPECT_EQ (userMusicFolder(), home.getChildFile ("Music")) << "no user-dirs.dirs";
    EXPECT_EQ (userDocumentsFolder(), home.getChildFile ("Documents")) << "no user-dirs.dirs";

    // Covers three forms of value: `$HOME` expands to the HOME set above, an absolute path is
    // taken as it is, and `\"` inside the quotes becomes a plain quote. Of the two music lines,
    // "Muziek" must lose to the later one.
    ASSERT_TRUE (config.getChildFile ("user-dirs.dirs")
                     .replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
                                       "XDG_MUSIC_DIR=\"$HOME/Muziek\"\n"
                                       "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n"
                                       "XDG_MUSIC_DIR=\"$HOME/Mes \\\"tubes\\\"\"\n"));
    EXPECT_EQ (userMusicFolder(), home.getChildFile ("Mes \"tubes\"")) << "the last line wins";
    EXPECT_EQ (userDownloadsFolder(), home.getChildFile ("Fetched"));
    EXPECT_EQ (userDocumentsFolder(), juce::File ("/srv/papers"));
}

TEST (UserFolders, CacheFollowsXdgCacheHomeAndPrivateFoldersAreTheOwnersOnly)
{
    const ScopedEnvironment home ("HOME", "/home/dj");
    const std::pair<std::optional<juce::String>, const char*> rows[] = {
        {"/srv/cache", "/srv/cache"}, {std::nullopt, "/home/dj/.cache"}, {"cache", "/home/dj/.cache"}};
    // The same rule as for the data folder: the absolute value is used, while the unset and the
    // relative one both give `.cache` in the home.
    for (const auto& [value, expected] : rows)
    {
        const ScopedEnvironment xdg ("XDG_CACHE_HOME", value);
        EXPECT_EQ (userCacheFolder().getFullPathName(), expected);
    }

    const auto folder = juce::File (std::getenv ("TARNWICK_DATA")).getChildFile ("a").getChildFile ("private");
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.createDirectory()); // an existing folder is restricted too
    EXPECT_TRUE (createPrivateFolder (folder));
    // The keyword `struct` is needed because the function `stat` has the same name as the type.
    struct stat status
    {
    };
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &status), 0);
    // The mask drops the file type bits from the mode. What remains must be 0700: read, write and
    // enter for the owner, nothing for group and others.
    EXPECT_EQ (status.st_mode & 0777, 0700u);
    // A default-made File has an empty path, which must be reported as a failure.
    EXPECT_FALSE (createPrivateFolder (juce::File()));
}

// Jobs that make the same new folder at once (the first previews of a session, downloading side by side): each finds
// the folder made, however their steps interleave.
TEST (UserFolders, AFolderMadeByManyThreadsAtOnceIsMadeForEachOfThem)
{
    // The preview cache is made by the first previews of a session side by side, a catalogue's downloads folder by
    // its first downloads.
    const std::pair<const char*, bool (*) (const juce::File&)> makers[] = {
        {"private", &createPrivateFolder},
        {"plain", &createFolderWithParents},
    };
    constexpr int threads = 6, rounds = 40;
    for (const auto& [name, make] : makers)
    {
        const auto root = juce::File (std::getenv ("TARNWICK_DATA")).getChildFile ("together").getChildFile (name);
        int failures = 0;
        for (int round = 0; round < rounds; ++round)
        {
            // Each round has a numbered path of its own, so the threads compete over the parents
            // `<round>` and `Tarnwick` as well as over `previews`.
            const auto folder =
                root.getChildFile (juce::String (round)).getChildFile ("Tarnwick").getChildFile ("previews");
            std::atomic<int> ready {0};
            std::atomic<int> failed {0};
            std::vector<std::thread> workers;
            // The threads use this round's counters and folder by reference, so they must be
            // joined before the round ends. `make` is copied by name because it is a structured
            // binding, which a lambda may not capture implicitly in C++17.
            for (int t = 0; t < threads; ++t)
                workers.emplace_back (
                    [&, make = make]
                    {
                        ++ready;
                        // Holds each thread until all 6 have counted themselves in; otherwise the
                        // first could finish before the last had started and nothing would
                        // overlap.
                        while (ready.load() < threads)
                            std::this_thread::yield(); // all start together
                        failed += make (folder) ? 0 : 1;
                    });
            for (auto& worker : workers)
                worker.join();
            // Read after the joins, when no thread can add to it any more. Failures are summed
            // over the rounds, so the final message can set them against the 6 * 40 = 240 calls.
            failures += failed.load();
            EXPECT_TRUE (folder.isDirectory()) << name;
        }
        EXPECT_EQ (failures, 0) << name << ": of " << threads * rounds << " calls";
    }
}
