// The smoke run from outside: a program that holds the application state and the live decks screen in a
// window starts on a data folder seeded with two click tracks (128 and 124 BPM) whose tempo and first beat
// the library already knows, loads them through TARNWICK_LOAD_A and _B, and with TARNWICK_SMOKE=1 prints one
// line about both decks; with any other value it prints none.
#include "support/BuildPaths.h"
#include "support/ClickTrackFixture.h"
#include "support/RealTimePacing.h"
#include "support/ScopedEnvironment.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr double smokeFirstBeatA = 0.5;
constexpr double smokeFirstBeatB = 0.3;
// The virtual device's block at the program's rate: a deck starts on the block after its command.
constexpr double smokeBlockSeconds = 512.0 / 44100.0;

/** Writes the two click tracks and a "library.json" that names them into `folder`. */
void seedSmokeLibrary (const juce::File& folder)
{
    std::vector<Track> tracks;
    for (const auto& [id, bpm, firstBeat] :
         {std::tuple {"smokeA", 128.0, smokeFirstBeatA}, std::tuple {"smokeB", 124.0, smokeFirstBeatB}})
    {
        const auto track = writeClickTrack (folder, id, bpm, 20.0, firstBeat);
        ASSERT_TRUE (track.has_value());
        tracks.push_back (*track);
    }

    ASSERT_TRUE (writeStoredLibrary (folder, tracks));
}

struct SmokeRun
{
    juce::StringArray smokeLines;
    double secondsToFirstLine = -1.0;
    juce::String output;
};

/** Runs the host for `seconds` with TARNWICK_SMOKE set to `smokeValue`, reading its output as it comes. */
SmokeRun runSmokeHost (const juce::String& smokeValue, int seconds)
{
    auto data = juce::File::createTempFile ("tarnwick-smoke");
    data.createDirectory();
    seedSmokeLibrary (data);

    ScopedEnvironment environment;
    environment.set ("TARNWICK_DATA", data.getFullPathName())
        .set ("TARNWICK_SILENT", "1")
        .set ("TARNWICK_LOAD_A", data.getChildFile ("smokeA.wav").getFullPathName())
        .set ("TARNWICK_LOAD_B", data.getChildFile ("smokeB.wav").getFullPathName())
        .set ("TARNWICK_SMOKE", smokeValue)
        .clear ("TARNWICK_SCREEN")
        .clear ("TARNWICK_IMPORT");

    SmokeRun run;
    juce::ChildProcess host;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (host.start (juce::StringArray {buildpaths::decksScreenHost, juce::String (seconds)},
                             juce::ChildProcess::wantStdOut));

    // The host ends by itself. A read waits until its buffer is full, so one byte at a time tells when the
    // line arrived.
    char byte = 0;
    for (;;)
    {
        if (host.readProcessOutput (&byte, 1) <= 0)
            break;
        run.output += juce::String::fromUTF8 (&byte, 1);
        if (run.secondsToFirstLine < 0.0 && run.output.contains ("SMOKE "))
            run.secondsToFirstLine = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    }
    EXPECT_TRUE (host.waitForProcessToFinish (60000));
    EXPECT_EQ (host.getExitCode(), 0u) << run.output;

    for (const auto& line : juce::StringArray::fromLines (run.output))
        if (line.startsWith ("SMOKE"))
            run.smokeLines.add (line);

    data.deleteRecursively();
    return run;
}

double smokeField (const juce::String& line, const juce::String& name)
{
    return line.fromFirstOccurrenceOf (" " + name + "=", false, false)
        .upToFirstOccurrenceOf (" ", false, false)
        .trimCharactersAtEnd ("s")
        .getDoubleValue();
}
} // namespace

// Runs the program's own timers on the wall clock: runs alone, in the normal build only. A busy machine delays
// the line and renders less audio meanwhile, so the decks' positions are measured against the engine's time.
TEST (LiveDecksSmokeRunPaced, TheProgramPrintsOneLineWithBothDecksPlayingInSync)
{
    TARNWICK_SKIP_IF_SANITIZED();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    const auto run = runSmokeHost ("1", 7);
    ASSERT_EQ (run.smokeLines.size(), 1) << run.output;
    const auto line = " " + run.smokeLines[0];

    // Never before 2.5 + 0.3 + 2 s after the screen was built; later on a busy machine.
    EXPECT_GE (run.secondsToFirstLine, 4.8);

    EXPECT_TRUE (line.contains (" playing=1 ")) << line;
    EXPECT_TRUE (line.contains (" synced=1 bpmA=128.00 bpmB=128.00")) << line;
    EXPECT_NEAR (smokeField (line, "rate"), 128.0 / 124.0, 0.0001) << line;

    // Deck A started on its first beat and played on the engine's time, which a busy machine renders slower than
    // the 2.3 s of the program's timers but never faster than the wall clock.
    const auto playedA = smokeField (line, "a") - smokeFirstBeatA;
    std::cout << "[smoke figures] line after " << run.secondsToFirstLine << " s:" << line << std::endl;
    EXPECT_GT (playedA, 0.0) << line;
    EXPECT_LE (playedA, run.secondsToFirstLine) << line;
    // Deck B started with it on its first beat and played the same engine time, at its own tempo until the sync
    // and 128/124 as fast after it, less or more the sync's jump of at most half a beat.
    const auto playedB = smokeField (line, "b") - smokeFirstBeatB;
    const auto halfBeatB = 0.5 * 60.0 / 124.0;
    EXPECT_GE (playedB, playedA - halfBeatB - smokeBlockSeconds) << line;
    EXPECT_LE (playedB, playedA * 128.0 / 124.0 + halfBeatB + smokeBlockSeconds) << line;
}

TEST (LiveDecksSmokeRun, AnyOtherValuePrintsNothing)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    for (const auto* value : {"11", "1 "})
    {
        SCOPED_TRACE (std::string ("TARNWICK_SMOKE=\"") + value + "\"");
        const auto run = runSmokeHost (value, 6);
        EXPECT_TRUE (run.smokeLines.isEmpty()) << run.output;
    }
}
