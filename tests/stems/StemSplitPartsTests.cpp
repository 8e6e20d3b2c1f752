// The pieces of a split on their own: the whole-file reader with its exact resampled length, the
// checked FLAC stem writer, and putting a new stem folder in place of the old one.
#include "model/HostileAudioFiles.h"
#include "stems/ReadTrack44k.h"
#include "stems/ReplaceStemFolder.h"
#include "stems/StemFileWriter.h"
#include "support/AudioFixtures.h"
#include "tests/stems/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace
{
// Tests the reader, the writer and the folder swap with real files on disk, each case in a
// temporary folder of its own. The three aliases below give one fixture three suite names, so
// results are reported per part. Reader tests write a fixture and load it back, writer tests
// decode what was written, and swap tests look at which files ended up where. Failures are
// provoked with unusable files, a file size limit or an injected mover.
class ScratchFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile just picks an unused name and creates nothing, so the folder has to be
        // made in a second step.
        folder = juce::File::createTempFile ("stem-split-parts");
        folder.createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

using ReadTrack44k = ScratchFolder;
using StemFileWriterTest = ScratchFolder;
using ReplaceStemFolder = ScratchFolder;
} // namespace

TEST (LengthAt44k, isExactInWholeNumbers)
{
    struct Case
    {
        std::int64_t lengthSamples;
        double sampleRate;
        std::int64_t expected;
    };
    // The expected value is length × 44100 / rate, rounded down. 480001 samples at 48 kHz give
    // 441000.92 and so 441000, and a single sample gives 0.92 and so 0. In the last case the
    // product is about 9.5e13, far beyond 32 bits, and the result 493250001.56 must still lose
    // just its fraction.
    for (const auto& c : {Case {480000, 48000.0, 441000}, Case {96000, 96000.0, 44100}, Case {1, 48000.0, 0},
                          Case {22050, 22050.0, 44100}, Case {480001, 48000.0, 441000}, Case {0, 48000.0, 0},
                          Case {8000, 8000.0, 44100}, Case {2147483000, 192000.0, 493250001}})
        EXPECT_EQ (lengthAt44k (c.lengthSamples, c.sampleRate), c.expected)
            << c.lengthSamples << " at " << c.sampleRate;
}

TEST_F (ReadTrack44k, resamplesOtherRatesToTheExactLengthAndKeepsThePitch)
{
    const auto file = folder.getChildFile ("tone.wav");
    // Ten seconds at 48 kHz are 480000 samples, which become 480000 × 44100 / 48000 = 441000.
    ASSERT_TRUE (writeAudioFile (file, makeSine (1000.0, 10.0, 48000.0, 2, 0.5f), 48000.0));

    const auto track = readTrack44k (file);
    ASSERT_TRUE (track);
    EXPECT_EQ (track->sampleRate, 44100.0);
    ASSERT_EQ (track->left.size(), 441000u);
    ASSERT_EQ (track->right.size(), 441000u);

    juce::AudioBuffer<float> left (1, 441000);
    left.copyFrom (0, 0, track->left.data(), 441000);
    // Samples passed on without resampling would turn 1000 Hz into 1000 × 44100 / 48000 = 918.75
    // Hz, far outside the tolerance of 1 Hz.
    EXPECT_NEAR (peakFrequencyHz (left, 44100.0, 0, 44100, 88200), 1000.0, 1.0);
    EXPECT_NEAR (rms (left, 0, 44100, 88200), 0.5 / std::sqrt (2.0), 0.01);
}

TEST_F (ReadTrack44k, takes44kFilesAsTheyAreAndMonoOnBothChannels)
{
    const auto file = folder.getChildFile ("mono.wav");
    const auto noise = makeNoise (1.0, 44100.0, 1);
    ASSERT_TRUE (writeAudioFile (file, noise, 44100.0, FixtureFormat::wav, 24));

    const auto track = readTrack44k (file);
    ASSERT_TRUE (track);
    ASSERT_EQ (track->left.size(), 44100u);
    EXPECT_EQ (track->left, track->right);
    // One 24-bit step is about 1.2e-7, so rounding in the file fits within this tolerance while a
    // wrong sample does not.
    EXPECT_NEAR (track->left[1000], noise.getSample (0, 1000), 1.0e-6);
}

TEST_F (ReadTrack44k, givesNothingForFilesItCannotReadOrThatAreEmpty)
{
    const auto text = folder.getChildFile ("text.wav");
    text.replaceWithText ("not audio");
    EXPECT_FALSE (readTrack44k (text));
    EXPECT_FALSE (readTrack44k (folder.getChildFile ("missing.wav")));

    const auto empty = folder.getChildFile ("empty.wav");
    // This file is written successfully but holds no samples, so the refusal below is about its
    // length and not its format.
    ASSERT_TRUE (writeAudioFile (empty, juce::AudioBuffer<float> (2, 0), 44100.0));
    EXPECT_FALSE (readTrack44k (empty));

    // Bytes that decode to samples no recording holds are no sound to split, from the first frames or later: far
    // beyond full scale, NaN or infinite.
    const auto program = systemProgramNamedMp3 (folder);
    // A missing file would be refused too, so the program must be there for the next check to mean
    // anything.
    ASSERT_TRUE (program.existsAsFile());
    EXPECT_FALSE (readTrack44k (program));
    for (const auto& late : filesGoingBadLate())
    {
        const auto file = folder.getChildFile (late.fileName);
        ASSERT_TRUE (file.replaceWithData (late.bytes.getData(), late.bytes.getSize()));
        EXPECT_FALSE (readTrack44k (file)) << late.bad.what;
    }
}

// Quiet and full-scale float audio is what recordings hold: it is taken as it is.
TEST_F (ReadTrack44k, takesFloatAudioAtTheEdgesOfRecordingsAsItIs)
{
    for (const auto& ordinary : ordinaryFloatAudio())
    {
        SCOPED_TRACE (ordinary.what);
        const auto file = folder.getChildFile ("ordinary.wav");
        const auto bytes = floatWav (ordinary.audio, 44100.0);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto track = readTrack44k (file);
        ASSERT_TRUE (track);
        // At 44.1 kHz no resampling is due, so the length must match and the samples are compared
        // for exact equality, not within a tolerance.
        ASSERT_EQ (track->left.size(), (size_t) ordinary.audio.getNumSamples());
        for (size_t i = 0; i < track->left.size(); ++i)
            ASSERT_EQ (track->right[i], ordinary.audio.getSample (1, (int) i)) << i;
    }
}

TEST_F (StemFileWriterTest, writesA24BitStereoFlacAt44kHz)
{
    const auto file = folder.getChildFile ("vocals.flac");
    const auto audio = makeSine (440.0, 1.0, 44100.0, 2, 0.5f);
    {
        StemFileWriter writer (file);
        ASSERT_TRUE (writer.isOpen());
        ASSERT_TRUE (writer.write (audio.getReadPointer (0), audio.getReadPointer (1), 30000));
        // The second block starts where the first ended: 30000 + 14100 = 44100 samples, so the
        // length check below also shows that consecutive writes join up.
        ASSERT_TRUE (writer.write (audio.getReadPointer (0, 30000), audio.getReadPointer (1, 30000), 14100));
        EXPECT_TRUE (writer.close());
    }
    double rate = 0.0;
    const auto back = readAudioFile (file, &rate);
    ASSERT_TRUE (back);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (back->getNumChannels(), 2);
    EXPECT_EQ (back->getNumSamples(), 44100);
    EXPECT_NEAR (back->getSample (1, 12345), audio.getSample (1, 12345), 1.0e-6);
}

TEST_F (StemFileWriterTest, aDiskThatRefusesTheLastBytesFailsTheClose)
{
    // Small writes wait in the stream's buffer and reach the disk only when the file is closed.
    StemFileWriter writer (folder.getChildFile ("vocals.flac"));
    ASSERT_TRUE (writer.isOpen());
    const auto noise = makeNoise (0.05, 44100.0);
    EXPECT_TRUE (writer.write (noise.getReadPointer (0), noise.getReadPointer (1), 1000)) << "still in the buffer";
    // The limit is set after opening and writing, which leaves the close as the step that fails.
    // Being declared after the writer, it is also lifted before the writer is destroyed.
    const ScopedFileSizeLimit fullDisk (100);
    EXPECT_FALSE (writer.close());
}

TEST_F (StemFileWriterTest, aFileThatCannotBeCreatedGivesNoWriter)
{
    StemFileWriter writer (folder.getChildFile ("missing folder/vocals.flac"));
    EXPECT_FALSE (writer.isOpen());
    // Even an empty write reports failure on a writer that did not open, so callers can't take it
    // for success.
    EXPECT_FALSE (writer.write (nullptr, nullptr, 0));
    EXPECT_FALSE (writer.close());
}

TEST_F (ReplaceStemFolder, replacesTheOldFolderAsAWhole)
{
    const auto work = folder.getChildFile ("ID.partial");
    const auto final = folder.getChildFile ("ID");
    const auto aside = folder.getChildFile ("ID.previous");
    // create() also makes the parent folders, so these three lines set up the new, the old and a
    // leftover set-aside folder.
    work.getChildFile ("vocals.flac").create();
    final.getChildFile ("guitar.flac").create();
    aside.getChildFile ("stale.flac").create();

    EXPECT_TRUE (replaceStemFolder (work, final, aside));
    EXPECT_TRUE (final.getChildFile ("vocals.flac").existsAsFile());
    EXPECT_FALSE (final.getChildFile ("guitar.flac").exists());
    EXPECT_FALSE (work.exists());
    EXPECT_FALSE (aside.exists());
}

TEST_F (ReplaceStemFolder, aFailedMoveLeavesTheOldFolderInPlace)
{
    const auto work = folder.getChildFile ("ID.partial");
    const auto final = folder.getChildFile ("ID");
    const auto aside = folder.getChildFile ("ID.previous");

    // Move 1 puts the old folder aside and move 2 brings the work folder in. If move 1 fails,
    // nothing has changed yet; if move 2 fails, the old folder must be moved back, and the mover
    // lets that third move through.
    for (int failingMove : {1, 2})
    {
        SCOPED_TRACE (failingMove);
        work.getChildFile ("vocals.flac").create();
        final.getChildFile ("guitar.flac").create();
        int moves = 0;
        const auto mover = [&] (const juce::File& from, const juce::File& to)
        { return ++moves == failingMove ? false : moveFolder (from, to); };

        EXPECT_FALSE (replaceStemFolder (work, final, aside, mover));
        EXPECT_TRUE (final.getChildFile ("guitar.flac").existsAsFile());
        EXPECT_FALSE (final.getChildFile ("vocals.flac").exists());
        EXPECT_FALSE (aside.exists());
    }

    // Without an old folder the work folder simply moves in; a missing work folder is a failure.
    final.deleteRecursively();
    // This relies on the failed passes above having left the work folder where it was, since
    // nothing creates it again here.
    EXPECT_TRUE (replaceStemFolder (work, final, aside));
    EXPECT_TRUE (final.getChildFile ("vocals.flac").existsAsFile());
    // The call before has moved the work folder away, so this one has no source. It must fail
    // without touching the stems already in place.
    EXPECT_FALSE (replaceStemFolder (work, final, aside));
    EXPECT_TRUE (final.getChildFile ("vocals.flac").existsAsFile());
}
