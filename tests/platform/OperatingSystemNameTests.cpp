// The system's name for the About page, read from an os-release file without a shell.
#include "platform/OperatingSystemName.h"

#include <gtest/gtest.h>

using namespace tarnwick::platform;

// Checks how a name is read from os-release text, first on plain strings and then through files on
// disk. The second test takes one path through its states in turn: missing, present without the
// key, present with it. The description falls back on plain "Linux" in each case that yields no
// name.
TEST (OperatingSystemName, prettyNameIsReadFromTheOsReleaseText)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // The rows fix the parsing rules: matching quotes of either kind are stripped, `\"` becomes a
    // plain quote, `$(reboot)` stays literal text, the last assignment wins, and an unclosed quote
    // or a commented line gives no name.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
        {"PRETTY_NAME=Alpine\n", "Alpine"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" $(reboot)\"\n", "Say \"hi\" $(reboot)"},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "second"},
        {"NAME=\"No pretty name\"\n", ""},
        {"PRETTY_NAME=\"unclosed\n", ""},
        {"#PRETTY_NAME=\"comment\"\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (prettyNameFromOsRelease (c.text), c.expected) << c.text;
}

TEST (OperatingSystemName, theDescriptionIsLinuxWithThePrettyNameWhenTheFileNamesOne)
{
    const auto folder = juce::File::createTempFile ("tarnwick-os-release");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("os-release");

    EXPECT_EQ (operatingSystemDescription (file), "Linux") << "a missing file";
    ASSERT_TRUE (file.replaceWithText ("ID=thing\n"));
    EXPECT_EQ (operatingSystemDescription (file), "Linux") << "no PRETTY_NAME";
    ASSERT_TRUE (file.replaceWithText ("PRETTY_NAME=\"Tarnwick OS 1\"\n"));
    EXPECT_EQ (operatingSystemDescription (file), "Linux, Tarnwick OS 1");
    EXPECT_EQ (operatingSystemDescription (folder), "Linux") << "a folder is not a file";
    folder.deleteRecursively();

    // The machine's own file differs from system to system, so only the start is checked.
    EXPECT_TRUE (operatingSystemDescription().startsWith ("Linux"));
}
