// The AAC writer: its 16-bit conversion, a tone that decodes back at its level, an empty input, a rate the
// encoder refuses, and a cancel that leaves nothing behind.
#include "model/AudioFileTypes.h"
#include "platform/AacEncoder.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Encodes generated audio to AAC and checks the result from outside, with ffprobe for the stream
// facts and a JUCE reader for the signal. Each test has its own scratch folder, created in the
// constructor and deleted with its contents in the destructor. A test writes its input with
// intermediate, passes it to encodeAac with output as the target, and then reads the file, the
// error text or the remaining file names.
class AacEncoding : public ::testing::Test
{
protected:
    AacEncoding() { folder.createDirectory(); }
    ~AacEncoding() override { folder.deleteRecursively(); }

    juce::File intermediate (const juce::AudioBuffer<float>& audio, double rate)
    {
        // Each call writes to the same name, so a test can rely only on its latest input.
        const auto file = folder.getChildFile ("in.wav");
        EXPECT_TRUE (writeAudioFile (file, audio, rate, FixtureFormat::wav, 24));
        return file;
    }

    juce::StringArray names() const
    {
        juce::StringArray list;
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            list.add (file.getFileName());
        // A folder listing has no guaranteed order, so it is sorted before anyone compares it.
        list.sort (false);
        return list;
    }

    // createTempFile only chooses an unused name; the constructor makes the folder. This member
    // must stay above output, which is built from it.
    const juce::File folder = juce::File::createTempFile ("tarnwick-aac-test");
    const juce::File output = folder.getChildFile ("out.m4a");
};

/** ffprobe's answer for the entries, one value per line; a note when it fails. */
juce::String probeEntries (const juce::File& file, const char* entries = "stream=codec_name,sample_rate")
{
    juce::ChildProcess process;
    // Passing the arguments as a list avoids quoting trouble with paths. Only standard output is
    // captured, so ffprobe's messages don't mix with the values.
    if (!process.start (juce::StringArray {"ffprobe", "-v", "error", "-show_entries", entries, "-of",
                                           "default=noprint_wrappers=1:nokey=1", file.getFullPathName()},
                        juce::ChildProcess::wantStdOut))
        return "ffprobe did not start";
    // Reading to the end comes first because it waits for the process to finish writing; the exit
    // code then decides whether the text counts.
    const auto text = process.readAllProcessOutput().trim();
    return process.getExitCode() == 0 ? text : "ffprobe failed";
}
} // namespace

TEST (Pcm16, ScalesBy32767RoundsHalvesToEvenAndLimits)
{
    struct Case
    {
        float sample;
        std::int16_t expected;
    };
    // 1.5 and 2.5 steps both round to 2, and half a step rounds to 0. Full scale gives 32767 on
    // either side, so -32768 appears only when a sample beyond -1 is limited. NaN needs its own
    // rule, since converting it to an integer is undefined.
    for (const auto& c : {Case {0.0f, 0}, Case {1.0f, 32767}, Case {-1.0f, -32767}, Case {1.5f, 32767},
                          Case {-1.5f, -32768}, Case {0.5f / 32767.0f, 0}, Case {1.5f / 32767.0f, 2},
                          Case {2.5f / 32767.0f, 2}, Case {-0.5f / 32767.0f, 0}, Case {std::nanf (""), 0}})
    {
        EXPECT_EQ (platform::toPcm16 (c.sample), c.expected) << c.sample;
    }

    const float left[] {1.0f, 0.25f};
    const float right[] {-1.0f, -0.25f};
    std::int16_t interleaved[4] {};
    // Samples alternate left and right for each frame. 0.25 * 32767 is 8191.75, which rounds to
    // 8192.
    platform::interleavePcm16 (left, right, 2, interleaved);
    EXPECT_EQ (std::vector<std::int16_t> (interleaved, interleaved + 4),
               (std::vector<std::int16_t> {32767, -32767, 8192, -8192}));
}

TEST_F (AacEncoding, AOneKilohertzToneDecodesBackWithinHalfADecibel)
{
    for (const double rate : {44100.0, 48000.0})
    {
        SCOPED_TRACE (rate);
        const auto input = intermediate (makeSine (1000.0, 2.0, rate, 2, 0.5f), rate);
        // Two seconds are 88200 frames at 44100 Hz, or 10.8 blocks, so 11 calls are expected;
        // 96000 frames at 48000 Hz give 12.
        std::vector<double> progress;
        juce::String error;
        ASSERT_TRUE (platform::encodeAac (input, output, error, [&] (double p) { progress.push_back (p); }, {}))
            << error;

        EXPECT_EQ (probeEntries (output), "aac\n" + juce::String ((int) rate));
        std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (output));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> decoded (2, (int) reader->lengthInSamples);
        reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true);
        // The slack is two AAC frames of 1024 samples, as the codec works in whole frames.
        EXPECT_NEAR ((double) reader->lengthInSamples, 2.0 * rate, 2048.0);

        // The middle second is measured, which keeps the codec's start and end out of the level. A
        // sine of amplitude 0.5 has an RMS of 0.5 / sqrt (2), about 0.354, and that is the 0 dB
        // reference.
        const int from = (int) (0.5 * rate), count = (int) rate;
        const double levelDb = 20.0 * std::log10 (rms (decoded, 0, from, count) / (0.5 / std::sqrt (2.0)));
        EXPECT_NEAR (levelDb, 0.0, 0.5);
        EXPECT_NEAR (peakFrequencyHz (decoded, rate, 1, from, count), 1000.0, 2.0);

        // One call per block of 8192 frames, ending at 1.
        EXPECT_EQ (progress.size(), (size_t) std::ceil (2.0 * rate / platform::aacBlockFrames));
        EXPECT_EQ (progress.back(), 1.0);
    }
}

TEST_F (AacEncoding, AnEmptyInputGivesAValidFileWithoutProgress)
{
    // No frames means no blocks, so the encoder has to succeed without reporting progress.
    const auto input = intermediate (juce::AudioBuffer<float> (2, 0), 44100.0);
    int progressCalls = 0;
    juce::String error;
    ASSERT_TRUE (platform::encodeAac (input, output, error, [&] (double) { ++progressCalls; }, {})) << error;
    EXPECT_EQ (progressCalls, 0);
    // The MPEG-4 muxer leaves a track without samples out, so the file is a valid container with no stream.
    EXPECT_EQ (probeEntries (output, "format=format_name"), "mov,mp4,m4a,3gp,3g2,mj2");
}

TEST_F (AacEncoding, FailuresSayWhyAndLeaveNoOutput)
{
    // An existing file stands at the target, so the listing further down also shows that a failed
    // run doesn't leave the older file in place.
    ASSERT_TRUE (output.replaceWithText ("an older file"));
    juce::String error;

    EXPECT_FALSE (
        platform::encodeAac (intermediate (makeSine (1000.0, 0.5, 192000.0), 192000.0), output, error, {}, {}));
    EXPECT_EQ (error, "This computer's AAC encoder doesn't support 192000 Hz");

    EXPECT_FALSE (platform::encodeAac (folder.getChildFile ("missing.wav"), output, error, {}, {}));
    EXPECT_EQ (error, "Couldn't read the rendered audio");

    const auto input = intermediate (makeSine (1000.0, 3.0, 44100.0), 44100.0);
    int blocks = 0;
    // The third question about cancelling answers yes. The input is 132300 frames, about 16
    // blocks, so the encoder stops well before its end.
    EXPECT_FALSE (platform::encodeAac (input, output, error, {}, [&] { return ++blocks > 2; }));
    EXPECT_EQ (error, "Cancelled");
    EXPECT_EQ (names(), juce::StringArray ({"in.wav"}));

    // in.wav is a file, so nothing can be created beneath it. The error uses the display name from
    // the last argument instead of the real target x.m4a.
    EXPECT_FALSE (
        platform::encodeAac (input, folder.getChildFile ("in.wav").getChildFile ("x.m4a"), error, {}, {}, "Shown.m4a"));
    EXPECT_EQ (error, "Couldn't create Shown.m4a");
}
