// What every start of the real program in a test shares: a data folder of its own, the silent device, and none of
// the switches (demonstrations, files to load, endpoints…) the tests' own environment may carry; then the ways
// to end it.
#pragma once

#include "app/main/support/ProgramRun.h"
#include "support/ScopedEnvironment.h"
#include "support/TestDataFolder.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <optional>

namespace tarnwick::test
{
/** A fixture's base (beside ::testing::Test): every program started while it lives gets `data` as its data folder
    and the environment the test sets in `environment`, on top of none of the other TARNWICK_ variables. */
class ProgramSandbox
{
public:
    ProgramSandbox();

    /** Analysed click tracks "<idPrefix>0", "<idPrefix>1", … of `seconds` at the given tempos, written into the data
        folder with the library file that holds them; false when a file could not be written. */
    bool seedClickTracks (const juce::String& idPrefix, std::initializer_list<double> tempos, double seconds) const;

    ScopedEnvironment environment;
    TestDataFolder data;
};

/** Only turns a program that hangs into a failure: a start, a line or an end that is on its way arrives sooner. */
constexpr int programGuardMs = 120000;

/** Looks every 20 ms until the condition holds (a file the program writes, say); false when it still does not after
    the time. */
template <typename Condition>
bool waitUntilTrue (Condition condition, int timeoutMs = programGuardMs)
{
    for (int waitedMs = 0; waitedMs < timeoutMs; waitedMs += 20)
    {
        if (condition())
            return true;
        juce::Thread::sleep (20);
    }
    return condition();
}

/** Closes the window as its title bar's close button does and waits for the end; the exit status. A request that
    arrives while a busy start-up is still setting the window up can be lost, so it is asked again, as a user would
    click again. */
std::optional<int> closeAndWaitForExit (ProgramRun& program, unsigned long window);

/** Waits for the main window, then closes it as above; empty when there was no window or no end. */
std::optional<int> quitThroughMainWindow (ProgramRun& program);
} // namespace tarnwick::test
