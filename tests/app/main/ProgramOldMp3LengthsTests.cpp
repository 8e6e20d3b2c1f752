// A library stored by an earlier version, whose MP3 lengths were guessed and whose music lives on a drive that may
// not be mounted: the program measures every such track once its file is there, whatever ended the starts before,
// and keeps what the DJ set.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "model/AudioFileGate.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "support/AudioFixtures.h"
#include "support/BuildPaths.h"
#include "support/Mp3Fixtures.h"
#include "support/RealTimePacing.h"
#include "support/SplitMp3Fixtures.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
class ProgramOldMp3Lengths : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override
    {
        TARNWICK_SKIP_IF_SANITIZED();
        ASSERT_TRUE (music.createDirectory());
        const auto source = data.folder().getChildFile ("source.wav");
        ASSERT_TRUE (writeAudioFile (source, mp3SourceSignal (20.0), 44100.0));
        struct Kind
        {
            const char* id;
            Mp3Kind kind;
        };
        const Kind kinds[] = {
            {"mpeg2", {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}, true}},
            {"vbr", {"VBR V2 without Info", 44100, 2, {"-q:a", "2"}, false}},
            {"joined", {"two joined", 44100, 2, {"-b:a", "128k"}, true, true}},
            {"refused", {"VBR V0 without Xing", 44100, 2, {"-q:a", "0"}, false}},
            {"ordinary", {"CBR 192 with Info", 44100, 2, {"-b:a", "192k"}, true}},
        };
        // Files cut at frames out of longer streams: the previous version read the first two where they are, and
        // the last a frame early.
        struct Split
        {
            const char* id;
            const char* encoding;
            int firstFrame;
        };
        const Split splits[] = {
            {"split-vbr", "VBR V2", 201}, {"split-cbr", "CBR 128", 300}, {"split-moved", "CBR 128", 101}};
        std::vector<std::pair<juce::String, juce::File>> files;
        for (const auto& k : kinds)
        {
            // Half the files in each of two folders, so that each can fail in its own way.
            const auto folder = files.size() % 2 == 0 ? failing : theirs;
            ASSERT_TRUE (folder.createDirectory());
            const auto file = folder.getChildFile (juce::String (k.id) + ".mp3");
            ASSERT_TRUE (writeMp3 (source, k.kind, file)) << k.id;
            files.emplace_back (k.id, file);
        }
        for (const auto& s : splits)
        {
            const auto folder = files.size() % 2 == 0 ? failing : theirs;
            ASSERT_TRUE (folder.createDirectory());
            const auto& encoding = *std::find_if (splitMp3Encodings().begin(), splitMp3Encodings().end(),
                                                  [&] (const auto& e) { return juce::String (e.name) == s.encoding; });
            const auto whole = data.folder().getChildFile (s.id);
            ASSERT_TRUE (whole.createDirectory());
            auto split = splitMp3 (writeMp3ToSplit (whole, encoding, 22.0), s.firstFrame, 500);
            const auto file = folder.getChildFile (juce::String (s.id) + ".mp3");
            ASSERT_TRUE (split.file.moveFileTo (file));
            split.file = file;
            secondsMoved[s.id] = (double) samplesThePreviousVersionPutTheAudioEarly (split) / 44100.0;
            files.emplace_back (s.id, file);
        }
        ASSERT_EQ (secondsMoved["split-vbr"], 0.0);
        ASSERT_EQ (secondsMoved["split-cbr"], 0.0);
        ASSERT_EQ (secondsMoved["split-moved"], 1152.0 / 44100.0);
        for (const auto& [id, file] : files)
        {
            Track track;
            track.id = id;
            track.title = "Typed " + id;
            track.artist = "Typed artist";
            track.path = file.getFullPathName();
            track.duration = secondsTheFrameworkGuesses (file);
            track.bpm = 240.0;
            track.firstBeat = 0.31;
            track.key = "5A";
            track.cuePoint = 1.5;
            track.hotCues[1] = 4.0;
            track.analysis = AnalysisStatus::done;
            if (track.id == "refused")
            {
                track.duration = 0.0;
                track.bpm.reset();
                track.key = {};
                track.analysis = AnalysisStatus::failed;
            }
            stored.push_back (track);
        }
        ASSERT_TRUE (writeStoredLibrary (data.folder(), stored));
        stored = storedNow(); // as the file holds them, to the digit
    }

    std::vector<Track> storedNow() const
    {
        return readLibraryFile (data.folder().getChildFile ("library.json")).tracks;
    }

    /** Starts the program, waits until the measures it queued are merged and quits it. `heldToPermissions`: root's
        powers to enter and read every folder are taken from it, so that it finds the folders as any user does. */
    void startUntilMeasured (const juce::String& filesAway, const juce::String& filesNotRead = "0",
                             bool heldToPermissions = false)
    {
        const auto asRoot = heldToPermissions && ::geteuid() == 0;
        ProgramRun program (asRoot ? juce::StringArray {"--inh-caps=-dac_override,-dac_read_search",
                                                        "--bounding-set=-dac_override,-dac_read_search", "--",
                                                        buildpaths::program}
                                   : juce::StringArray {},
                            asRoot ? "/usr/bin/setpriv" : nullptr);
        ASSERT_TRUE (program.waitForOutput ("[library] MP3 lengths measured; ", programGuardMs)) << program.output();
        EXPECT_TRUE (program.output().contains ("[library] MP3 lengths measured; " + filesAway +
                                                " files weren't there and " + filesNotRead + " couldn't be read"))
            << program.output();
        program.signal (SIGTERM);
        EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
    }

    void expectRightLengthsAndTheDjsEdits() const
    {
        for (const auto& track : storedNow())
        {
            SCOPED_TRACE (track.id);
            const juce::File file (track.path);
            const auto opened = openAudioFile (file);
            ASSERT_TRUE (opened);
            const auto samplesPerFrame = opened.reader->sampleRate < 32000.0 ? 576 : 1152;
            const auto frames = (juce::int64) std::llround (track.duration * opened.reader->sampleRate);
            const auto ffmpeg = framesFfmpegDecodes (file);
            EXPECT_GE (frames, ffmpeg - samplesPerFrame);
            EXPECT_LE (frames, ffmpeg + mostFramesBeyondFfmpeg (samplesPerFrame));
            EXPECT_EQ (track.analysis, AnalysisStatus::done);
            EXPECT_EQ (track.title, "Typed " + track.id);
            EXPECT_EQ (track.artist, "Typed artist");
            if (track.id == "refused")
            {
                EXPECT_EQ (track.cuePoint, 1.5);
                EXPECT_NEAR (track.bpm.value_or (0.0), 120.0, 0.5) << "analysed in full";
                continue;
            }
            // Where the program's read puts a split's audio later than the read it was analysed on, every stored
            // position moves with it, by exactly as much; the tempo the DJ doubled stays.
            const auto moved = secondsMoved.count (track.id) > 0 ? secondsMoved.at (track.id) : 0.0;
            EXPECT_EQ (track.key, "5A");
            EXPECT_EQ (track.bpm, 240.0);
            EXPECT_DOUBLE_EQ (track.firstBeat, 0.31 + moved);
            EXPECT_DOUBLE_EQ (track.cuePoint.value_or (-1.0), 1.5 + moved);
            EXPECT_DOUBLE_EQ (track.hotCues[1].value_or (-1.0), 4.0 + moved);
        }
    }

    juce::File music = data.folder().getChildFile ("music");
    juce::File failing = music.getChildFile ("failing drive");
    juce::File theirs = music.getChildFile ("another user's");
    std::vector<Track> stored;
    std::map<juce::String, double> secondsMoved; // by split
};
} // namespace

TEST_F (ProgramOldMp3Lengths, TheLengthsAreMeasuredOnceTheMusicIsMountedAndTheDjsEditsStay)
{
    const auto unmounted = music.getSiblingFile ("unmounted");
    ASSERT_TRUE (music.moveFileTo (unmounted));
    ASSERT_NO_FATAL_FAILURE (startUntilMeasured ("8"));
    EXPECT_EQ (storedNow(), stored) << "nothing is stored for files that aren't there";

    ASSERT_TRUE (unmounted.moveFileTo (music));
    ASSERT_NO_FATAL_FAILURE (startUntilMeasured ("0"));
    expectRightLengthsAndTheDjsEdits();

    // A third start has nothing left to do.
    const auto measured = storedNow();
    ProgramRun program;
    ASSERT_TRUE (quitThroughMainWindow (program) == std::optional<int> (0)) << program.output();
    EXPECT_FALSE (program.output().contains ("measuring the lengths")) << program.output();
    EXPECT_EQ (storedNow(), measured);
}

TEST_F (ProgramOldMp3Lengths, AKillRightAfterTheMeasuresWereQueuedLosesNone)
{
    {
        ProgramRun program;
        ASSERT_TRUE (program.waitForOutput ("[library] measuring the lengths of 8 MP3 tracks", programGuardMs))
            << program.output();
        program.signal (SIGKILL);
        EXPECT_EQ (program.waitForExit (programGuardMs), std::nullopt) << "ended by the signal";
    }
    ASSERT_NO_FATAL_FAILURE (startUntilMeasured ("0"));
    expectRightLengthsAndTheDjsEdits();
}

TEST_F (ProgramOldMp3Lengths, FilesThereButUnreadableAreLeftAsTheyWereAndMeasuredOnceTheyCanBeRead)
{
    // A drive whose files list but fail with I/O errors, and another user's files, which the program may not open.
    using readfaults::readFaultsVariable;
    environment.set ("LD_PRELOAD", buildpaths::readFaults);
    environment.set (readFaultsVariable,
                     "fail-reads:" + failing.getFullPathName() + "|refuse-open:" + theirs.getFullPathName());
    ASSERT_NO_FATAL_FAILURE (startUntilMeasured ("0", "8"));
    EXPECT_EQ (storedNow(), stored) << "nothing is stored for files that couldn't be read";

    environment.clear ("LD_PRELOAD");
    environment.clear (readFaultsVariable);
    ASSERT_NO_FATAL_FAILURE (startUntilMeasured ("0"));
    expectRightLengthsAndTheDjsEdits();
}

TEST_F (ProgramOldMp3Lengths, FilesInAFolderTheProgramMayNotEnterAreCountedAsNotReadAndMeasuredOnceItMay)
{
    // Another user's folder, closed to the program: its files are there, but couldn't be read.
    ASSERT_EQ (::chmod (theirs.getFullPathName().toRawUTF8(), 0), 0);
    startUntilMeasured ("0", "4", true);
    ASSERT_EQ (::chmod (theirs.getFullPathName().toRawUTF8(), 0755), 0);
    const auto now = storedNow();
    ASSERT_EQ (now.size(), stored.size());
    for (size_t i = 0; i < stored.size(); ++i)
        if (juce::File (stored[i].path).isAChildOf (theirs))
        {
            EXPECT_EQ (now[i], stored[i]) << stored[i].id << ": nothing is stored for files that couldn't be read";
        }

    startUntilMeasured ("0");
    expectRightLengthsAndTheDjsEdits();
}

TEST_F (ProgramOldMp3Lengths, MeasuresWhoseReadsHangStoreNothingAndAreRightOnceTheDriveAnswers)
{
    // The drive that holds half the files stops answering: their measures hang, and hold none of the others back.
    using readfaults::readFaultsVariable;
    environment.set ("LD_PRELOAD", buildpaths::readFaults);
    environment.set (readFaultsVariable, "hang-reads:" + failing.getFullPathName());
    const auto onTheFailingDrive = [&] (const Track& track) { return juce::File (track.path).isAChildOf (failing); };
    {
        ProgramRun program;
        for (const auto& track : stored)
            if (onTheFailingDrive (track))
            {
                ASSERT_TRUE (program.waitForOutput ("[library] reading " + juce::File (track.path).getFileName() +
                                                        " hasn't come back for 5 s",
                                                    programGuardMs))
                    << program.output();
            }
        ASSERT_TRUE (waitUntilTrue (
            [&]
            {
                const auto now = storedNow();
                return std::all_of (now.begin(), now.end(),
                                    [&] (const Track& track)
                                    { return onTheFailingDrive (track) || track.analysedFileStamp.isNotEmpty(); });
            }))
            << program.output();
        EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
        EXPECT_TRUE (program.output().contains ("[workers] 4 threads still wait on reads that haven't come back"))
            << program.output();
    }
    // The next start reads them again, after the others: they still wait on their reads, and nothing is stored of
    // them.
    {
        ProgramRun program;
        ASSERT_TRUE (program.waitForOutput ("[library] MP3 lengths measured; 0 files weren't there, 0 couldn't be "
                                            "read and 4 wait on reads that haven't come back",
                                            programGuardMs))
            << program.output();
        EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0)) << program.output();
    }
    const auto now = storedNow();
    for (size_t i = 0; i < stored.size(); ++i)
        if (onTheFailingDrive (stored[i]))
        {
            EXPECT_EQ (now[i], stored[i]) << stored[i].id << ": nothing is stored";
        }

    // The drive answers again.
    environment.clear ("LD_PRELOAD");
    environment.clear (readFaultsVariable);
    startUntilMeasured ("0");
    expectRightLengthsAndTheDjsEdits();
}
