// Decoding of pad sound files: the 30-second limit to the sample, resampling to the output rate, channel
// handling, compressed files, and hostile headers that must be refused before anything is sized by them.
#include "fx/performance/SoundPads.h"
#include "model/HostileAudioFiles.h"
#include "support/AudioFixtures.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace tarnwick::pro
{
namespace
{
// Decodes without a stop check. The error text comes back through the last argument, and an empty
// text means success.
juce::AudioBuffer<float> decode (const juce::File& file, double targetRate, juce::String& error)
{
    return SoundPads::decodeFile (file, targetRate, error);
}

// The highest memory use of the process so far, which Linux reports in kilobytes. It does not fall
// when memory is freed, so a large buffer shows even after it is gone.
long peakResidentKilobytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct SoundPadDecoding : ::testing::Test
{
    test::TestDataFolder data;
    // Initialised from the data folder, so it must stay declared after it. SetUp then creates the
    // folder on disk.
    juce::File folder = data.folder().getChildFile ("sounds");
    void SetUp() override { folder.createDirectory(); }

    juce::File wav (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, audio, sampleRate));
        return file;
    }
};

TEST_F (SoundPadDecoding, acceptsExactlyThirtySecondsAndRefusesOneSampleMore)
{
    juce::String error;
    // File and target share one rate, so nothing is resampled and the count is exact: 30 seconds
    // at 8000 Hz are 240,000 samples.
    const auto exact = decode (wav ("exact.wav", test::makeSilence (30.0, 8000.0, 1), 8000.0), 8000.0, error);
    EXPECT_EQ (error, "");
    EXPECT_EQ (exact.getNumSamples(), 240'000);

    juce::AudioBuffer<float> tooLong (1, 240'001);
    tooLong.clear();
    const auto refused = decode (wav ("long.wav", tooLong, 8000.0), 8000.0, error);
    EXPECT_EQ (error, "Pad sounds can be up to 30 seconds long.");
    // A refusal returns an empty buffer with the error, not the first thirty seconds.
    EXPECT_EQ (refused.getNumSamples(), 0);
}

TEST_F (SoundPadDecoding, resamplesToTheOutputRateUnlessWithinHalfAHertz)
{
    const auto sine = test::makeSine (1000.0, 1.3, 44100.0, 2, 0.5f);
    const auto file = wav ("sine.wav", sine, 44100.0);
    const auto n = (juce::int64) sine.getNumSamples();

    juce::String error;
    const auto at48 = decode (file, 48000.0, error);
    ASSERT_EQ (error, "");
    // The length is scaled by the two rates and rounded: 57330 samples at 44100 Hz become 62400 at
    // 48000 Hz.
    EXPECT_EQ (at48.getNumSamples(), (int) std::llround ((double) n * 48000.0 / 44100.0));
    // The tone must keep its pitch and its level; a 0.5 sine has an RMS of about 0.354. Measuring
    // from sample 4800 keeps the edge of the sound out of it.
    EXPECT_NEAR (test::peakFrequencyHz (at48, 48000.0, 0, 4800, 32768), 1000.0, 2.0);
    EXPECT_NEAR (test::rms (at48, 1, 4800, 32768), 0.5 / std::sqrt (2.0), 0.01);

    // Resampled in blocks, the very samples of one pass of the interpolator over the padded channel.
    const auto read = decode (file, 44100.0, error); // the file's samples as read, not resampled
    ASSERT_EQ (read.getNumSamples(), (int) n);
    // Input samples used for each output sample, here 0.91875. The interpolator lags by 100 input
    // samples, so the output starts 100 / 0.91875, rounded to 109, samples late, and the
    // comparison skips that many.
    const auto ratio = 44100.0 / 48000.0;
    const auto delay = (int) std::llround (100.0 / ratio);
    for (int channel = 0; channel < 2; ++channel)
    {
        // The zeros after the audio feed the interpolator while the delayed tail comes out. Making
        // 62400 + 109 output samples takes about 57430 input samples, 100 more than the file has.
        std::vector<float> padded ((size_t) n + 4296, 0.0f);
        std::copy (read.getReadPointer (channel), read.getReadPointer (channel) + n, padded.begin());
        std::vector<float> onePass ((size_t) (at48.getNumSamples() + delay));
        juce::WindowedSincInterpolator interpolator;
        interpolator.process (ratio, padded.data(), onePass.data(), (int) onePass.size(), (int) padded.size(), 0);
        // Equality is exact, because a seam between blocks could be too small for a tolerance to
        // catch.
        for (int i = 0; i < at48.getNumSamples(); ++i)
            ASSERT_EQ (at48.getSample (channel, i), onePass[(size_t) (i + delay)]) << channel << " " << i;
    }

    const auto nearlySame = decode (file, 44100.4, error);
    EXPECT_EQ (nearlySame.getNumSamples(), (int) n); // not resampled

    // At 0.6 Hz apart the sound is resampled, and the length shows it: 57330 samples grow by 0.78
    // and round to 57331.
    const auto justOff = decode (file, 44100.6, error);
    EXPECT_EQ (justOff.getNumSamples(), (int) std::llround ((double) n * 44100.6 / 44100.0));
}

TEST_F (SoundPadDecoding, keepsTheFirstTwoChannelsAndDoublesMono)
{
    juce::AudioBuffer<float> six (6, 1000);

    // Each channel holds its own constant, from 0.125 up to 0.75, so a sample tells which channel
    // it came from and a mixdown would show as another value.
    for (int channel = 0; channel < 6; ++channel)
        juce::FloatVectorOperations::fill (six.getWritePointer (channel), (float) (channel + 1) / 8.0f, 1000);

    juce::String error;
    const auto fromSix = decode (wav ("six.wav", six, 48000.0), 48000.0, error);
    ASSERT_EQ (error, "");
    ASSERT_EQ (fromSix.getNumChannels(), 2);
    EXPECT_NEAR (fromSix.getSample (0, 500), 1.0f / 8.0f, 1.0e-4f);
    EXPECT_NEAR (fromSix.getSample (1, 500), 2.0f / 8.0f, 1.0e-4f);

    const auto fromMono = decode (wav ("mono.wav", test::makeSine (440.0, 0.5, 48000.0, 1), 48000.0), 48000.0, error);
    ASSERT_EQ (fromMono.getNumChannels(), 2);

    // Both output channels must be identical; checking one frame in 37 is enough to cover the
    // whole length.
    for (int frame = 0; frame < fromMono.getNumSamples(); frame += 37)
        ASSERT_EQ (fromMono.getSample (1, frame), fromMono.getSample (0, frame));
}

TEST_F (SoundPadDecoding, readsAnM4aFile)
{
    const auto source = wav ("tone.wav", test::makeSine (440.0, 1.0, 48000.0), 48000.0);
    const auto m4a = folder.getChildFile ("tone.m4a");
    ASSERT_TRUE (test::convertWithFfmpeg (source, m4a, {"-c:a", "aac", "-b:a", "128k"}));

    juce::String error;
    const auto decoded = decode (m4a, 48000.0, error);
    EXPECT_EQ (error, "");
    // AAC works in frames of 1024 samples and can add padding at the ends, so the length may be
    // off by two frames.
    EXPECT_NEAR (decoded.getNumSamples(), 48000, 2048);
    EXPECT_NEAR (test::peakFrequencyHz (decoded, 48000.0, 0, 8192, 16384), 440.0, 2.0);
}

/** A WAV header whose fields the test picks; `riff64` writes an RF64 file with a 64-bit data size. */
juce::File hostileWav (const juce::File& file, int channels, juce::uint32 sampleRate, juce::uint64 dataBytes,
                       bool riff64)
{
    juce::MemoryOutputStream out;
    // Two bytes a sample, cut to the header's 16 bits: 65535 channels give 131070, which is stored
    // as 65534.
    const auto blockAlign = (juce::uint16) (channels * 2);
    out.write (riff64 ? "RF64" : "RIFF", 4);
    // In an RF64 file the 32-bit sizes hold -1, all bits set, which sends the reader to the 64-bit
    // sizes in the ds64 chunk.
    out.writeInt (riff64 ? -1 : 36 + 4096);
    out.write ("WAVE", 4);

    if (riff64)
    {
        out.write ("ds64", 4);
        // The chunk's length: three 64-bit fields and one 32-bit count, 24 + 4 bytes.
        out.writeInt (28);
        out.writeInt64 ((juce::int64) dataBytes + 36);
        out.writeInt64 ((juce::int64) dataBytes);
        // The maximum avoids a division by zero when the channel count makes the block size 0.
        out.writeInt64 ((juce::int64) (dataBytes / juce::jmax<juce::uint16> (1, blockAlign)));
        out.writeInt (0);
    }

    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) sampleRate);
    // Unsigned arithmetic, so a huge rate wraps round: 4,000,000,000 times 4 is stored as
    // 3,115,098,112.
    out.writeInt ((int) (sampleRate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (riff64 ? -1 : (int) dataBytes);

    // The file holds 4096 bytes of sound whatever size the header claims, so the claim and the
    // contents can differ.
    for (int i = 0; i < 4096; ++i)
        out.writeByte ((char) (i * 7));

    EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    return file;
}

TEST_F (SoundPadDecoding, refusesFoldersMissingFilesAndHostileHeadersWithoutALargeAllocation)
{
    // Taken before the first decode, so that growth caused by any of the cases counts.
    const auto residentBefore = peakResidentKilobytes();

    // An empty text marks a file that must decode. The two rates near the limit place it between
    // 384,000 and 400,000 Hz. The RF64 case claims 4 TiB, about 1.1 million million frames, and
    // must be called unreadable, not too long.
    const std::pair<juce::File, const char*> cases[] = {
        {folder, SoundPads::unreadableText},
        {folder.getChildFile ("missing.wav"), SoundPads::unreadableText},
        {juce::File(), SoundPads::unreadableText},
        {hostileWav (folder.getChildFile ("sane.wav"), 2, 48000, 4096, false), ""}, // the writer's control case
        {hostileWav (folder.getChildFile ("rate384k.wav"), 2, 384'000, 4096, false), ""},
        {hostileWav (folder.getChildFile ("rate400k.wav"), 2, 400'000, 4096, false), SoundPads::unreadableText},
        {hostileWav (folder.getChildFile ("channels.wav"), 65535, 48000, 4096, false), SoundPads::unreadableText},
        {hostileWav (folder.getChildFile ("rate.wav"), 2, 4'000'000'000u, 4096, false), SoundPads::unreadableText},
        {hostileWav (folder.getChildFile ("frames.wav"), 2, 48000, (juce::uint64) 4 << 40, true),
         SoundPads::unreadableText},
        // A data chunk claiming more than the file holds is a file cut short: what it holds plays.
        {hostileWav (folder.getChildFile ("data.wav"), 2, 48000, 0xfffffff0u, false), ""},
    };

    for (const auto& [file, expected] : cases)
    {
        juce::String error;
        const auto decoded = decode (file, 48000.0, error);
        SCOPED_TRACE (file.getFileName());

        EXPECT_EQ (error, expected);
        // 4096 bytes of 16-bit stereo are 1024 frames, the most that a decoded case can hold. The
        // 384 kHz file shrinks to an eighth of that.
        EXPECT_LE (decoded.getNumSamples(), 1024);
        EXPECT_LE (decoded.getNumChannels(), 2);
    }

    EXPECT_LT (peakResidentKilobytes() - residentBefore, 64 * 1024); // under 64 MB
}

TEST_F (SoundPadDecoding, aFileThatIsNotAudioIsUnreadableNeverTooLong)
{
    const auto bytesFile = [this] (const juce::String& name, int byteCount, bool random)
    {
        // Starts out zeroed, which is all the zeros case needs. The generator's fixed seed makes
        // the noise the same on each run.
        juce::MemoryBlock bytes ((size_t) byteCount, true);
        juce::Random generator (11);
        if (random)
            generator.fillBitsRandomly (bytes.getData(), bytes.getSize());
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };
    const auto textFile = [this] (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (juce::String::repeatedString ("Minutes of the meeting. ", 40000)));
        return file;
    };

    // The files are large enough to look long: at 128 kbit/s, 4 MiB would be over four minutes and
    // the text about one minute. A length estimated from the size must not bring up the message
    // about thirty seconds. Names with and without an extension try both ways of choosing a
    // format.
    for (const auto& file : {bytesFile ("noise.mp3", 4 << 20, true), bytesFile ("noise", 4 << 20, true),
                             bytesFile ("zeros.mp3", 4 << 20, false), bytesFile ("noise.ogg", 4 << 20, true),
                             bytesFile ("noise.m4a", 4 << 20, true), textFile ("minutes.mp3"), textFile ("minutes")})
    {
        juce::String error;
        const auto decoded = decode (file, 48000.0, error);
        EXPECT_EQ (error, juce::String (SoundPads::unreadableText)) << file.getFileName();
        EXPECT_EQ (decoded.getNumSamples(), 0) << file.getFileName();
    }
}

// Bytes that decode to samples no recording holds are no sound for a pad: a program named ".mp3", refused as it
// opens, and float files whose samples go far beyond full scale, NaN or infinite after their first second.
TEST_F (SoundPadDecoding, refusesWhatDecodesToSamplesNoRecordingHolds)
{
    juce::Array<juce::File> files {test::systemProgramNamedMp3 (folder)};
    // Checked first, because a missing file gives the same error text and would let the case pass
    // without testing anything.
    ASSERT_TRUE (files.getFirst().existsAsFile());
    for (const auto& late : test::filesGoingBadLate())
    {
        const auto file = folder.getChildFile (late.fileName);
        ASSERT_TRUE (file.replaceWithData (late.bytes.getData(), late.bytes.getSize()));
        files.add (file);
    }

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::String error;
        // Damage that starts late must empty the whole result, including the good audio decoded
        // before it.
        const auto decoded = decode (file, 44100.0, error);
        EXPECT_EQ (error, SoundPads::unreadableText);
        EXPECT_EQ (decoded.getNumSamples(), 0);
    }
}

// Quiet and full-scale float audio is what recordings hold: a pad takes it as it is.
TEST_F (SoundPadDecoding, takesFloatAudioAtTheEdgesOfRecordingsAsItIs)
{
    for (const auto& ordinary : test::ordinaryFloatAudio())
    {
        SCOPED_TRACE (ordinary.what);
        const auto file = folder.getChildFile ("ordinary.wav");
        // Written and decoded at 44100 Hz, so no resampling touches the samples and they can be
        // compared exactly.
        const auto bytes = test::floatWav (ordinary.audio, 44100.0);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::String error;
        const auto decoded = decode (file, 44100.0, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        // Must stop the test on a mismatch, because the loop below uses the decoded length to
        // index the original audio.
        ASSERT_EQ (decoded.getNumSamples(), ordinary.audio.getNumSamples());
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < decoded.getNumSamples(); ++i)
                ASSERT_EQ (decoded.getSample (channel, i), ordinary.audio.getSample (channel, i)) << i;
    }
}

// A quit waits for the decodes of the pad sounds still loading: a decode looks for a stop at least once for every
// two seconds of audio it reads or resamples, and ends at the first look that finds one.
TEST_F (SoundPadDecoding, looksForAStopEveryFewSecondsOfWorkAndEndsAtTheFirstLookThatFindsOne)
{
    constexpr double seconds = 20.0;
    const auto file = wav ("long.wav", test::makeNoise (seconds, 48000.0), 48000.0);

    int looks = 0;
    juce::String error;
    // The first run is not stopped; it counts the looks a whole decode makes, and the stops below
    // are placed by that count.
    const auto whole = SoundPads::decodeFile (file, 44100.0, error,
                                              [&looks]
                                              {
                                                  ++looks;
                                                  return false;
                                              });
    ASSERT_EQ (error, "");
    ASSERT_EQ (whole.getNumSamples(), (int) std::llround (seconds * 44100.0));
    // The file read once, then each of its two channels resampled.
    EXPECT_GE (looks, (int) ((seconds + 2.0 * seconds) / 2.0));

    // A stop in the read, in the first channel's resample and in the second's.
    for (const auto stopAt : {1, looks / 2, looks - 1})
    {
        SCOPED_TRACE (stopAt);
        int seen = 0;
        // Answers true from the chosen look onwards, so a decode that ignored the first stop would
        // look again and raise the count past stopAt.
        const auto stopped = SoundPads::decodeFile (file, 44100.0, error, [&seen, stopAt] { return ++seen >= stopAt; });
        EXPECT_EQ (stopped.getNumSamples(), 0);
        // A stopped decode returns no samples and the same text as an unreadable file, so the text
        // alone does not tell the two apart.
        EXPECT_EQ (error, SoundPads::unreadableText);
        EXPECT_EQ (seen, stopAt) << "the decode went on after the stop it found";
    }
}
} // namespace
} // namespace tarnwick::pro
