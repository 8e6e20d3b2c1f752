// An MP3's audio as its frames hold it. The framework's MP3 reader guesses a length from the first frame
// when no Xing/Info frame counts them, counts 1152 samples in every frame where MPEG-2 and 2.5 layer III
// frames hold 576, and seeks by that count too; the audio-file gate opens every MP3 through the reader
// here instead, which walks the frames once and lets the framework decode only them.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick
{
/** What one MPEG audio frame header says. */
struct MpegFrameHeader
{
    int bytes = 0;         // the whole frame, header included
    int samples = 0;       // per channel: 384 (layer I), 1152, or 576 (layer III of MPEG-2 and 2.5)
    int sampleRate = 0;    // Hz
    int channels = 0;      // 1 or 2
    int sideInfoBytes = 0; // layer III: the side information after the header and its checksum
    bool hasChecksum = false;
    bool isLayer3 = false;
    bool isMpeg1 = false;
};

/** The header's facts, or nothing when the four bytes are no frame header this program decodes (free-format
    frames, whose length no header gives, included). */
std::optional<MpegFrameHeader> readMpegFrameHeader (std::uint32_t header) noexcept;

/** True when two frame headers belong to one stream: same version, layer, rate and channel count. */
bool sameMpegStream (std::uint32_t first, std::uint32_t next) noexcept;

/** Where the audio starts after any ID3v2 tags at the front of the file (MP3 and FLAC carry them). */
std::int64_t afterLeadingId3Tags (juce::InputStream& input);

/** The audio frames of an MP3 file in order: the encoder's Xing, Info and VBRI frames, tags at the front,
    between joined files and at the end, bytes between frames, and a last frame cut short are left out. */
struct Mp3FrameIndex
{
    /** A run of frames that lie one after another in the file. */
    struct Run
    {
        std::int64_t fileOffset = 0;
        std::int64_t bytes = 0;
        std::int64_t firstFrame = 0;   // index of its first frame among all the audio frames
        std::int64_t streamOffset = 0; // bytes of the runs before it
    };

    std::vector<Run> runs;
    /** Per audio frame: its first byte in the file. */
    std::vector<std::int64_t> frameOffsets;
    /** Per audio frame, for layer III: how many bytes before the frame its main data begins (the bit reservoir;
        a decoder starting on a frame whose main data begins before it makes nothing of it), and how many bytes
        of main data the frame itself carries after its side information. */
    std::vector<std::uint16_t> mainDataBegin, mainDataBytes;
    int samplesPerFrame = 0;
    double sampleRate = 0.0;
    int channels = 0;

    std::int64_t frameCount() const noexcept { return (std::int64_t) frameOffsets.size(); }
    std::int64_t lengthInSamples() const noexcept { return frameCount() * samplesPerFrame; }
};

/** Walks the file's frames: from the first run of frames that follow one another exactly (as only an encoder
    writes them), frame by frame; past bytes that are no frame, from the next such run. Nothing when the file
    shows no such run. Any thread; reads `input` from wherever it is. */
std::optional<Mp3FrameIndex> indexMp3Frames (juce::InputStream& input);

/** The frames of the file as `indexMp3Frames` finds them in `input` (the file's own bytes), kept for the files
    opened last: a file opened again unchanged (same size and modification time) is not walked again. Any thread. */
std::shared_ptr<const Mp3FrameIndex> mp3FramesOf (const juce::File& file, juce::InputStream& input);

/** True when the file's first audio frame takes part of its main data from bytes before it, as a file cut out of a
    longer stream at a frame begins: readers that decoded such a file from its front put its audio early. False for
    a file an encoder wrote whole, and for a file whose frames can't be found. Any thread; reads the frames as
    mp3FramesOf does. */
bool mp3BeginsInsideItsBitReservoir (const juce::File& file);

/** A reader that gives exactly the samples of the indexed frames, decoded by `mp3Format` (the framework's), at
    every position it is asked for: a read away from where it stands starts the decoder a few frames before,
    far enough back for the bit reservoir and the filters, and drops what comes before the position. Reads
    beyond the end give silence. Null when the decoder can't start. One thread at a time, as any reader. */
std::unique_ptr<juce::AudioFormatReader> readMp3ByItsFrames (std::unique_ptr<juce::InputStream> file,
                                                             std::shared_ptr<const Mp3FrameIndex> index,
                                                             juce::AudioFormat& mp3Format);
} // namespace tarnwick
