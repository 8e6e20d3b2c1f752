/*
 * Cuts runs of frames out of whole MP3 encodes and measures how far a reader shifts the audio of
 * such a cut. splitMp3 copies the frames byte for byte into a file beside the whole one, and
 * samplesReadOff lines up a reader's output for it with the framework's decode of the whole file.
 * Because nothing is encoded again, both hold the same sound and the best correlation gives the
 * shift. Failed steps are reported through EXPECT, which lets the calling test run on.
 */
#include "support/SplitMp3Fixtures.h"

#include "support/AudioFixtures.h"
#include "support/Mp3Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace tarnwick::test
{
const std::vector<Mp3Encoding>& splitMp3Encodings()
{
    static const std::vector<Mp3Encoding> encodings {{"VBR V0", {"-q:a", "0"}},
                                                     {"VBR V2", {"-q:a", "2"}},
                                                     {"CBR 128", {"-b:a", "128k"}},
                                                     {"CBR 320", {"-b:a", "320k"}}};
    return encodings;
}

juce::AudioBuffer<float> splitMp3SourceSignal (double seconds)
{
    auto signal = mp3SourceSignal (seconds);
    // The noise does not repeat as the sine and clicks do, so the correlation has one distinct
    // peak to find. Its level changes every 22050 samples, half a second, between 0.02 and 0.32;
    // the fixed seed gives the same levels on every run.
    const auto noise = makeNoise (seconds, 44100.0, 2, 1.0f);
    juce::Random levels (3);
    for (int start = 0; start < signal.getNumSamples(); start += 22050)
    {
        const auto count = std::min (22050, signal.getNumSamples() - start);
        const auto level = 0.02f + 0.3f * levels.nextFloat();
        for (int channel = 0; channel < 2; ++channel)
            signal.addFrom (channel, start, noise, channel, start, count, level);
    }
    return signal;
}

juce::File writeMp3ToSplit (const juce::File& folder, const Mp3Encoding& encoding, double seconds)
{
    const auto source = folder.getChildFile ("split-source-" + juce::String (seconds) + ".wav");
    // The WAV is shared by all encodings of the same length in this folder, so the signal is
    // generated only for the first of them.
    if (!source.existsAsFile())
        EXPECT_TRUE (writeAudioFile (source, splitMp3SourceSignal (seconds), 44100.0));
    auto arguments = encoding.options;
    arguments.addArray (
        {"-c:a", "libmp3lame", "-ar", juce::String (encoding.sampleRate), "-ac", juce::String (encoding.channels)});
    const auto whole = folder.getChildFile (juce::String (encoding.name).replaceCharacter (' ', '_') + ".mp3");
    EXPECT_TRUE (convertWithFfmpeg (source, whole, arguments)) << encoding.name;
    return whole;
}

namespace
{
/** The first audio frame's header and side information, or nothing. */
juce::MemoryBlock firstFrameOf (const juce::File& mp3)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (mp3.loadFileAsData (bytes));
    const auto offsets = mp3AudioFrameOffsets (bytes);
    if (offsets.empty())
        return {};
    // At most 64 bytes, fewer at the end of the file: enough for the 4-byte header, a 2-byte
    // checksum and the longest side information, 32 bytes.
    return {static_cast<const char*> (bytes.getData()) + offsets.front(),
            std::min<size_t> (64, bytes.getSize() - (size_t) offsets.front())};
}

int samplesPerFrameOf (const juce::File& mp3)
{
    const auto frame = firstFrameOf (mp3);
    // Bits 3 and 4 of the second byte give the version: 3 is MPEG-1 with 1152 samples in a Layer
    // III frame, anything else has 576. Without a readable frame the answer is 1152.
    return frame.getSize() > 1 && ((static_cast<const juce::uint8*> (frame.getData())[1] >> 3) & 3) != 3 ? 576 : 1152;
}

/** A small ID3v2.3 tag holding a title. */
juce::MemoryBlock id3Tag()
{
    const juce::String title ("Split");
    juce::MemoryOutputStream frame;
    frame.write ("TIT2", 4);
    // The size counts the encoding byte and the text but not the frame's own 10-byte header: 6 for
    // "Split".
    frame.writeIntBigEndian ((int) title.length() + 1);
    frame.writeShort (0);
    frame.writeByte (0); // ISO-8859-1
    frame.write (title.toRawUTF8(), (size_t) title.length());
    juce::MemoryOutputStream tag;
    tag.write ("ID3", 3);
    tag.writeByte (3);
    tag.writeByte (0);
    tag.writeByte (0);
    const auto size = (int) frame.getDataSize();
    // The tag's size is written seven bits to a byte, so no size byte has its top bit set. Here it
    // is 16, written as 0, 0, 0, 16, and leaves out the tag's own 10 bytes.
    for (const auto shift : {21, 14, 7, 0})
        tag.writeByte ((char) ((size >> shift) & 0x7f));
    tag << frame.getMemoryBlock();
    return tag.getMemoryBlock();
}

/** The file read front to back, in one read. */
juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader, int samples)
{
    juce::AudioBuffer<float> audio (2, samples);
    audio.clear();
    reader.read (&audio, 0, samples, 0, true, true);
    return audio;
}

/** Where `stretch` of `read` from `readStart` on lines up best in `whole`: the distance into the whole file of the
    read's sample 0, between `lowest` and `highest`, by normalised correlation of the first channel. */
juce::int64 bestDistance (const juce::AudioBuffer<float>& read, int readStart, const juce::AudioBuffer<float>& whole,
                          juce::int64 lowest, juce::int64 highest)
{
    constexpr int stretch = 2048;
    const auto* a = read.getReadPointer (0, readStart);
    const auto* b = whole.getReadPointer (0);
    // The whole file's energy up to each sample, for the energy of any stretch of it.
    std::vector<double> energyBefore ((size_t) whole.getNumSamples() + 1, 0.0);
    for (int i = 0; i < whole.getNumSamples(); ++i)
        energyBefore[(size_t) i + 1] = energyBefore[(size_t) i] + (double) b[i] * b[i];

    // Stays the answer when no distance keeps the whole stretch inside the file.
    juce::int64 best = lowest;
    double bestScore = -2.0;
    for (auto distance = lowest; distance <= highest; ++distance)
    {
        const auto wholeStart = readStart + distance;
        if (wholeStart < 0 || wholeStart + stretch > whole.getNumSamples())
            continue;
        double product = 0.0;
        for (int i = 0; i < stretch; ++i)
            product += (double) a[i] * b[wholeStart + i];
        const auto energy = energyBefore[(size_t) (wholeStart + stretch)] - energyBefore[(size_t) wholeStart];
        // The energy of the read's stretch is the same at every distance, so leaving it out of the
        // division does not change which one wins. The floor avoids dividing by zero in silence.
        const auto score = product / std::sqrt (std::max (energy, 1.0e-30));
        if (score > bestScore)
        {
            bestScore = score;
            best = distance;
        }
    }
    return best;
}

/** The whole file as the framework's reader gives it, kept for the splits cut from it. */
const juce::AudioBuffer<float>& wholeRead (const juce::File& whole)
{
    // Keyed by path and modification time, so a file written again is decoded again. References
    // into a std::map survive later insertions, which lets callers hold the result.
    static std::map<juce::String, juce::AudioBuffer<float>> kept;
    const auto key = whole.getFullPathName() + ":" + juce::String (whole.getLastModificationTime().toMilliseconds());
    if (const auto found = kept.find (key); found != kept.end())
        return found->second;
    juce::MP3AudioFormat framework;
    std::unique_ptr<juce::AudioFormatReader> reader (
        framework.createReaderFor (whole.createInputStream().release(), true));
    EXPECT_NE (reader, nullptr) << whole.getFileName();
    auto audio =
        reader != nullptr ? readWhole (*reader, (int) reader->lengthInSamples) : juce::AudioBuffer<float> (2, 0);
    return kept.emplace (key, std::move (audio)).first->second;
}
} // namespace

juce::int64 samplesReadOff (const SplitMp3& split, juce::AudioFormatReader& splitReader)
{
    const auto samplesPerFrame = samplesPerFrameOf (split.file);
    // An encoder's whole file: the framework's reader gives it as the program's does.
    const auto& whole = wholeRead (split.whole);
    // Past what any reader makes of the frames without their data, from the first sound on.
    const auto read = readWhole (splitReader, (int) splitReader.lengthInSamples);
    // Starts 12 frames in, 13824 samples for MPEG-1, then moves on to a sample of at least 0.01,
    // so that silence is not what gets compared. The split must be long enough to hold the 2048
    // compared samples after this point.
    auto readStart = 12 * samplesPerFrame;
    while (readStart + 4096 < read.getNumSamples() && std::abs (read.getSample (0, readStart)) < 0.01f)
        ++readStart;
    // Where the split's first frame would begin if each frame gave exactly its samples: frame 100
    // of MPEG-1 is 115200, searched from 112896 to 122112. A best distance of 116352 returns 1152:
    // the reader's audio comes one frame early. A negative result means it comes late.
    const auto where = (juce::int64) split.firstFrame * samplesPerFrame;
    return bestDistance (read, readStart, whole, where - 2 * samplesPerFrame, where + 6 * samplesPerFrame) - where;
}

SplitMp3 splitMp3 (const juce::File& whole, int firstFrame, int frames, bool tagged)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (whole.loadFileAsData (bytes));
    const auto offsets = mp3AudioFrameOffsets (bytes);
    EXPECT_LT ((size_t) (firstFrame + frames), offsets.size()) << whole.getFileName();
    const auto from = (size_t) offsets[(size_t) firstFrame];
    // The start of the frame after the last one wanted, so 50 frames from 100 end where frame 150
    // begins. EXPECT_LT does not stop the function, hence the limit on the index.
    const auto to = (size_t) offsets[std::min ((size_t) (firstFrame + frames), offsets.size() - 1)];

    juce::MemoryBlock split;
    if (tagged)
        split = id3Tag();
    split.append (static_cast<const char*> (bytes.getData()) + from, to - from);
    const auto name =
        whole.getFileNameWithoutExtension() + "-from-" + juce::String (firstFrame) + (tagged ? "-tagged" : "") + ".mp3";
    const auto file = whole.getSiblingFile (name);
    EXPECT_TRUE (file.replaceWithData (split.getData(), split.getSize()));
    return {whole.getFileNameWithoutExtension().replaceCharacter ('_', ' ') + " from frame " +
                juce::String (firstFrame) + (tagged ? " behind a tag" : ""),
            file, whole, firstFrame};
}

bool firstFrameDrawsOnBytesBefore (const juce::File& mp3)
{
    const auto firstFrame = firstFrameOf (mp3);
    // Eight bytes reach the second side information byte even behind a checksum, at index 7.
    if (firstFrame.getSize() < 8)
        return false;
    const auto* frame = static_cast<const juce::uint8*> (firstFrame.getData());
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    const auto* sideInfo = frame + ((frame[1] & 1) == 0 ? 6 : 4); // after the checksum, when there is one
    // Layer III frames may keep part of their data in the frames before, and this field says how
    // many bytes back it starts: 9 bits in MPEG-1, 8 otherwise. Bytes 0x01 and 0x80 give 3 in
    // MPEG-1. In a split those bytes were cut away.
    const auto mainDataBegin = mpeg1 ? (sideInfo[0] << 1) | (sideInfo[1] >> 7) : sideInfo[0];
    return mainDataBegin > 0;
}

juce::int64 samplesThePreviousVersionPutTheAudioEarly (const SplitMp3& split)
{
    // One frame less than the framework's figure when the first frame needs earlier bytes: 1152
    // becomes 0 for MPEG-1. Otherwise the two figures are equal.
    const auto samplesPerFrame = samplesPerFrameOf (split.file);
    return samplesTheFrameworkReadPutTheAudioEarly (split) -
           (firstFrameDrawsOnBytesBefore (split.file) ? samplesPerFrame : 0);
}

juce::int64 samplesTheFrameworkReadPutTheAudioEarly (const SplitMp3& split)
{
    juce::MP3AudioFormat framework;
    std::unique_ptr<juce::AudioFormatReader> reader (
        framework.createReaderFor (split.file.createInputStream().release(), true));
    EXPECT_NE (reader, nullptr) << split.name;
    return reader != nullptr ? samplesReadOff (split, *reader) : 0;
}
} // namespace tarnwick::test
