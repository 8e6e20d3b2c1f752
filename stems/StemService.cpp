#include "stems/StemService.h"

#include "model/DataFolder.h"
#include "model/Library.h"
#include "stems/StemTrackIndex.h"

#include <map>

namespace
{
bool isSixStemCount (int stemCount)
{
    return stemCount > 5;
}

juce::String modelFileName (int stemCount)
{
    return isSixStemCount (stemCount) ? "htdemucs_6s.onnx" : "htdemucs.onnx";
}
} // namespace

juce::File StemService::modelFile (int stemCount)
{
    return modelFile (stemCount,
                      juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
}

juce::File StemService::modelFile (int stemCount, const juce::File& programFolder)
{
    // A developer's explicit choice wins even when it names nothing, so a missing file is
    // reported as such rather than silently replaced by another model.
    const char* variable = isSixStemCount (stemCount) ? "TARNWICK_STEM_MODEL_6S" : "TARNWICK_STEM_MODEL";
    const auto named = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (named.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (named);

    const auto name = modelFileName (stemCount);
    const auto inDataFolder = tarnwick::dataFolder().getChildFile ("Models").getChildFile (name);
    if (inDataFolder.existsAsFile())
        return inDataFolder;

    if (programFolder != juce::File())
    {
        const auto besideProgram = programFolder.getChildFile ("Models").getChildFile (name);
        if (besideProgram.existsAsFile())
            return besideProgram;
    }
    return inDataFolder;
}

bool StemService::isModelInstalled (int stemCount)
{
    return modelFile (stemCount).existsAsFile();
}

juce::String StemService::modelMissingMessage (int stemCount)
{
    if (isModelInstalled (stemCount))
        return {};

    const auto folder = modelFile (stemCount).getParentDirectory().getFullPathName();
    if (!isSixStemCount (stemCount))
        return "The stem separation model isn't installed. Developers: run tools/convert_htdemucs_onnx --install, "
               "or put htdemucs.onnx in " +
               folder + ".";
    return "The 6-stem separation model isn't installed. Developers: run tools/convert_htdemucs_onnx --model "
           "htdemucs_6s --install, or put htdemucs_6s.onnx in " +
           folder + ". Or choose 4 stems in Settings > General > Stem separation.";
}

int StemService::effectiveStemCount (int defaultStemCount)
{
    if (defaultStemCount == 6 && !isModelInstalled (6) && isModelInstalled (4))
        return 4;
    return defaultStemCount;
}

void StemService::rebuildTrackIndex (const std::vector<tarnwick::Track>& tracks)
{
    // Built without the lock; a later track with the same path takes the key over.
    std::map<juce::String, juce::String> pathsToTrackIds;
    for (const auto& track : tracks)
        if (const auto key = stemTrackIndex::keyFor (track.path); key.isNotEmpty())
            pathsToTrackIds[key] = track.id;

    stemTrackIndex::replace (std::move (pathsToTrackIds));
}

void StemService::rebuildTrackIndex (const tarnwick::Library& library)
{
    rebuildTrackIndex (library.tracks);
}
