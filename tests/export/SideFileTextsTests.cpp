// The texts beside an export (time texts, CUE sheet, tracklist, upload description), the side-file writer's
// line ends and failure, and the export's format and gain tables.
#include "ExportFixtures.h"
#include "export/MixExporter.h"
#include "export/SideFileTexts.h"
#include "stems/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// The bytes are compared raw, so a test can tell "\r\n" from "\n". The result of the load isn't
// checked: a file that can't be read gives an empty string, which fails against a non-empty
// expectation.
std::string fileText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().toStdString();
}
} // namespace

// Two roundings of the same time: the tracklist drops the fraction of a second, while the CUE
// sheet counts frames of 1/75 s and rounds to the nearest. Hours appear in the tracklist from 3600
// s; CUE minutes just go on past 59, and past 99.
TEST (SideFileTexts, TimeTextsTruncateForTheTracklistAndRoundToCueFrames)
{
    struct Case
    {
        double seconds;
        const char* tracklist;
        const char* cue;
    };
    // 59.9 s is 4492.5 frames, which goes up to 4493: 59 s and 68 frames. 3599.99 s has 0.99 × 75
    // = 74.25 frames left over, so it stays at 74 and doesn't carry into the next minute. NaN
    // reads as zero in both texts.
    for (const auto& c : {Case {0.0, "00:00", "00:00:00"}, Case {59.9, "00:59", "00:59:68"},
                          Case {187.0, "03:07", "03:07:00"}, Case {3599.99, "59:59", "59:59:74"},
                          Case {3600.0, "1:00:00", "60:00:00"}, Case {3723.0, "1:02:03", "62:03:00"},
                          Case {6000.0, "1:40:00", "100:00:00"}, Case {std::nan (""), "00:00", "00:00:00"}})
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (tracklistTimeText (c.seconds), c.tracklist);
        EXPECT_EQ (cueTimeText (c.seconds), c.cue);
    }
}

TEST (SideFileTexts, TheCueSheetListsEveryTrackWithQuotesAsApostrophes)
{
    // Three tracks but two start times below: the third must still be listed, with its missing
    // start written as zero, and nothing may be read past the end of the starts.
    const std::vector<TracklistItem> items {{"Say \"Hi\"", "Ann"}, {"Two", "Bob"}, {"Three", "Cy"}};
    // A double quote ends a quoted CUE field, so quotes inside titles turn into apostrophes. The
    // file name keeps its upper-case extension although the type is found without regard to case.
    EXPECT_EQ (cueSheetText ("Night \"One\"", "Mix.M4A", items, {0.0, 59.9}), "PERFORMER \"Tarnwick\"\n"
                                                                              "TITLE \"Night 'One'\"\n"
                                                                              "FILE \"Mix.M4A\" MP4\n"
                                                                              "  TRACK 01 AUDIO\n"
                                                                              "    TITLE \"Say 'Hi'\"\n"
                                                                              "    PERFORMER \"Ann\"\n"
                                                                              "    INDEX 01 00:00:00\n"
                                                                              "  TRACK 02 AUDIO\n"
                                                                              "    TITLE \"Two\"\n"
                                                                              "    PERFORMER \"Bob\"\n"
                                                                              "    INDEX 01 00:59:68\n"
                                                                              "  TRACK 03 AUDIO\n"
                                                                              "    TITLE \"Three\"\n"
                                                                              "    PERFORMER \"Cy\"\n"
                                                                              "    INDEX 01 00:00:00\n");

    // The quotes stay in the plain tracklist.
    EXPECT_EQ (tracklistText (items, {0.0, 59.9}), "00:00 Ann \xe2\x80\x93 Say \"Hi\"\n"
                                                   "00:59 Bob \xe2\x80\x93 Two\n"
                                                   "00:00 Cy \xe2\x80\x93 Three\n");
}

// The type follows the last extension alone, in either case: "mix.m4a.wav" is WAVE, and so is
// "m4a", which has no dot and therefore no extension.
TEST (SideFileTexts, TheFileTypeIsMp4OnlyForAnM4aName)
{
    struct Case
    {
        const char* name;
        const char* type;
    };
    for (const auto& c : {Case {"Mix.M4A", "MP4"}, Case {"mix.m4a", "MP4"}, Case {"mix.m4a.wav", "WAVE"},
                          Case {"mix.aiff", "WAVE"}, Case {"mix.flac", "WAVE"}, Case {"m4a", "WAVE"}})
    {
        const auto text = cueSheetText ("M", c.name, {}, {});
        // The search text runs from FILE to the line feed, so a changed name, a wrong type or
        // anything after the type would make it fail.
        EXPECT_NE (text.find ("FILE \"" + std::string (c.name) + "\" " + c.type + "\n"), std::string::npos) << text;
    }
}

// A line break let through from a title would let the rest of that title pose as a CUE command of
// its own. Each control character becomes one space, so "\r\n" leaves two spaces in "Evil  FILE".
TEST (SideFileTexts, ControlCharactersInNamesCannotStartNewLines)
{
    const std::vector<TracklistItem> items {{"Evil\r\nFILE \"x.wav\" WAVE", "A\tB"}};
    const auto cue = cueSheetText ("Mix\nTITLE \"other\"", "out\r.wav", items, {0.0});
    EXPECT_EQ (cue, "PERFORMER \"Tarnwick\"\n"
                    "TITLE \"Mix TITLE 'other'\"\n"
                    "FILE \"out .wav\" WAVE\n"
                    "  TRACK 01 AUDIO\n"
                    "    TITLE \"Evil  FILE 'x.wav' WAVE\"\n"
                    "    PERFORMER \"A B\"\n"
                    "    INDEX 01 00:00:00\n");
    // The tracklist replaces control characters in the same way but leaves the double quotes, as
    // it has no quoted fields.
    EXPECT_EQ (tracklistText (items, {0.0}), "00:00 A B \xe2\x80\x93 Evil  FILE \"x.wav\" WAVE\n");
}

TEST (SideFileTexts, EmptyListsAndTheUploadDescription)
{
    // No tracks still give one line feed, not an empty text; the description below relies on the
    // same ending.
    EXPECT_EQ (tracklistText ({}, {}), "\n");
    EXPECT_EQ (cueSheetText ("", "a.wav", {}, {}), "PERFORMER \"Tarnwick\"\nTITLE \"\"\nFILE \"a.wav\" WAVE\n");

    const std::string closing = std::string ("Mixed in Tarnwick: ") + productWebSite;
    // Without a title the text starts at the heading, with no blank line before it. The three line
    // feeds are the heading's own, the one of the empty tracklist and the one before the closing
    // line.
    EXPECT_EQ (soundCloudDescription ("", {}, {}), "Tracklist\n\n\n" + closing);
    // An empty artist keeps its place, hence the two spaces before the dash, and a track without a
    // start time gets 00:00.
    EXPECT_EQ (soundCloudDescription ("Night", {{"T \"q\"", ""}}, {}),
               "Night\n\nTracklist\n00:00  \xe2\x80\x93 T \"q\"\n\n" + closing);
}

TEST (SideFiles, EveryLineFeedFollowsExactlyOneCarriageReturnAndTheTextEndsAtAZeroByte)
{
    const ExportFolders folders;
    const auto file = folders.output().getChildFile ("t.txt");
    // The old content is longer than the new, so a write that didn't cut the file would leave its
    // tail behind and fail the comparison.
    ASSERT_TRUE (file.replaceWithText ("an older, longer text that must go entirely"));

    // Covers a bare line feed, one that already has its carriage return and mustn't get a second,
    // and two in a row, which need one each.
    std::string text = "a\nb\r\nc\n\nd";
    // The zero byte is appended on its own, because a string literal assigned to std::string would
    // already end there and "after" would never reach the writer.
    text += '\0';
    text += "after";
    ASSERT_TRUE (MixExporter::writeTextWithCrLf (file, text));
    EXPECT_EQ (fileText (file), "a\r\nb\r\nc\r\n\r\nd");
    // One name in the folder: the write leaves no helper file next to the finished text.
    EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ({"t.txt"}));
}

TEST (SideFiles, WritesTheCueSheetAndTracklistBesideTheExport)
{
    const ExportFolders folders;
    const auto exportFile = folders.output().getChildFile ("Night.flac");
    const std::vector<TracklistItem> items {{"One", "Ann"}, {"Two", "Bob"}};
    // The export itself is never created here; its path is enough to give the side files their
    // folder and base name and the FILE line its text.
    ASSERT_TRUE (MixExporter::writeSideFiles (exportFile, "Night", items, {0.0, 61.0}));

    EXPECT_EQ (fileText (exportFile.withFileExtension ("cue")),
               "PERFORMER \"Tarnwick\"\r\nTITLE \"Night\"\r\nFILE \"Night.flac\" WAVE\r\n"
               "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    PERFORMER \"Ann\"\r\n    INDEX 01 00:00:00\r\n"
               "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    PERFORMER \"Bob\"\r\n    INDEX 01 01:01:00\r\n");
    EXPECT_EQ (fileText (exportFile.withFileExtension ("txt")),
               "00:00 Ann \xe2\x80\x93 One\r\n01:01 Bob \xe2\x80\x93 Two\r\n");
}

// The CUE sheet goes first and its failure ends the job, so a caller told "false" doesn't find a
// lone tracklist. Swapping the two writes would break this.
TEST (SideFiles, AFailedCueSheetLeavesTheTracklistUnwritten)
{
    const ExportFolders folders;
    const auto exportFile = folders.output().getChildFile ("Night.wav");
    // A folder that holds something can't be replaced by a file.
    ASSERT_TRUE (exportFile.withFileExtension ("cue").getChildFile ("keep").create());

    EXPECT_FALSE (MixExporter::writeSideFiles (exportFile, "Night", {{"One", "Ann"}}, {0.0}));
    EXPECT_FALSE (exportFile.withFileExtension ("txt").exists());
    // The single entry is the blocking folder made above, so neither a tracklist nor a temporary
    // file was left.
    EXPECT_EQ (ExportFolders::namesIn (folders.output()), juce::StringArray ({"Night.cue"}));
}

// Format numbers are plain integers, so one outside the list must be harmless: 4 and -1 give an
// empty label, the extension "wav" and no writer.
TEST (ExportFormats, LabelsExtensionsAndWritersPerFormatNumber)
{
    EXPECT_EQ (MixExporter::formats(), (std::vector<int> {0, 1, 2, 3}));
    struct Case
    {
        int format;
        const char* label;
        const char* extension;
        const char* writerFormat; // the framework format's name, empty for none
    };
    // Format 3 is the odd one: its extension is "m4a" but its writer is the WAV one, so the
    // extension can't be derived from the writer or the other way round.
    for (const auto& c : {Case {0, "WAV (24-bit)", "wav", "WAV file"}, Case {1, "AIFF (24-bit)", "aiff", "AIFF file"},
                          Case {2, "FLAC (24-bit)", "flac", "FLAC file"}, Case {3, "AAC (192 kbps)", "m4a", "WAV file"},
                          Case {4, "", "wav", ""}, Case {-1, "", "wav", ""}})
    {
        SCOPED_TRACE (c.format);
        EXPECT_EQ (MixExporter::formatLabel (c.format), c.label);
        EXPECT_EQ (MixExporter::extensionFor (c.format), c.extension);
        const auto format = MixExporter::createFormat (c.format);
        // A null format is turned into an empty name, so the rows without a writer go through the
        // same comparison and nothing is dereferenced.
        EXPECT_EQ (format != nullptr ? format->getFormatName() : juce::String(), c.writerFormat);
    }
}

TEST (ExportFormats, FormatForExtension)
{
    struct Case
    {
        const char* extension;
        int format;
    };
    // Leading dots and case don't matter, and several extensions share a number: "aif" and "aiff"
    // give 1, "m4a", "mp4" and "AAC" give 3. Unknown or empty text falls back to 0, WAV.
    for (const auto& c : {Case {".FLAC", 2}, Case {"flac", 2}, Case {"Aif", 1}, Case {"aiff", 1}, Case {"..m4a", 3},
                          Case {"AAC", 3}, Case {"mp4", 3}, Case {"mp3", 0}, Case {"", 0}, Case {"wav", 0}})
    {
        EXPECT_EQ (MixExporter::formatForExtension (c.extension), c.format) << c.extension;
    }
}

// The gain is the smaller of two: target minus measured loudness, and the room up to a peak of -1
// dB. With normalising off the first is 0, so the gain can lower the level but not raise it.
TEST (ExportGain, NormalisesTowardsTheTargetButNeverPutsThePeakAboveMinusOneDecibel)
{
    const auto fromDb = [] (double db) { return (float) std::pow (10.0, db / 20.0); };
    const double silence = -std::numeric_limits<double>::infinity();
    struct Case
    {
        double measuredLufs;
        float peak;
        bool normalise;
        double expectedDb;
    };
    // With a target of -14, -20 LUFS asks for +6 and a peak of -10 dB allows +9, so +6 wins. At
    // -16 LUFS the wish is +2, but a peak of -0.5 dB allows just -0.5. Silence and NaN have no
    // usable loudness and get 0.
    for (const auto& c : {Case {silence, 0.0f, true, 0.0}, Case {-10.0, fromDb (0.0), false, -1.0},
                          Case {-10.0, fromDb (-6.0), false, 0.0}, Case {-20.0, fromDb (-10.0), true, 6.0},
                          Case {-16.0, fromDb (-0.5), true, -0.5}, Case {-8.0, fromDb (-0.1), true, -6.0},
                          Case {std::nan (""), fromDb (-3.0), true, 0.0}})
    {
        SCOPED_TRACE (testing::Message() << c.measuredLufs << " LUFS, peak " << c.peak);
        // The peak passes through a float, so its decibels are not exact and need a small
        // tolerance.
        EXPECT_NEAR (MixExporter::exportGainDb (c.measuredLufs, c.peak, c.normalise, -14.0), c.expectedDb, 1e-5);
    }
}

// A short write (a full disk) fails the side file instead of leaving a cut one under the final name.
TEST (SideFiles, AShortWriteFailsAndLeavesNothingUnderTheName)
{
    const ExportFolders folders;
    const auto file = folders.output().getChildFile ("Night.cue");
    // 64 KiB without a line feed, so nothing is added on writing, and far beyond the limit of 4096
    // bytes.
    const std::string text (64 * 1024, 'x');
    // Starts as true so that the check below can pass only if the writer itself reports the
    // failure.
    bool written = true;
    {
        // The limit lasts for this inner block alone; the checks and the clean-up of the folder
        // run without it.
        const ScopedFileSizeLimit limit (4096);
        written = MixExporter::writeTextWithCrLf (file, text);
    }
    EXPECT_FALSE (written);
    EXPECT_TRUE (ExportFolders::namesIn (folders.output()).isEmpty());
}

// The FILE line names the export exactly; a name a CUE sheet can't quote is refused, not renamed.
TEST (SideFiles, TheCueSheetNamesTheFileAsItIsAndRefusesANameWithADoubleQuote)
{
    const ExportFolders folders;
    const auto apostrophes = folders.output().getChildFile ("Rock 'n' Roll.wav");
    // Two rules meet here: quotes in the title become apostrophes, while the apostrophes already
    // in the file name must come through untouched, or the sheet would point to another file.
    ASSERT_TRUE (MixExporter::writeSideFiles (apostrophes, "Night \"1\"", {{"One", "Ann"}}, {0.0}));
    const juce::String cue (fileText (apostrophes.withFileExtension ("cue")));
    EXPECT_TRUE (cue.contains ("FILE \"Rock 'n' Roll.wav\" WAVE\r\n")) << cue;
    EXPECT_TRUE (cue.contains ("TITLE \"Night '1'\"\r\n")) << cue;

    const auto quoted = folders.output().getChildFile ("Say \"Hi\".wav");
    // Replacing the quote would name a file that doesn't exist. The refusal comes before either
    // side file is written, so both must be missing.
    EXPECT_FALSE (MixExporter::writeSideFiles (quoted, "Night", {{"One", "Ann"}}, {0.0}));
    EXPECT_FALSE (quoted.withFileExtension ("cue").exists());
    EXPECT_FALSE (quoted.withFileExtension ("txt").exists());
}
