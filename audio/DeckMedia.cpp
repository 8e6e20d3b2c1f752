#include "audio/DeckMedia.h"

#include "model/AudioFileGate.h"
#include "model/FileReads.h"
#include "model/Track.h"

#include <cmath>

namespace tarnwick
{
namespace
{
/** Where a decoder gives out is found to within this many frames. */
constexpr int giveOutSearchFrames = 1024;

double secondsOf (juce::int64 frames, const juce::AudioFormatReader& reader)
{
    return reader.sampleRate > 0.0 ? (double) frames / reader.sampleRate : 0.0;
}

/** Whether audio that ends at `heldSeconds` stands for all of `wantedSeconds`. */
bool holdsAllOf (double heldSeconds, double wantedSeconds)
{
    return heldSeconds + Track::durationToleranceSeconds >= wantedSeconds;
}

/** The length every stem of a load must hold: the track's analysed one, else the longest stem's. 0 when there is
    none, which no stems stand for. */
double lengthStemsMustHold (const std::vector<std::unique_ptr<juce::AudioFormatReader>>& readers, int fileCount,
                            double trackSeconds)
{
    if (trackSeconds > 0.0)
        return trackSeconds;

    double longest = 0.0;
    for (int index = 0; index < fileCount; ++index)
        longest = juce::jmax (longest, secondsOf (readers[(size_t) index]->lengthInSamples, *readers[(size_t) index]));
    return longest;
}

/** Reads `count` frames from `offset` into the chunk as far as the file gives them, nothing from `knownEnd` on
    (where it gave out before). Where its decoder gives out inside them (a file cut short whose header claims
    more), the rest is silence and that frame is returned; −1 when it gave them all. */
juce::int64 readUntilItGivesOut (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& chunk, int count,
                                 juce::int64 offset, juce::int64 knownEnd)
{
    chunk.clear();
    const auto asked = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, knownEnd - offset);

    if (asked == 0 || reader.read (&chunk, 0, asked, offset, true, true))
        return -1;

    // Narrowed down piece by piece, so that what the file holds up to there still plays; a failed read leaves
    // its frames undefined.
    for (int done = 0; done < asked; done += giveOutSearchFrames)
    {
        const auto piece = juce::jmin (giveOutSearchFrames, asked - done);

        if (!reader.read (&chunk, done, piece, offset + done, true, true))
        {
            chunk.clear (done, count - done);
            return offset + done;
        }
    }

    return -1; // every piece read: the whole of it only failed at once
}
} // namespace

juce::int16 DeckMedia::toStoredSample (float sample) noexcept
{
    if (!std::isfinite (sample)) // an infinity is as broken as a NaN, not a full-scale sample
        return 0;

    const auto scaled = juce::jlimit (-32767.0, 32767.0, (double) sample * 32767.0);
    return (juce::int16) scaled; // the conversion truncates toward zero
}

void DeckMedia::decode (DeckMedia& media, const juce::Array<juce::File>& files, juce::AudioFormatManager& formats)
{
    const FileReadWatch readsOfTheFiles (media.readsReturned);
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;

    // A cancelled load stops between any two steps: opening a file and sizing a stem's buffer take long for
    // six long stems, and a quit waits for the job.
    for (const auto& file : files)
    {
        if (media.cancelled.load())
            return;

        // The gate refuses a length the file's bytes cannot hold before anything is sized by it. A file plays as far
        // as it can be read, an MP3 whose frames are walked as it opens as much as a WAV.
        const FileReadWatch opening;
        auto opened = openAudioFileUpToAFailedRead (file, formats);

        if (!opened)
        {
            media.failed.store (true);
            return;
        }

        if (opening.systemRefusedARead())
            media.readFailed.store (true);

        readers.push_back (std::move (opened.reader));
    }

    const auto fileCount = juce::jmin ((int) readers.size(), maxFiles);
    const auto firstRate = fileCount > 0 ? readers.front()->sampleRate : 0.0;
    juce::int64 lengthFrames = 0;

    for (int index = 0; index < fileCount; ++index)
        lengthFrames = juce::jmax (lengthFrames, readers[(size_t) index]->lengthInSamples);

    // What the files must hold. A stem holding less than the track would leave its part silent from its end on,
    // and stems holding less would end the track early: such stems are as unreadable as ones that don't open,
    // so that the track's own file plays instead. A whole file holding less than the track plays what it holds.
    const auto mustHoldSeconds = media.usesStems ? lengthStemsMustHold (readers, fileCount, media.trackSeconds)
                                 : media.trackSeconds > 0.0 ? media.trackSeconds
                                 : fileCount > 0            ? secondsOf (lengthFrames, *readers.front())
                                                            : 0.0;

    if (media.usesStems)
    {
        auto holdTheTrack = mustHoldSeconds > 0.0;

        for (int index = 0; index < fileCount && holdTheTrack; ++index)
            holdTheTrack = holdsAllOf (secondsOf (readers[(size_t) index]->lengthInSamples, *readers[(size_t) index]),
                                       mustHoldSeconds);

        if (!holdTheTrack)
        {
            media.failed.store (true);
            return;
        }
    }

    // Where memory is promised lazily a vector far beyond it would be granted and then end the program as
    // it is filled: a load needing more than half of the machine's memory fails here instead.
    const auto bytesNeeded = (double) fileCount * (double) lengthFrames * 2.0 * sizeof (juce::int16);
    if (bytesNeeded > (double) juce::SystemStats::getMemorySizeInMegabytes() * 1024.0 * 1024.0 / 2.0)
    {
        media.failed.store (true);
        return;
    }

    juce::AudioBuffer<float> chunk;

    try
    {
        // A whole track is held in memory; a load too large for it fails cleanly instead of ending the program.
        for (int index = 0; index < fileCount; ++index)
        {
            if (media.cancelled.load())
                return;
            media.samples[(size_t) index].assign ((size_t) lengthFrames * 2, 0);
        }

        chunk.setSize (2, decodeChunkFrames);
    }
    catch (const std::bad_alloc&)
    {
        for (auto& fileSamples : media.samples)
            std::vector<juce::int16>().swap (fileSamples);

        media.failed.store (true);
        return;
    }

    media.sampleRate = firstRate > 0.0 ? firstRate : 44100.0;
    media.lengthFrames = lengthFrames;

    // Read as late as possible: opening and sizing take a while, and the deck may have moved on meanwhile.
    const auto wantedSeconds = media.playSeconds.load();
    const auto wantedFrame = std::isfinite (wantedSeconds) && wantedSeconds > 0.0
                                 ? (juce::int64) juce::jmin (wantedSeconds * media.sampleRate, (double) lengthFrames)
                                 : (juce::int64) 0;
    const auto startFrame = lengthFrames > 0 ? juce::jlimit ((juce::int64) 0, lengthFrames - 1, wantedFrame) : 0;
    media.decodeStartFrame = startFrame;
    media.endFrame.store (lengthFrames, std::memory_order_relaxed);
    media.ready.store (true, std::memory_order_release);

    // Per file, the frame its decoder gave out at: nothing is asked of it from there on.
    std::array<juce::int64, maxFiles> givenOutAt;
    givenOutAt.fill (lengthFrames);

    for (juce::int64 done = 0; done < lengthFrames;)
    {
        if (media.cancelled.load())
            return;

        const auto offset = (startFrame + done) % lengthFrames;
        const auto stretchEnd = offset >= startFrame ? lengthFrames : startFrame; // the end, or the wrap's end
        const auto count = (int) juce::jmin ((juce::int64) decodeChunkFrames, stretchEnd - offset);

        for (int index = 0; index < fileCount; ++index)
        {
            if (index > 0 && media.cancelled.load())
                return;

            auto& reader = *readers[(size_t) index];
            const FileReadWatch reads;
            auto gaveOut = readUntilItGivesOut (reader, chunk, count, offset, givenOutAt[(size_t) index]);
            if (reads.systemRefusedARead())
            {
                // What a refused read left is no audio (a reader may fill it with silence and call it read): the file
                // ends for the deck where these frames begin, because it couldn't be read further.
                chunk.clear();
                gaveOut = offset;
                media.readFailed.store (true);
            }

            // Samples no recording holds (far beyond full scale, NaN, infinite) are no sound: the deck plays none of
            // the file.
            if (problemWhileDecoding (reader).isNotEmpty())
            {
                media.failed.store (true);
                return;
            }

            if (gaveOut >= 0 && gaveOut < givenOutAt[(size_t) index])
            {
                givenOutAt[(size_t) index] = gaveOut;
                const auto heldSeconds = secondsOf (gaveOut, reader);

                if (media.usesStems)
                {
                    // Stems are all of the track or none of it, also when this shows only now.
                    if (!holdsAllOf (heldSeconds, mustHoldSeconds))
                    {
                        media.failed.store (true);
                        return;
                    }
                }
                else if (gaveOut < media.endFrame.load (std::memory_order_relaxed))
                {
                    // A file may give out first where it plays from, past its end: its end is the earliest of them.
                    media.endFrame.store (gaveOut, std::memory_order_release);
                }
            }

            if (reader.numChannels == 1)
                chunk.copyFrom (1, 0, chunk, 0, 0, count);

            const auto* left = chunk.getReadPointer (0);
            const auto* right = chunk.getReadPointer (1);
            auto* stored = media.samples[(size_t) index].data() + offset * 2;

            for (int frame = 0; frame < count; ++frame)
            {
                stored[2 * frame] = toStoredSample (left[frame]);
                stored[2 * frame + 1] = toStoredSample (right[frame]);
            }
        }

        done += count;
        media.decodedFrames.store (done, std::memory_order_release);

        // Said only once every frame before the end is read, so that no earlier end can turn up: the deck names it.
        if (!media.usesStems && !media.cutShort.load())
        {
            const auto end = media.endFrame.load (std::memory_order_relaxed);
            if (end > 0 && media.isDecodedRange (0, end, done) &&
                !holdsAllOf (secondsOf (end, *readers.front()), mustHoldSeconds))
                media.cutShort.store (true);
        }
    }
}
} // namespace tarnwick
