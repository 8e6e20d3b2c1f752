#include "model/AudioFileGate.h"
#include "model/Mp3Frames.h"
#include "model/TagReader.h"
#include "model/analysis/MonoDecoder.h"
#include "support/AudioFixtures.h"
#include "support/Mp3Fixtures.h"
#include "support/SplitMp3Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

namespace tarnwick
{
namespace
{
constexpr double signalSeconds = 20.0;

/** Every kind of MP3 in the table, made once for the suite. */
class Mp3Files : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mp3-frames", "");
        ASSERT_TRUE (folder.createDirectory());
        source = folder.getChildFile ("source.wav");
        ASSERT_TRUE (test::writeAudioFile (source, test::mp3SourceSignal (signalSeconds), 44100.0));
        for (const auto& kind : test::everyMp3Kind())
        {
            const auto file = folder.getChildFile (juce::String (kind.name).replaceCharacters (" .", "__") +
                                                   (kind.withInfoFrame ? "" : "-without-info") + ".mp3");
            ASSERT_TRUE (test::writeMp3 (source, kind, file)) << kind.name;
            files.push_back ({&kind, file});
        }
    }

    static void TearDownTestSuite()
    {
        files.clear();
        folder.deleteRecursively();
    }

    static int samplesPerFrame (const test::Mp3Kind& kind) { return kind.sampleRate >= 32000 ? 1152 : 576; }

    /** The whole file through the gate's reader, read front to back in blocks. */
    static juce::AudioBuffer<float> readFrontToBack (juce::AudioFormatReader& reader, bool& everyReadDelivered)
    {
        juce::AudioBuffer<float> audio (2, (int) reader.lengthInSamples);
        everyReadDelivered = true;
        for (int done = 0; done < audio.getNumSamples(); done += 4000)
        {
            const auto count = std::min (4000, audio.getNumSamples() - done);
            everyReadDelivered = reader.read (&audio, done, count, done, true, true) && everyReadDelivered;
        }
        return audio;
    }

    struct KindAndFile
    {
        const test::Mp3Kind* kind;
        juce::File file;
    };

    static inline juce::File folder, source;
    static inline std::vector<KindAndFile> files;
};

TEST_F (Mp3Files, AreAsLongAsTheirFramesAndPlayToTheirEnd)
{
    for (const auto& [kind, file] : files)
    {
        SCOPED_TRACE (juce::String (kind->name) + (kind->withInfoFrame ? " with" : " without") + " its Info frame");
        const auto opened = openAudioFile (file);
        ASSERT_TRUE (opened) << opened.problem;
        auto& reader = *opened.reader;
        EXPECT_EQ (reader.sampleRate, kind->sampleRate);
        EXPECT_EQ ((int) reader.numChannels, kind->channels);

        const auto frameSamples = samplesPerFrame (*kind);
        const auto ffmpegFrames = test::framesFfmpegDecodes (file);
        ASSERT_GT (ffmpegFrames, 0);
        EXPECT_GE (reader.lengthInSamples, ffmpegFrames - frameSamples);
        EXPECT_LE (reader.lengthInSamples, ffmpegFrames + test::mostFramesBeyondFfmpeg (frameSamples));

        bool delivered = false;
        const auto audio = readFrontToBack (reader, delivered);
        EXPECT_TRUE (delivered);
        // The signal sounds to its end (the encoder's padding at the very end is silence).
        const auto tail = (int) (0.3 * kind->sampleRate);
        const auto padding = frameSamples + 1152 + 1105;
        EXPECT_GT (test::rms (audio, 0, audio.getNumSamples() - padding - tail, tail), 0.05) << "sound up to its end";

        // Nothing after the last frame.
        juce::AudioBuffer<float> after (2, 4096);
        after.clear();
        after.setSample (0, 0, 1.0f);
        reader.read (&after, 0, after.getNumSamples(), reader.lengthInSamples, true, true);
        EXPECT_EQ (after.getMagnitude (0, after.getNumSamples()), 0.0f);

        // Wherever it is read from, a block holds what it holds when the file is read from the front.
        const auto length = reader.lengthInSamples;
        const juce::int64 positions[] = {
            length / 2, frameSamples, 0, length - 2048, length / 3 + 7, 10 * frameSamples - 1, 3 * frameSamples + 100};
        for (const auto position : positions)
        {
            juce::AudioBuffer<float> block (2, 2048);
            reader.read (&block, 0, block.getNumSamples(), position, true, true);
            float largestDifference = 0.0f;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    largestDifference =
                        std::max (largestDifference, std::abs (block.getSample (channel, i) -
                                                               audio.getSample (channel, (int) position + i)));
            EXPECT_LE (largestDifference, 1.0e-6f) << "read at " << position;
        }

        // The analysis measures the same length, at its own rate.
        const auto decoded = analysis::decodeMono (file, analysis::analysisSampleRate);
        ASSERT_TRUE (decoded.has_value());
        EXPECT_NEAR ((double) decoded->samples.size() / decoded->sampleRate, (double) length / kind->sampleRate,
                     1.0 / kind->sampleRate + 1.0e-4);
    }
}

/** The file's bytes, whose reads fail from `failFrom` on as a drive's do that gives I/O errors: nothing comes back,
    though the file's length says more is there. */
class ReadsFailingFrom final : public juce::InputStream
{
public:
    ReadsFailingFrom (const juce::MemoryBlock& fileBytes, juce::int64 firstFailingByte)
        : bytes (fileBytes, false)
        , failFrom (firstFailingByte)
    {
    }
    juce::int64 getTotalLength() override { return bytes.getTotalLength(); }
    bool isExhausted() override { return bytes.isExhausted(); }
    juce::int64 getPosition() override { return bytes.getPosition(); }
    bool setPosition (juce::int64 position) override { return bytes.setPosition (position); }
    int read (void* destination, int count) override
    {
        const auto allowed = failFrom - bytes.getPosition();
        return allowed <= 0 ? 0 : bytes.read (destination, (int) std::min<juce::int64> (count, allowed));
    }

private:
    juce::MemoryInputStream bytes;
    juce::int64 failFrom;
};

TEST_F (Mp3Files, AWalkWhoseReadsFailPartwayKeepsTheFramesReadBeforeAndGoesNoFurther)
{
    for (const auto& [kind, file] : files)
    {
        SCOPED_TRACE (juce::String (kind->name) + (kind->withInfoFrame ? " with" : " without") + " its Info frame");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto size = (juce::int64) bytes.getSize();
        for (const auto failFrom : {size / 2, size / 3 + 1, (juce::int64) 20000, (juce::int64) 4100, (juce::int64) 600})
        {
            ReadsFailingFrom input (bytes, failFrom);
            const auto frames = indexMp3Frames (input);
            if (!frames)
                continue;
            const auto& last = frames->runs.back();
            EXPECT_LE (last.fileOffset + last.bytes, failFrom) << "no frame beyond the failed read";
            ReadsFailingFrom again (bytes, failFrom);
            EXPECT_TRUE (findFirstMp3Frames (again).has_value());
        }
    }
}

TEST_F (Mp3Files, AReadOfFramesWhoseReadsFailPartwayGivesSilenceFromThereInsteadOfWaitingForTheBytes)
{
    juce::MP3AudioFormat mp3Format;
    for (const auto& [kind, file] : files)
    {
        SCOPED_TRACE (juce::String (kind->name) + (kind->withInfoFrame ? " with" : " without") + " its Info frame");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        juce::MemoryInputStream whole (bytes, false);
        auto frames = indexMp3Frames (whole);
        ASSERT_TRUE (frames.has_value());
        const auto failFrom = (juce::int64) bytes.getSize() / 2;
        const auto reader = readMp3ByItsFrames (std::make_unique<ReadsFailingFrom> (bytes, failFrom),
                                                std::make_shared<const Mp3FrameIndex> (std::move (*frames)), mp3Format);
        ASSERT_NE (reader, nullptr);

        // A hang here is the fault: the decoder waited for bytes of a stream that was neither read nor at its end.
        bool delivered = false;
        const auto audio = readFrontToBack (*reader, delivered);
        const auto tail = (int) (0.5 * kind->sampleRate);
        EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples() - tail, tail), 0.0f) << "nothing after the failed read";
        EXPECT_GT (test::rms (audio, 0, (int) kind->sampleRate, tail), 0.05) << "the sound read before it";
    }
}

TEST_F (Mp3Files, AnOrdinaryMp3DecodesToTheSamplesItDecodedToBefore)
{
    for (const auto& [kind, file] : files)
    {
        if (!kind->withInfoFrame || kind->joinedTwice)
            continue;
        SCOPED_TRACE (kind->name);
        juce::MP3AudioFormat framework;
        std::unique_ptr<juce::AudioFormatReader> before (
            framework.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (before, nullptr);
        const auto opened = openAudioFile (file);
        ASSERT_TRUE (opened) << opened.problem;

        // MPEG-2 and 2.5 frames were counted twice: what plays is what their frames hold.
        const auto samplesBefore = before->lengthInSamples / (samplesPerFrame (*kind) == 576 ? 2 : 1);
        EXPECT_EQ (opened.reader->lengthInSamples, samplesBefore);

        juce::AudioBuffer<float> expected (2, (int) samplesBefore), now (2, (int) samplesBefore);
        before->read (&expected, 0, expected.getNumSamples(), 0, true, true);
        bool delivered = false;
        now = readFrontToBack (*opened.reader, delivered);
        int differing = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < now.getNumSamples(); ++i)
                differing += now.getSample (channel, i) != expected.getSample (channel, i) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
}
} // namespace
} // namespace tarnwick

namespace tarnwick
{
namespace
{
/** MP3s as a frame-exact cutter leaves them (the frames from one of a longer file's on, so that their first frames
    draw on bytes before the file) and files damaged in the middle, from four kinds of encoding: made once. */
class CutAndDamagedMp3s : public testing::Test
{
protected:
    struct Case
    {
        juce::String name;
        juce::File file;
        /** Where FFmpeg's samples stand in ours: the encoder's delay and the decoder's, which FFmpeg leaves out when
            the Info frame gives them and the framework's decoder keeps. */
        int ffmpegOffset = 0;
    };

    static void SetUpTestSuite()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mp3-cut", "");
        ASSERT_TRUE (folder.createDirectory());
        const auto source = folder.getChildFile ("source.wav");
        ASSERT_TRUE (test::writeAudioFile (source, test::splitMp3SourceSignal (signalSeconds), 44100.0));

        const std::pair<const char*, juce::StringArray> encodings[] = {{"VBR V0", {"-q:a", "0"}},
                                                                       {"VBR V2", {"-q:a", "2"}},
                                                                       {"CBR 128", {"-b:a", "128k"}},
                                                                       {"CBR 320", {"-b:a", "320k"}}};
        for (const auto& [name, encoding] : encodings)
        {
            auto arguments = encoding;
            arguments.addArray ({"-c:a", "libmp3lame", "-ar", "44100", "-ac", "2"});
            const auto whole = folder.getChildFile (juce::String (name).replaceCharacter (' ', '_') + ".mp3");
            ASSERT_TRUE (test::convertWithFfmpeg (source, whole, arguments)) << name;
            wholeFiles.push_back (whole);
            juce::MemoryBlock bytes;
            ASSERT_TRUE (whole.loadFileAsData (bytes));
            const auto frames = test::mp3AudioFrameOffsets (bytes);
            ASSERT_GT (frames.size(), 750u) << name;

            for (const auto cutAt : {100, 200, 300, 500, 700})
            {
                const auto offset = (size_t) frames[(size_t) cutAt];
                cases.push_back ({juce::String (name) + " cut at frame " + juce::String (cutAt),
                                  write (whole, "-from-" + juce::String (cutAt),
                                         {addBytes (bytes.getData(), offset), bytes.getSize() - offset}),
                                  0});
            }

            const auto middle = bytes.getSize() / 2;
            juce::MemoryBlock zeros (bytes.getData(), middle);
            zeros.append (juce::MemoryBlock (damageBytes, true).getData(), damageBytes);
            zeros.append (addBytes (bytes.getData(), middle), bytes.getSize() - middle);
            cases.push_back ({juce::String (name) + " with 4 KB of zeros in the middle", write (whole, "-zeros", zeros),
                              lameDelays});

            juce::MemoryBlock scrambled (bytes);
            juce::Random random (17);
            for (size_t i = middle; i < middle + damageBytes; ++i)
                static_cast<juce::uint8*> (scrambled.getData())[i] = (juce::uint8) random.nextInt (256);
            cases.push_back ({juce::String (name) + " with 4 KB of random bytes in the middle",
                              write (whole, "-random", scrambled), lameDelays});
        }
    }

    static void TearDownTestSuite()
    {
        cases.clear();
        wholeFiles.clear();
        folder.deleteRecursively();
    }

    static const void* addBytes (const void* data, size_t count) { return static_cast<const char*> (data) + count; }

    static juce::File write (const juce::File& whole, const juce::String& suffix, const juce::MemoryBlock& bytes)
    {
        const auto file = whole.getSiblingFile (whole.getFileNameWithoutExtension() + suffix + ".mp3");
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    static constexpr double signalSeconds = 20.0;
    static constexpr size_t damageBytes = 4096;
    static constexpr int lameDelays = 576 + 529;
    static inline juce::File folder;
    static inline std::vector<Case> cases;
    static inline std::vector<juce::File> wholeFiles;
};

/** The largest difference between `block` and `audio` from `start` on, both channels. */
float largestDifference (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& audio,
                         juce::int64 start)
{
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            largest = std::max (largest,
                                std::abs (block.getSample (channel, i) - audio.getSample (channel, (int) start + i)));
    return largest;
}

// What the library asks to find the tracks whose audio earlier readers put elsewhere.
TEST_F (CutAndDamagedMp3s, TheFramesTellAFileCutOutOfALongerStreamFromOneAnEncoderWroteWhole)
{
    for (const auto& whole : wholeFiles)
        EXPECT_FALSE (mp3BeginsInsideItsBitReservoir (whole)) << whole.getFileName();
    for (const auto& [name, file, ffmpegOffset] : cases)
        EXPECT_EQ (mp3BeginsInsideItsBitReservoir (file), name.contains (" cut at ")) << name;
}

TEST_F (CutAndDamagedMp3s, EveryReadGivesTheFramesWhereTheirOwnTimelinePutsThem)
{
    for (const auto& [name, file, ffmpegOffset] : cases)
    {
        SCOPED_TRACE (name);
        const auto opened = openAudioFile (file);
        ASSERT_TRUE (opened) << opened.problem;
        auto& reader = *opened.reader;
        const auto length = (int) reader.lengthInSamples;

        juce::AudioBuffer<float> front (2, length);
        front.clear();
        for (int done = 0; done < length; done += 4000)
            EXPECT_TRUE (reader.read (&front, done, std::min (4000, length - done), done, true, true)) << "at " << done;

        // Wherever a read starts, its samples are the front read's: in each of the first frames, and anywhere.
        juce::Random random (5);
        juce::AudioBuffer<float> block (2, 2048);
        for (int read = 0; read < 26; ++read)
        {
            const auto position = read < 6 ? read * 1152 + 100 : random.nextInt (length - block.getNumSamples());
            reader.read (&block, 0, block.getNumSamples(), position, true, true);
            EXPECT_LE (largestDifference (block, front, position), 1.0e-6f) << "read at " << position;
        }

        // And they stand where FFmpeg puts the frames, at the start, in the middle and at the end.
        const auto ffmpeg = test::decodeWithFfmpeg (file, 2);
        ASSERT_GT (ffmpeg.getNumSamples(), 0);
        for (const auto position : {10 * 1152, length * 3 / 5, length - 12 * 1152})
        {
            juce::AudioBuffer<float> ours (2, 2048);
            ours.copyFrom (0, 0, front, 0, position, 2048);
            ours.copyFrom (1, 0, front, 1, position, 2048);
            ASSERT_LE (position - ffmpegOffset + 2048, ffmpeg.getNumSamples());
            EXPECT_LE (largestDifference (ours, ffmpeg, position - ffmpegOffset), 1.0e-5f) << "at " << position;
        }
    }
}
} // namespace
} // namespace tarnwick

namespace tarnwick
{
namespace
{
/** An MP3 written whole, and copies of it with what else such files carry around their frames. */
class Mp3Surroundings : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mp3-around", "");
        ASSERT_TRUE (folder.createDirectory());
        const auto source = folder.getChildFile ("source.wav");
        ASSERT_TRUE (test::writeAudioFile (source, test::mp3SourceSignal (3.0), 44100.0));
        ASSERT_TRUE (test::convertWithFfmpeg (source, plain(), {"-c:a", "libmp3lame", "-b:a", "128k"}));
    }

    static void TearDownTestSuite() { folder.deleteRecursively(); }

    static juce::File plain() { return folder.getChildFile ("plain.mp3"); }

    static juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    }

    /** The whole file through the gate's reader, or nothing when it doesn't open. */
    static std::optional<juce::AudioBuffer<float>> readThroughTheGate (const juce::File& file)
    {
        const auto opened = openAudioFile (file);
        if (!opened)
            return std::nullopt;
        juce::AudioBuffer<float> audio ((int) opened.reader->numChannels, (int) opened.reader->lengthInSamples);
        opened.reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    static inline juce::File folder;
};

/** The bytes of an ID3v2.3 tag of `bodyBytes` (a title frame, then zeros), saying it is that long. */
juce::MemoryBlock id3Tag (int bodyBytes)
{
    juce::MemoryBlock tag ((size_t) (10 + bodyBytes), true);
    auto* b = static_cast<juce::uint8*> (tag.getData());
    std::memcpy (b, "ID3\x03\x00\x00", 6);
    for (int i = 0; i < 4; ++i)
        b[6 + i] = (juce::uint8) ((bodyBytes >> (7 * (3 - i))) & 0x7f);
    std::memcpy (b + 10, "TIT2\x00\x00\x00\x05\x00\x00\x00Tone", 15);
    return tag;
}

/** An ID3v2 header, and nothing else, whose size says `bodyBytes` follow it. */
juce::MemoryBlock id3HeaderClaiming (juce::int64 bodyBytes)
{
    juce::MemoryBlock header ("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    for (int i = 0; i < 4; ++i)
        static_cast<juce::uint8*> (header.getData())[6 + i] = (juce::uint8) ((bodyBytes >> (7 * (3 - i))) & 0x7f);
    return header;
}

/** The largest difference between two buffers of the same size, all channels. */
float largestDifference (const juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& expected)
{
    float largest = 0.0f;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (audio.getSample (channel, i) - expected.getSample (channel, i)));
    return largest;
}

TEST_F (Mp3Surroundings, WhatFollowsOrPrecedesTheFramesTakesNoFrameAway)
{
    const auto whole = bytesOf (plain());
    const auto frames = test::mp3AudioFrameOffsets (whole);
    ASSERT_FALSE (frames.empty());
    const auto audioStart = (size_t) frames.front();
    const auto expected = readThroughTheGate (plain());
    ASSERT_TRUE (expected.has_value());

    // An APE tag as some taggers write it at the end: its items and its footer, without the header in front.
    juce::MemoryOutputStream apeWithoutHeader;
    apeWithoutHeader.writeIntBigEndian (5);
    apeWithoutHeader.writeInt (0);
    apeWithoutHeader.write ("Title\0Tone", 10);
    apeWithoutHeader.write ("APETAGEX", 8);
    for (const int field : {2000, 32 + 19, 1, 0})
        apeWithoutHeader.writeInt (field);
    apeWithoutHeader.writeRepeatedByte (0, 8);

    // The encoder's frames behind a tag whose padding, 70 KB of zeros, its size leaves out.
    juce::MemoryBlock paddedTag = id3Tag (30);
    paddedTag.append (juce::MemoryBlock (70000, true).getData(), 70000);
    paddedTag.append (static_cast<const char*> (whole.getData()) + audioStart, whole.getSize() - audioStart);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    juce::MemoryBlock zerosAfter (whole);
    zerosAfter.append (juce::MemoryBlock (100000, true).getData(), 100000);
    juce::MemoryBlock apeAfter (whole);
    apeAfter.append (apeWithoutHeader.getData(), apeWithoutHeader.getDataSize());
    // A tag at the front whose size says more than it holds: past the end of the file, into the middle of a frame.
    const auto behindATagClaiming = [&] (juce::int64 bodyBytes)
    {
        auto bytes = id3HeaderClaiming (bodyBytes);
        bytes.append (whole.getData(), whole.getSize());
        return bytes;
    };

    const Case cases[] = {
        {"100 KB of zeros after the last frame", zerosAfter},
        {"an APE tag without its header after the last frame", apeAfter},
        {"its first frame 70 KB after the tags, behind padding the tag's size leaves out", paddedTag},
        {"behind a tag whose size reaches past the end of the file", behindATagClaiming (50 << 20)},
        {"behind a tag whose size ends inside its fourth frame", behindATagClaiming (frames[3] + 100)}};
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = write (juce::String (name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ") + ".mp3", bytes);
        const auto audio = readThroughTheGate (file);
        EXPECT_TRUE (audio.has_value()) << whyNotAudio (file);
        if (!audio.has_value())
            continue;
        EXPECT_EQ (audio->getNumSamples(), expected->getNumSamples());
        if (audio->getNumSamples() == expected->getNumSamples())
        {
            EXPECT_EQ (largestDifference (*audio, *expected), 0.0f);
        }
    }
}

// The DJ waits on "Re-read tags": the tags of an MP3 opened for the first time are read without walking its frames,
// which takes as long as reading the whole file.
TEST_F (Mp3Surroundings, ItsTagsAreReadWithoutWalkingItsFrames)
{
    const auto copy = write ("tagged copy.mp3", bytesOf (plain()));
    ASSERT_EQ (keptMp3FramesOf (copy), nullptr);

    TagReader::read (copy);
    EXPECT_EQ (keptMp3FramesOf (copy), nullptr) << "its frames were walked";
    EXPECT_TRUE (readerMetadataOf (copy).has_value());

    // Opened to be played, it is walked, and its frames are kept.
    EXPECT_TRUE (openAudioFile (copy));
    EXPECT_NE (keptMp3FramesOf (copy), nullptr);
}

// A free-format stream: every header says "free bit rate", and each frame is as long as the distance between two
// headers (one byte more where the padding bit says so). The framework's decoder refuses such headers, so the file
// is refused saying so, though its frames are found.
TEST_F (Mp3Surroundings, AFreeFormatMp3IsRefusedSayingWhy)
{
    auto bytes = bytesOf (plain());
    const auto frames = test::mp3AudioFrameOffsets (bytes);
    ASSERT_FALSE (frames.empty());
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    for (const auto frame : frames)
        b[frame + 2] &= 0x0f;
    const auto file = write ("free format.mp3", {b + frames.front(), bytes.getSize() - (size_t) frames.front()});

    EXPECT_EQ (whyNotAudio (file), "is a free-format MP3, whose frames the program's MP3 decoder can't decode");
    juce::MemoryInputStream input (b + frames.front(), bytes.getSize() - (size_t) frames.front(), false);
    const auto index = indexMp3Frames (input);
    ASSERT_TRUE (index.has_value());
    EXPECT_EQ (index->frameCount(), (std::int64_t) frames.size());
    EXPECT_EQ (index->freeFormatBytes, 417);
}
} // namespace
} // namespace tarnwick

namespace tarnwick
{
namespace
{
/** MP3s with tags between their frames, each beside the same frames without them: two files joined with cat behind
    and between tags of every kind taggers write (covers of 3 MB), and one stream split in two around a tag. */
class TagsBetweenFrames : public testing::Test
{
protected:
    struct Case
    {
        juce::String name;
        juce::File tagged, untagged;
        juce::int64 joinSample;   // where the frames after the tags begin
        juce::int64 bytesBetween; // of tags, and of the encoder's frame describing the second file
    };

    static void SetUpTestSuite()
    {
        folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mp3-tags-between", "");
        ASSERT_TRUE (folder.createDirectory());
        shortFile = encode (5.0, "five seconds");
        longFile = encode (30.0, "thirty seconds");
        ASSERT_TRUE (shortFile.existsAsFile() && longFile.existsAsFile());
        const auto shortBytes = bytesOf (shortFile), longBytes = bytesOf (longFile);
        const auto shortFrames = (juce::int64) test::mp3AudioFrameOffsets (shortBytes).size();
        const auto frames = test::mp3AudioFrameOffsets (longBytes);
        const auto infoFrameBytes = frames.front();

        constexpr int cover = 3 << 20;
        const auto joined =
            [&] (const char* name, std::vector<juce::MemoryBlock> tagsBetween, juce::MemoryBlock tagsInFront = {})
        {
            juce::MemoryBlock tagged (tagsInFront), untagged;
            tagged.append (shortBytes.getData(), shortBytes.getSize());
            untagged.append (shortBytes.getData(), shortBytes.getSize());
            auto bytesBetween = infoFrameBytes;
            for (const auto& tag : tagsBetween)
            {
                tagged.append (tag.getData(), tag.getSize());
                bytesBetween += (juce::int64) tag.getSize();
            }
            tagged.append (longBytes.getData(), longBytes.getSize());
            untagged.append (longBytes.getData(), longBytes.getSize());
            cases.push_back ({name, write (name, tagged), write (juce::String (name) + " untagged", untagged),
                              shortFrames * 1152, bytesBetween});
        };
        joined ("two files joined, each behind a 3 MB cover", {test::id3v2TagWithCover (cover, false, 3)},
                test::id3v2TagWithCover (cover));
        joined ("two files joined, the first ending in a 3 MB ID3v2 tag with its footer",
                {test::id3v2TagWithCover (cover, true)});
        joined ("two files joined, the first ending in a 3 MB APE tag, a Lyrics3 tag and an ID3v1 tag",
                {test::apeTagWithCover (cover, true), test::lyrics3Tag (3000), test::id3v1Tag()});
        joined ("two files joined, the first ending in a 3 MB APE tag without its header, the second behind a 3 MB "
                "cover",
                {test::apeTagWithCover (cover, false), test::id3v1Tag(), test::id3v2TagWithCover (cover, false, 4)});
        joined ("two files joined, the first ending in an ID3v1 tag", {test::id3v1Tag()});
        // What `cat` makes of a download that broke off: the first 200 KB of a file behind a 3 MB cover, whose tag
        // says it goes on far into the frames after it.
        auto brokenOff = test::id3v2TagWithCover (cover, false, 5);
        brokenOff.setSize (200 << 10);
        joined ("two files joined around a download broken off in its 3 MB cover", {brokenOff});

        // One stream split at a frame whose main data begins in the frames before it.
        auto split = frames.size() / 2;
        while (split < frames.size() && mainDataBeginOf (longBytes, frames[split]) == 0)
            ++split;
        ASSERT_LT (split, frames.size());
        const auto splitAround = [&] (const char* name, const juce::MemoryBlock& tag)
        {
            const auto at = (size_t) frames[split];
            juce::MemoryBlock tagged (longBytes.getData(), at);
            tagged.append (tag.getData(), tag.getSize());
            tagged.append (static_cast<const char*> (longBytes.getData()) + at, longBytes.getSize() - at);
            cases.push_back (
                {name, write (name, tagged), longFile, (juce::int64) split * 1152, (juce::int64) tag.getSize()});
        };
        splitAround ("a stream split around a 33-byte ID3 tag", id3Tag (23));
        splitAround ("a stream split around a 9.5 MB cover", test::id3v2TagWithCover (19 << 19));
    }

    static void TearDownTestSuite()
    {
        cases.clear();
        folder.deleteRecursively();
    }

    /** `seconds` of the signal encoded at `rate` (128 kbit/s unless said) with the encoder's Info frame and no tags. */
    static juce::File encode (double seconds, const juce::String& name,
                              const juce::StringArray& rate = {"-b:a", "128k"})
    {
        const auto source = folder.getChildFile (name + ".wav");
        const auto mp3 = folder.getChildFile (name + ".mp3");
        juce::StringArray arguments {"-c:a", "libmp3lame", "-id3v2_version", "0"};
        arguments.addArray (rate);
        if (!test::writeAudioFile (source, test::splitMp3SourceSignal (seconds), 44100.0) ||
            !test::convertWithFfmpeg (source, mp3, arguments))
            return {};
        return mp3;
    }

    static int mainDataBeginOf (const juce::MemoryBlock& bytes, juce::int64 frame)
    {
        const auto* b = static_cast<const juce::uint8*> (bytes.getData()) + frame;
        const auto sideInfo = b + ((b[1] & 1) != 0 ? 4 : 6);
        return (sideInfo[0] << 1) | (sideInfo[1] >> 7);
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    }

    static juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file =
            folder.getChildFile (name.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ") + ".mp3");
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    /** The whole file read from the front through the gate's reader, in blocks; empty when it doesn't open. */
    static juce::AudioBuffer<float> readFromTheFront (const juce::File& file)
    {
        const auto opened = openAudioFile (file);
        if (!opened)
            return {};
        const auto length = (int) opened.reader->lengthInSamples;
        juce::AudioBuffer<float> audio (2, length);
        for (int done = 0; done < length; done += 4000)
            opened.reader->read (&audio, done, std::min (4000, length - done), done, true, true);
        return audio;
    }

    static inline juce::File folder, shortFile, longFile;
    static inline std::vector<Case> cases;
};

TEST_F (TagsBetweenFrames, PlayAsTheFramesWithoutTheTagsAndAsLongAsFfmpegPlaysThem)
{
    for (const auto& [name, tagged, untagged, joinSample, bytesBetween] : cases)
    {
        SCOPED_TRACE (name);
        auto input = tagged.createInputStream();
        const auto index = indexMp3Frames (*input);
        ASSERT_TRUE (index.has_value());
        EXPECT_EQ (index->tagBytesBetweenFrames, bytesBetween) << "the walk passes over the tags whole";

        const auto opened = openAudioFile (tagged);
        EXPECT_TRUE (opened) << opened.problem;
        if (!opened)
            continue;
        const auto expected = readFromTheFront (untagged);
        const auto audio = readFromTheFront (tagged);
        ASSERT_EQ (audio.getNumSamples(), expected.getNumSamples());
        EXPECT_LE (largestDifference (audio, expected), 1.0e-6f);

        const auto ffmpegFrames = test::framesFfmpegDecodes (tagged);
        ASSERT_GT (ffmpegFrames, 0);
        EXPECT_GE (audio.getNumSamples(), ffmpegFrames - 1152);
        EXPECT_LE (audio.getNumSamples(), ffmpegFrames + test::mostFramesBeyondFfmpeg (1152));

        // Read from anywhere around the tags, a block holds what it holds when the file is read from the front.
        juce::AudioBuffer<float> block (2, 3000);
        for (const auto position : {joinSample - 2500, joinSample - 1152, joinSample, joinSample + 700,
                                    joinSample + 1152, joinSample + 2 * 1152 + 5, joinSample + 5000})
        {
            opened.reader->read (&block, 0, block.getNumSamples(), position, true, true);
            juce::AudioBuffer<float> front (2, block.getNumSamples());
            for (int channel = 0; channel < 2; ++channel)
                front.copyFrom (channel, 0, audio, channel, (int) position, block.getNumSamples());
            EXPECT_LE (largestDifference (block, front), 1.0e-6f) << "read at " << position;
        }
    }
}

/** Bytes of no kind a walk looks for: no frame header, no tag. */
juce::MemoryBlock strayBytes (int count)
{
    juce::MemoryBlock bytes ((size_t) count);
    for (int i = 0; i < count; ++i)
        static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8) ((i * 37 + 11) % 200);
    return bytes;
}

// Bytes put before frame 600 of a stream, no byte of its audio taken away, that say they are a tag of a size that
// doesn't hold: past the end of the file, over frames, into the middle of a frame. A tag's size is believed only
// where what it points at checks out and no frames lie within it; otherwise the walk searches on, and every frame
// plays as it does without those bytes. Behind junk, the frame before it is taken for damage, as ever.
TEST_F (TagsBetweenFrames, ATagsSizeIsBelievedOnlyWhereItChecksOut)
{
    struct Insert
    {
        const char* name;
        std::function<juce::MemoryBlock (const std::vector<juce::int64>& frames)> bytes;
        int framesLost;
    };
    constexpr size_t before = 600;
    const Insert inserts[] = {
        {"an ID3v2 header whose size reaches 50 MB, past the end", [] (auto&) { return id3HeaderClaiming (50 << 20); },
         0},
        {"an ID3v2 header whose size covers frames 600 to 649",
         [] (auto& frames) { return id3HeaderClaiming (frames[before + 50] - frames[before]); }, 0},
        {"an ID3v2 header whose size ends inside frame 603",
         [] (auto& frames) { return id3HeaderClaiming (frames[before + 3] - frames[before] + 90); }, 0},
        {"\"TAG\" and 47 junk bytes",
         [] (auto&)
         {
             juce::MemoryBlock bytes ("TAG", 3);
             bytes.append (strayBytes (47).getData(), 47);
             return bytes;
         },
         0},
        {"an APE tag's header amid 120 junk bytes",
         [] (auto&)
         {
             juce::MemoryOutputStream bytes;
             bytes << strayBytes (44);
             bytes.write ("APETAGEX", 8);
             for (const int field : {2000, 1000, 1, (int) ((1u << 31) | (1u << 29))})
                 bytes.writeInt (field);
             bytes.writeRepeatedByte (0, 8);
             bytes << strayBytes (44);
             return bytes.getMemoryBlock();
         },
         1}};

    for (const auto& [encoding, rate] : {std::pair {"CBR 192", juce::StringArray {"-b:a", "192k"}},
                                         std::pair {"VBR V2", juce::StringArray {"-q:a", "2"}}})
    {
        const auto plain = encode (30.0, juce::String ("thirty seconds ") + encoding, rate);
        const auto plainBytes = bytesOf (plain);
        const auto frames = test::mp3AudioFrameOffsets (plainBytes);
        ASSERT_GT (frames.size(), before + 50);
        const auto expected = readFromTheFront (plain);
        ASSERT_GT (expected.getNumSamples(), 0);

        for (const auto& [name, bytes, framesLost] : inserts)
        {
            SCOPED_TRACE (juce::String (encoding) + ", " + name);
            const auto inserted = bytes (frames);
            const auto at = (size_t) frames[before];
            juce::MemoryBlock tagged (plainBytes.getData(), at);
            tagged.append (inserted.getData(), inserted.getSize());
            tagged.append (static_cast<const char*> (plainBytes.getData()) + at, plainBytes.getSize() - at);
            const auto file = write (juce::String (encoding) + " " + name, tagged);

            const auto opened = openAudioFile (file);
            ASSERT_TRUE (opened) << opened.problem;
            const auto lostSamples = framesLost * 1152;
            EXPECT_EQ (opened.reader->lengthInSamples, expected.getNumSamples() - lostSamples);
            const auto audio = readFromTheFront (file);
            if (audio.getNumSamples() != expected.getNumSamples() - lostSamples)
                continue;
            if (framesLost == 0)
            {
                EXPECT_LE (largestDifference (audio, expected), 1.0e-6f);
                continue;
            }
            // The frame the junk follows is left out as damaged, and the one after it decodes without the reservoir
            // the junk cut it off from; from the next on, every frame is as it is without those bytes.
            const auto lostAt = (int) (before - 1) * 1152;
            const auto settled = lostAt + 2 * 1152;
            juce::AudioBuffer<float> head (2, lostAt), headExpected (2, lostAt);
            juce::AudioBuffer<float> rest (2, audio.getNumSamples() - settled), restExpected (2, rest.getNumSamples());
            for (int channel = 0; channel < 2; ++channel)
            {
                head.copyFrom (channel, 0, audio, channel, 0, lostAt);
                headExpected.copyFrom (channel, 0, expected, channel, 0, lostAt);
                rest.copyFrom (channel, 0, audio, channel, settled, rest.getNumSamples());
                restExpected.copyFrom (channel, 0, expected, channel, settled + lostSamples, rest.getNumSamples());
            }
            EXPECT_LE (largestDifference (head, headExpected), 1.0e-6f);
            EXPECT_LE (largestDifference (rest, restExpected), 1.0e-6f);
        }
    }
}

// A file cut out of a longer stream begins with frames whose main data lies before it: joined behind another file and
// its tags, the bytes before them are the other file's, which are no data of theirs.
TEST_F (TagsBetweenFrames, AFileCutOutOfALongerStreamJoinedBehindTagsStartsAsItDoesAlone)
{
    const auto shortBytes = bytesOf (shortFile), longBytes = bytesOf (longFile);
    const auto frames = test::mp3AudioFrameOffsets (longBytes);
    auto cutAt = (size_t) 100;
    while (mainDataBeginOf (longBytes, frames[cutAt]) < 200)
        ++cutAt;
    const juce::MemoryBlock cutBytes (static_cast<const char*> (longBytes.getData()) + frames[cutAt],
                                      longBytes.getSize() - (size_t) frames[cutAt]);
    const auto cut = write ("cut", cutBytes);
    juce::MemoryBlock joinedBytes (shortBytes);
    for (const auto& tag : {id3Tag (200), test::id3v2TagWithCover (1 << 20)})
        joinedBytes.append (tag.getData(), tag.getSize());
    joinedBytes.append (cutBytes.getData(), cutBytes.getSize());
    const auto joined = write ("cut joined", joinedBytes);

    const auto opened = openAudioFile (joined);
    ASSERT_TRUE (opened) << opened.problem;
    EXPECT_FALSE (mp3BeginsInsideItsBitReservoir (joined));
    const auto alone = readFromTheFront (cut), both = readFromTheFront (joined);
    ASSERT_GT (alone.getNumSamples(), 0);
    const auto cutStart = both.getNumSamples() - alone.getNumSamples();
    ASSERT_EQ (cutStart, (int) test::mp3AudioFrameOffsets (shortBytes).size() * 1152);
    // Its first frames are silent, as alone, not made of the bytes before them; from its third on, nothing the decoder
    // held of the file before sounds any more.
    juce::AudioBuffer<float> rest (2, alone.getNumSamples() - 2 * 1152), restAlone (2, rest.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
    {
        rest.copyFrom (channel, 0, both, channel, cutStart + 2 * 1152, rest.getNumSamples());
        restAlone.copyFrom (channel, 0, alone, channel, 2 * 1152, rest.getNumSamples());
    }
    EXPECT_LE (largestDifference (rest, restAlone), 1.0e-6f);
}
} // namespace
} // namespace tarnwick
