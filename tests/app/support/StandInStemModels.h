// Small stand-in stem-separation models for the application tests, made once per test run by the
// stem tests' model script and installed into the test's data folder under the names the stem
// service looks for. They split for real, only fast; their output is not music.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::test
{
/** Copies the four-stem and/or six-stem stand-in into "Models" of the data folder as "htdemucs.onnx"
    and "htdemucs_6s.onnx". Returns false, failing the calling test, when they could not be made. */
bool installStandInStemModels (bool fourStemModel, bool sixStemModel);
} // namespace tarnwick::test
