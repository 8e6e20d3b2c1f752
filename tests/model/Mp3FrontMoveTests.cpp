// Where the program's read of an MP3 puts its audio against the read earlier versions analysed it on: measured on
// files split out of longer streams at many frames, checked against where each read lines up with the whole file.
#include "model/AudioFileGate.h"
#include "model/Mp3FrontMove.h"
#include "support/AudioFixtures.h"
#include "support/Mp3Fixtures.h"
#include "support/SplitMp3Fixtures.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace tarnwick
{
namespace
{
/** Splits of LAME's V0, V2, CBR 128 and CBR 320 and of an MPEG-2 file, from frames 100 to 700, as they are and behind
    a tag: made once. At frames 101, 116, 315 and 698 of the CBR 128 file, and at most frames of the MPEG-2 one, the
    framework's decoder makes nothing of a second frame whose main data lies before the file either. */
class SplitMp3s : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mp3-split", "");
        ASSERT_TRUE (folder.createDirectory());
        auto encodings = test::splitMp3Encodings();
        encodings.push_back ({"MPEG-2 22.05 kHz", {"-b:a", "64k"}, 22050, 1});
        for (const auto& encoding : encodings)
        {
            const auto whole = test::writeMp3ToSplit (folder, encoding, 22.0);
            wholeFiles.push_back (whole);
            for (const auto firstFrame : {100, 101, 116, 200, 300, 315, 500, 698, 700})
                for (const bool tagged : {false, true})
                    splits.push_back (test::splitMp3 (whole, firstFrame, 120, tagged));
        }
    }

    static void TearDownTestSuite()
    {
        splits.clear();
        wholeFiles.clear();
        folder.deleteRecursively();
    }

    static inline juce::File folder;
    static inline std::vector<juce::File> wholeFiles;
    static inline std::vector<test::SplitMp3> splits;
};

TEST_F (SplitMp3s, MoveByWhereThePreviousVersionPutTheAudioAndNoFurther)
{
    struct Count
    {
        int splits = 0, rightByTheFramework = 0, rightByThePreviousVersion = 0, rightNow = 0;
    };
    std::map<juce::String, Count> counts;
    for (const auto& split : splits)
    {
        SCOPED_TRACE (split.name);
        const auto previousEarly = test::samplesThePreviousVersionPutTheAudioEarly (split);
        const auto opened = openAudioFile (split.file);
        ASSERT_TRUE (opened) << opened.problem;
        auto& count = counts[split.name.upToFirstOccurrenceOf (" from", false, false)];
        ++count.splits;
        count.rightByTheFramework += test::samplesTheFrameworkReadPutTheAudioEarly (split) == 0 ? 1 : 0;
        count.rightByThePreviousVersion += previousEarly == 0 ? 1 : 0;
        count.rightNow += test::samplesReadOff (split, *opened.reader) == 0 ? 1 : 0;

        const auto move = measureMp3FrontMove (split.file);
        EXPECT_EQ (move.finding, previousEarly == 0 ? Mp3FrontMove::Finding::notMoved : Mp3FrontMove::Finding::moved);
        EXPECT_EQ (move.samples, previousEarly);
        EXPECT_EQ (move.samples % (opened.reader->sampleRate < 32000.0 ? 576 : 1152), 0) << "whole frames";
        EXPECT_DOUBLE_EQ (move.seconds(), (double) previousEarly / opened.reader->sampleRate);
    }

    // Where each read put the splits' audio, against the whole files they were cut from.
    std::cout << "split from                 framework  previous version  now\n";
    for (const auto& [name, count] : counts)
    {
        std::cout << name.paddedRight (' ', 24) << juce::String (count.rightByTheFramework).paddedLeft (' ', 6) << "/"
                  << count.splits << juce::String (count.rightByThePreviousVersion).paddedLeft (' ', 15) << "/"
                  << count.splits << juce::String (count.rightNow).paddedLeft (' ', 6) << "/" << count.splits << "\n";
        EXPECT_EQ (count.rightNow, count.splits) << name;
    }
    EXPECT_EQ (counts["CBR 128"].rightByThePreviousVersion, 10) << "frames 101, 116, 315 and 698 came a frame early";
}

TEST (Mp3FrontMove, AnMp3AnEncoderWroteWholeOrDamagedInTheMiddleHasNotMoved)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mp3", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto source = folder.getChildFile ("source.wav");
    ASSERT_TRUE (test::writeAudioFile (source, test::mp3SourceSignal (2.0), 44100.0));
    for (const auto& kind : test::everyMp3Kind())
    {
        const auto file = folder.getChildFile (juce::String (kind.name).replaceCharacters (" .", "__") +
                                               (kind.withInfoFrame ? "" : "-without-info") + ".mp3");
        ASSERT_TRUE (test::writeMp3 (source, kind, file)) << kind.name;
        const auto move = measureMp3FrontMove (file);
        EXPECT_EQ (move.finding, Mp3FrontMove::Finding::notMoved) << kind.name;
        EXPECT_EQ (move.seconds(), 0.0) << kind.name;

        // Zeros in the middle: the frames after them lost their data, the front is where it was.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        juce::MemoryBlock damaged (bytes.getData(), bytes.getSize() / 2);
        const auto zeros = bytes.getSize() / 16;
        damaged.append (juce::MemoryBlock (zeros, true).getData(), zeros);
        damaged.append (static_cast<const char*> (bytes.getData()) + bytes.getSize() / 2,
                        bytes.getSize() - bytes.getSize() / 2);
        // A name of its own: the gate keeps frames by name, size and modification time, which the file system may
        // give to the second only.
        const auto damagedFile = file.getSiblingFile (file.getFileNameWithoutExtension() + "-damaged.mp3");
        ASSERT_TRUE (damagedFile.replaceWithData (damaged.getData(), damaged.getSize()));
        EXPECT_EQ (measureMp3FrontMove (damagedFile).finding, Mp3FrontMove::Finding::notMoved) << kind.name;
    }
    folder.deleteRecursively();
}

TEST (Mp3FrontMove, IsUnknownWhereNothingAtTheFrontTells)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mp3", "");
    ASSERT_TRUE (folder.createDirectory());

    // A split whose first seconds are digital silence: no stretch within the seconds looked at can line up.
    const auto source = folder.getChildFile ("late.wav");
    auto late = test::makeSilence (12.0, 44100.0);
    const auto clicks = test::mp3SourceSignal (9.0);
    for (int channel = 0; channel < 2; ++channel)
        late.addFrom (channel, 3 * 44100, clicks, channel, 0, clicks.getNumSamples());
    ASSERT_TRUE (test::writeAudioFile (source, late, 44100.0));
    const auto whole = folder.getChildFile ("late.mp3");
    ASSERT_TRUE (test::convertWithFfmpeg (source, whole, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    const auto split = test::splitMp3 (whole, 20, 300);
    EXPECT_EQ (measureMp3FrontMove (split.file, 1.0).finding, Mp3FrontMove::Finding::unknown)
        << "two seconds of silence after the split's front";
    const auto lookedFurther = measureMp3FrontMove (split.file, 30.0);
    EXPECT_NE (lookedFurther.finding, Mp3FrontMove::Finding::unknown);
    EXPECT_EQ (lookedFurther.samples, test::samplesThePreviousVersionPutTheAudioEarly (split));

    // What isn't an MP3 the program reads.
    const auto text = folder.getChildFile ("text.mp3");
    ASSERT_TRUE (text.replaceWithText (juce::String::repeatedString ("no frames here ", 1000)));
    EXPECT_EQ (measureMp3FrontMove (text).finding, Mp3FrontMove::Finding::unknown);
    EXPECT_EQ (measureMp3FrontMove (folder.getChildFile ("missing.mp3")).finding, Mp3FrontMove::Finding::unknown);
    EXPECT_EQ (measureMp3FrontMove (text).seconds(), 0.0);
    folder.deleteRecursively();
}
} // namespace
} // namespace tarnwick
