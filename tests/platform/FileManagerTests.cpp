// Showing a folder in the file manager: the opener's exit status decides whether the caller hears that
// the folder was shown, with stand-in openers on PATH.
#include "platform/FileManager.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
/** A folder holding an "xdg-open" that writes its argument to a file and ends with the given status. */
struct StandInOpener
{
    explicit StandInOpener (std::optional<int> exitStatus)
    {
        folder.createDirectory();
        if (exitStatus.has_value())
        {
            const auto opener = folder.getChildFile ("xdg-open");
            opener.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + argumentFile().getFullPathName() +
                                        "'\nexit " + juce::String (*exitStatus) + "\n",
                                    false, false, "\n");
            opener.setExecutePermission (true);
        }
    }
    ~StandInOpener() { folder.deleteRecursively(); }

    juce::File argumentFile() const { return folder.getChildFile ("argument"); }

    const juce::TemporaryFile place;
    const juce::File folder {place.getFile()};
};

/** What openInFileManager reported for the folder, with only the stand-in's folder on PATH. */
std::optional<bool> reportedFor (const StandInOpener& opener, const juce::File& shown)
{
    const tarnwick::test::ScopedEnvironment path ("PATH", opener.folder.getFullPathName());
    std::optional<bool> reported;
    tarnwick::platform::openInFileManager (shown, [&reported] (bool opened) { reported = opened; });
    EXPECT_TRUE (tarnwick::test::pumpUntil ([&reported] { return reported.has_value(); }));
    return reported;
}
} // namespace

TEST (FileManager, SaysTheFolderWasShownOnlyWhenTheOpenerEndsWell)
{
    const juce::TemporaryFile shownPlace;
    const auto shown = shownPlace.getFile().getChildFile ("it's $(odd); \"name\"");
    ASSERT_TRUE (shown.createDirectory());

    struct Case
    {
        std::optional<int> exitStatus; // none: no opener on PATH
        bool expected;
    };
    for (const auto& c : {Case {0, true}, Case {3, false}, Case {4, false}, Case {std::nullopt, false}})
    {
        const StandInOpener opener (c.exitStatus);
        EXPECT_EQ (reportedFor (opener, shown), std::optional<bool> (c.expected)) << c.exitStatus.value_or (-1);
        if (c.exitStatus.has_value())
        {
            EXPECT_EQ (opener.argumentFile().loadFileAsString(), shown.getFullPathName()) << "one argument, as it is";
        }
    }
    shownPlace.getFile().deleteRecursively();
}

TEST (FileManager, SaysAMissingFolderWasNotShownWithoutStartingTheOpener)
{
    const StandInOpener opener (0);
    EXPECT_EQ (reportedFor (opener, opener.folder.getChildFile ("gone")), std::optional<bool> (false));
    EXPECT_FALSE (opener.argumentFile().exists());
}
