// The fuzz target links the tag reader without the audio readers and FFmpeg: TagReader::read, the only
// caller of the shared format manager (through the audio file gate), is not fuzzed (it needs files), so a
// plain manager stands in.
#include "model/AudioFileTypes.h"

namespace tarnwick
{
juce::AudioFormatManager& sharedFormatManager()
{
    static juce::AudioFormatManager manager;
    return manager;
}
} // namespace tarnwick
