// Stems split from a read of an MP3 that had its audio elsewhere than the program reads it now: when the track's
// positions move with its audio, they are set aside and kept, and the track is split again, so that no deck plays
// them out of step with the grid. Stems split from the audio as it is read now, and those of files whose audio
// stayed, stay where they are.
#include "model/DataFolder.h"
#include "model/Identifiers.h"
#include "model/Library.h"
#include "stems/StemFiles.h"
#include "stems/StemService.h"
#include "support/MessagePump.h"
#include "support/Mp3Fixtures.h"
#include "support/ScopedEnvironment.h"
#include "support/SplitMp3Fixtures.h"
#include "support/StoredLibrary.h"
#include "tests/stems/StemServiceHarness.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** A track as the previous version stored it, with a DJ's grid and cues and its stems split. */
Track splitTrack (const SplitMp3& split)
{
    Track track;
    track.id = newId();
    track.title = split.name;
    track.path = split.file.getFullPathName();
    track.duration = secondsTheFrameworkGuesses (split.file);
    track.bpm = 240.0;
    track.firstBeat = 0.31;
    track.detectedFirstBeat = 0.25;
    track.cuePoint = 1.5;
    track.hotCues[3] = 2.0;
    track.key = "5A";
    track.analysis = AnalysisStatus::done;
    track.stemStatus = StemStatus::ready;
    return track;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (StemsOfAnEarlierRead, AreSetAsideAndSplitAgainWhenTheTracksPositionsMoveWithItsAudio)
{
    ScopedEnvironment variables;
    variables.clear ("TARNWICK_STEM_MODEL").clear ("TARNWICK_STEM_MODEL_6S");
    StemServiceHarness::installFourStemModel();
    StemServiceHarness::installSixStemModel();

    // Splits of one CBR 128 file: from frames 101 and 116 the previous version read the audio a frame early, from
    // frame 100 where it is.
    const auto music = dataFolder().getChildFile ("Music");
    ASSERT_TRUE (music.createDirectory());
    const auto whole = writeMp3ToSplit (music, splitMp3Encodings()[2], 22.0);
    const auto movedSplit = splitMp3 (whole, 101, 140);
    const auto stayedSplit = splitMp3 (whole, 100, 140);
    const auto killedSplit = splitMp3 (whole, 116, 140);
    const auto early = samplesThePreviousVersionPutTheAudioEarly (movedSplit);
    ASSERT_EQ (early, 1152);
    ASSERT_EQ (samplesThePreviousVersionPutTheAudioEarly (killedSplit), 1152);
    ASSERT_EQ (samplesThePreviousVersionPutTheAudioEarly (stayedSplit), 0);

    const auto moved = splitTrack (movedSplit);
    writeFakeStems (moved.id, 6);
    // Split since by this version, from the audio as it is read now.
    auto splitSince = splitTrack (movedSplit);
    splitSince.path = killedSplit.file.getFullPathName();
    writeFakeStems (splitSince.id, 4);
    ASSERT_TRUE (readByFramesMarker (stemFolder (splitSince.id)).create());
    const auto stayed = splitTrack (stayedSplit);
    writeFakeStems (stayed.id, 4);
    // A start that set its stems aside ended before it saved the moved positions.
    auto killed = splitTrack (killedSplit);
    killed.path = killedSplit.file.getFullPathName();
    writeFakeStems (killed.id, 4);
    ASSERT_TRUE (stemFolder (killed.id).moveFileTo (stemsOfAnEarlierReadFolder (killed.id)));
    ASSERT_TRUE (writeStoredLibrary (dataFolder(), {moved, splitSince, stayed, killed}));
    const auto fakeStems = namesIn (stemFolder (moved.id));

    {
        Library library;
        StemService service (library);
        service.onError = [] (const juce::String& message) { ADD_FAILURE() << message; };
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                const auto* track = library.findTrack (moved.id);
                return library.analysesRunning == 0 && library.analysisWorkersIdle() &&
                       track->stemStatus == StemStatus::ready && !service.isQueuedOrSplitting (moved.id);
            },
            120000));
        library.waitUntilSaved();

        const auto movedSeconds = (double) early / 44100.0;
        for (const auto& id : juce::StringArray {moved.id, splitSince.id, killed.id})
        {
            const auto& track = *library.findTrack (id);
            EXPECT_EQ (track.bpm, 240.0);
            EXPECT_DOUBLE_EQ (track.firstBeat, 0.31 + movedSeconds);
            EXPECT_DOUBLE_EQ (track.hotCues[3].value_or (0.0), 2.0 + movedSeconds);
        }
        EXPECT_EQ (library.findTrack (stayed.id)->firstBeat, 0.31);

        SCOPED_TRACE ("stems split from the earlier read");
        EXPECT_EQ (namesIn (stemsOfAnEarlierReadFolder (moved.id)), fakeStems) << "kept as they were";
        EXPECT_EQ (library.findTrack (moved.id)->stemStatus, StemStatus::ready) << "split again";
        EXPECT_EQ (library.findTrack (moved.id)->stemCount, 6);
        EXPECT_EQ (presentStems (moved.id).size(), 6u);
        EXPECT_TRUE (readByFramesMarker (stemFolder (moved.id)).existsAsFile());
        EXPECT_GT (stemFilePath (moved.id, Stem::drums).getSize(), 0) << "stems of the audio as it is read now";

        SCOPED_TRACE ("stems split since, and those of a file whose audio stayed");
        EXPECT_EQ (namesIn (stemFolder (splitSince.id)).size(), 5);
        EXPECT_EQ (library.findTrack (splitSince.id)->stemStatus, StemStatus::ready);
        EXPECT_FALSE (stemsOfAnEarlierReadFolder (splitSince.id).exists());
        EXPECT_EQ (namesIn (stemFolder (stayed.id)).size(), 4);
        EXPECT_EQ (library.findTrack (stayed.id)->stemStatus, StemStatus::ready);
        EXPECT_FALSE (stemsOfAnEarlierReadFolder (stayed.id).exists());

        SCOPED_TRACE ("a start that ended between the two");
        EXPECT_EQ (namesIn (stemsOfAnEarlierReadFolder (killed.id)).size(), 4);
        EXPECT_FALSE (stemFolder (killed.id).exists());
        EXPECT_EQ (library.findTrack (killed.id)->stemStatus, StemStatus::notSplit);

        // A track removed takes the stems kept for it along.
        library.removeTracks ({moved.id});
        EXPECT_FALSE (stemsOfAnEarlierReadFolder (moved.id).exists());
    }
}
