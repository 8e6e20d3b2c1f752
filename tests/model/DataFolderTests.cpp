// Where the data folder lies: TARNWICK_DATA when set and not empty, else "Tarnwick" in the per-user data
// folder ($XDG_DATA_HOME, else ~/.local/share). HOME is pointed at a temporary folder so that no test
// touches the real one.
#include "model/DataFolder.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnwick;
using tarnwick::test::ScopedEnvironment;

namespace
{
// Checks which folder dataFolder() chooses from the environment, and that it also creates that
// folder. The fixture places a home and an XDG data folder inside whatever TARNWICK_DATA names
// when a test starts. Each test then sets the variables for its case and calls dataFolder(). The
// variables belong to the whole process, so their order against the calls matters.
class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both folders are worked out here, before a test body gives TARNWICK_DATA another value.
        // Neither is created.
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
    // The test makes none of these three levels itself, so the directory check passes only if
    // missing parents are created too.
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
        // Each row sets or clears both variables, so none depends on values left by the row
        // before.
        ScopedEnvironment scoped;
        scoped.setOrClear ("TARNWICK_DATA", row.tarnwickData).setOrClear ("XDG_DATA_HOME", row.xdgDataHome);
        // Several rows expect the same folder; without this deletion, one made for an earlier row
        // would satisfy the directory check.
        row.expected.deleteRecursively();

        EXPECT_EQ (dataFolder(), row.expected);
        EXPECT_TRUE (row.expected.isDirectory());
    }
}

TEST_F (DataFolderTest, IsComputedAfreshOnEveryCall)
{
    environment.set ("TARNWICK_DATA", xdgData.getChildFile ("one").getFullPathName());
    EXPECT_EQ (dataFolder(), xdgData.getChildFile ("one"));
    // A result remembered from the first call would still name "one" here.
    environment.set ("TARNWICK_DATA", xdgData.getChildFile ("two").getFullPathName());
    EXPECT_EQ (dataFolder(), xdgData.getChildFile ("two"));
    environment.set ("TARNWICK_DATA", "");
    environment.set ("XDG_DATA_HOME", xdgData.getFullPathName());
    EXPECT_EQ (dataFolder(), xdgData.getChildFile ("Tarnwick"));
}

TEST_F (DataFolderTest, AFolderThatCannotBeCreatedIsStillReturned)
{
    // No directory can be created beneath a plain file, which makes the creation fail whatever the
    // user's permissions.
    const auto blocker = xdgData.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.create().wasOk());
    const auto wanted = blocker.getChildFile ("data");
    environment.set ("TARNWICK_DATA", wanted.getFullPathName());
    EXPECT_EQ (dataFolder(), wanted);
    EXPECT_FALSE (wanted.isDirectory());
}
