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

void searchFolder (const juce::File& folder, std::set<std::string>& searched, std::vector<juce::File>& found)
{
    if (!searched.insert (realFolderPath (folder)).second)
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        if (entry.isDirectory())
            searchFolder (file, searched, found);
        else if (isSupportedAudioFile (file) && file.existsAsFile())
            found.push_back (file);
    }
}
} // namespace

std::vector<juce::File> findAudioFiles (const juce::File& folder)
{
    std::vector<juce::File> found;
    std::set<std::string> searched;
    if (folder.isDirectory())
        searchFolder (folder, searched, found);
    return found;
}
} // namespace tarnwick
