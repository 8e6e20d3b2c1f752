/*
 * Gives tests the model files the build generated, and turns their absence into a test failure
 * that names the target to build. Both model helpers import the FFT plans first, then consult one
 * cached check of the model folder. One returns that folder itself; the other copies the chosen
 * models out of it under their installed names.
 */
#include "support/StemModelFixtures.h"

#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include <fftw3.h>
#include <mutex>

namespace tarnwick::test
{
namespace
{
const char* const generatedModelNames[] {"stems4.onnx",     "stems6.onnx",   "three_inputs.onnx", "rank3_wave_out.onnx",
                                         "five_stems.onnx", "endless4.onnx", "sum4.onnx"};

// What is missing from the build's model folder; empty when every model is there.
juce::String missingModels()
{
    const juce::File folder (buildpaths::stemModels);
    juce::StringArray missing;
    for (const auto* name : generatedModelNames)
        if (!folder.getChildFile (name).existsAsFile())
            missing.add (name);
    if (missing.isEmpty())
        return {};
    return "the build's stand-in stem models are missing (" + missing.joinIntoString (", ") + " in " +
           folder.getFullPathName() + "): build the target tarnwick_stem_fixtures";
}

const juce::String& modelError()
{
    // Checked once per process: models built after the first call go unnoticed until the next run.
    static const juce::String error = missingModels();
    return error;
}
} // namespace

void useMeasuredStemTransformPlans()
{
    static std::once_flag once;
    // FFTW keeps wisdom per process, so one import serves all later callers; a failed one is
    // reported only in the first caller's test.
    std::call_once (once,
                    []
                    {
                        EXPECT_NE (fftwf_import_wisdom_from_filename (buildpaths::stemTransformPlans), 0)
                            << "couldn't read the build's measured plans from " << buildpaths::stemTransformPlans
                            << ": build the target tarnwick_stem_fixtures";
                    });
}

juce::File stemModelFolder()
{
    useMeasuredStemTransformPlans();
    if (modelError().isNotEmpty())
        ADD_FAILURE() << modelError();
    // Reached after a failure too, since ADD_FAILURE doesn't end the test.
    return juce::File (buildpaths::stemModels);
}

bool copyStandInStemModels (const juce::File& modelsFolder, bool fourStemModel, bool sixStemModel)
{
    useMeasuredStemTransformPlans();
    if (modelError().isNotEmpty())
    {
        ADD_FAILURE() << modelError();
        return false;
    }

    if (!modelsFolder.createDirectory())
        return false;
    const juce::File generated (buildpaths::stemModels);
    const auto copy = [&] (const char* fixtureName, const char* installedName)
    { return generated.getChildFile (fixtureName).copyFileTo (modelsFolder.getChildFile (installedName)); };
    bool copied = true;
    if (fourStemModel)
        copied = copy ("stems4.onnx", "htdemucs.onnx");
    // copy comes before && so that the six-stem model is still tried when the four-stem copy
    // failed.
    if (sixStemModel)
        copied = copy ("stems6.onnx", "htdemucs_6s.onnx") && copied;
    EXPECT_TRUE (copied) << "couldn't copy the stand-in models into " << modelsFolder.getFullPathName();
    return copied;
}
} // namespace tarnwick::test
