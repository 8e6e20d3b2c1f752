#include "model/AudioFileGate.h"
#include "model/Mp3Frames.h"
#include "model/analysis/MonoDecoder.h"
#include "support/AudioFixtures.h"
#include "support/Mp3Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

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
