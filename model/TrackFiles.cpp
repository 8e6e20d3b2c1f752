/*
 * Builds the path for a track id and a suffix directly inside a given folder, and answers with an
 * empty juce::File as soon as one check fails.
 */
#include "model/TrackFiles.h"

namespace tarnwick
{
namespace
{
constexpr int maximumIdLength = 64;

// The ranges are plain ASCII, so a dot, a slash, a space or an accented letter is refused and an
// id such as ".." can't get through.
bool isIdCharacter (juce::juce_wchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isPlainSuffix (juce::StringRef suffix)
{
    const juce::String text (suffix);
    return !text.containsAnyOf ("/\\") && !text.containsChar (0) && text.length() <= 32;
}
} // namespace

bool isUsableTrackFileId (const juce::String& trackId)
{
    const auto length = trackId.length();
    if (length < 1 || length > maximumIdLength)
        return false;

    // getAndAdvance moves p on by one whole character, which is why the loop header has no step.
    for (auto p = trackId.getCharPointer(); !p.isEmpty();)
        if (!isIdCharacter (p.getAndAdvance()))
            return false;
    return true;
}

juce::File trackFile (const juce::File& folder, const juce::String& trackId, juce::StringRef suffix)
{
    if (folder == juce::File() || !isUsableTrackFileId (trackId) || !isPlainSuffix (suffix))
        return {};

    const auto file = folder.getChildFile (trackId + juce::String (suffix));
    // With the checks above this always holds; it is what the callers rely on, so say it outright.
    if (file.getParentDirectory() != folder)
        return {};
    return file;
}
} // namespace tarnwick
