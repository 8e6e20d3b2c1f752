#include "audio/DeckMedia.h"

#include "model/AudioFileGate.h"

#include <cmath>

namespace tarnwick
{
juce::int16 DeckMedia::toStoredSample (float sample) noexcept
{
    if (!std::isfinite (sample)) // an infinity is as broken as a NaN, not a full-scale sample
        return 0;

    const auto scaled = juce::jlimit (-32767.0, 32767.0, (double) sample * 32767.0);
    return (juce::int16) scaled; // the conversion truncates toward zero
}

void DeckMedia::decode (DeckMedia& media, const juce::Array<juce::File>& files, juce::AudioFormatManager& formats)
{
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;

    // A cancelled load stops between any two steps: opening a file and sizing a stem's buffer take long for
    // six long stems, and a quit waits for the job.
    for (const auto& file : files)
    {
        if (media.cancelled.load())
            return;

        // The gate refuses a length the file's bytes cannot hold before anything is sized by it.
        auto opened = openAudioFile (file, formats);

        if (!opened)
        {
            media.failed.store (true);
            return;
        }

        readers.push_back (std::move (opened.reader));
    }

    const auto fileCount = juce::jmin ((int) readers.size(), maxFiles);
    const auto firstRate = fileCount > 0 ? readers.front()->sampleRate : 0.0;
    juce::int64 lengthFrames = 0;

    for (int index = 0; index < fileCount; ++index)
        lengthFrames = juce::jmax (lengthFrames, readers[(size_t) index]->lengthInSamples);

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
    media.ready.store (true, std::memory_order_release);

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
            chunk.clear();
            reader.read (&chunk, 0, count, offset, true, true);

            // Bytes that decode far beyond full scale are no sound: the deck plays none of the file.
            if (problemWhileDecoding (reader).isNotEmpty())
            {
                media.failed.store (true);
                return;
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
    }
}
} // namespace tarnwick
