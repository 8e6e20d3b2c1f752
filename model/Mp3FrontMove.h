// Where the program's read of an MP3 puts its audio against the read the track was last analysed on, by a version
// that decoded MP3s from their front with the framework's own decoder. That decoder makes nothing of a first frame
// whose main data lies before it, which that version stood in for with one frame of silence, and decodes the next
// such frames from bytes that aren't theirs, sometimes into fewer samples than they hold: the audio after them came
// early. The library's length measure asks this of the tracks that version analysed, to move their stored positions
// with the audio, by exactly as much, and only where it moved.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarnwick
{
/** How the two front reads of one MP3 line up. */
struct Mp3FrontMove
{
    enum class Finding
    {
        notMoved, // both reads give every sample at the same place
        moved,    // both give the same samples, the program's read `samples` later
        unknown   // nothing at their front tells: silence, a decoder that refuses, no frames found
    };

    Finding finding = Finding::unknown;
    /** moved: how many samples (at the file's rate) later the program's read gives each sample; negative: earlier. */
    std::int64_t samples = 0;
    double sampleRate = 0.0;

    /** How far the audio moved in seconds; 0 unless moved. */
    double seconds() const noexcept
    {
        return finding == Finding::moved && sampleRate > 0.0 ? (double) samples / sampleRate : 0.0;
    }
};

/** Decodes the front of the MP3 both ways and finds the one distance at which their samples agree, in the first
    stretch of sound past the frames whose main data lies before the file. Bounded: it looks at most
    `mostSecondsLooked` seconds in for sound. Any thread; walks the file's frames as the audio-file gate does unless
    they are kept. */
Mp3FrontMove measureMp3FrontMove (const juce::File& file, double mostSecondsLooked = 30.0);

} // namespace tarnwick
