// The audio of one deck load held in memory: every file of the load (the whole track, or up to six stems)
// decoded to 16-bit interleaved stereo. A decode job fills it front to back while the deck may already play
// the part that is ready; the deck's audio thread reads it only below decodedFrames.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tarnwick
{
struct DeckMedia final
{
    static constexpr int maxFiles = 6;
    static constexpr int decodeChunkFrames = 32768;

    int fileCount = 1;      // files decoded, 1 to maxFiles; set before the media is shared
    bool usesStems = false; // file i plays in gain slot i + 1; otherwise the one file plays in slot 0
    /** The track's analysed length in seconds, 0 when unknown; set before the media is shared. Stems must each
        hold all of it (less Track::durationToleranceSeconds), or they fail; a whole file holding less is cut short. */
    double trackSeconds = 0.0;

    std::atomic<bool> ready {false};     // every file is open and the fields below are set: playable
    std::atomic<bool> failed {false};    // a file did not open or is no audio, or memory ran out; never playable
    std::atomic<bool> cancelled {false}; // the decode job must stop at its next chunk
    /** The file holds less of the track than its analysed length, or than its own header claims; it plays what
        it holds. Set once every frame before endFrame is decoded, so that endFrame is where the file really ends.
        Never set for stems, which fail instead. */
    std::atomic<bool> cutShort {false};
    /** A read of the file failed: it ends where the frames that read was for begin, because the system wouldn't let
        it be read further, not because it holds no more. Set before cutShort. */
    std::atomic<bool> readFailed {false};

    // Written by the decode job before `ready` is stored; read by others only after they saw `ready`.
    juce::int64 lengthFrames = 0;                           // the longest file's length
    double sampleRate = 44100.0;                            // the first file's rate; the others play at it unconverted
    std::array<std::vector<juce::int16>, maxFiles> samples; // per file, lengthFrames × (left, right)

    /** Decoding starts here and wraps round to the start, so that the part about to play comes first. */
    juce::int64 decodeStartFrame = 0;
    std::atomic<juce::int64> decodedFrames {0}; // frames decoded in every file, counted from decodeStartFrame
    /** Where the audio ends and playback stops: lengthFrames, stored before `ready`, and lowered by the decode job
        where it finds the file's decoder giving out (a file cut short whose header still claims its whole length). */
    std::atomic<juce::int64> endFrame {0};
    /** Where the deck wants to play, in seconds; read once by the decode job to choose decodeStartFrame. */
    std::atomic<double> playSeconds {0.0};
    /** Reads of the files that came back, failed or not: a drive that stopped answering brings none, a slow one
        brings some. Counted by the decode job, looked at by whoever tells the DJ what the deck waits for. */
    std::atomic<std::uint64_t> readsReturned {0};

    /** Whether `frame` lies in the decoded part when `decoded` frames are decoded. */
    bool isDecoded (juce::int64 frame, juce::int64 decoded) const noexcept
    {
        if (frame < 0 || frame >= lengthFrames)
            return false;

        const auto fromStart =
            frame >= decodeStartFrame ? frame - decodeStartFrame : frame + lengthFrames - decodeStartFrame;
        return fromStart < decoded;
    }

    /** Whether every frame from `first` up to (not including) `end` is decoded. */
    bool isDecodedRange (juce::int64 first, juce::int64 end, juce::int64 decoded) const noexcept
    {
        if (end <= first)
            return true;

        // A range holding the decode's start frame and the one before it needs the wrapped part too.
        if (first < decodeStartFrame && decodeStartFrame < end)
            return decoded >= lengthFrames;

        return isDecoded (first, decoded) && isDecoded (end - 1, decoded);
    }

    /** Whether, `decoded` frames being decoded, the frames from `first` on are, for `frames` frames or up to where the
        audio ends: what the deck plays next is there. Once ready. */
    bool isDecodedAhead (juce::int64 first, juce::int64 frames, juce::int64 decoded) const noexcept
    {
        const auto end = juce::jmin (endFrame.load (std::memory_order_acquire), lengthFrames, first + frames);
        return isDecodedRange (juce::jmax ((juce::int64) 0, first), end, decoded);
    }

    /** s × 32767, clamped to ±32767 and truncated toward zero; NaN is stored as 0. */
    static juce::int16 toStoredSample (float sample) noexcept;
    static float fromStoredSample (juce::int16 stored) noexcept { return (float) stored * (1.0f / 32767.0f); }

    /** The body of a decode job, on a decode thread: opens every file with `formats`, sizes the sample
        vectors, sets `ready`, then decodes all files together in chunks of decodeChunkFrames from the frame at
        playSeconds to the end and then from the start, until done or cancelled. A file that does not open (or a load
        too large for memory) sets `failed` instead, as does one whose decoding meets samples no recording holds (far
        beyond full scale, NaN or infinite), before the chunk that holds them counts as decoded, and stems of which
        one holds less than the track, by its length or where its decoder gives out. Where a single file's decoder
        gives out, its audio ends. */
    static void decode (DeckMedia& media, const juce::Array<juce::File>& files, juce::AudioFormatManager& formats);
};
} // namespace tarnwick
