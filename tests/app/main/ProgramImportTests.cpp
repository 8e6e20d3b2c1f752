// Importing a folder in the real program: a file whose name is not UTF-8 text can't be imported, and the DJ is
// told which one and why instead of seeing it left out without a word.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/LibraryFile.h"
#include "support/AudioFixtures.h"
#include "support/RealTimePacing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace tarnwick::test;

namespace
{
class ProgramImport : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }
};

TEST_F (ProgramImport, AFileNamedInBytesThatAreNotTextIsNamedInABoxAndTheRestIsImported)
{
    const auto music = data.folder().getChildFile ("music");
    ASSERT_TRUE (music.createDirectory());
    ASSERT_TRUE (writeAudioFile (music.getChildFile ("good.wav"), makeClicks (120.0, 4.0, 44100.0), 44100.0));
    std::ofstream (std::filesystem::path (music.getFullPathName().toStdString()) / "Caf\xe9 - Tune.mp3") << "x";
    environment.set ("TARNWICK_IMPORT", music.getFullPathName());

    ProgramRun program;
    const auto box = waitForWindow (program.processId(), "Import music", programGuardMs);
    ASSERT_TRUE (box.has_value()) << program.output();
    EXPECT_TRUE (program.waitForOutput (
        juce::String (juce::CharPointer_UTF8 ("[library] Couldn't import \"Caf\xef\xbf\xbd - Tune.mp3\" in ")),
        programGuardMs))
        << program.output();

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
    const auto stored = tarnwick::readLibraryFile (data.folder().getChildFile ("library.json"));
    ASSERT_EQ (stored.tracks.size(), 1u);
    EXPECT_EQ (stored.tracks[0].path, music.getChildFile ("good.wav").getFullPathName());
}
} // namespace
