#include "support/StemModelFixtures.h"

#include "support/BuildPaths.h"

#include <gtest/gtest.h>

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
        const juce::StringArray command {buildpaths::python,
                                         juce::String (buildpaths::sourceFolder) + "/tests/support/make_stem_models.py",
                                         folder.getFullPathName()};
        juce::ChildProcess python;
        if (!python.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            error = "could not start " + command.joinIntoString (" ");
            return;
        }
        const auto output = python.readAllProcessOutput();
        if (!python.waitForProcessToFinish (60000) || python.getExitCode() != 0)
            error = "make_stem_models.py failed: " + output;
    }

    ~GeneratedModelFolder() { folder.deleteRecursively(); }

    juce::File folder;
    juce::String error;
};

const GeneratedModelFolder& generatedModels()
{
    static GeneratedModelFolder generated;
    return generated;
}
} // namespace

juce::File stemModelFolder()
{
    const auto& generated = generatedModels();
    if (generated.error.isNotEmpty())
        ADD_FAILURE() << generated.error;
    return generated.folder;
}

bool installStandInStemModels (const juce::File& modelsFolder, bool fourStemModel, bool sixStemModel)
{
    const auto& generated = generatedModels();
    if (generated.error.isNotEmpty())
    {
        ADD_FAILURE() << generated.error;
        return false;
    }

    if (!modelsFolder.createDirectory())
        return false;
    const auto copy = [&] (const char* fixtureName, const char* installedName)
    { return generated.folder.getChildFile (fixtureName).copyFileTo (modelsFolder.getChildFile (installedName)); };
    bool copied = true;
    if (fourStemModel)
        copied = copy ("stems4.onnx", "htdemucs.onnx");
    if (sixStemModel)
        copied = copy ("stems6.onnx", "htdemucs_6s.onnx") && copied;
    EXPECT_TRUE (copied) << "couldn't copy the stand-in models into " << modelsFolder.getFullPathName();
    return copied;
}
} // namespace tarnwick::test
