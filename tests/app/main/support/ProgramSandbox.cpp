/*
 * Prepares the environment and stored library for program runs in tests, and ends such runs
 * through their window. A child inherits the environment when it is forked, so the sandbox must be
 * constructed before the run starts.
 */
#include "app/main/support/ProgramSandbox.h"

#include "app/main/support/ProgramWindows.h"
#include "support/ClickTrackFixture.h"
#include "support/StoredLibrary.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace tarnwick::test
{
ProgramSandbox::ProgramSandbox()
{
    // Names are gathered first because clearing variables during the walk could shift the entries
    // of `environ`.
    std::vector<std::string> inherited;
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('='));
        if (name.starts_with ("TARNWICK_") && name != "TARNWICK_DATA")
            inherited.push_back (name);
    }
    for (const auto& name : inherited)
        environment.clear (name);
    environment.set ("TARNWICK_SILENT", "1");
}

bool ProgramSandbox::seedClickTracks (const juce::String& idPrefix, std::initializer_list<double> tempos,
                                      double seconds) const
{
    std::vector<Track> tracks;
    for (const auto bpm : tempos)
    {
        // The list's size numbers the tracks from zero: prefix "t" with two tempos gives "t0" and
        // "t1".
        const auto track = writeClickTrack (data.folder(), idPrefix + juce::String ((int) tracks.size()), bpm, seconds);
        if (!track.has_value())
            return false;
        tracks.push_back (*track);
    }
    return writeStoredLibrary (data.folder(), tracks);
}

std::optional<int> closeAndWaitForExit (ProgramRun& program, unsigned long window)
{
    // Each request waits twice as long as the one before: a lost request is asked again soon, a slow end still
    // gets the whole guard.
    std::optional<int> status;
    // Waits run 2000, 4000, 8000 ms, bringing `waitedMs` to 2000, 6000, 14000; the guard is
    // checked only between waits, so the last may run past it.
    for (int waitMs = 2000, waitedMs = 0; !status.has_value() && waitedMs < programGuardMs;
         waitedMs += waitMs, waitMs *= 2)
    {
        if (!askToClose (window))
            break;
        status = program.waitForExit (waitMs);
    }
    return status;
}

std::optional<int> quitThroughMainWindow (ProgramRun& program)
{
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    // Without a window no close request is sent, and the program is left to its ProgramRun.
    if (!window.has_value())
        return std::nullopt;
    return closeAndWaitForExit (program, window->id);
}
} // namespace tarnwick::test
