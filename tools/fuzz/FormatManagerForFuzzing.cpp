// The fuzz target links the tag reader without the audio readers and FFmpeg: TagReader::read, the only
// caller of the shared format manager (through the audio file gate) and of the container tag reader, is not
// fuzzed (it needs files), so a plain manager and an empty tag reader stand in.
#include "model/AudioFileTypes.h"
#include "platform/FfmpegAudioFormat.h"

namespace tarnwick
{
juce::AudioFormatManager& sharedFormatManager()
{
    static juce::AudioFormatManager manager;
    return manager;
}

juce::StringPairArray FfmpegAudioFormat::readContainerTags (juce::InputStream&)
{
    return {};
}
} // namespace tarnwick
