// Small stand-in stem models, written once by the build (make_stem_models.py, target
// tarnwick_stem_fixtures) and only read by the tests. They split for real, only fast: stem s of "spec_out" is
// "spec" times specWeight * (s + 1); stem s of "wave_out" is "mix" times waveWeight * (s + 1).
#pragma once

#include "stems/StemModel.h"

#include <juce_core/juce_core.h>

namespace tarnwick::test
{
inline constexpr float specWeight = 0.5f;
inline constexpr float waveWeight = 0.25f;

/** Loads the stem transform's FFT plans that the build measured, so that the first spectrogram of the process
    doesn't measure them again (a second or more of work in every test that splits). Call it before the first
    spectrogram is made; the model helpers below call it. */
void useMeasuredStemTransformPlans();

/** The folder holding stems4.onnx, stems6.onnx, three_inputs.onnx, rank3_wave_out.onnx, five_stems.onnx,
    endless4.onnx (whose runs end only when told to stop) and sum4.onnx (whose four stems add up to the input).
    Fails the calling test when the build didn't write them. */
juce::File stemModelFolder();

/** Gives the network of every model the process makes from now on a single thread. ctest runs many test processes
    at once, and a pool per process as large as the machine (physical cores but one) would only spin and compete
    for the same few cores; the results are the same. The model helpers below call it. */
inline void useOneThreadPerStemNetwork()
{
    StemModel::setIntraOperationThreadsForTests (1);
}

inline juce::File stemModelFile (const char* name)
{
    useOneThreadPerStemNetwork();
    return stemModelFolder().getChildFile (name);
}

/** Copies the four-stem and/or six-stem stand-in into `modelsFolder` as "htdemucs.onnx" and
    "htdemucs_6s.onnx", the names the stem service looks for. Returns false, failing the calling test,
    when they are missing or could not be copied. */
bool copyStandInStemModels (const juce::File& modelsFolder, bool fourStemModel, bool sixStemModel);

inline bool installStandInStemModels (const juce::File& modelsFolder, bool fourStemModel, bool sixStemModel)
{
    useOneThreadPerStemNetwork();
    return copyStandInStemModels (modelsFolder, fourStemModel, sixStemModel);
}
} // namespace tarnwick::test
