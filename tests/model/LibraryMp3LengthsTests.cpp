// MP3 tracks analysed while their lengths were guessed are measured again once, in the background.
#include "LibraryTestSupport.h"
#include "model/AudioFileGate.h"
#include "model/Library.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/Mp3Fixtures.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** The length the framework's reader gave the file, which the analysis took as the track's. */
double lengthTheFrameworkGuessed (const juce::File& file)
{
    juce::MP3AudioFormat framework;
    std::unique_ptr<juce::AudioFormatReader> reader (
        framework.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
}

double lengthItsFramesHold (const juce::File& file)
{
    const auto opened = openAudioFile (file);
    return opened ? (double) opened.reader->lengthInSamples / opened.reader->sampleRate : 0.0;
}

Track analysedTrack (const juce::String& id, const juce::File& file, double duration)
{
    Track track;
    track.id = id;
    track.title = id;
    track.path = file.getFullPathName();
    track.duration = duration;
    track.bpm = 99.0; // what an analysis never finds in these files: a track analysed again shows 120
    track.analysis = AnalysisStatus::done;
    return track;
}
} // namespace

TEST (LibraryMp3Lengths, TracksAnalysedWithAGuessedLengthAreAnalysedAgainOnceAndNoOthers)
{
    const auto source = dataFile ("music/source.wav");
    ASSERT_TRUE (source.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeAudioFile (source, mp3SourceSignal (20.0), 44100.0));

    struct Case
    {
        const char* id;
        Mp3Kind kind;
        bool guessedWrong;
    };
    const Case cases[] = {
        {"mpeg2", {"MPEG-2 22.05 kHz", 22050, 1, {"-b:a", "64k"}, true}, true},
        {"vbr", {"VBR V2 without Info", 44100, 2, {"-q:a", "2"}, false}, true},
        {"joined", {"two joined", 44100, 2, {"-b:a", "128k"}, true, true}, true},
        {"ordinary", {"CBR 192 with Info", 44100, 2, {"-b:a", "192k"}, true}, false},
    };
    std::vector<Track> tracks;
    for (const auto& c : cases)
    {
        const auto file = dataFile (juce::String ("music/") + c.id + ".mp3");
        ASSERT_TRUE (writeMp3 (source, c.kind, file)) << c.id;
        const auto guessed = lengthTheFrameworkGuessed (file);
        EXPECT_EQ (std::abs (guessed - lengthItsFramesHold (file)) > Track::durationToleranceSeconds, c.guessedWrong)
            << c.id << ": guessed " << guessed << " s";
        tracks.push_back (analysedTrack (c.id, file, guessed));
    }
    tracks.push_back (analysedTrack ("wav", source, 20.0));
    ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), tracks));

    {
        Library library;
        ASSERT_TRUE (pumpUntil (
            [&] { return Library::mp3LengthsMeasuredFile().existsAsFile() && library.analysesRunning == 0; }));
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.id);
            const auto* track = library.findTrack (c.id);
            ASSERT_NE (track, nullptr);
            EXPECT_EQ (track->analysis, AnalysisStatus::done);
            if (c.guessedWrong)
            {
                EXPECT_NEAR (track->duration, lengthItsFramesHold (juce::File (track->path)), 0.01);
                EXPECT_NEAR (track->bpm.value_or (0.0), 120.0, 0.5);
            }
            else
            {
                EXPECT_EQ (track->bpm, 99.0) << "an MP3 whose length was right keeps its analysis";
            }
        }
        EXPECT_EQ (library.findTrack ("wav")->bpm, 99.0);
    }

    // Once: a length that is wrong now (the user's own edit, say) is not measured again at the next start.
    auto stored = tracks;
    stored[0].duration = 1.0;
    ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), stored));
    Library library;
    // Nothing was queued to measure: no job on the analysis pool, nothing analysing.
    EXPECT_TRUE (library.analysisWorkersIdle());
    EXPECT_EQ (library.analysesRunning, 0);
    EXPECT_EQ (library.findTrack ("mpeg2")->duration, 1.0);
}
