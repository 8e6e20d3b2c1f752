#include "model/AudioFileSearch.h"

#include "model/AudioFileTypes.h"

#include <filesystem>
#include <set>
#include <string>

namespace tarnwick
{
namespace
{
// A folder's identity with every link resolved, so that two routes to one folder compare equal.
std::string realFolderPath (const juce::File& folder)
{
    std::error_code error;
    const auto real =
        std::filesystem::canonical (std::filesystem::path (folder.getFullPathName().toStdString()), error);
    return error ? folder.getFullPathName().toStdString() : real.string();
}

// Listed by bytes rather than through the framework's iterator, which turns a name that is not UTF-8 into
// one that names nothing, so such a file used to vanish without a word.
void searchFolder (const juce::File& folder, std::set<std::string>& searched, AudioFilesFound& found)
{
    if (!searched.insert (realFolderPath (folder)).second)
        return;

    std::error_code error;
    std::filesystem::directory_iterator entries (folder.getFullPathName().toStdString(), error);
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment (error))
    {
        const auto& entry = *entries;
        std::error_code statError;
        const bool isFolder = entry.is_directory (statError);
        const auto bytes = entry.path().filename().native();

        if (const auto shown = nameIfNotText (bytes))
        {
            const auto shownPath = folder.getChildFile (*shown).getFullPathName();
            if (isFolder)
                found.foldersNotText.add (shownPath);
            else if (isSupportedAudioFile (juce::File (shownPath)))
                found.namesNotText.add (shownPath);
            continue;
        }

        const auto file = folder.getChildFile (juce::String (juce::CharPointer_UTF8 (bytes.c_str())));
        if (isFolder)
            searchFolder (file, searched, found);
        else if (isSupportedAudioFile (file) && file.existsAsFile())
            found.files.push_back (file);
    }
}
} // namespace

AudioFilesFound findAudioFiles (const juce::File& folder)
{
    AudioFilesFound found;
    std::set<std::string> searched;
    if (folder.isDirectory())
        searchFolder (folder, searched, found);
    return found;
}

std::optional<juce::String> nameIfNotText (const std::string& bytes)
{
    const juce::String shown (juce::CharPointer_UTF8 (bytes.c_str()));
    if (shown.toStdString() == bytes)
        return std::nullopt;
    return shown;
}
} // namespace tarnwick
