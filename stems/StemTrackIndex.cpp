/*
 * Keeps one map from normalised audio file paths to track ids for the whole process, behind a
 * mutex. keyFor and trackIdFor both end in getFullPathName, so a map filled under keyFor's keys
 * can be searched with a File. The map is swapped whole, thinned by track id or searched, and the
 * lock is held while it is touched.
 */
#include "stems/StemTrackIndex.h"

#include <mutex>
#include <unordered_set>
#include <utility>

namespace stemTrackIndex
{
namespace
{
struct Index
{
    std::mutex lock;
    std::map<juce::String, juce::String> pathsToTrackIds;
};

Index& processIndex()
{
    // Built on the first call; C++ constructs it once even if several threads make that call
    // together.
    static Index index;
    return index;
}
} // namespace

juce::String keyFor (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    // getChildFile takes absolute paths as they are and never asserts on a relative one.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
}

void replace (std::map<juce::String, juce::String> pathsToTrackIds)
{
    auto& index = processIndex();
    {
        const std::lock_guard<std::mutex> guard (index.lock);
        std::swap (index.pathsToTrackIds, pathsToTrackIds);
    }
    // pathsToTrackIds now holds the old contents and is freed here, outside the lock.
}

juce::StringArray forgetTracks (const juce::StringArray& trackIds)
{
    const std::unordered_set<juce::String> forgotten (trackIds.begin(), trackIds.end());
    juce::StringArray keys;
    auto& index = processIndex();
    const std::lock_guard<std::mutex> guard (index.lock);
    // One id may stand under several paths, so the scan goes on after a match. erase returns the
    // next entry, which keeps the iterator valid.
    for (auto entry = index.pathsToTrackIds.begin(); entry != index.pathsToTrackIds.end();)
    {
        if (forgotten.count (entry->second) == 0)
        {
            ++entry;
            continue;
        }
        keys.add (entry->first);
        entry = index.pathsToTrackIds.erase (entry);
    }
    return keys;
}

juce::String trackIdFor (const juce::File& audioFile)
{
    const auto key = audioFile.getFullPathName();
    if (key.isEmpty())
        return {};

    auto& index = processIndex();
    const std::lock_guard<std::mutex> guard (index.lock);
    const auto found = index.pathsToTrackIds.find (key);
    // The result is made before the guard releases the lock.
    return found != index.pathsToTrackIds.end() ? found->second : juce::String();
}
} // namespace stemTrackIndex
