// The real program over stored data that once took it down at every start: a hostile MIDI mapping, pad
// bank, plug-in list, settings file or library file. The first start shows the DJ what was kept aside and
// where, and the second start reaches the window.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "app/shell/RootComponent.h"
#include "support/RealTimePacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using tarnwick::test::askToClose;
using tarnwick::test::closeAndWaitForExit;
using tarnwick::test::mappedWindowsOf;
using tarnwick::test::programGuardMs;
using tarnwick::test::ProgramRun;
using tarnwick::test::ProgramSandbox;
using tarnwick::test::waitForMainWindow;
using tarnwick::test::waitForWindow;
using tarnwick::test::waitUntilTrue;

namespace
{
/** A settings file as the framework writes it, with one stored text. */
juce::String settingsWithValue (const juce::String& key, const juce::String& value)
{
    juce::XmlElement root ("PROPERTIES");
    auto* entry = root.createNewChildElement ("VALUE");
    entry->setAttribute ("name", key);
    entry->setAttribute ("val", value);
    return root.toString();
}

struct StoredDataCase
{
    const char* name;
    const char* file;
    std::function<juce::String()> contents;
    const char* reportStart; // the start of the line printed with the box
    bool shownAgain = false; // the library file is kept aside only before the first save
};

std::vector<StoredDataCase> storedDataCases()
{
    return {
        {"a stored mapping nested after a single-quoted string", "settings.xml",
         [] {
             return settingsWithValue ("midi.mapping",
                                       "{'a': \"x\", \"b\": " + juce::String::repeatedString ("[", 200000));
         },
         "[data] The stored MIDI mapping couldn't be read."},
        {"a stored pad bank of 300,000 brackets", "settings.xml",
         [] { return settingsWithValue ("soundPads", juce::String::repeatedString ("[", 300000)); },
         "[data] The stored sound pads couldn't be read."},
        {"a plug-in list nested 100,000 deep", "Plugins.xml",
         [] { return "<KNOWNPLUGINS>" + juce::String::repeatedString ("<PLUGIN name='x'>", 100000); },
         "[data] The plug-in list "},
        {"a settings file nested 100,000 deep", "settings.xml",
         [] { return "<PROPERTIES>" + juce::String::repeatedString ("<VALUE name='x'>", 100000); },
         "[data] The settings file "},
        {"a settings file cut short", "settings.xml",
         [] { return settingsWithValue ("midi.lights", "0").dropLastCharacters (16); }, "[data] The settings file "},
        {"a library file nested 100,000 deep", "library.json",
         [] { return "{\"tracks\": " + juce::String::repeatedString ("[", 100000); },
         "[data] The library file couldn't be read in whole", true},
    };
}

class ProgramStoredData : public ::testing::TestWithParam<StoredDataCase>, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    /** Closes the box, which goes without ending the program. */
    static bool dismiss (ProgramRun& program, const tarnwick::test::ProgramWindow& box)
    {
        const auto gone = [&]
        {
            const auto windows = mappedWindowsOf (program.processId());
            return std::none_of (windows.begin(), windows.end(), [&] (const auto& w) { return w.id == box.id; });
        };
        // Asked again, after twice as long each time, while a busy program loses the request.
        for (int waitMs = 1000, waitedMs = 0; waitedMs < programGuardMs; waitedMs += waitMs, waitMs *= 2)
        {
            if (!askToClose (box.id))
                return false;
            if (waitUntilTrue (gone, waitMs))
                return true;
        }
        return false;
    }
};

TEST_P (ProgramStoredData, TheFirstStartSaysWhatWasKeptAsideAndTheSecondReachesTheWindow)
{
    const auto& c = GetParam();
    ASSERT_TRUE (data.folder().getChildFile (c.file).replaceWithText (c.contents()));

    {
        ProgramRun program;
        const auto box = waitForWindow (program.processId(), RootComponent::unreadableDataTitle, programGuardMs);
        ASSERT_TRUE (box.has_value()) << program.output();
        EXPECT_TRUE (program.waitForOutput (c.reportStart, programGuardMs)) << program.output();
        ASSERT_TRUE (dismiss (program, *box)) << program.output();

        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
    }

    ProgramRun again;
    const auto window = waitForMainWindow (again.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << again.output();
    if (!c.shownAgain)
    {
        // The box would have come with the window, in the message that follows its construction.
        for (const auto& shown : mappedWindowsOf (again.processId()))
            EXPECT_EQ (shown.title, "Tarnwick") << "nothing to show on the second start";
        EXPECT_FALSE (again.output().contains ("[data] ")) << again.output();
    }
    else if (const auto box = waitForWindow (again.processId(), RootComponent::unreadableDataTitle, 20000))
    {
        EXPECT_TRUE (dismiss (again, *box));
    }
    EXPECT_EQ (closeAndWaitForExit (again, window->id), std::optional<int> (0)) << again.output();
}

INSTANTIATE_TEST_SUITE_P (EveryStart, ProgramStoredData, ::testing::ValuesIn (storedDataCases()),
                          [] (const ::testing::TestParamInfo<StoredDataCase>& param)
                          {
                              auto name = juce::String (param.param.name)
                                              .retainCharacters (
                                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                              return juce::StringArray::fromTokens (name, " ", "").joinIntoString ("_").toStdString();
                          });
} // namespace
