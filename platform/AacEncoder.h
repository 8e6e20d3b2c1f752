// Replaces the Windows media framework's AAC encoder and MPEG-4 sink with FFmpeg's native "aac" encoder
// and its M4A muxer. The mix export hands it a finished 24-bit stereo WAV and gets an .m4a file back; it
// runs on the export's thread and touches nothing shared.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace tarnwick::platform
{
inline constexpr int aacBitsPerSecond = 192000;
inline constexpr int aacBlockFrames = 8192;

/** One sample as 16-bit PCM: × 32767 in 32-bit float, rounded to the nearest integer (halves to even) and
    limited to −32768..32767; not a number gives 0. No dither. */
std::int16_t toPcm16 (float sample) noexcept;

/** numFrames frames of left and right as interleaved 16-bit PCM (left first) into destination, which holds
    2 × numFrames values. */
void interleavePcm16 (const float* left, const float* right, int numFrames, std::int16_t* destination) noexcept;

/** Encodes the stereo WAV `input` as AAC at 192 kbit/s into an MPEG-4 audio file at `output`, in blocks of
    aacBlockFrames frames that pass through the 16-bit conversion above; frame n of the input has the
    presentation time n at a time base of one frame. Either callback may be empty; progress gets the fraction
    of frames encoded after each block, cancelled is asked before each block. A read of the input that the
    system fails ends the encoding as a failure.

    True when the file is complete. On false, error holds one sentence (naming `nameForMessages`, or the
    output's file name when that is empty) and no output file is left behind: an existing file at `output`
    is removed as soon as encoding starts. */
bool encodeAac (const juce::File& input, const juce::File& output, juce::String& error,
                const std::function<void (double)>& progress, const std::function<bool()>& cancelled,
                const juce::String& nameForMessages = {});

/** The same into an open, seekable stream from its current position (a file held by the handle it was created
    with, so nothing is opened by name). Nothing is deleted: on false, what was written is the caller's to
    remove. The stream is flushed at the end. */
bool encodeAac (const juce::File& input, juce::OutputStream& output, const juce::String& nameForMessages,
                juce::String& error, const std::function<void (double)>& progress,
                const std::function<bool()>& cancelled);
} // namespace tarnwick::platform
