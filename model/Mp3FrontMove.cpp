#include "model/Mp3FrontMove.h"

#include "model/AudioFileGate.h"
#include "model/FileReads.h"
#include "model/Mp3Frames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwick
{
namespace
{
/** Samples of every channel compared at each distance. */
constexpr int comparedSamples = 2048;
/** A stretch whose loudest sample is quieter than this (−60 dBFS) could line up at more than one distance. */
constexpr float soundPeak = 1.0e-3f;
/** Two samples of one decoder on the same bytes: its filters' memory may sum in another order after frames it made
    something else of, so the last bits may differ. */
constexpr float sameSample = 1.0e-5f;
/** Frames after the last one without its data before the filters of both decoders hold the same: one granule of
    the transform's overlap, and the synthesis filter's memory of under one. */
constexpr int settlingFrames = 3;
constexpr int readBlockSamples = 8192;

/** Where the first stretch of sound begins in `reader` from `from` on, before `end`; −1 when none does. */
std::int64_t firstSoundFrom (juce::AudioFormatReader& reader, std::int64_t from, std::int64_t end)
{
    juce::AudioBuffer<float> block ((int) reader.numChannels, comparedSamples);
    for (auto start = from; start + comparedSamples <= end; start += comparedSamples)
    {
        if (!reader.read (&block, 0, comparedSamples, start, true, true))
            return -1;
        if (block.getMagnitude (0, comparedSamples) >= soundPeak)
            return start;
    }
    return -1;
}

/** The samples [from, to) of a reader that must be read from its front to give them as it gave them: the
    framework's MP3 reader seeks by a guess. */
juce::AudioBuffer<float> readFromTheFront (juce::AudioFormatReader& reader, std::int64_t from, std::int64_t to)
{
    const auto channels = (int) reader.numChannels;
    juce::AudioBuffer<float> stretch (channels, (int) (to - from));
    stretch.clear();
    juce::AudioBuffer<float> block (channels, readBlockSamples);
    for (std::int64_t start = 0; start < to; start += readBlockSamples)
    {
        const auto count = (int) std::min<std::int64_t> (readBlockSamples, to - start);
        block.clear();
        reader.read (&block, 0, count, start, true, true);
        const auto overlapStart = std::max (start, from);
        const auto overlapEnd = start + count;
        for (int channel = 0; channel < channels && overlapStart < overlapEnd; ++channel)
            stretch.copyFrom (channel, (int) (overlapStart - from), block, channel, (int) (overlapStart - start),
                              (int) (overlapEnd - overlapStart));
    }
    return stretch;
}

bool sameSamples (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart)
{
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
    {
        const auto* x = a.getReadPointer (channel, aStart);
        const auto* y = b.getReadPointer (channel, bStart);
        for (int i = 0; i < comparedSamples; ++i)
            if (std::abs (x[i] - y[i]) > sameSample)
                return false;
    }
    return true;
}
} // namespace

Mp3FrontMove measureMp3FrontMove (const juce::File& file, double mostSecondsLooked)
{
    Mp3FrontMove move;
#if JUCE_USE_MP3AUDIOFORMAT
    const auto opened = openAudioFile (file);
    auto input = openFileToRead (file);
    if (!opened || input == nullptr || opened.reader->sampleRate <= 0.0)
        return move;
    const auto index = mp3FramesOf (file, *input);
    if (index == nullptr || index->runs.empty() || index->samplesPerFrame <= 0)
        return move;
    auto& ours = *opened.reader;
    move.sampleRate = ours.sampleRate;

    // The frames at the front whose main data lies before the file: what the framework's decoder made of them is not
    // compared, and it made at most as many samples as they hold.
    const auto& firstRun = index->runs.front();
    const auto firstRunEnd = index->runs.size() > 1 ? index->runs[1].firstFrame : index->frameCount();
    std::int64_t framesWithoutData = 0, lastWithoutData = -1;
    for (const auto& frame : index->framesWithoutTheirData)
        if (frame.frame < firstRunEnd)
        {
            ++framesWithoutData;
            lastWithoutData = frame.frame;
        }
    const std::int64_t samplesPerFrame = index->samplesPerFrame;
    const auto closestMove = -2 * samplesPerFrame;
    const auto farthestMove = (framesWithoutData + 2) * samplesPerFrame;
    const auto settled = (lastWithoutData + 1 + settlingFrames) * samplesPerFrame;

    const auto lookedEnd =
        std::min<std::int64_t> (ours.lengthInSamples, settled + (std::int64_t) (mostSecondsLooked * ours.sampleRate));
    const auto sound = firstSoundFrom (ours, settled, lookedEnd);
    if (sound < 0)
        return move;
    juce::AudioBuffer<float> ourSamples ((int) ours.numChannels, comparedSamples);
    if (!ours.read (&ourSamples, 0, comparedSamples, sound, true, true))
        return move;

    // The framework's decoder on the first run of frames alone, which the walk checked: where the file began for it.
    auto fileBytes = openFileToRead (file);
    if (fileBytes == nullptr)
        return move;
    juce::MP3AudioFormat framework;
    auto frames =
        std::make_unique<juce::SubregionStream> (fileBytes.release(), firstRun.fileOffset, firstRun.bytes, true);
    std::unique_ptr<juce::AudioFormatReader> decoder (framework.createReaderFor (frames.release(), true));
    if (decoder == nullptr || decoder->numChannels != ours.numChannels)
        return move;
    const auto keptFrom = std::max<std::int64_t> (0, sound - farthestMove);
    const auto keptTo = sound + comparedSamples - closestMove;
    const auto decoded = readFromTheFront (*decoder, keptFrom, keptTo);

    int distancesThatAgree = 0;
    std::int64_t decoderDistance = 0;
    for (auto distance = closestMove; distance <= farthestMove; ++distance)
    {
        const auto decodedStart = sound - distance;
        if (decodedStart < keptFrom || decodedStart + comparedSamples > keptTo)
            continue;
        if (sameSamples (ourSamples, 0, decoded, (int) (decodedStart - keptFrom)))
        {
            ++distancesThatAgree;
            decoderDistance = distance;
        }
    }
    if (distancesThatAgree != 1)
        return move;

    // The earlier read stood one frame of silence in for a first frame the decoder made nothing of.
    const bool firstFrameStoodInFor = firstRun.firstFrame == 0 && !index->framesWithoutTheirData.empty() &&
                                      index->framesWithoutTheirData.front().frame == 0;
    move.samples = decoderDistance - (firstFrameStoodInFor ? samplesPerFrame : 0);
    move.finding = move.samples == 0 ? Mp3FrontMove::Finding::notMoved : Mp3FrontMove::Finding::moved;
#else
    juce::ignoreUnused (file, mostSecondsLooked);
#endif
    return move;
}
} // namespace tarnwick
