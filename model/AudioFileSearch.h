// Finds the audio files the library can import below a folder, for importing whole folders.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarnwick
{
/** Every file below `folder`, at any depth and hidden ones included, that isSupportedAudioFile accepts,
    in the order the file system lists them (a folder's contents right after the folder). Links to folders
    are followed, but each real folder is searched only once, so a link loop ends. */
std::vector<juce::File> findAudioFiles (const juce::File& folder);
} // namespace tarnwick
