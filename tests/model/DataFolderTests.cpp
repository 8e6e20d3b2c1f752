// Where the data folder lies: TARNWICK_DATA when set and not empty, else "Tarnwick" in the per-user data
// folder ($XDG_DATA_HOME, else ~/.local/share). HOME is pointed at a temporary folder so that no test
// touches the real one.
#include "model/DataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnwick;

namespace
{
/** Sets or removes environment variables for one test and restores them afterwards. */
class ScopedEnvironment final
{
public:
    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            if (it->second)
                ::setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv (it->first.c_str());
    }

    void set (const char* name, const juce::String& value)
    {
        remember (name);
        ::setenv (name, value.toRawUTF8(), 1);
    }

    void unset (const char* name)
    {
        remember (name);
        ::unsetenv (name);
    }

private:
    void remember (const char* name)
    {
        const char* value = std::getenv (name);
        saved.emplace_back (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File (std::getenv ("TARNWICK_DATA")).getChildFile ("home");
        xdgData = juce::File (std::getenv ("TARNWICK_DATA")).getChildFile ("xdg-data");
        environment.set ("HOME", home.getFullPathName());
    }

    juce::File home, xdgData;
    ScopedEnvironment environment;
};
} // namespace

TEST_F (DataFolderTest, TarnwickDataNamesTheFolderAndIsCreatedWithItsParents)
{
    const auto wanted = xdgData.getChildFile ("deep/nested/data");
    environment.set ("TARNWICK_DATA", wanted.getFullPathName());
    EXPECT_EQ (dataFolder(), wanted);
    EXPECT_TRUE (wanted.isDirectory());
}

TEST_F (DataFolderTest, DefaultFolderFollowsTheEnvironment)
{
    struct Row
    {
        const char* name;
        std::optional<juce::String> tarnwickData; // none: unset
        std::optional<juce::String> xdgDataHome;
        juce::File expected;
    };
    const Row rows[] = {
        {"empty TARNWICK_DATA, XDG set", juce::String(), xdgData.getFullPathName(), xdgData.getChildFile ("Tarnwick")},
        {"unset TARNWICK_DATA, XDG set", std::nullopt, xdgData.getFullPathName(), xdgData.getChildFile ("Tarnwick")},
        {"empty TARNWICK_DATA, XDG unset", juce::String(), std::nullopt, home.getChildFile (".local/share/Tarnwick")},
        {"unset TARNWICK_DATA, XDG unset", std::nullopt, std::nullopt, home.getChildFile (".local/share/Tarnwick")},
        {"XDG empty", std::nullopt, juce::String(), home.getChildFile (".local/share/Tarnwick")},
        {"XDG relative is ignored", std::nullopt, juce::String ("relative/data"),
         home.getChildFile (".local/share/Tarnwick")},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ScopedEnvironment scoped;
        row.tarnwickData ? scoped.set ("TARNWICK_DATA", *row.tarnwickData) : scoped.unset ("TARNWICK_DATA");
        row.xdgDataHome ? scoped.set ("XDG_DATA_HOME", *row.xdgDataHome) : scoped.unset ("XDG_DATA_HOME");
        row.expected.deleteRecursively();

        EXPECT_EQ (dataFolder(), row.expected);
        EXPECT_TRUE (row.expected.isDirectory());
    }
}

TEST_F (DataFolderTest, IsComputedAfreshOnEveryCall)
{
    environment.set ("TARNWICK_DATA", xdgData.getChildFile ("one").getFullPathName());
    EXPECT_EQ (dataFolder(), xdgData.getChildFile ("one"));
    environment.set ("TARNWICK_DATA", xdgData.getChildFile ("two").getFullPathName());
    EXPECT_EQ (dataFolder(), xdgData.getChildFile ("two"));
    environment.set ("TARNWICK_DATA", "");
    environment.set ("XDG_DATA_HOME", xdgData.getFullPathName());
    EXPECT_EQ (dataFolder(), xdgData.getChildFile ("Tarnwick"));
}

TEST_F (DataFolderTest, AFolderThatCannotBeCreatedIsStillReturned)
{
    const auto blocker = xdgData.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.create().wasOk());
    const auto wanted = blocker.getChildFile ("data");
    environment.set ("TARNWICK_DATA", wanted.getFullPathName());
    EXPECT_EQ (dataFolder(), wanted);
    EXPECT_FALSE (wanted.isDirectory());
}
