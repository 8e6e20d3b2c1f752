// Finds the audio files the library can import below a folder, for importing whole folders.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick
{
struct AudioFilesFound
{
    std::vector<juce::File> files;
    /** Full paths, as shown (bytes that are not UTF-8 become U+FFFD), of the supported audio files and
        the folders whose names are not UTF-8 text: no juce::String can name them, so they can't be read. */
    juce::StringArray namesNotText;
    juce::StringArray foldersNotText;
};

/** Every file below `folder`, at any depth and hidden ones included, that isSupportedAudioFile accepts,
    in the order the file system lists them (a folder's contents right after the folder). Links to folders
    are followed, but each real folder is searched only once, so a link loop ends. */
AudioFilesFound findAudioFiles (const juce::File& folder);

/** The name as the framework shows it when its bytes are not UTF-8 text (a path it can't hand back to
    the file system), or nothing when they are. */
std::optional<juce::String> nameIfNotText (const std::string& bytes);
} // namespace tarnwick
