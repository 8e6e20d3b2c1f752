/*
 * Runs a Python script that writes the test models into a temporary folder, and gives that folder
 * to the tests. The constructor can't fail a test itself, so it keeps the reason as text and
 * stemModelFolder() reports it.
 */
#include "tests/stems/StemModelFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::test
{
namespace
{
// Deletes the generated models when the test program ends.
struct GeneratedModelFolder
{
    GeneratedModelFolder()
    {
        folder = juce::File::createTempFile ("tarnwick-stem-models");
        juce::ChildProcess python;
        const juce::StringArray command {TARNWICK_PYTHON,
                                         juce::String (TARNWICK_SOURCE_DIR) + "/tests/stems/make_stem_models.py",
                                         folder.getFullPathName()};
        if (!python.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            error = "could not start " + command.joinIntoString (" ");
            return;
        }
        // Read to the end before waiting: a script that filled the output pipe with nobody reading
        // would block and never finish.
        const auto output = python.readAllProcessOutput();
        if (!python.waitForProcessToFinish (60000) || python.getExitCode() != 0)
            error = "make_stem_models.py failed: " + output;
    }

    ~GeneratedModelFolder() { folder.deleteRecursively(); }

    juce::File folder;
    juce::String error;
};
} // namespace

juce::File stemModelFolder()
{
    // Built on the first call only, so the script runs at most once per program. A stored error is
    // reported again on each call, which makes each test that needs the models fail with the
    // reason.
    static GeneratedModelFolder generated;
    if (generated.error.isNotEmpty())
        ADD_FAILURE() << generated.error;
    return generated.folder;
}
} // namespace tarnwick::test
