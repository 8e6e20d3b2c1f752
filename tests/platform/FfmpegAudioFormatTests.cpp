// The FFmpeg reader on files made at test time by the ffmpeg command from JUCE-written WAV sources.
#include "model/AudioFileTypes.h"
#include "platform/FfmpegAudioFormat.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarnwick;

namespace
{
// Encodes generated tones with the ffmpeg command and reads them back through FfmpegAudioFormat.
// The first suite runs each test once per EncodedCase: makeFixture writes a WAV, reads it back as
// the reference and converts it, and the test compares the reader's output with that reference.
// The second suite covers tags, refused files, stream ownership, truncated files and reads past
// the end. Both work in a scratch folder that exists only between SetUp and TearDown.
struct EncodedCase
{
    const char* name;
    const char* extension;
    std::vector<const char*> ffmpegArguments; // plain strings: the parameters outlive JUCE
    double sampleRate;
    int channels;
    bool lossless;
    juce::int64 lengthToleranceFrames; // the codec's priming and padding where the container keeps no length
};

// Noise substitution is switched off with -aac_pns 0, since it lets a decoder fill bands with
// generated noise and these cases are compared sample by sample between reads. The .alac case
// names its container with -f because ffmpeg otherwise picks one from the extension. Only the bare
// ADTS stream gets a length tolerance.
std::vector<EncodedCase> encodedCases()
{
    return {
        {"m4aAac", "m4a", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "192k"}, 44100.0, 2, false, 0},
        {"m4aAlac", "m4a", {"-c:a", "alac"}, 44100.0, 2, true, 0},
        {"adtsAac", "aac", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "160k"}, 48000.0, 2, false, 2048},
        {"alacInMp4", "alac", {"-c:a", "alac", "-f", "ipod"}, 48000.0, 1, true, 0},
        {"cafAlac", "caf", {"-c:a", "alac"}, 44100.0, 2, true, 0},
        {"cafPcm", "caf", {"-c:a", "pcm_s16le"}, 22050.0, 1, true, 0},
        {"m4aAacMono", "m4a", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "96k"}, 32000.0, 1, false, 0},
    };
}

// 997 is prime and divides none of the sample rates, so the sampled tone repeats only after a
// whole second. A read from a slightly wrong position therefore doesn't match by chance.
constexpr double toneHz = 997.0;
// The shortest source is 37485 frames, at 22050 Hz. That must stay above 34096, the end of the
// fixed read at 30000, and above 20480, the end of the measured window.
constexpr double sourceSeconds = 1.7;

struct Fixture
{
    juce::File encoded;
    juce::AudioBuffer<float> source;
};

// Problems are recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller's check for a null reader is what stops the test.
Fixture makeFixture (const juce::File& folder, const EncodedCase& c)
{
    Fixture fixture;
    fixture.source = test::makeSine (toneHz, sourceSeconds, c.sampleRate, c.channels, 0.5f);
    // Make the channels differ so that a swapped or dropped channel shows.
    if (c.channels > 1)
        fixture.source.applyGain (1, 0, fixture.source.getNumSamples(), 0.5f);

    // The suffix keeps the source apart from the encoded file, whose name starts the same way.
    const auto wav = folder.getChildFile (juce::String (c.name) + "-source.wav");
    EXPECT_TRUE (test::writeAudioFile (wav, fixture.source, c.sampleRate, test::FixtureFormat::wav, 16));
    // The 16-bit WAV is what the lossless codecs see: keep the source exactly as written.
    if (auto written = test::readAudioFile (wav))
        fixture.source = *written;

    fixture.encoded = folder.getChildFile (juce::String (c.name) + "." + c.extension);
    juce::StringArray arguments;
    for (const auto* argument : c.ffmpegArguments)
        arguments.add (argument);
    EXPECT_TRUE (test::convertWithFfmpeg (wav, fixture.encoded, arguments)) << c.name;
    return fixture;
}

// Goes straight to the format, so no other registered format can take the file. The release and
// the true hand the stream over for good, also when no reader comes back. The format object is
// gone on return, so a reader must work without it.
std::unique_ptr<juce::AudioFormatReader> openWithFfmpeg (const juce::File& file)
{
    FfmpegAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
}

// Reads the whole file in one call, which suits only these short fixtures, as the length is
// narrowed to int.
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&audio, 0, audio.getNumSamples(), 0, true, true));
    return audio;
}

// Returns the largest absolute difference of any sample pair, so 0 means identical. Only channels
// present in both buffers are compared; the channel count itself is checked in the first
// parameterised test. Both ranges must lie inside their buffers.
float maxDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart,
                     int count)
{
    float worst = 0.0f;
    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < count; ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, aStart + i) - b.getSample (ch, bStart + i)));
    return worst;
}

class FfmpegAudioFormatTest : public ::testing::TestWithParam<EncodedCase>
{
protected:
    // Supplies an unused name, which SetUp turns into a folder. It must be declared before folder,
    // which is initialised from it.
    juce::TemporaryFile folderFile;
    juce::File folder = folderFile.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST_P (FfmpegAudioFormatTest, opensWithTheRightRateChannelsAndLength)
{
    const auto& c = GetParam();
    const auto fixture = makeFixture (folder, c);
    auto reader = openWithFfmpeg (fixture.encoded);
    ASSERT_NE (reader, nullptr) << c.name;

    EXPECT_EQ (reader->sampleRate, c.sampleRate);
    EXPECT_EQ ((int) reader->numChannels, c.channels);
    // Together with the check below, this allows extra frames but no missing ones: the ADTS case
    // may report 81600 to 83648 frames, and a tolerance of 0 demands the exact length.
    EXPECT_NEAR ((double) reader->lengthInSamples, (double) fixture.source.getNumSamples(),
                 (double) c.lengthToleranceFrames);
    EXPECT_GE (reader->lengthInSamples, fixture.source.getNumSamples());
}

TEST_P (FfmpegAudioFormatTest, decodesTheSourceSignal)
{
    const auto& c = GetParam();
    const auto fixture = makeFixture (folder, c);
    auto reader = openWithFfmpeg (fixture.encoded);
    ASSERT_NE (reader, nullptr);
    const auto decoded = readAll (*reader);

    if (c.lossless)
    {
        ASSERT_EQ (decoded.getNumSamples(), fixture.source.getNumSamples());
        // Exact equality is fair because the reference was read back from the 16-bit WAV, the same
        // samples the codec was given.
        EXPECT_EQ (maxDifference (decoded, 0, fixture.source, 0, decoded.getNumSamples()), 0.0f);
        return;
    }

    for (int ch = 0; ch < c.channels; ++ch)
    {
        // The window skips the first 4096 frames, where a lossy codec is still settling. The
        // second channel has half the level of the first, so swapped channels miss the 5 percent
        // RMS limit.
        EXPECT_NEAR (test::peakFrequencyHz (decoded, c.sampleRate, ch, 4096, 16384), toneHz, 2.0);
        const double expectedRms = test::rms (fixture.source, ch, 4096, 16384);
        EXPECT_NEAR (test::rms (decoded, ch, 4096, 16384), expectedRms, expectedRms * 0.05);
    }
}

TEST_P (FfmpegAudioFormatTest, readsAtAnyPositionExactlyWhatAStraightReadGives)
{
    const auto& c = GetParam();
    const auto fixture = makeFixture (folder, c);
    auto straightReader = openWithFfmpeg (fixture.encoded);
    ASSERT_NE (straightReader, nullptr);
    const auto straight = readAll (*straightReader);

    // One reader serves all the reads below, so each starts from the decoder state and position
    // the previous one left behind.
    auto reader = openWithFfmpeg (fixture.encoded);
    const int length = (int) reader->lengthInSamples;
    // The fixed seed gives the same positions on every run, so a failure can be repeated.
    std::mt19937 random (7);
    // The order matters: it jumps from near the end to the start, steps back by one frame from
    // 30000 to 29999, and finishes on the very last frame.
    std::vector<std::pair<int, int>> reads {{length - 300, 200}, {0, 1000},        {5, 3}, {30000, 4096},
                                            {29999, 2},          {length / 2, 10}, {1, 1}, {length - 1, 1}};
    // Random starts stay at least 600 frames before the end, with counts from 1 to 5000.
    for (int i = 0; i < 24; ++i)
        reads.emplace_back ((int) (random() % (unsigned) (length - 600)), 1 + (int) (random() % 5000u));

    for (auto [start, count] : reads)
    {
        // A read near the end is shortened to fit: 601 frames before the end, a count of 5000
        // becomes 601.
        count = juce::jmin (count, length - start);
        juce::AudioBuffer<float> part ((int) reader->numChannels, count);
        // Samples the reader fails to write then compare as silence and not as leftover memory.
        part.clear();
        ASSERT_TRUE (reader->read (&part, 0, count, start, true, true));
        EXPECT_EQ (maxDifference (part, 0, straight, start, count), 0.0f)
            << c.name << " at frame " << start << " for " << count;
    }
}

TEST_P (FfmpegAudioFormatTest, readsThroughTheSharedFormatManager)
{
    const auto& c = GetParam();
    const auto fixture = makeFixture (folder, c);
    // Here the manager has to find the format itself, which shows that it is registered for the
    // extension.
    std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (fixture.encoded));
    ASSERT_NE (reader, nullptr) << c.name;
    EXPECT_EQ (reader->sampleRate, c.sampleRate);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits. ValuesIn calls encodedCases while the tests are being registered.
INSTANTIATE_TEST_SUITE_P (EveryAcceptedExtension, FfmpegAudioFormatTest, ::testing::ValuesIn (encodedCases()),
                          [] (const auto& testParam) { return std::string (testParam.param.name); });

//==================================================================================================
class FfmpegAudioFormatFiles : public ::testing::Test
{
protected:
    juce::TemporaryFile folderFile;
    juce::File folder = folderFile.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // Each call rewrites source.wav, so a test that needs the file more than once keeps the
    // returned path.
    juce::File sourceWav (double seconds = 1.0)
    {
        auto wav = folder.getChildFile ("source.wav");
        test::writeAudioFile (wav, test::makeSine (440.0, seconds, 44100.0, 2), 44100.0);
        return wav;
    }
};

TEST_F (FfmpegAudioFormatFiles, reportsTheContainerTagsUnderTheNamesTheTagMergeReads)
{
    const auto m4a = folder.getChildFile ("tagged.m4a");
    ASSERT_TRUE (
        test::convertWithFfmpeg (sourceWav(), m4a,
                                 {"-c:a", "aac", "-metadata", "title=Night Drive", "-metadata", "artist=Ana Vale",
                                  "-metadata", "album=Roads", "-metadata", "genre=House", "-metadata",
                                  "comment=first take", "-metadata", "date=2019", "-metadata", "composer=J. Doe"}));
    auto reader = openWithFfmpeg (m4a);
    ASSERT_NE (reader, nullptr);
    // Two names differ from what was written: the container's comment is expected as comments, and
    // its date as year.
    const auto& metadata = reader->metadataValues;
    EXPECT_EQ (metadata.getValue ("title", {}), "Night Drive");
    EXPECT_EQ (metadata.getValue ("artist", {}), "Ana Vale");
    EXPECT_EQ (metadata.getValue ("album", {}), "Roads");
    EXPECT_EQ (metadata.getValue ("genre", {}), "House");
    EXPECT_EQ (metadata.getValue ("comments", {}), "first take");
    EXPECT_EQ (metadata.getValue ("year", {}), "2019");
    EXPECT_EQ (metadata.getValue ("composer", {}), "J. Doe");
}

TEST_F (FfmpegAudioFormatFiles, givesNoReaderForEmptyGarbageOrForeignFiles)
{
    const auto empty = folder.getChildFile ("empty.m4a");
    ASSERT_TRUE (empty.create());

    const auto garbage = folder.getChildFile ("garbage.caf");
    // The seed below is fixed, so the garbage has the same bytes each time.
    juce::MemoryBlock noise (200000);
    juce::Random random (99);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (garbage.replaceWithData (noise.getData(), noise.getSize()));

    // This file and the MP3 below hold valid audio that FFmpeg knows, but in a container that
    // doesn't belong to the extension. The format must refuse them even so.
    const auto wavRenamed = folder.getChildFile ("really-a-wav.m4a");
    ASSERT_TRUE (sourceWav().copyFileTo (wavRenamed));

    const auto mp3Renamed = folder.getChildFile ("really-an-mp3.aac");
    // The -f option overrides the extension, so MP3 data really ends up in a file named .aac.
    ASSERT_TRUE (test::convertWithFfmpeg (sourceWav(), mp3Renamed, {"-c:a", "libmp3lame", "-f", "mp3"}));

    for (const auto& file : {empty, garbage, wavRenamed, mp3Renamed})
        EXPECT_EQ (openWithFfmpeg (file), nullptr) << file.getFileName();
}

TEST_F (FfmpegAudioFormatFiles, leavesTheStreamToTheCallerWhenAskedNotToDeleteIt)
{
    FfmpegAudioFormat format;
    // The stream lives on the stack and refers to the literal without copying it. Were the format
    // to delete it, the check below would touch a dead object.
    juce::MemoryInputStream garbage ("not audio at all, not audio at all", 34, false);
    EXPECT_EQ (format.createReaderFor (&garbage, false), nullptr);
    EXPECT_EQ (garbage.getTotalLength(), 34); // still ours and alive
}

TEST_F (FfmpegAudioFormatFiles, survivesEveryTruncationOfEachContainer)
{
    struct Container
    {
        const char* name;
        juce::StringArray arguments;
    };
    // The first two differ in where the MP4 index sits: at the end by default, in front with
    // +faststart. That decides what a cut file can still tell about itself.
    const Container containers[] = {
        {"plain.m4a", {"-c:a", "aac"}},
        {"faststart.m4a", {"-c:a", "aac", "-movflags", "+faststart"}},
        {"adts.aac", {"-c:a", "aac"}},
        {"alac.caf", {"-c:a", "alac"}},
    };

    const auto wav = sourceWav (0.5);
    for (const auto& container : containers)
    {
        const auto encoded = folder.getChildFile (container.name);
        ASSERT_TRUE (test::convertWithFfmpeg (wav, encoded, container.arguments));
        juce::MemoryBlock whole;
        ASSERT_TRUE (encoded.loadFileAsData (whole));

        // The small cuts fall among the first bytes, the fractions lose a large part of the file,
        // and the last two lose only its tail. Subtracting 100 requires an encoded file larger
        // than that, since the sizes are unsigned.
        for (size_t cut : {(size_t) 1, (size_t) 8, (size_t) 40, (size_t) 300, whole.getSize() / 3, whole.getSize() / 2,
                           whole.getSize() - 100, whole.getSize() - 1})
        {
            const auto truncated = folder.getChildFile (juce::String ("cut-") + container.name);
            ASSERT_TRUE (truncated.replaceWithData (whole.getData(), cut));
            auto reader = openWithFfmpeg (truncated);
            // Refusing a cut file is a valid outcome; only a reader that does open has to meet the
            // checks below.
            if (reader == nullptr)
                continue;

            // Whatever still opens reads to its end without running past the data, and says when the data ends
            // before the length its index claims.
            EXPECT_GT (reader->lengthInSamples, 0);
            // The source has 22050 frames, so the limit leaves room for padding or an estimated
            // length but not for a wild one.
            EXPECT_LE (reader->lengthInSamples, 44100);
            juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
            // The result is kept and not asserted, because for most cuts either answer is
            // acceptable.
            const bool gaveEveryFrame = reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            // This is the one cut with a certain answer: the index survives in front, but most of
            // the audio it describes is gone. Wrapping the name in a String compares text and not
            // pointers.
            if (juce::String (container.name) == "faststart.m4a" && cut == whole.getSize() / 3)
                EXPECT_FALSE (gaveEveryFrame) << "its index in front claims the whole length";
            (void) reader->read (&audio, 0, 100, reader->lengthInSamples / 2, true, true);
        }
    }

    // Without its index an MP4 written index-last cannot be read at all.
    const auto plain = folder.getChildFile ("plain.m4a");
    // plain.m4a is still whole here, because the loop wrote its truncated copies under names
    // starting with "cut-".
    juce::MemoryBlock whole;
    ASSERT_TRUE (plain.loadFileAsData (whole));
    const auto cut = folder.getChildFile ("no-index.m4a");
    ASSERT_TRUE (cut.replaceWithData (whole.getData(), whole.getSize() / 2));
    EXPECT_EQ (openWithFfmpeg (cut), nullptr);
}

TEST_F (FfmpegAudioFormatFiles, aWholeFileOfEachKindGivesEveryFrameItsLengthClaims)
{
    // This is the counterpart to the truncation test: with nothing cut off, a read of the full
    // claimed length must report success for each container.
    const std::pair<const char*, juce::StringArray> kinds[] = {
        {"plain.m4a", {"-c:a", "aac"}},    {"faststart.m4a", {"-c:a", "aac", "-movflags", "+faststart"}},
        {"adts.aac", {"-c:a", "aac"}},     {"alac.caf", {"-c:a", "alac"}},
        {"opus.ogg", {"-c:a", "libopus"}}, // its length counts the decoder's pre-skip
    };
    const auto wav = sourceWav (0.5);
    for (const auto& [name, arguments] : kinds)
    {
        SCOPED_TRACE (name);
        const auto encoded = folder.getChildFile (name);
        ASSERT_TRUE (test::convertWithFfmpeg (wav, encoded, arguments));
        const auto reader = openWithFfmpeg (encoded);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        EXPECT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    }
}

TEST_F (FfmpegAudioFormatFiles, readsPastTheEndAsSilence)
{
    const auto m4a = folder.getChildFile ("short.m4a");
    ASSERT_TRUE (test::convertWithFfmpeg (sourceWav (0.25), m4a, {"-c:a", "alac"}));
    auto reader = openWithFfmpeg (m4a);
    ASSERT_NE (reader, nullptr);

    // The buffer isn't cleared, so the silence checked below has to come from the reader.
    juce::AudioBuffer<float> audio (2, 4000);
    // The read starts 1000 frames before the end, so frames 0 to 999 hold the tone and the other
    // 3000 lie past it. The call must still succeed, because here the data reaches the length the
    // file claims.
    ASSERT_TRUE (reader->read (&audio, 0, 4000, reader->lengthInSamples - 1000, true, true));
    EXPECT_GT (audio.getMagnitude (0, 0, 1000), 0.1f);
    EXPECT_EQ (audio.getMagnitude (0, 1000, 3000), 0.0f);
}
