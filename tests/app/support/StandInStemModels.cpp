/*
 * Runs a Python script once to generate small ONNX models in a temporary folder, then copies the
 * requested ones into "Models" under the data folder. The generated folder and the error text live
 * in one function-local static, so later calls reuse both, a failed generation included. The
 * copying is repeated on each call, because the data folder is looked up afresh.
 */
#include "tests/app/support/StandInStemModels.h"

#include "model/DataFolder.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
// Made on first use, deleted when the test program ends.
struct GeneratedModels
{
    GeneratedModels()
    {
        folder = juce::File::createTempFile ("tarnwick-app-stem-models");
        const juce::StringArray command {TARNWICK_PYTHON,
                                         juce::String (TARNWICK_SOURCE_DIR) + "/tests/stems/make_stem_models.py",
                                         folder.getFullPathName()};
        juce::ChildProcess python;
        if (!python.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            error = "could not start " + command.joinIntoString (" ");
            return;
        }
        // Reads to the end of the output before waiting, so a script that prints a lot can't block
        // on a full pipe.
        const auto output = python.readAllProcessOutput();
        if (!python.waitForProcessToFinish (60000) || python.getExitCode() != 0)
            error = "make_stem_models.py failed: " + output;
    }

    ~GeneratedModels() { folder.deleteRecursively(); }

    juce::File folder;
    juce::String error;
};
} // namespace

bool installStandInStemModels (bool fourStemModel, bool sixStemModel)
{
    static GeneratedModels generated;
    if (generated.error.isNotEmpty())
    {
        ADD_FAILURE() << generated.error;
        return false;
    }

    const auto models = tarnwick::dataFolder().getChildFile ("Models");
    if (!models.createDirectory())
        return false;
    bool copied = true;
    if (fourStemModel)
        copied = generated.folder.getChildFile ("stems4.onnx").copyFileTo (models.getChildFile ("htdemucs.onnx"));
    // The copy stands before "&& copied", so the six-stem file is still attempted after a failed
    // four-stem copy, and that earlier failure still reaches the result.
    if (sixStemModel)
        copied = generated.folder.getChildFile ("stems6.onnx").copyFileTo (models.getChildFile ("htdemucs_6s.onnx")) &&
                 copied;
    EXPECT_TRUE (copied) << "couldn't copy the stand-in models into " << models.getFullPathName();
    return copied;
}
} // namespace tarnwick::test
