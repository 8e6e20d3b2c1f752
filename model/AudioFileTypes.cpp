#include "model/AudioFileTypes.h"

#include "platform/FfmpegAudioFormat.h"

#include <set>

namespace tarnwick
{
bool isSupportedAudioFile (const juce::File& file)
{
    static const std::set<juce::String> extensions {"mp3",  "m4a",  "aac", "wav",  "aif",
                                                    "aiff", "flac", "caf", "alac", "ogg"};

    // The dot must lie in the file name itself: a backslash counts as a separator as well as "/".
    const auto path = file.getFullPathName();
    const auto dot = path.lastIndexOfChar ('.');
    if (dot < 0 || dot < path.lastIndexOfChar ('/') || dot < path.lastIndexOfChar ('\\'))
        return false;

    return extensions.count (path.substring (dot + 1).toLowerCase()) > 0;
}

juce::AudioFormatManager& sharedFormatManager()
{
    // Function-local, so the first call from any thread builds it exactly once.
    struct BasicFormatManager final : juce::AudioFormatManager
    {
        BasicFormatManager()
        {
            registerBasicFormats();
            registerFormat (new FfmpegAudioFormat(), false); // m4a, aac, alac, caf
        }
    };
    static BasicFormatManager manager;
    return manager;
}
} // namespace tarnwick
