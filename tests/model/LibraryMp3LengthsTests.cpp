// MP3 tracks analysed while their lengths were guessed are measured again in the background, each as soon as its
// file can be opened, keeping what the DJ set; a track the old reader refused is analysed in full.
#include "LibraryTestSupport.h"
#include "ScriptedTrackAnalyser.h"
#include "model/AudioFileGate.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/Mp3Fixtures.h"
#include "support/SplitMp3Fixtures.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <optional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
double lengthItsFramesHold (const juce::File& file)
{
    const auto opened = openAudioFile (file);
    return opened ? (double) opened.reader->lengthInSamples / opened.reader->sampleRate : 0.0;
}

/** A track as an earlier version stored it, with the DJ's own edits on it: a doubled tempo, a moved first beat,
    a key, a cue, a named hot cue, a title and an artist typed in, and the tag's comment cleared. */
Track editedTrack (const juce::String& id, const juce::File& file, double duration)
{
    Track track;
    track.id = id;
    track.title = "Typed " + id;
    track.artist = "Typed artist";
    track.path = file.getFullPathName();
    track.duration = duration;
    track.bpm = 240.0; // the analysis finds 120 in these files
    track.firstBeat = 0.31;
    track.detectedFirstBeat = 0.25;
    track.cuePoint = 1.5;
    track.key = "5A";
    track.energy = 0.123;
    track.hotCues[2] = 3.0;
    track.hotCueNames[2] = "Drop";
    track.analysis = AnalysisStatus::done;
    return track;
}

void expectTheDjsEditsKept (const Track& track)
{
    EXPECT_EQ (track.bpm, 240.0);
    EXPECT_EQ (track.firstBeat, 0.31);
    EXPECT_EQ (track.detectedFirstBeat, 0.25);
    EXPECT_EQ (track.cuePoint, 1.5);
    EXPECT_EQ (track.key, "5A");
    EXPECT_EQ (track.hotCues[2], 3.0);
    EXPECT_EQ (track.hotCueNames[2], "Drop");
    EXPECT_EQ (track.title, "Typed " + track.id);
    EXPECT_EQ (track.artist, "Typed artist");
    EXPECT_EQ (track.comment, "") << "a comment the DJ cleared stays cleared";
}

/** Runs the message loop until every analysis and measure has ended, however it ended; false after the guard time. */
[[nodiscard]] bool waitUntilIdle (Library& library)
{
    return pumpUntil ([&] { return library.analysesRunning == 0 && library.analysisWorkersIdle(); });
}

/** Counts the files the analyser reads, reading them as the program does. */
struct CountingAnalyser final : TrackAnalyser
{
    TrackAnalysis analyse (const juce::File& audioFile, const std::function<bool()>& shouldStop) override
    {
        ++filesRead;
        return real->analyse (audioFile, shouldStop);
    }
    std::shared_ptr<TrackAnalyser> real = makeDefaultTrackAnalyser();
    std::atomic<int> filesRead {0};
};

/** Before it reads a file, moves the folder that holds it elsewhere once, as a drive renamed or unmounted while the
    measure reads: the reads after it find no file. */
struct FolderMovedWhileReading final : TrackAnalyser
{
    TrackAnalysis analyse (const juce::File& audioFile, const std::function<bool()>& shouldStop) override
    {
        if (!moved.exchange (true))
        {
            fileBeingRead = audioFile.getFileNameWithoutExtension();
            EXPECT_TRUE (folder.moveFileTo (movedTo));
        }
        return real->analyse (audioFile, shouldStop);
    }
    juce::File folder, movedTo;
    std::shared_ptr<TrackAnalyser> real = makeDefaultTrackAnalyser();
    std::atomic<bool> moved {false};
    juce::String fileBeingRead; // written before `moved` is seen again
};

class LibraryMp3Lengths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (music.createDirectory());
        ASSERT_TRUE (writeAudioFile (source, mp3SourceSignal (20.0), 44100.0));
    }

    juce::File mp3 (const juce::String& name, Mp3Kind kind)
    {
        kind.encoding.addArray ({"-metadata", "comment=From the tag"});
        const auto file = music.getChildFile (name + ".mp3");
        EXPECT_TRUE (writeMp3 (source, kind, file)) << name;
        return file;
    }

    juce::File music = dataFile ("music");
    juce::File source = dataFile ("source.wav");
};
} // namespace

TEST_F (LibraryMp3Lengths, AnOldLibraryIsMeasuredOnceItsMusicIsBackAndKeepsWhatTheDjSet)
{
    struct Case
    {
        const char* id;
        Mp3Kind kind;
        bool guessedFarOff; // the waveform and energy were made from the wrong length
    };
    const Case cases[] = {
        {"mpeg2", {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}, true}, true},
        {"vbr", {"VBR V2 without Info", 44100, 2, {"-q:a", "2"}, false}, true},
        {"cbr320", {"CBR 320 without Info", 44100, 2, {"-b:a", "320k"}, false}, false},
        {"joined", {"two joined", 44100, 2, {"-b:a", "128k"}, true, true}, true},
        {"ordinary", {"CBR 192 with Info", 44100, 2, {"-b:a", "192k"}, true}, false},
    };
    std::vector<Track> stored;
    for (const auto& c : cases)
    {
        const auto file = mp3 (c.id, c.kind);
        stored.push_back (editedTrack (c.id, file, secondsTheFrameworkGuesses (file)));
    }
    // What the old reader refused ("holds less sound than it claims"), and a WAV beside them.
    auto refused = editedTrack ("refused", mp3 ("refused", {"VBR V0 without Xing", 44100, 2, {"-q:a", "0"}, false}), 0);
    refused.analysis = AnalysisStatus::failed;
    refused.bpm.reset();
    refused.detectedFirstBeat.reset();
    refused.key = {};
    stored.push_back (refused);
    const auto wav = music.getChildFile ("wav.wav");
    ASSERT_TRUE (source.copyFileTo (wav));
    stored.push_back (editedTrack ("wav", wav, 20.0));
    ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), stored));
    ASSERT_TRUE (Library::libraryFile().getSiblingFile ("mp3-lengths-measured").replaceWithText (""))
        << "an earlier version's marker says nothing";

    const auto away = music.getSiblingFile ("music away");
    ASSERT_TRUE (music.moveFileTo (away));
    {
        SCOPED_TRACE ("the music folder is missing at the first start");
        Library library;
        ASSERT_TRUE (waitUntilIdle (library));
        library.waitUntilSaved();
        for (const auto& track : stored)
        {
            const auto* now = library.findTrack (track.id);
            ASSERT_NE (now, nullptr);
            EXPECT_EQ (*now, track) << track.id << ": nothing is stored for a file that isn't there";
        }
    }
    ASSERT_TRUE (away.moveFileTo (music));

    std::vector<Track> measured;
    {
        SCOPED_TRACE ("the music folder is back");
        Library library;
        ASSERT_TRUE (waitUntilIdle (library));
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.id);
            const auto& track = *library.findTrack (c.id);
            EXPECT_EQ (track.analysis, AnalysisStatus::done);
            EXPECT_NEAR (track.duration, lengthItsFramesHold (juce::File (track.path)), 0.001);
            expectTheDjsEditsKept (track);
            if (c.guessedFarOff)
            {
                EXPECT_NE (track.energy, 0.123);
                EXPECT_NEAR ((double) library.waveform (c.id)->low.size(), track.duration * 50.0, 2.0);
            }
            else
            {
                EXPECT_EQ (track.energy, 0.123) << "what a length a little off made is kept";
            }
        }
        const auto& nowRefused = *library.findTrack ("refused");
        EXPECT_EQ (nowRefused.analysis, AnalysisStatus::done) << "refused before, analysed in full";
        EXPECT_NEAR (nowRefused.duration, lengthItsFramesHold (juce::File (nowRefused.path)), 0.001);
        EXPECT_NEAR (nowRefused.bpm.value_or (0.0), 120.0, 0.5);
        EXPECT_EQ (nowRefused.title, "Typed refused");
        EXPECT_EQ (*library.findTrack ("wav"), stored.back()) << "a WAV is left as it is";
        library.waitUntilSaved();
        measured = library.tracks;
    }
    EXPECT_FALSE (Library::libraryFile().getSiblingFile ("mp3-lengths-measured").exists());

    SCOPED_TRACE ("a third start");
    Library library;
    EXPECT_EQ (library.analysesRunning, 0) << "nothing is left to measure";
    EXPECT_TRUE (library.analysisWorkersIdle());
    EXPECT_EQ (library.tracks, measured);
}

TEST_F (LibraryMp3Lengths, FilesTheSystemWontLetItReadAreMeasuredOnceItCanAndNothingIsStoredMeanwhile)
{
    // Tracks of every wrong-length kind with the DJ's edits, and one the old reader refused.
    std::vector<Track> stored;
    const std::pair<const char*, Mp3Kind> kinds[] = {
        {"mpeg2", {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}, true}},
        {"vbr", {"VBR V2 without Info", 44100, 2, {"-q:a", "2"}, false}},
        {"cbr320", {"CBR 320 without Info", 44100, 2, {"-b:a", "320k"}, false}},
        {"joined", {"two joined", 44100, 2, {"-b:a", "128k"}, true, true}},
    };
    for (const auto& [id, kind] : kinds)
    {
        const auto file = mp3 (id, kind);
        stored.push_back (editedTrack (id, file, secondsTheFrameworkGuesses (file)));
    }
    auto refused = editedTrack ("refused", mp3 ("refused", {"VBR V0 without Xing", 44100, 2, {"-q:a", "0"}, false}), 0);
    refused.analysis = AnalysisStatus::failed;
    refused.bpm.reset();
    refused.key = {};
    stored.push_back (refused);

    using readfaults::Fault;
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& folder)>
            makeUnreadable; // none: the folder moves while the first file is read
        bool needsReadFaults = true;
    };
    const Case cases[] = {
        {"no permission to open them",
         [] (const juce::File& folder) { readfaults::add (Fault::refuseOpen, folder.getFullPathName().toRawUTF8()); }},
        {"every read fails",
         [] (const juce::File& folder) { readfaults::add (Fault::failReads, folder.getFullPathName().toRawUTF8()); }},
        {"reads fail after the first 60 KB", [] (const juce::File& folder)
         { readfaults::add (Fault::failReads, folder.getFullPathName().toRawUTF8(), 60000); }},
        {"the folder moves while a file is read", {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.needsReadFaults && !readfaults::available())
            continue;
        // Files changed since the case before: what this process read of them then is not this case's read.
        for (const auto& file : music.findChildFiles (juce::File::findFiles, false))
            ASSERT_TRUE (
                file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (10)));
        ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), stored));
        const auto movedTo = music.getSiblingFile ("moved");
        {
            auto analyser = std::make_shared<FolderMovedWhileReading>();
            analyser->folder = music;
            analyser->movedTo = movedTo;
            if (c.makeUnreadable)
            {
                c.makeUnreadable (music);
                analyser->moved = true;
            }
            testing::internal::CaptureStdout();
            Library library (analyser);
            const auto idle = waitUntilIdle (library);
            library.waitUntilSaved();
            readfaults::clear();
            const auto output = juce::String (testing::internal::GetCapturedStdout());
            ASSERT_TRUE (idle);
            for (const auto& track : stored)
            {
                // Where the folder moves, the files measured in whole before it may keep what was measured.
                const auto& now = *library.findTrack (track.id);
                if (c.makeUnreadable || track.id == analyser->fileBeingRead || now.analysedFileStamp.isEmpty())
                {
                    EXPECT_EQ (now, track) << track.id << ": nothing is stored";
                }
            }
            if (c.makeUnreadable)
            {
                EXPECT_TRUE (output.contains ("[library] MP3 lengths measured; 0 files weren't there and 5 couldn't "
                                              "be read"))
                    << output;
            }
        }
        if (movedTo.exists())
        {
            ASSERT_TRUE (movedTo.moveFileTo (music));
        }

        Library library;
        ASSERT_TRUE (waitUntilIdle (library));
        for (const auto& [id, kind] : kinds)
        {
            SCOPED_TRACE (id);
            const auto& track = *library.findTrack (id);
            EXPECT_NEAR (track.duration, lengthItsFramesHold (juce::File (track.path)), 0.001);
            expectTheDjsEditsKept (track);
        }
        const auto& nowRefused = *library.findTrack ("refused");
        EXPECT_EQ (nowRefused.analysis, AnalysisStatus::done) << "refused before, analysed in full";
        EXPECT_NEAR (nowRefused.duration, lengthItsFramesHold (juce::File (nowRefused.path)), 0.001);
    }
}

TEST_F (LibraryMp3Lengths, AMeasureWhoseReadsNeverReturnStoresNothingAndMeasuresOnceTheDriveAnswers)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    // An MPEG-2 file stored with twice its length, on a network share that stopped answering; and two tracks the last
    // version stamped as never returned, whose drive answers now: one measured, one it had refused.
    const auto share = dataFile ("share");
    ASSERT_TRUE (share.createDirectory());
    const Mp3Kind mpeg2 {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}, false};
    const auto hangingFile = share.getChildFile ("hanging.mp3");
    ASSERT_TRUE (writeMp3 (source, mpeg2, hangingFile));
    const auto hanging = editedTrack ("hanging", hangingFile, secondsTheFrameworkGuesses (hangingFile));
    ASSERT_GT (hanging.duration, 1.5 * lengthItsFramesHold (hangingFile)) << "stored with a wrong length";
    auto stampedMeasure = editedTrack ("stamped", mp3 ("stamped", mpeg2), 0.0);
    stampedMeasure.duration = secondsTheFrameworkGuesses (juce::File (stampedMeasure.path));
    stampedMeasure.analysedFileStamp = Track::readsNeverReturnedStamp;
    auto stampedRefusal = editedTrack ("stamped-refusal", mp3 ("stamped-refusal", mpeg2), 0.0);
    stampedRefusal.analysis = AnalysisStatus::failed;
    stampedRefusal.bpm.reset();
    stampedRefusal.analysedFileStamp = Track::readsNeverReturnedStamp;
    ASSERT_TRUE (
        writeStoredLibrary (Library::libraryFile().getParentDirectory(), {hanging, stampedMeasure, stampedRefusal}));

    // Two sessions while the share doesn't answer, each quit as the patience rule ends it: the measure still reading.
    SharedClock clock;
    // The markers and the library file, from the data folder or into it.
    const auto copyWhatASessionLeaves = [] (const juce::File& from, const juce::File& to)
    {
        (void) to.getChildFile ("Analysing").deleteRecursively();
        EXPECT_TRUE (to.getChildFile ("Analysing").createDirectory());
        if (from.getChildFile ("Analysing").isDirectory())
        {
            EXPECT_TRUE (from.getChildFile ("Analysing").copyDirectoryTo (to.getChildFile ("Analysing")));
        }
        EXPECT_TRUE (from.getChildFile ("library.json").copyFileTo (to.getChildFile ("library.json")));
    };
    const auto left = dataFile ("left on disk");
    for (int session = 1; session <= 2; ++session)
    {
        SCOPED_TRACE ("session " + juce::String (session));
        readfaults::add (readfaults::Fault::hangReads, share.getFullPathName().toRawUTF8());
        CapturedOutput output;
        {
            Library library (makeDefaultTrackAnalyser(), {}, clock.forTheLibrary());
            // The reads held come back, failing, before the library waits for the measure.
            const struct ClearAtTheEnd
            {
                ~ClearAtTheEnd() { readfaults::clear(); }
            } clearAtTheEnd;
            EXPECT_EQ (*library.findTrack ("hanging"), hanging) << "nothing stored";
            ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 1 && readfaults::readsHeld() == 1; }));
            clock.advance (Library::readPatienceMs);
            library.lookAtTheReads();
            library.noteQuit();
            library.waitUntilSaved();
            copyWhatASessionLeaves (dataFile ({}), left);
        }
        copyWhatASessionLeaves (left, dataFile ({}));
        // Each session reads it again: it waits on its reads, and no other couldn't be read.
        EXPECT_TRUE (output.text().contains ("[library] MP3 lengths measured; 0 files weren't there, 0 couldn't be "
                                             "read and 1 waits on reads that haven't come back"))
            << output.text();
    }

    // The share answers again: the measure reads it, and stores what it read.
    Library library (makeDefaultTrackAnalyser(), {}, clock.forTheLibrary());
    waitUntilIdle (library);
    for (const auto* id : {"hanging", "stamped", "stamped-refusal"})
    {
        SCOPED_TRACE (id);
        const auto& track = *library.findTrack (id);
        EXPECT_EQ (track.analysis, AnalysisStatus::done);
        EXPECT_NEAR (track.duration, lengthItsFramesHold (juce::File (track.path)), 0.001);
        EXPECT_EQ (track.analysedFileStamp, Library::fileStampOf (juce::File (track.path)));
        if (juce::String (id) != "stamped-refusal")
            expectTheDjsEditsKept (track);
    }
}

TEST_F (LibraryMp3Lengths, AStartEndedWhileMeasuringForgetsNoTrackStillToMeasure)
{
    std::vector<Track> stored;
    for (const auto* id : {"mpeg2-a", "mpeg2-b", "mpeg2-c", "mpeg2-d"})
    {
        const auto file = mp3 (id, {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}, true});
        stored.push_back (editedTrack (id, file, secondsTheFrameworkGuesses (file)));
    }
    ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), stored));

    // The program ends while the first measures read the audio: their results never reach the library.
    {
        auto held = std::make_shared<ScriptedTrackAnalyser>();
        held->holdJobs = true;
        Library library (held);
        ASSERT_TRUE (pumpUntil ([&] { return held->running.load() > 0; }));
    }
    const auto onDisk = readLibraryFile (Library::libraryFile()).tracks;
    ASSERT_EQ (onDisk.size(), stored.size());
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ (onDisk[i], stored[i]) << "still to measure";

    Library library;
    ASSERT_TRUE (waitUntilIdle (library));
    for (const auto& track : stored)
    {
        const auto& now = *library.findTrack (track.id);
        EXPECT_NEAR (now.duration, lengthItsFramesHold (juce::File (now.path)), 0.001) << track.id;
        expectTheDjsEditsKept (now);
    }
}

TEST_F (LibraryMp3Lengths, ATrackRefusedAgainIsReadAgainOnlyOnceItsFileChanged)
{
    const auto file = music.getChildFile ("refused.mp3");
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("no frames here ", 1000)));
    auto track = editedTrack ("refused", file, 0.0);
    track.analysis = AnalysisStatus::failed;
    track.bpm.reset();
    ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), {track}));

    // How many files the start read, and whether it said it measures lengths; none when its work did not end.
    const auto startAndCountReads = [&] (AnalysisStatus expected, bool saysItMeasures) -> std::optional<int>
    {
        auto analyser = std::make_shared<CountingAnalyser>();
        testing::internal::CaptureStdout();
        Library library (analyser);
        const auto idle = waitUntilIdle (library);
        library.waitUntilSaved();
        const auto output = juce::String (testing::internal::GetCapturedStdout());
        if (!idle)
            return std::nullopt;
        EXPECT_EQ (library.findTrack ("refused")->analysis, expected);
        EXPECT_EQ (output.contains ("[library] measuring the lengths of 1 MP3 tracks"), saysItMeasures) << output;
        return analyser->filesRead.load();
    };
    ASSERT_EQ (startAndCountReads (AnalysisStatus::failed, true), std::optional (1)) << "never read by this version";
    ASSERT_EQ (startAndCountReads (AnalysisStatus::failed, false), std::optional (0))
        << "refused again, and the file is as it was";

    ASSERT_TRUE (file.deleteFile());
    (void) mp3 ("refused", {"CBR 128", 44100, 2, {"-b:a", "128k"}, true});
    ASSERT_EQ (startAndCountReads (AnalysisStatus::done, false), std::optional (1)) << "the file changed";
    ASSERT_EQ (startAndCountReads (AnalysisStatus::done, false), std::optional (0)) << "analysed";
}

TEST_F (LibraryMp3Lengths, ASplitFileKeepsTheDjsGridWhereItsAudioStayedAndMovesItByAsMuchWhereItMoved)
{
    // Files split out of longer streams, as the previous version analysed them and a DJ edited them: that version's
    // decoder made nothing of the first frames whose main data lies before the file, and of the CBR 128 splits from
    // frames 101 and 315 it made nothing of a second one too.
    struct Case
    {
        test::SplitMp3 split;
        Track stored;
        double movedSeconds = 0.0; // how much later the program's read has the audio than that version's
    };
    std::vector<Case> cases;
    for (const auto& encoding : test::splitMp3Encodings())
    {
        const auto whole = test::writeMp3ToSplit (music, encoding, 22.0);
        std::vector<int> firstFrames {100, 300, 700};
        if (juce::String (encoding.name) == "CBR 128")
            firstFrames.insert (firstFrames.end(), {101, 315});
        for (const auto firstFrame : firstFrames)
        {
            auto split = test::splitMp3 (whole, firstFrame, 140);
            auto stored = editedTrack ("split-" + juce::String (cases.size()), split.file,
                                       secondsTheFrameworkGuesses (split.file));
            stored.hotCues[0] = 0.02; // right at the front
            stored.hotCues[7] = 4.9;
            const auto early = test::samplesThePreviousVersionPutTheAudioEarly (split);
            cases.push_back ({split, stored, (double) early / 44100.0});
        }
    }
    std::vector<Track> storedTracks;
    for (const auto& c : cases)
        storedTracks.push_back (c.stored);
    ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), storedTracks));

    const auto expectMovedBy = [] (const Track& track, const Track& stored, double seconds)
    {
        EXPECT_EQ (track.bpm, stored.bpm) << "the tempo the DJ doubled";
        EXPECT_EQ (track.key, stored.key);
        EXPECT_EQ (track.title, stored.title);
        EXPECT_EQ (track.artist, stored.artist);
        EXPECT_EQ (track.comment, stored.comment);
        EXPECT_EQ (track.hotCueNames, stored.hotCueNames);
        EXPECT_DOUBLE_EQ (track.firstBeat, stored.firstBeat + seconds);
        EXPECT_DOUBLE_EQ (track.detectedFirstBeat.value_or (-1.0), *stored.detectedFirstBeat + seconds);
        EXPECT_DOUBLE_EQ (track.cuePoint.value_or (-1.0), *stored.cuePoint + seconds);
        for (size_t i = 0; i < stored.hotCues.size(); ++i)
        {
            EXPECT_EQ (track.hotCues[i].has_value(), stored.hotCues[i].has_value()) << "hot cue " << i;
            if (stored.hotCues[i] && track.hotCues[i])
            {
                EXPECT_DOUBLE_EQ (*track.hotCues[i], *stored.hotCues[i] + seconds) << "hot cue " << i;
            }
        }
    };
    const auto editsKept = [] (const Track& track, const Track& stored, double seconds)
    {
        auto expected = stored;
        expected.firstBeat += seconds;
        *expected.detectedFirstBeat += seconds;
        *expected.cuePoint += seconds;
        for (auto& cue : expected.hotCues)
            if (cue)
                *cue += seconds;
        return track.bpm == expected.bpm && track.key == expected.key && track.firstBeat == expected.firstBeat &&
               track.detectedFirstBeat == expected.detectedFirstBeat && track.cuePoint == expected.cuePoint &&
               track.hotCues == expected.hotCues;
    };

    std::vector<Track> measured;
    {
        Library library;
        ASSERT_TRUE (waitUntilIdle (library));
        int moved = 0, editsLost = 0;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.split.name);
            const auto& track = *library.findTrack (c.stored.id);
            EXPECT_EQ (track.analysis, AnalysisStatus::done);
            EXPECT_NEAR (track.duration, lengthItsFramesHold (c.split.file), 0.001);
            expectMovedBy (track, c.stored, c.movedSeconds);
            moved += c.movedSeconds != 0.0 ? 1 : 0;
            editsLost += editsKept (track, c.stored, c.movedSeconds) ? 0 : 1;
        }
        std::cout << "of " << cases.size() << " splits, " << moved << " moved; the DJ's edits lost on " << editsLost
                  << "\n";
        EXPECT_EQ (moved, 2) << "the CBR 128 splits from frames 101 and 315, by a frame";
        library.waitUntilSaved();
        measured = library.tracks;
    }

    SCOPED_TRACE ("a second start moves nothing again");
    Library library;
    EXPECT_EQ (library.analysesRunning, 0);
    EXPECT_EQ (library.tracks, measured);
}

TEST_F (LibraryMp3Lengths, AMeasureAskedForTwiceOrOvertakenByAnAnalysisMovesNothingTwice)
{
    // Two splits whose audio the previous version read a frame early.
    const auto whole = test::writeMp3ToSplit (music, test::splitMp3Encodings()[2], 22.0);
    const auto askedTwice = test::splitMp3 (whole, 101, 140);
    const auto reanalysed = test::splitMp3 (whole, 315, 140);
    const auto movedSeconds = (double) test::samplesThePreviousVersionPutTheAudioEarly (askedTwice) / 44100.0;
    ASSERT_GT (movedSeconds, 0.0);
    ASSERT_EQ (test::samplesThePreviousVersionPutTheAudioEarly (reanalysed) / 44100.0, movedSeconds);
    const auto first = editedTrack ("asked-twice", askedTwice.file, secondsTheFrameworkGuesses (askedTwice.file));
    const auto second = editedTrack ("reanalysed", reanalysed.file, secondsTheFrameworkGuesses (reanalysed.file));
    ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), {first, second}));

    /** Reads as the program does once let go: the measures wait while the library is asked again. */
    struct HeldAnalyser final : TrackAnalyser
    {
        TrackAnalysis analyse (const juce::File& audioFile, const std::function<bool()>& shouldStop) override
        {
            ++waiting;
            letGo.wait();
            return real->analyse (audioFile, shouldStop);
        }
        std::shared_ptr<TrackAnalyser> real = makeDefaultTrackAnalyser();
        juce::WaitableEvent letGo {true};
        std::atomic<int> waiting {0};
    };
    auto analyser = std::make_shared<HeldAnalyser>();
    {
        Library library (analyser);
        const juce::ScopeGuard letGoOnLeaving {
            [&] { analyser->letGo.signal(); }}; // lets them go when a failed wait ends the test
        ASSERT_TRUE (pumpUntil ([&] { return analyser->waiting.load() == 2; })) << "both measures read the audio";
        library.measureLengthIfDue ("asked-twice"); // a deck loads it
        library.measureLengthIfDue ("asked-twice"); // an export lays it out
        EXPECT_EQ (library.analysesRunning, 2) << "queued once";
        library.reanalyse ("reanalysed");
        analyser->letGo.signal();
        ASSERT_TRUE (waitUntilIdle (library));

        const auto& once = *library.findTrack ("asked-twice");
        EXPECT_EQ (once.bpm, 240.0);
        EXPECT_DOUBLE_EQ (once.firstBeat, first.firstBeat + movedSeconds);
        EXPECT_DOUBLE_EQ (once.cuePoint.value_or (0.0), *first.cuePoint + movedSeconds);
        EXPECT_DOUBLE_EQ (once.hotCues[2].value_or (0.0), *first.hotCues[2] + movedSeconds);

        // The analysis asked for finds the grid anew on the audio as it is read now; the cues stay on the audio.
        const auto& again = *library.findTrack ("reanalysed");
        EXPECT_NE (again.bpm, 240.0);
        EXPECT_EQ (again.detectedFirstBeat, again.firstBeat);
        EXPECT_DOUBLE_EQ (again.cuePoint.value_or (0.0), *second.cuePoint + movedSeconds);
        EXPECT_DOUBLE_EQ (again.hotCues[2].value_or (0.0), *second.hotCues[2] + movedSeconds);
        EXPECT_EQ (again.title, second.title);

        library.measureLengthIfDue ("asked-twice");
        library.measureLengthIfDue ("reanalysed");
        EXPECT_EQ (library.analysesRunning, 0) << "measured, and analysed on the audio as it is read now";
        library.waitUntilSaved();
    }
    Library library;
    EXPECT_EQ (library.analysesRunning, 0);
}

TEST_F (LibraryMp3Lengths, AnAnalysisAskedForThatAKillCutShortStillMovesTheCuesWithTheAudio)
{
    const auto whole = test::writeMp3ToSplit (music, test::splitMp3Encodings()[2], 22.0);
    const auto split = test::splitMp3 (whole, 101, 140);
    const auto movedSeconds = (double) test::samplesThePreviousVersionPutTheAudioEarly (split) / 44100.0;
    ASSERT_GT (movedSeconds, 0.0);

    // The DJ asked to analyse again a track the previous version analysed; the program ended before it was done.
    auto stored = editedTrack ("cut-short", split.file, secondsTheFrameworkGuesses (split.file));
    {
        ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), {stored}));
        auto held = std::make_shared<ScriptedTrackAnalyser>();
        held->holdJobs = true; // its analyses never end
        Library library (held);
        library.reanalyse ("cut-short");
        library.waitUntilSaved();
    }
    ASSERT_EQ (readLibraryFile (Library::libraryFile()).tracks.front().analysis, AnalysisStatus::pending);

    Library library;
    ASSERT_TRUE (waitUntilIdle (library));
    const auto& track = *library.findTrack ("cut-short");
    EXPECT_EQ (track.analysis, AnalysisStatus::done);
    EXPECT_DOUBLE_EQ (track.cuePoint.value_or (0.0), *stored.cuePoint + movedSeconds);
    EXPECT_DOUBLE_EQ (track.hotCues[2].value_or (0.0), *stored.hotCues[2] + movedSeconds);
    EXPECT_FALSE (Library::lengthMeasureDue (track));
}

TEST_F (LibraryMp3Lengths, AnAnalysisAskedForAgainMovesTheCuesOnceAndOnlyWhenItHasReadTheFile)
{
    const auto whole = test::writeMp3ToSplit (music, test::splitMp3Encodings()[2], 22.0);
    const auto split = test::splitMp3 (whole, 101, 140);
    const auto movedSeconds = (double) test::samplesThePreviousVersionPutTheAudioEarly (split) / 44100.0;
    ASSERT_GT (movedSeconds, 0.0);
    const auto stored = editedTrack ("moved", split.file, secondsTheFrameworkGuesses (split.file));

    /** Reads as the program does once let go. */
    struct HeldAnalyser final : TrackAnalyser
    {
        TrackAnalysis analyse (const juce::File& audioFile, const std::function<bool()>& shouldStop) override
        {
            letGo.wait();
            return real->analyse (audioFile, shouldStop);
        }
        std::shared_ptr<TrackAnalyser> real = makeDefaultTrackAnalyser();
        juce::WaitableEvent letGo {true};
    };
    struct Case
    {
        const char* name;
        bool readsFailAtFirst; // the DJ asks while the system won't let the file be read
        int askedFor;          // times in a row, before the analysis ends
    };
    for (const auto& c :
         {Case {"asked for twice while it runs", false, 2}, Case {"asked for three times while it runs", false, 3},
          Case {"asked for while its reads fail", true, 1}})
    {
        SCOPED_TRACE (c.name);
        if (c.readsFailAtFirst && !readfaults::available())
            continue;
        ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), {stored}));
        if (c.readsFailAtFirst)
            readfaults::add (readfaults::Fault::failReads, music.getFullPathName().toRawUTF8());
        {
            auto analyser = std::make_shared<HeldAnalyser>();
            Library library (analyser);
            for (int i = 0; i < c.askedFor; ++i)
                library.reanalyse ("moved"); // a double click on "Re-detect BPM and key"
            analyser->letGo.signal();
            waitUntilIdle (library);
            library.waitUntilSaved();
        }
        readfaults::clear();

        Library library;
        waitUntilIdle (library);
        const auto& track = *library.findTrack ("moved");
        EXPECT_EQ (track.analysis, AnalysisStatus::done);
        EXPECT_DOUBLE_EQ (track.cuePoint.value_or (0.0), *stored.cuePoint + movedSeconds);
        EXPECT_DOUBLE_EQ (track.hotCues[2].value_or (0.0), *stored.hotCues[2] + movedSeconds);
        EXPECT_FALSE (Library::lengthMeasureDue (track));
    }
}
