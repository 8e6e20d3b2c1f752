// An MP3's audio as its frames hold it. The framework's MP3 reader guesses a length from the first frame
// when no Xing/Info frame counts them, counts 1152 samples in every frame where MPEG-2 and 2.5 layer III
// frames hold 576, and seeks by that count too; the audio-file gate opens every MP3 through the reader
// here instead, which walks the frames once and lets the framework decode only them.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <limits>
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
    bool freeFormat = false; // the header gives no bit rate: the stream's frames are all of one length
};

/** The header's facts, or nothing when the four bytes are no frame header. A free-format header gives no bit rate:
    its frame is `freeFormatBytes` long (plus its padding), or it is none when that is 0. */
std::optional<MpegFrameHeader> readMpegFrameHeader (std::uint32_t header, int freeFormatBytes = 0) noexcept;

/** True when two frame headers belong to one stream: same version, layer, rate and channel count. */
bool sameMpegStream (std::uint32_t first, std::uint32_t next) noexcept;

/** Where the ID3v2 tags at the front of the file (MP3 and FLAC carry them) say the audio starts: by their sizes as
    they claim them, unchecked. */
std::int64_t afterLeadingId3Tags (juce::InputStream& input);

/** The audio frames of an MP3 file in order: the encoder's Xing, Info and VBRI frames, tags at the front,
    between joined files and at the end, bytes between frames, and a last frame cut short are left out. Compact, so
    that the gate can keep those of many long files: where every framesPerCheckpoint-th frame begins, and the runs of
    frames that follow one another; a reader finds the frames between by their headers. */
struct Mp3FrameIndex
{
    /** A run of frames that lie one after another in the file. */
    struct Run
    {
        std::int64_t fileOffset = 0;
        std::int64_t bytes = 0;
        std::int64_t firstFrame = 0;   // index of its first frame among all the audio frames
        std::int64_t streamOffset = 0; // bytes of the runs before it
        /** Its frames go on with the bit reservoir of the run before: only tags (or an encoder's describing frame)
            lie between them, as in a stream a tag was put into, or a file that starts afresh was joined after them;
            its first frame's main data begins after the last one's ends. False after damage and where a file cut
            out of a longer stream was joined: its first frames' main data is in no bytes the file holds. */
        bool reservoirGoesOn = false;
    };

    /** A layer III frame near the start of a run whose main data begins before the run (and the runs before it whose
        reservoir goes on into it), in bytes the file doesn't hold (it was cut out of a longer stream) or that damage
        took away: no decoder can decode it. The reader gives
        the decoder a silent frame of its size in its place, one that carries the bit reservoir on to the frames
        after it, so that every frame takes its own place and the ones after it decode whole. */
    struct FrameWithoutItsData
    {
        std::int64_t frame = 0;
        std::int64_t streamOffset = 0;    // where it begins among the runs' bytes
        std::uint32_t header = 0;         // its own header
        std::uint16_t reservoirBytes = 0; // bytes of the run before it that the silent frame carries on
    };

    static constexpr int framesPerCheckpoint = 32;

    std::vector<Run> runs;
    /** Where frames 0, framesPerCheckpoint, 2 × framesPerCheckpoint … begin in the file. */
    std::vector<std::int64_t> checkpoints;
    std::vector<FrameWithoutItsData> framesWithoutTheirData;
    std::uint32_t streamHeader = 0; // the first frame's: version, layer, rate and channels of every frame
    int freeFormatBytes = 0;        // for a free-format stream, a frame's bytes without its padding; else 0
    std::int64_t frames = 0;
    int samplesPerFrame = 0;
    double sampleRate = 0.0;
    int channels = 0;
    /** Bytes between the first frame and the last that are tags (ID3v2, APE, ID3v1, Lyrics3) or an encoder's
        describing frame: what files joined one after the other, or a tag put into a stream, hold between frames. */
    std::int64_t tagBytesBetweenFrames = 0;

    std::int64_t frameCount() const noexcept { return frames; }
    std::int64_t lengthInSamples() const noexcept { return frames * samplesPerFrame; }
    /** The frame's bytes by its header, in this stream (free-format frames included); 0 when it is none of it. */
    int frameBytes (std::uint32_t header) const noexcept;
    /** The run holding the frame. */
    const Run& runOf (std::int64_t frame) const noexcept;
    /** The first frame whose bit reservoir the frame may draw on: the first of its run, or of the run before when its
        run goes on with that one's reservoir, and so on. */
    std::int64_t reservoirStartOf (std::int64_t frame) const noexcept;
    /** True when the frames fill most of the bytes from the first to the last, tags between them left out: an
        encoder's do, but for a damaged stretch; "frames" found here and there among other bytes (a program's) do
        not. */
    bool framesFillTheirStretch() const noexcept;
};

/** Walks the file's frames, reading it once from front to end: from the first run of frames that follow one another
    exactly (as only an encoder writes them), frame by frame; past tags between frames, whole, but for frames within
    what a tag's size claims, which end it there; past other bytes that are no frame, from the next such run.
    With `mostFrames`, it stops after that many. Nothing when the file shows no such run. Any thread; reads `input`
    from wherever it is. */
std::optional<Mp3FrameIndex> indexMp3Frames (juce::InputStream& input,
                                             std::int64_t mostFrames = std::numeric_limits<std::int64_t>::max());

/** Where the walk would begin: the first run of frames after the tags at the front, however far behind them (or
    within `searchBytes` of them), with its first frame's header; within what they claim when frames don't begin
    where they say they end. Nothing when the file holds none. Any thread. */
struct FirstMp3Frames
{
    std::int64_t fileOffset = 0;
    std::uint32_t header = 0;
    bool freeFormat = false; // the header gives no bit rate: each frame is as long as the distance between two
};
std::optional<FirstMp3Frames> findFirstMp3Frames (juce::InputStream& input,
                                                  std::int64_t searchBytes = std::numeric_limits<std::int64_t>::max());

/** The frames of the file as `indexMp3Frames` finds them in `input` (the file's own bytes), kept for the files
    opened last: a file opened again unchanged (same size and modification time) is not walked again. Any thread. */
std::shared_ptr<const Mp3FrameIndex> mp3FramesOf (const juce::File& file, juce::InputStream& input);

/** The frames kept for the file as it is now (same size and modification time), without walking it; null when none
    are kept. Any thread. */
std::shared_ptr<const Mp3FrameIndex> keptMp3FramesOf (const juce::File& file);

/** True when the file's first frames take their main data from bytes before the file, as a file cut out of a longer
    stream begins: no decoder can decode them, and readers that decoded such a file from its front (the framework's,
    which makes nothing of the first and decodes the next ones from bytes that aren't theirs, sometimes into fewer
    samples than they hold) put its audio early. False for a file an encoder wrote whole, for frames that lost their
    data to a damaged stretch later on (the audio before it, where a beat grid begins, stayed where it was), and for
    a file whose frames can't be found. Any thread; reads the frames as mp3FramesOf does. */
bool mp3BeginsInsideItsBitReservoir (const juce::File& file);

/** A reader that gives exactly the samples of the indexed frames, decoded by `mp3Format` (the framework's), each
    frame at its own place: a read away from where it stands starts the decoder a few frames before, far enough back
    for the filters, with the bit reservoir the first of them needs, and drops what comes before the position, so that
    every read gives what a read from the front gives; frames whose main data lies before their run are silent. Reads
    beyond the end give silence. Null when the decoder can't start (it decodes no free-format frames). One thread at a
    time, as any reader. */
std::unique_ptr<juce::AudioFormatReader> readMp3ByItsFrames (std::unique_ptr<juce::InputStream> file,
                                                             std::shared_ptr<const Mp3FrameIndex> index,
                                                             juce::AudioFormat& mp3Format);
} // namespace tarnwick
