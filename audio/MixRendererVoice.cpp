#include "audio/MixRendererVoice.h"

#include "audio/FiniteSamples.h"
#include "audio/ReadsUnderWay.h"
#include "model/FileReads.h"

#include <algorithm>

namespace tarnwick
{
namespace
{
double rateOf (const juce::AudioFormatReader* reader, double fallbackRate)
{
    return reader != nullptr && reader->sampleRate > 0.0 ? reader->sampleRate : fallbackRate;
}

/** Reads `frames` frames from `start` into left and right; whatever lies outside the file, or fails to read,
    is silence. The frame where a read inside the file failed, or −1. The reader's length is a claim, checked
    against the bytes the file holds now (`stream`, what it reads): a file cut short since it opened reads as
    silence past them in some formats, and fails here from where they end. */
std::int64_t readStereo (juce::AudioFormatReader* reader, juce::InputStream* stream, float* left, float* right,
                         std::int64_t start, int frames)
{
    std::fill (left, left + frames, 0.0f);
    std::fill (right, right + frames, 0.0f);
    if (reader == nullptr || reader->numChannels == 0)
        return -1;

    const auto first = std::max<std::int64_t> (start, 0);
    const auto last = std::min<std::int64_t> (start + frames, reader->lengthInSamples);
    if (last <= first)
        return -1;
    const auto offset = (int) (first - start);
    const auto count = (int) (last - first);

    float* destinations[2] = {left + offset, right + offset};
    const std::int64_t heldFrames =
        stream != nullptr
            ? std::min<std::int64_t> (reader->lengthInSamples, mostFramesIn (*reader, stream->getTotalLength()))
            : reader->lengthInSamples;
    const bool cutShort = last > heldFrames;
    if (!reader->read (destinations, 2, first, count) || cutShort)
    {
        std::fill (left, left + frames, 0.0f);
        std::fill (right, right + frames, 0.0f);
        return cutShort ? std::max (heldFrames, first) : first;
    }
    zeroNonFiniteSamples (left + offset, count);
    zeroNonFiniteSamples (right + offset, count);
    if (reader->numChannels == 1)
        std::copy (left + offset, left + offset + count, right + offset);
    return -1;
}
} // namespace

MixRenderer::Voice::Voice (double outputSampleRate, std::vector<MixRenderer::ShortRead>& shortReadsToNote,
                           ReadsUnderWay* reads)
    : stemOutput (2 * MixRenderer::maxStems, MixRenderer::maxChunkFrames)
    , input (2, initialInputFrames)
    , effects (outputSampleRate)
    , outputRate (outputSampleRate)
    , shortReads (shortReadsToNote)
    , readsUnderWay (reads)
{
    stretcher.prepare ({outputRate, 512, (juce::uint32) channels}, false);
}

MixRenderer::Voice::~Voice() = default;

OpenedAudioFile MixRenderer::Voice::openReader (const juce::File& file)
{
    if (readsUnderWay != nullptr)
        readsUnderWay->reading (file);
    // An MP3 whose frame walk a failed read ended opens with the frames before it, which are not the file's.
    const FileReadWatch reads;
    auto opened = openAudioFile (file);
    if (!opened || reads.systemRefusedARead())
        noteShortRead (file, 0.0, opened.problem, reads.systemRefusedARead());
    return opened;
}

void MixRenderer::Voice::openFile (const juce::File& file)
{
    hasStems = false;
    const auto path = file.getFullPathName();
    if (path != filePath || reader == nullptr)
    {
        reader.reset();
        auto opened = openReader (file);
        reader = std::move (opened.reader);
        readerStream = opened.stream;
    }
    filePath = path;
    sourceRate = rateOf (reader.get(), outputRate);
}

void MixRenderer::Voice::openStems (const std::vector<StemFile>& stemList)
{
    hasStems = true;
    const auto keptCount = std::min<size_t> (stemList.size(), (size_t) MixRenderer::maxStems);
    const bool sameStems =
        stemFiles.size() == keptCount && std::equal (stemFiles.begin(), stemFiles.end(), stemList.begin());
    if (!(sameStems && stemReaders[0] != nullptr))
    {
        stemFiles.assign (stemList.begin(), stemList.begin() + (std::ptrdiff_t) keptCount);
        for (size_t slot = 0; slot < stemReaders.size(); ++slot)
        {
            stemReaders[slot].reset();
            stemStreams[slot] = nullptr;
            if (slot < stemFiles.size())
            {
                auto opened = openReader (stemFiles[slot].file);
                stemReaders[slot] = std::move (opened.reader);
                stemStreams[slot] = opened.stream;
            }
        }
    }
    sourceRate = rateOf (stemReaders[0].get(), outputRate);
    stemGains.fill (0.0f);
}

void MixRenderer::Voice::setChannelCount (int channelCount)
{
    channels = channelCount;
    if (channels != stretcher.getNumChannels())
        stretcher.prepare ({outputRate, 512, (juce::uint32) channels}, false);
    if (stemOutput.getNumChannels() < channels)
        stemOutput.setSize (channels, stemOutput.getNumSamples(), false, true, true);
}

void MixRenderer::Voice::readSource (int frames)
{
    if (frames <= 0)
        return;
    if (input.getNumChannels() < channels || input.getNumSamples() < frames)
        input.setSize (std::max (input.getNumChannels(), channels), std::max (input.getNumSamples(), frames), false,
                       false, true);

    // A read the system failed counts even where the reader went on: it gave silence for the bytes it didn't get.
    const auto readWatched = [this, frames] (juce::AudioFormatReader* from, juce::InputStream* stream, int firstChannel,
                                             const auto& fileRead)
    {
        if (readsUnderWay != nullptr && from != nullptr)
            readsUnderWay->reading (fileRead());
        const FileReadWatch reads;
        const auto failedAt = readStereo (from, stream, input.getWritePointer (firstChannel),
                                          input.getWritePointer (firstChannel + 1), sourcePosition, frames);
        if (failedAt >= 0 || reads.systemRefusedARead())
            noteShortRead (fileRead(), (double) std::max (failedAt, sourcePosition) / rateOf (from, outputRate),
                           from != nullptr ? problemWhileDecoding (*from) : juce::String(), reads.systemRefusedARead());
    };
    if (hasStems)
    {
        for (int slot = 0; slot < (int) stemFiles.size(); ++slot)
            readWatched (stemReaders[(size_t) slot].get(), stemStreams[(size_t) slot], 2 * slot,
                         [this, slot] { return stemFiles[(size_t) slot].file; });
    }
    else
    {
        readWatched (reader.get(), readerStream, 0, [this] { return juce::File (filePath); });
    }
    sourcePosition += frames;
}

void MixRenderer::Voice::noteShortRead (const juce::File& file, double fromSeconds, const juce::String& problem,
                                        bool readFailed)
{
    // Once per file: a file cut short fails every read past its end.
    for (const auto& noted : shortReads)
        if (noted.file == file)
            return;
    shortReads.push_back ({file, placement, fromSeconds, problem, readFailed});
}
} // namespace tarnwick
