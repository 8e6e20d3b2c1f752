// The stem service: where the separation models are found and which stem count new splits use,
// and the path index behind the stem lookup of the mix renderer. Safe to call from any thread.
#pragma once

#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarnwick
{
class Library;
}

class StemService final
{
public:
    // --- Models -----------------------------------------------------------------------------------
    /** The model file for `stemCount` stems (above 5 means the 6-stem model): the file named by
        TARNWICK_STEM_MODEL (or TARNWICK_STEM_MODEL_6S) whenever it is set, existing or not; else
        "htdemucs.onnx" (or "htdemucs_6s.onnx") in "Models" of the data folder, else in "Models"
        beside the program; else the data-folder path, which does not exist. */
    static juce::File modelFile (int stemCount);

    /** The same search with the program's folder given, so that it can be checked anywhere. */
    static juce::File modelFile (int stemCount, const juce::File& programFolder);

    /** True when the model file for that count exists as a file. */
    static bool isModelInstalled (int stemCount);

    /** Empty when the model for that count is installed, else the sentence that tells the user
        where to put it. */
    static juce::String modelMissingMessage (int stemCount);

    /** The stem count new splits use when the configured default is `defaultStemCount`: 4 when the
        default is 6, the 6-stem model is missing and the 4-stem model is installed; otherwise the
        default itself. */
    static int effectiveStemCount (int defaultStemCount);

    // --- Path index -------------------------------------------------------------------------------
    /** Replaces the index from audio file paths to track ids with the given tracks (library order;
        a later track with the same path wins). */
    static void rebuildTrackIndex (const std::vector<tarnwick::Track>& tracks);

    /** The same for the library's tracks (message thread, where the library lives). */
    static void rebuildTrackIndex (const tarnwick::Library& library);
};
