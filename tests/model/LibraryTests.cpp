// The library's changes and its background analysis: removing tracks with everything that hangs off
// them, artwork files, queuing and merging analyses on the message thread, and dying with jobs running.
#include "LibraryTestSupport.h"
#include "ScriptedTrackAnalyser.h"
#include "model/FileReads.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "model/UnreadableData.h"
#include "model/WaveformFile.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/Mp3Fixtures.h"
#include "support/StoredLibrary.h"
#include "support/WindowInputStandIn.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
juce::MemoryBlock picture (std::initializer_list<int> header, size_t size)
{
    juce::MemoryBlock bytes (size, true);
    size_t i = 0;
    for (const auto byte : header)
        static_cast<juce::uint8*> (bytes.getData())[i++] = static_cast<juce::uint8> (byte);
    return bytes;
}

const auto jpeg = picture ({0xFF, 0xD8, 0xFF, 0xE0}, 64);
const auto png = picture ({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 64);

juce::StringArray importAudioFiles (Library& library, const juce::StringArray& names)
{
    juce::StringArray paths;
    for (const auto& name : names)
        paths.add (touch (dataFile ("music/" + name)).getFullPathName());
    EXPECT_EQ (library.importFiles (paths), names.size());
    juce::StringArray ids;
    for (const auto& path : paths)
        ids.add (library.findTrackByPath (path)->id);
    return ids;
}

// A copy of the file as it is now: one open of it, read to its end. The library's writer replaces its file by a
// rename, and a copy that looks the name up again mixes two files when a save lands in between:
// juce::File::copyFileTo compares with the new file's size afterwards and deletes its copy, and
// std::filesystem::copy_file copies as many bytes of the new file as the old one held.
bool copyAsItIsNow (const juce::File& source, const juce::File& destination)
{
    std::ifstream in (source.getFullPathName().toStdString(), std::ios::binary);
    if (!in.is_open())
        return false;
    const std::vector<char> bytes {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return false;
    std::ofstream out (destination.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), (std::streamsize) bytes.size());
    out.close();
    return !out.fail();
}

Waveform smallWaveform()
{
    return {50.0, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}};
}
} // namespace

//==============================================================================================================
TEST (LibraryRemoval, RemovesTracksFromEveryMixDeletesTheirFilesCallsTheHookAndSaves)
{
    juce::String json = "{\"version\": 1, \"tracks\": [";
    for (const auto* id : {"A", "B", "C"})
        json << "{\"id\": \"" << id << "\", \"analysis\": \"done\"},";
    json = json.dropLastCharacters (1) + "], \"mixes\": []}";
    writeBytes (Library::libraryFile(), json);

    Library library (std::make_shared<ScriptedTrackAnalyser>());
    library.mixes.push_back (fullMix ("M1", {"A", "B", "C", "B"}));
    library.mixes.push_back (fullMix ("M2", {"B"}));
    const auto transitionOfC = library.mixes[0].entries[2].transition;
    library.waveforms["A"] = smallWaveform();
    library.waveforms["B"] = smallWaveform();
    const auto waveformOfA = touch (Library::waveformFile ("A"));
    const auto waveformOfB = touch (Library::waveformFile ("B"));
    ASSERT_TRUE (Library::saveArtwork ("B", jpeg, true));
    const auto strayPng = touch (dataFile ("Artwork/B.png"));
    ASSERT_TRUE (Library::saveArtwork ("A", png, true));
    const auto artworkOfA = Library::artworkFile ("A");

    std::vector<juce::StringArray> hookCalls;
    library.onTracksRemoved = [&] (const juce::StringArray& ids) { hookCalls.push_back (ids); };
    ChangeCounter counter;
    library.addChangeListener (&counter);

    library.removeTracks ({"B", "NOT-THERE"});

    ASSERT_EQ (library.tracks.size(), 2u);
    EXPECT_EQ (library.tracks[0].id, "A");
    EXPECT_EQ (library.tracks[1].id, "C");
    ASSERT_EQ (library.mixes[0].entries.size(), 2u);
    EXPECT_EQ (library.mixes[0].entries[0].trackId, "A");
    EXPECT_EQ (library.mixes[0].entries[1].trackId, "C");
    EXPECT_TRUE (library.mixes[0].entries[1].transition == transitionOfC);
    EXPECT_TRUE (library.mixes[1].entries.empty());
    EXPECT_EQ (library.waveforms.count ("B"), 0u);
    EXPECT_EQ (library.waveforms.count ("A"), 1u);
    EXPECT_FALSE (waveformOfB.exists());
    EXPECT_TRUE (waveformOfA.existsAsFile());
    EXPECT_FALSE (dataFile ("Artwork/B.jpg").exists());
    EXPECT_FALSE (strayPng.exists());
    EXPECT_TRUE (artworkOfA.existsAsFile());
    ASSERT_EQ (hookCalls.size(), 1u);
    EXPECT_EQ (hookCalls[0], juce::StringArray ({"B", "NOT-THERE"}));

    library.waitUntilSaved();
    const auto saved = readLibraryFile (Library::libraryFile());
    EXPECT_EQ (saved.tracks.size(), 2u);
    ASSERT_EQ (saved.mixes.size(), 2u);
    EXPECT_EQ (saved.mixes[0].entries.size(), 2u);
    EXPECT_TRUE (pumpUntil ([&] { return counter.count > 0; }));

    // An id that matches nothing still calls the hook and saves.
    Library::libraryFile().deleteFile();
    library.removeTracks ({"NOTHING"});
    EXPECT_EQ (hookCalls.size(), 2u);
    library.waitUntilSaved();
    EXPECT_TRUE (Library::libraryFile().existsAsFile());
    library.removeChangeListener (&counter);
}

//==============================================================================================================
TEST (LibraryArtwork, PicturesAreSniffedAndStoredAsOneFilePerTrack)
{
    const auto jpgFile = dataFile ("Artwork/T.jpg");
    const auto pngFile = dataFile ("Artwork/T.png");

    EXPECT_FALSE (Library::saveArtwork ("T", picture ({0xFF, 0xD8}, 8), true)); // 8 bytes are too few
    EXPECT_FALSE (Library::saveArtwork ("T", picture ({'G', 'I', 'F', '8'}, 64), true));
    EXPECT_FALSE (Library::saveArtwork ("T", picture ({0xD8, 0xFF}, 64), true));
    EXPECT_FALSE (Library::saveArtwork ("", jpeg, true));
    EXPECT_EQ (Library::artworkFile ("T"), juce::File());
    EXPECT_EQ (Library::artworkFile (""), juce::File());

    EXPECT_TRUE (Library::saveArtwork ("T", picture ({0xFF, 0xD8}, 9), false));
    EXPECT_EQ (Library::artworkFile ("T"), jpgFile);

    EXPECT_TRUE (Library::saveArtwork ("T", png, true)); // the other type goes
    EXPECT_FALSE (jpgFile.exists());
    EXPECT_EQ (Library::artworkFile ("T"), pngFile);
    EXPECT_EQ (fileBytes (pngFile), png);

    EXPECT_FALSE (Library::saveArtwork ("T", jpeg, false)); // an existing picture is kept
    EXPECT_EQ (fileBytes (pngFile), png);
    EXPECT_FALSE (jpgFile.exists());

    EXPECT_TRUE (Library::saveArtwork ("T", jpeg, true));
    EXPECT_FALSE (pngFile.exists());
    EXPECT_EQ (fileBytes (jpgFile), jpeg);

    touch (pngFile); // should both exist, ".jpg" is the one
    EXPECT_EQ (Library::artworkFile ("T"), jpgFile);
}

//==============================================================================================================
TEST (LibraryAnalysis, ImportedTracksAreAnalysedTwoAtATimeAndMergedOnTheMessageThread)
{
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->holdJobs = true;
    analyser->script = [] (const juce::File& file)
    {
        TrackAnalysis analysis;
        if (file.getFileName().startsWith ("bad"))
            return analysis;
        analysis.tags.title = "Tagged " + file.getFileNameWithoutExtension();
        analysis.tags.artwork = jpeg;
        AnalysisResult result;
        result.duration = 200.5;
        result.tempo = TempoEstimate {128.0, 0.25};
        result.key = MusicalKey (9, true); // A minor
        result.energy = 0.8;
        result.waveform = smallWaveform();
        analysis.result = result;
        return analysis;
    };

    Library library (analyser);
    const auto ids = importAudioFiles (library, {"one.mp3", "two.mp3", "three.mp3", "bad.mp3", "five.mp3"});
    EXPECT_EQ (library.analysesRunning, 5);
    ASSERT_TRUE (pumpUntil ([&] { return analyser->running == 2; }));
    pumpFor (50);
    EXPECT_EQ (analyser->running, 2); // never more than two at work
    analyser->holdJobs = false;

    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    EXPECT_EQ (analyser->mostRunningAtOnce, 2);

    for (const auto& track : library.tracks)
    {
        SCOPED_TRACE (track.path);
        if (track.title == "bad")
        {
            EXPECT_EQ (track.analysis, AnalysisStatus::failed);
            EXPECT_EQ (track.duration, 0.0);
            EXPECT_FALSE (Library::waveformFile (track.id).exists());
            continue;
        }
        EXPECT_EQ (track.analysis, AnalysisStatus::done);
        EXPECT_TRUE (track.title.startsWith ("Tagged "));
        EXPECT_EQ (track.duration, 200.5);
        EXPECT_EQ (track.bpm, 128.0);
        EXPECT_EQ (track.firstBeat, 0.25);
        EXPECT_EQ (track.detectedFirstBeat, 0.25);
        EXPECT_EQ (track.key, "8A");
        EXPECT_EQ (track.energy, 0.8);
        EXPECT_TRUE (library.waveforms.at (track.id) == smallWaveform());
        EXPECT_EQ (Library::waveformFile (track.id).getSize(), 12 + 12 * 3);
        EXPECT_EQ (fileBytes (Library::artworkFile (track.id)), jpeg);
    }

    library.waitUntilSaved();
    const auto saved = readLibraryFile (Library::libraryFile());
    ASSERT_EQ (saved.tracks.size(), 5u);
    EXPECT_EQ (saved.tracks[0].analysis, AnalysisStatus::done);
    EXPECT_EQ (saved.tracks[3].analysis, AnalysisStatus::failed);
}

TEST (LibraryAnalysis, MergingFollowsTheTagAndResultRules)
{
    struct Case
    {
        const char* name;
        std::function<void (Track&)> before;
        std::function<void (TrackAnalysis&)> analysis;
        std::function<void (const Track&)> check;
    };
    const Case cases[] = {
        {"a tag artist replaces the stand-in", [] (Track&) {}, [] (TrackAnalysis& a) { a.tags.artist = "Tagged"; },
         [] (const Track& t) { EXPECT_EQ (t.artist, "Tagged"); }},
        {"a typed artist and a typed title stay",
         [] (Track& t)
         {
             t.artist = "Typed";
             t.artistFromFileName = false; // as the information sheet marks an artist the DJ typed
             t.title = "Typed title";
         },
         [] (TrackAnalysis& a)
         {
             a.tags.artist = "Tagged";
             a.tags.title = "Tag title";
         },
         [] (const Track& t)
         {
             EXPECT_EQ (t.artist, "Typed");
             EXPECT_EQ (t.title, "Typed title");
         }},
        {"the title from the file name gives way to the tag", [] (Track&) {},
         [] (TrackAnalysis& a) { a.tags.title = "Tag title"; },
         [] (const Track& t) { EXPECT_EQ (t.title, "Tag title"); }},
        {"an emptied title takes the tag", [] (Track& t) { t.title = ""; },
         [] (TrackAnalysis& a) { a.tags.title = "Tag title"; },
         [] (const Track& t) { EXPECT_EQ (t.title, "Tag title"); }},
        {"empty tags change nothing", [] (Track& t) { t.album = "Kept"; }, [] (TrackAnalysis&) {},
         [] (const Track& t)
         {
             EXPECT_EQ (t.title, "song");
             EXPECT_EQ (t.album, "Kept");
         }},
        {"tags only fill empty fields",
         [] (Track& t)
         {
             t.genre = "Typed genre";
             t.year = 1990;
         },
         [] (TrackAnalysis& a)
         {
             a.tags.genre = "Tag genre";
             a.tags.album = "Tag album";
             a.tags.albumArtist = "AA";
             a.tags.label = "L";
             a.tags.isrc = "I";
             a.tags.composer = "C";
             a.tags.comment = "K";
             a.tags.year = 2001;
         },
         [] (const Track& t)
         {
             EXPECT_EQ (t.genre, "Typed genre");
             EXPECT_EQ (t.album, "Tag album");
             EXPECT_EQ (t.albumArtist, "AA");
             EXPECT_EQ (t.label, "L");
             EXPECT_EQ (t.isrc, "I");
             EXPECT_EQ (t.composer, "C");
             EXPECT_EQ (t.comment, "K");
             EXPECT_EQ (t.year, 1990);
         }},
        {"no result fails the track and keeps its values",
         [] (Track& t)
         {
             t.bpm = 100.0;
             t.key = "1A";
         },
         [] (TrackAnalysis& a) { a.tags.title = "T"; },
         [] (const Track& t)
         {
             EXPECT_EQ (t.analysis, AnalysisStatus::failed);
             EXPECT_EQ (t.bpm, 100.0);
             EXPECT_EQ (t.key, "1A");
             EXPECT_EQ (t.title, "T");
         }},
        {"a result without tempo or key clears them; cues and stems stay",
         [] (Track& t)
         {
             t.bpm = 100.0;
             t.firstBeat = 3.0;
             t.detectedFirstBeat = 3.0;
             t.key = "1A";
             t.cuePoint = 5.0;
             t.hotCues[2] = 7.0;
             t.stemStatus = StemStatus::ready;
         },
         [] (TrackAnalysis& a) {
             a.result = AnalysisResult {10.0, std::nullopt, std::nullopt, {}, 0.0};
         },
         [] (const Track& t)
         {
             EXPECT_EQ (t.analysis, AnalysisStatus::done);
             EXPECT_FALSE (t.bpm);
             EXPECT_FALSE (t.detectedFirstBeat);
             EXPECT_EQ (t.firstBeat, 0.0);
             EXPECT_EQ (t.key, "");
             EXPECT_EQ (t.energy, 0.0);
             EXPECT_EQ (t.cuePoint, 5.0);
             EXPECT_EQ (t.hotCues[2], 7.0);
             EXPECT_EQ (t.stemStatus, StemStatus::ready);
         }},
        {"a new analysis replaces an edited tempo", [] (Track& t) { t.bpm = 90.0; },
         [] (TrackAnalysis& a) {
             a.result = AnalysisResult {10.0, TempoEstimate {174.0, 0.1}, MusicalKey (0, false), {}, 0.4};
         },
         [] (const Track& t)
         {
             EXPECT_EQ (t.bpm, 174.0);
             EXPECT_EQ (t.key, "8B");
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto analyser = std::make_shared<ScriptedTrackAnalyser>();
        analyser->holdJobs = true;
        analyser->script = [&c] (const juce::File&)
        {
            TrackAnalysis analysis;
            c.analysis (analysis);
            return analysis;
        };
        Library::libraryFile().deleteFile(); // each case starts from an empty library
        Library library (analyser);
        const auto id = importAudioFiles (library, {"song.mp3"})[0];
        c.before (*library.findTrack (id));
        analyser->holdJobs = false;
        ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
        c.check (*library.findTrack (id));
    }
}

TEST (LibraryAnalysis, AResultForARemovedTrackOnlyLowersTheCount)
{
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->holdJobs = true;
    analyser->script = [] (const juce::File&)
    {
        TrackAnalysis analysis;
        analysis.result = AnalysisResult {10.0, std::nullopt, std::nullopt, smallWaveform(), 0.5};
        return analysis;
    };
    Library library (analyser);
    const auto ids = importAudioFiles (library, {"gone.mp3", "kept.mp3", "queued.mp3"});
    ASSERT_TRUE (pumpUntil ([&] { return analyser->running == 2; }));
    // One under way, whose result comes later; one that had not begun, which nothing waits for.
    library.removeTracks ({ids[0], ids[2]});
    EXPECT_EQ (library.analysesRunning, 2);
    analyser->holdJobs = false;
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    EXPECT_EQ (analyser->started, 2);
    ASSERT_EQ (library.tracks.size(), 1u);
    EXPECT_EQ (library.findTrack (ids[0]), nullptr);
    EXPECT_EQ (library.waveforms.count (ids[0]), 0u);
    library.waitUntilSaved();
    EXPECT_EQ (readLibraryFile (Library::libraryFile()).tracks.size(), 1u);
}

TEST (LibraryAnalysis, AnAnalysisThatThrowsEndsItsTrackFailedAndStillComesBack)
{
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->script = [] (const juce::File& file)
    {
        if (file.getFileName() == "Huge - Memory.flac")
            throw std::bad_alloc();
        if (file.getFileName() == "Odd - Error.wav")
            throw std::runtime_error ("something unexpected");
        TrackAnalysis analysis;
        analysis.result = AnalysisResult {10.0, std::nullopt, std::nullopt, smallWaveform(), 0.5};
        return analysis;
    };
    Library library (analyser);
    const auto ids = importAudioFiles (library, {"Huge - Memory.flac", "Odd - Error.wav", "Fine - Track.mp3"});
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));

    const struct
    {
        AnalysisStatus status;
        const char* title;
        const char* artist;
    } expected[] = {{AnalysisStatus::failed, "Memory", "Huge"},
                    {AnalysisStatus::failed, "Error", "Odd"},
                    {AnalysisStatus::done, "Track", "Fine"}};
    for (int i = 0; i < ids.size(); ++i)
    {
        const auto* track = library.findTrack (ids[i]);
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->analysis, expected[i].status) << track->path;
        EXPECT_EQ (track->title, expected[i].title);
        EXPECT_EQ (track->artist, expected[i].artist);
    }
}

TEST (LibraryAnalysis, ALoadedLibraryAnalysesOnlyPendingTracks)
{
    writeBytes (Library::libraryFile(),
                "{\"tracks\": [{\"id\": \"D\", \"analysis\": \"done\"}, {\"id\": \"F\", \"analysis\": \"failed\"}]}");
    {
        auto analyser = std::make_shared<ScriptedTrackAnalyser>();
        Library library (analyser);
        EXPECT_EQ (library.analysesRunning, 0);
        pumpFor (50);
        EXPECT_EQ (analyser->started, 0);
    }

    writeBytes (Library::libraryFile(),
                "{\"tracks\": [{\"id\": \"D\", \"analysis\": \"done\"}, {\"id\": \"P\", \"analysis\": \"analyzing\"}, "
                "{\"id\": \"Q\"}]}");
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    Library library (analyser);
    EXPECT_EQ (library.analysesRunning, 2);
    EXPECT_EQ (library.findTrack ("D")->analysis, AnalysisStatus::done);
    EXPECT_EQ (library.findTrack ("P")->analysis, AnalysisStatus::analyzing);
    EXPECT_EQ (library.findTrack ("Q")->analysis, AnalysisStatus::analyzing);
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    EXPECT_EQ (analyser->started, 2);
}

TEST (LibraryAnalysis, ReanalyseQueuesTheTrackAgainAndSaves)
{
    writeBytes (Library::libraryFile(), "{\"tracks\": [{\"id\": \"D\", \"analysis\": \"done\", \"bpm\": 90}]}");
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->holdJobs = true;
    Library library (analyser);
    ChangeCounter counter;
    library.addChangeListener (&counter);

    library.reanalyse ("UNKNOWN");
    EXPECT_EQ (library.analysesRunning, 0);
    pumpFor (20);
    EXPECT_EQ (counter.count, 0);

    library.reanalyse ("D");
    EXPECT_EQ (library.analysesRunning, 1);
    EXPECT_EQ (library.findTrack ("D")->analysis, AnalysisStatus::analyzing);
    library.waitUntilSaved();
    EXPECT_EQ (readLibraryFile (Library::libraryFile()).tracks[0].analysis, AnalysisStatus::pending);
    analyser->holdJobs = false;
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    EXPECT_EQ (library.findTrack ("D")->analysis, AnalysisStatus::failed);
    EXPECT_GT (counter.count, 0);
    library.removeChangeListener (&counter);
}

TEST (LibraryAnalysis, ResultsArrivingTogetherAreMergedABatchAtATimeSoMessagesAndKeysGetIn)
{
    constexpr int trackCount = 300;
    juce::StringArray records;
    for (int i = 0; i < trackCount; ++i)
        records.add ("{\"id\": \"T" + juce::String (i) + "\", \"analysis\": \"done\"}");
    writeBytes (Library::libraryFile(), "{\"tracks\": [" + records.joinIntoString (", ") + "]}");
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->script = [] (const juce::File&)
    {
        TrackAnalysis analysis;
        analysis.result = AnalysisResult {10.0, TempoEstimate {120.0, 0.0}, std::nullopt, smallWaveform(), 0.5};
        return analysis;
    };
    Library library (analyser);
    for (const auto& track : library.tracks)
        library.reanalyse (track.id);

    // Every result is waiting before the stand-in for a key is posted; off the message loop, so none is merged.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000;
    while (!library.analysisWorkersIdle() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (1);
    ASSERT_TRUE (library.analysisWorkersIdle());
    ASSERT_EQ (library.analysesRunning, trackCount);

    // A posted message gets in after one batch; a key, which comes through the window system's connection
    // once the posted messages are done, after at most one more.
    int mergedBeforeTheMessage = -1;
    int mergedBeforeTheKey = -1;
    juce::MessageManager::callAsync ([&] { mergedBeforeTheMessage = trackCount - library.analysesRunning; });
    WindowInputStandIn input ([&] { mergedBeforeTheKey = trackCount - library.analysesRunning; });
    input.press();
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0 && mergedBeforeTheKey >= 0; }));
    EXPECT_GT (mergedBeforeTheMessage, 0);
    EXPECT_LE (mergedBeforeTheMessage, Library::analysisResultsPerBatch);
    EXPECT_LE (mergedBeforeTheKey, 2 * Library::analysisResultsPerBatch);
    for (const auto& track : library.tracks)
        EXPECT_EQ (track.analysis, AnalysisStatus::done) << track.id;
}

TEST (LibraryAnalysis, SavesOfAnalysesTellWhichTracksChangedAndAnyOtherSaveThatAnythingMay)
{
    writeBytes (Library::libraryFile(), "{\"tracks\": [{\"id\": \"A\", \"analysis\": \"done\"}, "
                                        "{\"id\": \"B\", \"analysis\": \"done\"}, "
                                        "{\"id\": \"C\", \"analysis\": \"done\"}]}");
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    Library library (analyser);
    const auto start = library.changeCount();
    using Ids = std::vector<juce::String>;
    EXPECT_EQ (library.tracksChangedSince (start), Ids {}) << "nothing since";

    // Started and finished analyses name their tracks, each once, newest first.
    library.reanalyse ("A");
    library.reanalyse ("B");
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    const auto analysed = library.tracksChangedSince (start);
    ASSERT_TRUE (analysed.has_value());
    EXPECT_EQ (std::set<juce::String> (analysed->begin(), analysed->end()), (std::set<juce::String> {"A", "B"}));
    EXPECT_EQ (analysed->size(), 2u);
    const auto afterAnalyses = library.changeCount();
    EXPECT_GT (afterAnalyses, start);

    // A save from outside may have changed anything, for whoever saw less than it.
    library.findTrack ("C")->title = "Edited by a screen";
    library.save();
    EXPECT_EQ (library.tracksChangedSince (start), std::nullopt);
    EXPECT_EQ (library.tracksChangedSince (afterAnalyses), std::nullopt);
    EXPECT_EQ (library.tracksChangedSince (library.changeCount()), Ids {});

    library.reanalyse ("C");
    EXPECT_EQ (library.tracksChangedSince (library.changeCount() - 1), Ids {"C"});
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));

    // A record too old to reach back says so rather than naming too few: each analysis again notes two saves.
    for (int i = 0; i < 2100; ++i)
    {
        Track track;
        track.id = "MANY" + juce::String (i);
        track.analysis = AnalysisStatus::done;
        library.tracks.push_back (track);
    }
    library.save();
    const auto beforeMany = library.changeCount();
    for (int i = 0; i < 2100; ++i)
        library.reanalyse ("MANY" + juce::String (i));
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    EXPECT_EQ (library.tracksChangedSince (beforeMany), std::nullopt);
    EXPECT_EQ (library.tracksChangedSince (library.changeCount() - 1).value_or (Ids {}).size(), 1u);
}

TEST (LibraryAnalysis, AFileIsMarkedWhileItIsAnalysedAndTheMarkGoesWithTheAnalysis)
{
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->holdJobs = true;
    Library library (analyser);
    const auto ids = importAudioFiles (library, {"held.wav"});
    ASSERT_TRUE (pumpUntil ([&] { return analyser->running == 1; }));
    EXPECT_TRUE (Library::analysisMarkerFile (ids[0]).existsAsFile());

    analyser->holdJobs = false;
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    EXPECT_FALSE (Library::analysisMarkerFile (ids[0]).exists());
}

TEST (LibraryAnalysis, FilesInFlightWhenTheProgramEndedAreAnalysedAgainEachAloneBeforeTheRest)
{
    // What a start finds after a kill, a crash elsewhere or a power cut cut two analyses short: both tracks
    // still pending, their markers on disk; a third track was still waiting.
    writeBytes (Library::libraryFile(),
                "{\"tracks\": [{\"id\": \"P\", \"path\": \"/music/first.wav\"}, "
                "{\"id\": \"Q\", \"path\": \"/music/second.wav\"}, {\"id\": \"R\", \"path\": \"/music/third.wav\"}]}");
    touch (Library::analysisMarkerFile ("P"));
    touch (Library::analysisMarkerFile ("Q"));

    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->script = [] (const juce::File&)
    {
        TrackAnalysis analysis;
        analysis.result = AnalysisResult {10.0, TempoEstimate {120.0, 0.0}, std::nullopt, smallWaveform(), 0.5};
        return analysis;
    };
    Library library (analyser);
    EXPECT_EQ (library.analysesRunning, 3);
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));

    for (const auto* trackId : {"P", "Q", "R"})
        EXPECT_EQ (library.findTrack (trackId)->analysis, AnalysisStatus::done) << trackId;
    const auto seen = analyser->filesAnalysed(); // each file, with how many ran beside it
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0], std::make_pair (juce::String ("first"), 1));
    EXPECT_EQ (seen[1], std::make_pair (juce::String ("second"), 1));
    EXPECT_EQ (seen[2].first, "third");
    for (const auto* trackId : {"P", "Q", "R"})
        EXPECT_FALSE (Library::analysisMarkerFile (trackId).exists()) << trackId;
}

TEST (LibraryAnalysis, AFileWhoseAnalysisEndsTheProgramTwiceIsMarkedNotReadableAndNoOtherIs)
{
    // The poisoned file's analysis "ends the program": what is on disk at that moment (the library file and
    // the markers) is what the next start finds.
    const auto libraryFile = Library::libraryFile();
    const auto markers = dataFile ("Analysing");
    const auto leftOnDisk = dataFile ("left on disk");
    const auto endTheProgramHere = [&]
    {
        (void) leftOnDisk.deleteRecursively();
        (void) leftOnDisk.createDirectory();
        // The library may be saving the results of the analyses beside this one meanwhile.
        EXPECT_TRUE (copyAsItIsNow (libraryFile, leftOnDisk.getChildFile ("library.json")));
        // One by one: another analysis beside this one may remove its own marker meanwhile, and copying the
        // folder whole stops at the first file that has gone.
        const auto leftMarkers = leftOnDisk.getChildFile ("Analysing");
        (void) leftMarkers.createDirectory();
        for (const auto& marker : markers.findChildFiles (juce::File::findFiles, false))
            (void) copyAsItIsNow (marker, leftMarkers.getChildFile (marker.getFileName()));
    };
    const auto startAgain = [&]
    {
        (void) markers.deleteRecursively();
        EXPECT_TRUE (leftOnDisk.getChildFile ("library.json").copyFileTo (libraryFile));
        EXPECT_TRUE (leftOnDisk.getChildFile ("Analysing").copyDirectoryTo (markers));
    };

    std::atomic<int> poisonAnalysed {0};
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->script = [&] (const juce::File& file)
    {
        if (file.getFileName() == "poison.mp3")
        {
            if (++poisonAnalysed <= 2)
                endTheProgramHere();
            return TrackAnalysis {};
        }
        TrackAnalysis analysis;
        analysis.result = AnalysisResult {10.0, TempoEstimate {120.0, 0.0}, std::nullopt, smallWaveform(), 0.5};
        return analysis;
    };

    // The import: the poisoned file ends the program while another analysis may be under way beside it.
    {
        analyser->holdJobs = true; // until the library file names the tracks
        Library library (analyser);
        importAudioFiles (library, {"good1.mp3", "poison.mp3", "good2.mp3", "good3.mp3"});
        library.waitUntilSaved();
        analyser->holdJobs = false;
        ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
        library.waitUntilSaved();
    }
    ASSERT_TRUE (leftOnDisk.getChildFile ("Analysing").getNumberOfChildFiles (juce::File::findFiles) > 0);
    // The next start: the files that were in flight are analysed again, each alone; the poisoned one ends it again.
    startAgain();
    {
        Library library (analyser);
        ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
        library.waitUntilSaved();
    }
    ASSERT_EQ (poisonAnalysed, 2);

    startAgain();
    Library library (analyser);
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    EXPECT_EQ (poisonAnalysed, 2) << "the third start left it alone";
    ASSERT_EQ (library.tracks.size(), 4u);
    for (const auto& track : library.tracks)
    {
        const auto name = juce::File (track.path).getFileName();
        EXPECT_EQ (track.analysis, name == "poison.mp3" ? AnalysisStatus::failed : AnalysisStatus::done) << name;
        EXPECT_FALSE (Library::analysisMarkerFile (track.id).exists()) << name;
    }

    // Asked again, the DJ gets another try.
    const auto poison = library.findTrackByPath (dataFile ("music/poison.mp3").getFullPathName());
    ASSERT_NE (poison, nullptr);
    library.reanalyse (poison->id);
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    EXPECT_EQ (poisonAnalysed, 3);
}

TEST (LibraryAnalysis, AMarkerLeftWhileTheProgramQuitsNamesNoFileButOneLeftAfterTheNextStartDoes)
{
    // A worker that can't stop ends the process while it quits, or a kill ends the quit: the file analysed alone then
    // was not what ended the program. Its marker may be written just before the quit is noted or just after.
    const auto markers = dataFile ("Analysing");
    const auto leftOnDisk = dataFile ("left on disk");
    const auto endTheProgramHere = [&]
    {
        (void) leftOnDisk.deleteRecursively();
        EXPECT_TRUE (markers.copyDirectoryTo (leftOnDisk));
    };
    const auto startAgain = [&]
    {
        (void) markers.deleteRecursively();
        EXPECT_TRUE (leftOnDisk.copyDirectoryTo (markers));
    };
    const auto lone = Library::analysisMarkerFile ("P");

    for (const bool notedBeforeTheAnalysisStarts : {true, false})
    {
        SCOPED_TRACE (notedBeforeTheAnalysisStarts ? "noted as the analysis starts" : "noted while it runs");
        // P was in flight when the program last ended, so it is analysed alone; Q waits for it.
        writeBytes (Library::libraryFile(), "{\"tracks\": [{\"id\": \"P\", \"path\": \"/music/lone.wav\"}, "
                                            "{\"id\": \"Q\", \"path\": \"/music/later.wav\"}]}");
        (void) markers.deleteRecursively();
        touch (lone);
        auto analyser = std::make_shared<ScriptedTrackAnalyser>();
        analyser->holdJobs = true;
        analyser->script = [] (const juce::File&)
        {
            TrackAnalysis analysis;
            analysis.result = AnalysisResult {10.0, TempoEstimate {120.0, 0.0}, std::nullopt, smallWaveform(), 0.5};
            return analysis;
        };

        {
            Library library (analyser);
            if (notedBeforeTheAnalysisStarts)
                library.noteQuit();
            ASSERT_TRUE (pumpUntil ([&] { return analyser->running == 1; }));
            ASSERT_EQ (lone.loadFileAsString(), "alone");
            library.noteQuit();
            endTheProgramHere();
        }
        EXPECT_EQ (markers.getNumberOfChildFiles (juce::File::findFiles), 0) << "a quit that ends leaves nothing";

        // The next start analyses P alone again, as it was to be; a marker left from then on names its file again.
        startAgain();
        {
            Library library (analyser);
            EXPECT_EQ (library.findTrack ("P")->analysis, AnalysisStatus::analyzing);
            ASSERT_TRUE (pumpUntil ([&] { return analyser->running == 1; }));
            EXPECT_EQ (lone.loadFileAsString(), "alone");
            endTheProgramHere(); // by P this time, with no quit under way
        }

        startAgain();
        analyser->holdJobs = false;
        Library library (analyser);
        EXPECT_EQ (library.findTrack ("P")->analysis, AnalysisStatus::failed);
        ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
        EXPECT_EQ (library.findTrack ("Q")->analysis, AnalysisStatus::done);
        EXPECT_EQ (library.findTrack ("P")->analysis, AnalysisStatus::failed);
        EXPECT_FALSE (lone.exists());
    }
}

/** What a session leaves on disk when it ends at a given moment (a quit ended by the patience rule, a kill, a crash):
    the library file and the markers, copied one by one; the next session starts from them. */
class WhatASessionLeaves
{
public:
    void takeItNow()
    {
        (void) leftOnDisk.deleteRecursively();
        EXPECT_TRUE (leftOnDisk.getChildFile ("Analysing").createDirectory());
        EXPECT_TRUE (copyAsItIsNow (Library::libraryFile(), leftOnDisk.getChildFile ("library.json")));
        for (const auto& marker : markers.findChildFiles (juce::File::findFiles, false))
            (void) copyAsItIsNow (marker, leftOnDisk.getChildFile ("Analysing").getChildFile (marker.getFileName()));
    }

    void startFromIt()
    {
        (void) markers.deleteRecursively();
        EXPECT_TRUE (leftOnDisk.getChildFile ("library.json").copyFileTo (Library::libraryFile()));
        EXPECT_TRUE (leftOnDisk.getChildFile ("Analysing").copyDirectoryTo (markers));
    }

private:
    juce::File markers = dataFile ("Analysing");
    juce::File leftOnDisk = dataFile ("left on disk");
};

/** Files named "dead…" are on a drive that doesn't answer: their analysis waits in a read that never returns, without
    asking whether to stop, until the test lets it go, or, once the drive answers again (readsComeBack), reads on and
    asks. A file named "poison…" is held while the test says so (the test ends the program then). Any other file is
    analysed at once. Each file's name is noted as its analysis begins. */
struct AnalyserWithADeadDrive final : TrackAnalyser
{
    TrackAnalysis analyse (const juce::File& file, const std::function<bool()>& shouldStop) override
    {
        {
            const std::scoped_lock sl (lock);
            begun.add (file.getFileNameWithoutExtension());
        }
        if (file.getFileName().startsWith ("dead"))
        {
            ++waitingNow;
            while (!released.load())
            {
                if (readsComeBack.load())
                    (void) shouldStop();
                juce::Thread::sleep (1);
            }
            --waitingNow;
            return {};
        }
        if (file.getFileName().startsWith ("poison"))
        {
            ++poisonRunning;
            while (holdPoison.load())
                juce::Thread::sleep (1);
            --poisonRunning;
        }
        TrackAnalysis analysis;
        analysis.result = AnalysisResult {10.0, TempoEstimate {120.0, 0.0}, std::nullopt, smallWaveform(), 0.5};
        return analysis;
    }

    std::atomic<int> waitingNow {0};
    std::atomic<bool> released {false};
    std::atomic<bool> readsComeBack {false};
    std::atomic<bool> holdPoison {false};
    std::atomic<int> poisonRunning {0};

    /** The files whose analysis began, in that order. */
    juce::StringArray begunSoFar() const
    {
        const std::scoped_lock sl (lock);
        return begun;
    }

private:
    mutable std::mutex lock;
    juce::StringArray begun;
};

/** A library that runs with an analyser whose analyses are held from its start, and let go when it ends, however it
    ends, before the library waits for them. */
struct LibraryWithHeldAnalyses
{
    LibraryWithHeldAnalyses (std::shared_ptr<AnalyserWithADeadDrive> analyserToHold, SharedClock& clock)
        : analyser ((analyserToHold->released = false, std::move (analyserToHold)))
        , library (analyser, {}, clock.forTheLibrary())
    {
    }
    ~LibraryWithHeldAnalyses()
    {
        analyser->released = true;
        analyser->holdPoison = false;
    }

    std::shared_ptr<AnalyserWithADeadDrive> analyser;
    Library library;
};

TEST (LibraryAnalysis, FilesWhoseReadsNeverReturnHoldNoOtherBackHoweverManyAndAreReadAfterTheOthersAtTheNextStart)
{
    // Thirty-two files on a network share that stopped answering, queued ahead of five to analyse.
    constexpr int hanging = 32;
    juce::StringArray records;
    for (int i = 0; i < hanging; ++i)
        records.add ("{\"id\": \"DEAD" + juce::String (i) + "\", \"path\": \"/mnt/share/dead" + juce::String (i) +
                     ".wav\"}");
    for (int i = 0; i < 5; ++i)
        records.add ("{\"id\": \"G" + juce::String (i) + "\", \"path\": \"/music/good" + juce::String (i) + ".wav\"}");
    writeBytes (Library::libraryFile(), "{\"tracks\": [" + records.joinIntoString (", ") + "]}");
    const auto isDead = [] (const Track& track) { return track.id.startsWith ("DEAD"); };
    const auto othersDone = [&] (const Library& library)
    {
        return std::count_if (library.tracks.begin(), library.tracks.end(),
                              [&] (const Track& track)
                              { return !isDead (track) && track.analysis == AnalysisStatus::done; });
    };
    auto analyser = std::make_shared<AnalyserWithADeadDrive>();
    SharedClock clock;
    WhatASessionLeaves session;

    // The first session: each file whose reads don't come back for as long as the library's patience gives its place
    // to the next, and says so; the five are analysed once the thirty-two have given theirs.
    {
        CapturedOutput output;
        LibraryWithHeldAnalyses running {analyser, clock};
        auto& library = running.library;
        ASSERT_TRUE (pumpUntil ([&] { return analyser->waitingNow.load() == 2; }));
        while (analyser->waitingNow.load() < hanging)
        {
            const auto waitingBefore = analyser->waitingNow.load();
            clock.advance (Library::readPatienceMs);
            library.lookAtTheReads();
            ASSERT_TRUE (pumpUntil ([&] { return analyser->waitingNow.load() == waitingBefore + 2; }))
                << analyser->waitingNow.load() << " wait on their reads";
        }
        clock.advance (Library::readPatienceMs);
        library.lookAtTheReads();
        ASSERT_TRUE (pumpUntil ([&] { return othersDone (library) == 5; })) << othersDone (library) << " analysed";
        for (int i = 0; i < hanging; ++i)
        {
            EXPECT_TRUE (output.text().contains ("[library] reading dead" + juce::String (i) +
                                                 ".wav hasn't come back for 5 s; the other files are analysed "
                                                 "meanwhile"))
                << output.text();
        }

        // The quit can't stop those analyses: the program ends with their markers on disk.
        library.noteQuit();
        library.waitUntilSaved();
        session.takeItNow();
    }
    session.startFromIt();

    // The next start, with five files added meanwhile: the files whose reads hung are read again, after the others;
    // none is marked.
    auto tracks = readLibraryFile (Library::libraryFile()).tracks;
    for (int i = 0; i < 5; ++i)
    {
        Track added;
        added.id = "NEW" + juce::String (i);
        added.path = "/music/new" + juce::String (i) + ".wav";
        tracks.push_back (added);
    }
    ASSERT_TRUE (writeStoredLibrary (Library::libraryFile().getParentDirectory(), tracks));
    const auto begunBefore = analyser->begunSoFar().size();
    CapturedOutput output;
    LibraryWithHeldAnalyses running {analyser, clock};
    auto& library = running.library;
    const auto text = output.text();
    EXPECT_FALSE (text.contains ("not readable")) << text;
    for (const auto& track : library.tracks)
        if (isDead (track))
        {
            EXPECT_EQ (track.analysis, AnalysisStatus::analyzing) << track.id;
            EXPECT_EQ (track.analysedFileStamp, juce::String()) << track.id;
        }
    ASSERT_TRUE (pumpUntil ([&] { return analyser->waitingNow.load() == 2; })) << "read again in this session";
    const auto begun = analyser->begunSoFar();
    juce::StringArray begunNow;
    for (auto i = begunBefore; i < begun.size(); ++i)
        begunNow.add (begun[i]);
    ASSERT_EQ (begunNow.size(), 7) << begunNow.joinIntoString (", ");
    // Two at work: the last of the five may begin beside the first of the others.
    int addedBeforeAnyOther = 0;
    while (begunNow[addedBeforeAnyOther].startsWith ("new"))
        ++addedBeforeAnyOther;
    EXPECT_GE (addedBeforeAnyOther, 4) << begunNow.joinIntoString (", ");
    library.noteQuit();
}

TEST (LibraryAnalysis, ACrashWhileAFileWaitsOnItsReadsBlamesTheFileAnalysedAloneThenAndNotTheWaitingOne)
{
    // The dead file was in flight when the program last ended; a poisoned file ends the program when it is analysed.
    writeBytes (Library::libraryFile(), "{\"tracks\": [{\"id\": \"DEAD\", \"path\": \"/mnt/share/dead.wav\"}, "
                                        "{\"id\": \"POISON\", \"path\": \"/music/poison.wav\"}, "
                                        "{\"id\": \"GOOD\", \"path\": \"/music/good.wav\"}]}");
    touch (Library::analysisMarkerFile ("DEAD"));
    auto analyser = std::make_shared<AnalyserWithADeadDrive>();
    SharedClock clock;
    WhatASessionLeaves session;

    // The dead file is analysed alone first, and waits on its reads until the patience lets the rest go on; the
    // poisoned file ends the program beside the good one, with no quit under way.
    analyser->holdPoison = true;
    {
        LibraryWithHeldAnalyses running {analyser, clock};
        auto& library = running.library;
        ASSERT_TRUE (pumpUntil ([&] { return analyser->waitingNow.load() == 1; }));
        clock.advance (Library::readPatienceMs);
        library.lookAtTheReads();
        ASSERT_TRUE (pumpUntil ([&] { return analyser->poisonRunning.load() == 1; }));
        EXPECT_EQ (Library::analysisMarkerFile ("DEAD").loadFileAsString(), "waiting on its reads");
        session.takeItNow();
    }
    session.startFromIt();

    // The next start: the dead file ran nothing that could end the program and is read after the others; the two
    // analysed beside each other are analysed again, each alone, and the poisoned one ends the program again.
    analyser->holdPoison = true;
    {
        LibraryWithHeldAnalyses running {analyser, clock};
        auto& library = running.library;
        EXPECT_EQ (library.findTrack ("DEAD")->analysis, AnalysisStatus::analyzing);
        EXPECT_EQ (library.findTrack ("DEAD")->analysedFileStamp, juce::String());
        EXPECT_EQ (library.findTrack ("POISON")->analysis, AnalysisStatus::analyzing);
        ASSERT_TRUE (pumpUntil ([&] { return analyser->poisonRunning.load() == 1; }));
        EXPECT_EQ (Library::analysisMarkerFile ("POISON").loadFileAsString(), "alone");
        session.takeItNow();
    }
    session.startFromIt();

    // The file analysed alone then is blamed; the dead one is tried again.
    LibraryWithHeldAnalyses running {analyser, clock};
    auto& library = running.library;
    EXPECT_EQ (library.findTrack ("POISON")->analysis, AnalysisStatus::failed);
    EXPECT_EQ (library.findTrack ("POISON")->analysedFileStamp, Track::endedTheProgramStamp);
    EXPECT_EQ (library.findTrack ("DEAD")->analysis, AnalysisStatus::analyzing);
    ASSERT_TRUE (pumpUntil ([&] { return library.findTrack ("GOOD")->analysis == AnalysisStatus::done; }));
}

TEST (LibraryAnalysis, AFileAnalysedAloneWhoseReadsCameBackWhileOthersRanIsNotBlamedForACrashBesideIt)
{
    // The file alone first has its reads come back only after the patience let the good file start beside it; the
    // program then ends with both under way. Either may have ended it: both are analysed alone again.
    writeBytes (Library::libraryFile(), "{\"tracks\": [{\"id\": \"LATE\", \"path\": \"/mnt/share/dead.wav\"}, "
                                        "{\"id\": \"POISON\", \"path\": \"/music/poison.wav\"}]}");
    touch (Library::analysisMarkerFile ("LATE"));
    auto analyser = std::make_shared<AnalyserWithADeadDrive>();
    analyser->holdPoison = true;
    SharedClock clock;
    WhatASessionLeaves session;
    {
        LibraryWithHeldAnalyses running {analyser, clock};
        auto& library = running.library;
        ASSERT_TRUE (pumpUntil ([&] { return analyser->waitingNow.load() == 1; }));
        clock.advance (Library::readPatienceMs);
        library.lookAtTheReads();
        ASSERT_TRUE (pumpUntil ([&] { return analyser->poisonRunning.load() == 1; }));
        analyser->readsComeBack = true; // it reads on, and asks whether to stop
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                library.lookAtTheReads();
                return Library::analysisMarkerFile ("LATE").loadFileAsString() == "alone";
            }))
            << "marked as it began once its reads come back";
        session.takeItNow();
    }
    session.startFromIt();

    analyser->readsComeBack = false;
    LibraryWithHeldAnalyses running {analyser, clock};
    auto& library = running.library;
    EXPECT_EQ (library.findTrack ("LATE")->analysis, AnalysisStatus::analyzing);
    EXPECT_EQ (library.findTrack ("POISON")->analysis, AnalysisStatus::analyzing);
    ASSERT_TRUE (pumpUntil ([&] { return analyser->waitingNow.load() == 1; })) << "the late file alone first";
}

/** A drive of 40 KB a second under a folder (readfaults::Fault::slowReads) that the test steps: each step lets 16 KB
    through, waits until the drive delivered them (or the library has no analysis left), moves the library's clock on
    by the 400 ms such a drive takes for them and has the library look at the reads. */
class SlowDrive
{
public:
    SlowDrive (juce::File driveFolder, SharedClock& libraryClock)
        : folder (std::move (driveFolder))
        , clock (libraryClock)
    {
    }

    void answerSlowly() const { readfaults::add (readfaults::Fault::slowReads, folder.getFullPathName().toRawUTF8()); }

    /** Steps until `done` holds; false when it didn't within ten minutes of the drive. */
    bool runUntil (Library& library, const std::function<bool()>& done) const
    {
        for (double elapsedMs = 0.0; !done(); elapsedMs += stepMs)
        {
            if (elapsedMs > 600000.0)
                return false;
            readfaults::letThrough (stepBytes);
            if (!pumpUntil ([&] { return readfaults::bytesNotDeliveredYet() == 0 || library.analysesRunning == 0; }))
                return false;
            clock.advance (stepMs);
            library.lookAtTheReads();
        }
        return true;
    }

    /** Steps for `seconds` of the drive; false when the analyses ended before. */
    bool runFor (Library& library, double seconds) const
    {
        const auto until = clock.now() + 1000.0 * seconds;
        return runUntil (library, [&] { return clock.now() >= until || library.analysesRunning == 0; }) &&
               library.analysesRunning > 0;
    }

private:
    static constexpr std::int64_t stepBytes = 16 * 1024;
    static constexpr double stepMs = 400.0;
    juce::File folder;
    SharedClock& clock;
};

/** Clears the read faults when a session ends, however it ends, before the library it is made after waits for its
    analyses: their reads come back. */
struct ClearTheReadFaults
{
    ~ClearTheReadFaults() { readfaults::clear(); }
};

TEST (LibraryAnalysis, AFileOnASlowDriveIsAnalysedHoweverOftenTheProgramWasQuitWhileItRead)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    const auto drive = dataFile ("slow drive");
    const auto wav = drive.getChildFile ("slow.wav");
    const auto mp3 = drive.getChildFile ("slow.mp3");
    ASSERT_TRUE (writeAudioFile (wav, makeClicks (120.0, 4.0, 44100.0), 44100.0)); // 700 KB
    const auto source = dataFile ("source.wav");
    ASSERT_TRUE (writeAudioFile (source, mp3SourceSignal (45.0), 44100.0));
    ASSERT_TRUE (writeMp3 (source, {"CBR 128", 44100, 2, {"-b:a", "128k"}, true}, mp3)); // 720 KB

    for (const auto& file : {wav, mp3})
    {
        SCOPED_TRACE (file.getFileName());
        writeBytes (Library::libraryFile(),
                    "{\"tracks\": [{\"id\": \"SLOW\", \"path\": \"" + file.getFullPathName() + "\"}]}");
        SharedClock clock;
        WhatASessionLeaves session;
        const SlowDrive slowDrive {drive, clock};
        const auto marker = Library::analysisMarkerFile ("SLOW");

        // Two sessions quit ten seconds into its reads, still waiting for the drive's first read-ahead: the worker
        // doesn't stop at once, and the quit ends the program.
        for (int sessionNumber = 1; sessionNumber <= 2; ++sessionNumber)
        {
            SCOPED_TRACE ("session " + juce::String (sessionNumber));
            slowDrive.answerSlowly();
            {
                Library library (makeDefaultTrackAnalyser(), {}, [&clock] { return clock.now(); });
                const ClearTheReadFaults clearAtTheEnd;
                EXPECT_EQ (library.findTrack ("SLOW")->analysis, AnalysisStatus::analyzing);
                ASSERT_TRUE (slowDrive.runFor (library, 10.0)) << "still reading";
                library.noteQuit();
                library.waitUntilSaved();
                session.takeItNow();
            }
            session.startFromIt();
        }

        // The third session lets it read to the end.
        slowDrive.answerSlowly();
        {
            CapturedOutput captured;
            Library library (makeDefaultTrackAnalyser(), {}, [&clock] { return clock.now(); });
            const ClearTheReadFaults clearAtTheEnd;
            const auto analysed = slowDrive.runUntil (library, [&] { return library.analysesRunning == 0; });
            const auto output = captured.text();
            ASSERT_TRUE (analysed);
            const auto& track = *library.findTrack ("SLOW");
            EXPECT_EQ (track.analysis, AnalysisStatus::done);
            EXPECT_EQ (track.analysedFileStamp, Library::fileStampOf (file));
            EXPECT_GT (track.duration, 3.9);
            EXPECT_FALSE (output.contains ("not readable")) << output;
            library.waitUntilSaved();
        }
        (void) dataFile ("Analysing").deleteRecursively();
    }
}

/** Reads a file named "crash…" as a decoder does, 5760 bytes at a time through openFileToRead, up to
    `endsTheProgramAfterBytes`, and ends the program there: it waits until let go, while the test takes what is on
    disk. Any other file is analysed at once. */
struct AnalyserThatEndsTheProgramPartWay final : TrackAnalyser
{
    TrackAnalysis analyse (const juce::File& file, const std::function<bool()>&) override
    {
        if (file.getFileName().startsWith ("crash"))
        {
            if (const auto input = openFileToRead (file))
            {
                std::vector<char> block (5760);
                for (std::int64_t read = 0; read < endsTheProgramAfterBytes && !letGo.load();)
                {
                    const auto got = input->read (block.data(), (int) block.size());
                    if (got <= 0)
                        break;
                    read += got;
                }
            }
            endsTheProgramNow = true;
            while (!letGo.load())
                juce::Thread::sleep (1);
            return {};
        }
        TrackAnalysis analysis;
        analysis.result = AnalysisResult {10.0, TempoEstimate {120.0, 0.0}, std::nullopt, smallWaveform(), 0.5};
        return analysis;
    }

    std::int64_t endsTheProgramAfterBytes = 0;
    std::atomic<bool> endsTheProgramNow {false};
    std::atomic<bool> letGo {false};
};

TEST (LibraryAnalysis, AFileOnASlowDriveWhoseLoneAnalysisEndsTheProgramIsBlamedAtTheNextStart)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    // The file was in flight when the program last ended, so it is analysed alone; another file is to analyse too.
    const auto drive = dataFile ("slow drive");
    const auto crashing = drive.getChildFile ("crash.wav");
    ASSERT_TRUE (writeAudioFile (crashing, makeClicks (120.0, 6.0, 44100.0), 44100.0)); // 1 MB
    writeBytes (Library::libraryFile(), "{\"tracks\": [{\"id\": \"CRASH\", \"path\": \"" + crashing.getFullPathName() +
                                            "\"}, {\"id\": \"GOOD\", \"path\": \"/music/good.wav\"}]}");
    touch (Library::analysisMarkerFile ("CRASH"));
    auto analyser = std::make_shared<AnalyserThatEndsTheProgramPartWay>();
    analyser->endsTheProgramAfterBytes = readfaults::readAheadBytes + 128 * 1024;
    SharedClock clock;
    WhatASessionLeaves session;
    const SlowDrive slowDrive {drive, clock};

    // Its analysis ends the program once its slow reads brought more than the drive's first read-ahead.
    slowDrive.answerSlowly();
    {
        Library library (analyser, {}, [&clock] { return clock.now(); });
        const ClearTheReadFaults clearAtTheEnd;
        ASSERT_TRUE (slowDrive.runUntil (library, [&] { return analyser->endsTheProgramNow.load(); }));
        EXPECT_EQ (Library::analysisMarkerFile ("CRASH").loadFileAsString(), "alone");
        session.takeItNow();
        analyser->letGo = true;
    }
    session.startFromIt();

    // The first start after: it is blamed.
    CapturedOutput captured;
    Library library (analyser, {}, [&clock] { return clock.now(); });
    const auto output = captured.text();
    EXPECT_EQ (library.findTrack ("CRASH")->analysis, AnalysisStatus::failed);
    EXPECT_EQ (library.findTrack ("CRASH")->analysedFileStamp, Track::endedTheProgramStamp);
    EXPECT_TRUE (output.contains ("[library] the analysis of crash.wav ended the program last time; it is marked as "
                                  "not readable"))
        << output;
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    EXPECT_EQ (library.findTrack ("GOOD")->analysis, AnalysisStatus::done);
}

TEST (LibraryAnalysis, AFileWhoseLoneAnalysisEndsTheProgramAsItsReadsComeBackAfterThePatienceIsBlamed)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    // The file was in flight when the program last ended, so it is analysed alone, on a drive that brings nothing for
    // longer than the patience and then its first bytes: the analysis ends the program as they come.
    const auto drive = dataFile ("slow drive");
    const auto crashing = drive.getChildFile ("crash.wav");
    ASSERT_TRUE (writeAudioFile (crashing, makeClicks (120.0, 6.0, 44100.0), 44100.0));
    writeBytes (Library::libraryFile(),
                "{\"tracks\": [{\"id\": \"CRASH\", \"path\": \"" + crashing.getFullPathName() + "\"}]}");
    const auto marker = Library::analysisMarkerFile ("CRASH");
    touch (marker);
    auto analyser = std::make_shared<AnalyserThatEndsTheProgramPartWay>();
    analyser->endsTheProgramAfterBytes = 1;
    SharedClock clock;
    WhatASessionLeaves session;

    readfaults::add (readfaults::Fault::slowReads, drive.getFullPathName().toRawUTF8());
    {
        Library library (analyser, {}, [&clock] { return clock.now(); });
        const ClearTheReadFaults clearAtTheEnd;
        ASSERT_TRUE (pumpUntil ([&] { return marker.loadFileAsString() == "alone"; }));
        clock.advance (Library::readPatienceMs);
        library.lookAtTheReads();
        ASSERT_EQ (marker.loadFileAsString(), "waiting on its reads");
        readfaults::letThrough (readfaults::readAheadBytes);
        // Off the message loop, whose watch would look at the reads again: the marker is as the analysis leaves it.
        for (const auto guard = juce::Time::getMillisecondCounter() + 60000;
             !analyser->endsTheProgramNow.load() && juce::Time::getMillisecondCounter() < guard;)
            juce::Thread::sleep (1);
        ASSERT_TRUE (analyser->endsTheProgramNow.load());
        session.takeItNow();
        analyser->letGo = true;
    }
    session.startFromIt();

    Library library (analyser, {}, [&clock] { return clock.now(); });
    EXPECT_EQ (library.findTrack ("CRASH")->analysis, AnalysisStatus::failed);
    EXPECT_EQ (library.findTrack ("CRASH")->analysedFileStamp, Track::endedTheProgramStamp);
}

//==============================================================================================================
TEST (LibraryLifetime, DestroyingTheLibraryStopsRunningJobsQuickly)
{
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->holdJobs = true; // held until asked to stop
    auto library = std::make_unique<Library> (analyser);
    importAudioFiles (*library, {"1.mp3", "2.mp3", "3.mp3", "4.mp3"});
    ASSERT_TRUE (pumpUntil ([&] { return analyser->running == 2; }));

    // The held jobs end only when asked to stop: both were asked, neither was waited out.
    library.reset();
    EXPECT_EQ (analyser->stoppedEarly, 2);
    EXPECT_EQ (analyser->started, 2); // the queued ones never ran
    pumpFor (50);
}

TEST (LibraryLifetime, DestroyingTheLibraryWaitsForAJobThatIgnoresTheRequest)
{
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->holdJobs = true;
    analyser->honourStopRequest = false;
    auto library = std::make_unique<Library> (analyser);
    importAudioFiles (*library, {"1.mp3"});
    ASSERT_TRUE (pumpUntil ([&] { return analyser->running == 1; }));

    // The job is let go only once the destruction has asked it to stop and is waiting for it.
    std::thread releaser (
        [&]
        {
            while (!analyser->stopSeen.load())
                juce::Thread::sleep (1);
            analyser->holdJobs = false;
        });
    library.reset();
    releaser.join();

    EXPECT_EQ (analyser->finished, 1) << "the job ran to its end before the library was gone";
    EXPECT_EQ (analyser->stoppedEarly, 0);
    pumpFor (50); // a late result must find nothing to touch
}

TEST (LibraryLifetime, TheLibrarysEndLeavesAnAnalysisHeldInAReadOnceThePatienceIsOver)
{
    auto analyser = std::make_shared<AnalyserWithADeadDrive>();
    SharedClock clock;
    {
        auto library = std::make_unique<Library> (analyser, LibraryFileWriter::WriteFunction {}, clock.forTheLibrary());
        importAudioFiles (*library, {"dead.wav"});
        ASSERT_TRUE (pumpUntil ([&] { return analyser->waitingNow.load() == 1; }));

        // A library that waited for the read would wait until the drive answers: here, until a guard lets it go.
        std::atomic<bool> ended {false}, letGoByTheGuard {false};
        std::thread guard (
            [&]
            {
                for (const auto until = juce::Time::getMillisecondCounter() + 60000;
                     !ended.load() && juce::Time::getMillisecondCounter() < until;)
                    juce::Thread::sleep (5);
                letGoByTheGuard = !ended.load();
                analyser->released = letGoByTheGuard.load();
            });
        library.reset();
        ended = true;
        guard.join();
        EXPECT_FALSE (letGoByTheGuard.load()) << "the library's end waited for the read";
        EXPECT_EQ (analyser->waitingNow.load(), 1) << "still held in its read";
    }
    analyser->released = true;
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
}

TEST (LibraryLifetime, ResultsPostedBeforeDestructionAreDroppedAfterIt)
{
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->script = [] (const juce::File&)
    {
        TrackAnalysis analysis;
        analysis.result = AnalysisResult {10.0, TempoEstimate {120.0, 0.0}, std::nullopt, smallWaveform(), 0.5};
        return analysis;
    };
    auto library = std::make_unique<Library> (analyser);
    importAudioFiles (*library, {"1.mp3", "2.mp3", "3.mp3"});

    // Wait off the message loop, so the results stay queued as messages.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000;
    while (analyser->finished < 3 && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (1);
    ASSERT_EQ (analyser->finished, 3);
    juce::Thread::sleep (20);
    EXPECT_EQ (library->analysesRunning, 3);

    library->waitUntilSaved();
    const auto savedBefore = fileBytes (Library::libraryFile());
    library.reset();
    pumpFor (100);
    EXPECT_EQ (fileBytes (Library::libraryFile()), savedBefore); // no late merge saved anything
}

//==============================================================================================================
TEST (LibraryWaveforms, AreReadFromDiskOnceAndForgottenWhenTheTrackIsRemoved)
{
    writeBytes (Library::libraryFile(),
                "{\"version\": 1, \"tracks\": [{\"id\": \"A\", \"analysis\": \"done\"}], \"mixes\": []}");
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    ASSERT_TRUE (writeWaveformFile (Library::waveformFile ("A"), smallWaveform()));

    const auto* first = library.waveform ("A");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (*first, smallWaveform());

    // A second request is served from memory: a changed file is not read again.
    ASSERT_TRUE (writeWaveformFile (Library::waveformFile ("A"), Waveform {}));
    EXPECT_EQ (library.waveform ("A"), first);
    EXPECT_EQ (*library.waveform ("A"), smallWaveform());

    const auto* unknown = library.waveform ("NO-SUCH-TRACK");
    ASSERT_NE (unknown, nullptr);
    EXPECT_TRUE (unknown->low.empty());
    EXPECT_EQ (unknown->pointsPerSecond, 50.0);

    library.removeTracks ({"A"});
    EXPECT_FALSE (Library::waveformFile ("A").exists());
    EXPECT_TRUE (library.waveform ("A")->low.empty());
}

//==============================================================================================================
TEST (LibrarySaving, ChangesMadeDuringAWriteAreCopiedOnceWhenTheWriterIsIdleAgain)
{
    std::atomic<bool> holdWrite {true};
    std::atomic<int> writes {0};
    std::atomic<size_t> lastTrackCount {0};
    const auto slowWrite = [&] (const juce::File& file, const TrackSnapshot& tracks, const std::vector<Mix>& mixes)
    {
        while (holdWrite.load())
            std::this_thread::yield();
        ++writes;
        lastTrackCount = tracks.size();
        return writeLibraryFile (file, tracks, mixes);
    };
    Library library (std::make_shared<ScriptedTrackAnalyser>(), slowWrite);

    Track track;
    track.id = "first";
    library.tracks.push_back (track);
    library.save();
    ASSERT_TRUE (pumpUntil ([&] { return library.savesHandedOver() == 1; })); // the write is now held

    for (int i = 0; i < 500; ++i)
    {
        track.id = "t" + juce::String (i);
        library.tracks.push_back (track);
        library.save();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    EXPECT_EQ (library.savesHandedOver(), 1); // no copy waits while the writer is busy

    holdWrite = false;
    ASSERT_TRUE (pumpUntil ([&] { return writes.load() == 2; }));
    library.waitUntilSaved();
    EXPECT_EQ (library.savesHandedOver(), 2);
    EXPECT_EQ (lastTrackCount.load(), 501u);
    EXPECT_EQ (readLibraryFile (Library::libraryFile()).tracks.size(), 501u);
}

TEST (LibrarySaving, ASaveStillWaitingIsWrittenWhenTheLibraryIsDestroyed)
{
    Library::libraryFile().deleteFile();
    {
        Library library (std::make_shared<ScriptedTrackAnalyser>());
        Track track;
        track.id = "kept";
        library.tracks.push_back (track);
        library.save(); // no message is pumped before the library goes
    }
    const auto saved = readLibraryFile (Library::libraryFile());
    ASSERT_EQ (saved.tracks.size(), 1u);
    EXPECT_EQ (saved.tracks[0].id, "kept");
}

TEST (LibraryLookUp, FindTrackFollowsTracksChangedDirectly)
{
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    const auto trackWithId = [] (const char* id)
    {
        Track track;
        track.id = id;
        return track;
    };

    library.tracks = {trackWithId ("a"), trackWithId ("b"), trackWithId ("c")};
    ASSERT_NE (library.findTrack ("b"), nullptr);
    EXPECT_EQ (library.findTrack ("b"), &library.tracks[1]);

    // Replaced in place with the same size and storage: the index must not answer with a stale slot.
    library.tracks[0] = trackWithId ("x");
    library.tracks[1] = trackWithId ("a");
    EXPECT_EQ (library.findTrack ("a"), &library.tracks[1]);
    EXPECT_EQ (library.findTrack ("x"), &library.tracks[0]);
    EXPECT_EQ (library.findTrack ("b"), nullptr);

    library.tracks.erase (library.tracks.begin());
    EXPECT_EQ (library.findTrack ("a"), &library.tracks[0]);
    EXPECT_EQ (library.findTrack ("c"), &library.tracks[1]);
    EXPECT_EQ (library.findTrack ("x"), nullptr);

    // Duplicate ids: the first wins, as in order.
    library.tracks.push_back (trackWithId ("c"));
    EXPECT_EQ (library.findTrack ("c"), &library.tracks[1]);
    const auto& constLibrary = library;
    EXPECT_EQ (constLibrary.findTrack ("c"), &library.tracks[1]);
}

TEST (LibraryWaveforms, TheLeastRecentlyUsedAreDroppedAfterTheMessageOnceOverTheBound)
{
    juce::String tracksJson;
    Waveform large;
    large.low.assign (1000, 0.5f);
    large.mid = large.low;
    large.high = large.low; // 12000 bytes of points
    for (int i = 0; i < 10; ++i)
    {
        const auto id = "W" + juce::String (i);
        tracksJson << (i > 0 ? ", " : "") << "{\"id\": \"" << id << "\", \"analysis\": \"done\"}";
        ASSERT_TRUE (writeWaveformFile (Library::waveformFile (id), large));
    }
    writeBytes (Library::libraryFile(), "{\"tracks\": [" + tracksJson + "]}");
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    library.waveformCacheBytes = 4 * 12000;

    // Within one message every pointer stays valid, however far over the bound.
    std::vector<const Waveform*> drawn;
    for (int i = 0; i < 8; ++i)
        drawn.push_back (library.waveform ("W" + juce::String (i)));
    for (const auto* waveform : drawn)
        EXPECT_EQ (*waveform, large);
    EXPECT_EQ (library.waveformBytes(), 8u * 12000);

    (void) library.waveform ("W0"); // used again: now the most recent
    const auto revision = library.waveformRevision;
    pumpFor (20);
    EXPECT_EQ (library.waveformBytes(), 4u * 12000);
    EXPECT_GT (library.waveformRevision, revision);
    for (const auto* kept : {"W0", "W5", "W6", "W7"})
        EXPECT_EQ (library.waveforms.count (kept), 1u) << kept;

    // A dropped waveform is read from its file again.
    EXPECT_EQ (*library.waveform ("W1"), large);
}

TEST (LibraryWaveforms, TheKeptBytesFollowMergesReadsTrimsRemovalsAndWaveformsPutInDirectly)
{
    // Each analysis gives a waveform longer than the one before, so a replaced waveform changes the total.
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    std::atomic<int> analysed {0};
    analyser->script = [&analysed] (const juce::File&)
    {
        TrackAnalysis analysis;
        analysis.result.emplace();
        const auto points = (size_t) (100 * ++analysed);
        analysis.result->waveform = {50.0, std::vector<float> (points, 0.5f), std::vector<float> (points, 0.4f),
                                     std::vector<float> (points, 0.3f)};
        return analysis;
    };
    Library library (analyser);
    const auto ids = importAudioFiles (library, {"a.wav", "b.wav", "c.wav", "d.wav"});
    const auto summed = [&library]
    {
        std::size_t total = 0;
        for (const auto& [trackId, kept] : library.waveforms)
            total += (kept.low.size() + kept.mid.size() + kept.high.size()) * sizeof (float);
        return total;
    };
    const auto waitForAnalyses = [&library] { return pumpUntil ([&] { return library.analysesRunning == 0; }); };

    const struct
    {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"analyses merged", [&] { ASSERT_TRUE (waitForAnalyses()); }},
        {"one analysed again, its waveform replaced",
         [&]
         {
             library.reanalyse (ids[1]);
             ASSERT_TRUE (waitForAnalyses());
         }},
        {"one put in directly", [&] { library.waveforms["elsewhere"] = smallWaveform(); }},
        {"one taken out directly", [&] { library.waveforms.erase (ids[0]); }},
        {"a track removed", [&] { library.removeTracks ({ids[2]}); }},
        {"one read from its file", [&] { (void) library.waveform (ids[0]); }},
        {"trimmed to a smaller bound",
         [&]
         {
             library.waveformCacheBytes = 3 * 100 * sizeof (float) * 3;
             (void) library.waveform (ids[3]); // asks for a trim after this message
             pumpPending();
             EXPECT_LE (library.waveformBytes(), library.waveformCacheBytes);
         }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        ASSERT_NO_FATAL_FAILURE (step.change());
        EXPECT_EQ (library.waveformBytes(), summed());
    }
}

TEST (LibrarySaving, AfterAnalysesOnlyTheirTracksAreCopiedAndTheFileStillHoldsTheWholeLibrary)
{
    auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->script = [] (const juce::File& file)
    {
        TrackAnalysis analysis;
        analysis.tags.genre = "Genre of " + file.getFileNameWithoutExtension();
        analysis.result.emplace();
        analysis.result->duration = 60.0;
        return analysis;
    };
    Library library (analyser);
    importAudioFiles (library, {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"});
    library.mixes.push_back (fullMix ("M1", {library.tracks[0].id, library.tracks[1].id}));
    library.save();
    const auto analysed = [&library] { return pumpUntil ([&] { return library.analysesRunning == 0; }); };
    ASSERT_TRUE (analysed());
    const auto fileHoldsTheLibrary = [&library]
    {
        const auto expected = libraryFileBytes (library.tracks, library.mixes);
        return pumpUntil (
            [&]
            {
                juce::MemoryBlock stored;
                return Library::libraryFile().loadFileAsData (stored) && stored == expected;
            });
    };
    ASSERT_TRUE (fileHoldsTheLibrary());

    const struct
    {
        const char* what;
        std::function<void()> change;
        std::size_t tracksChanged; // 0: not by the library alone, so everything is copied
    } steps[] = {
        {"two tracks analysed again",
         [&]
         {
             library.reanalyse (library.tracks[1].id);
             library.reanalyse (library.tracks[3].id);
             ASSERT_TRUE (analysed());
         },
         2},
        {"a track edited by a screen",
         [&]
         {
             library.tracks[2].title = "Typed by hand";
             library.save();
         },
         0},
        {"a mix edited by a screen",
         [&]
         {
             library.mixes[0].name = "Renamed";
             library.save();
         },
         0},
        {"one more analysis",
         [&]
         {
             library.reanalyse (library.tracks[4].id);
             ASSERT_TRUE (analysed());
         },
         1},
        {"a track removed", [&] { library.removeTracks ({library.tracks[0].id}); }, 0},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto copiedBefore = library.tracksCopiedForSaving();
        const auto handedOverBefore = library.savesHandedOver();
        ASSERT_NO_FATAL_FAILURE (step.change());
        // A save is handed over from the message loop, and the file may hold these very bytes before it is (an
        // analysis that finds what the last one found): the file is compared once the save was handed over.
        ASSERT_TRUE (pumpUntil ([&] { return library.savesHandedOver() > handedOverBefore; }));
        ASSERT_TRUE (fileHoldsTheLibrary());
        const auto copied = library.tracksCopiedForSaving() - copiedBefore;
        const auto handedOver = (std::size_t) (library.savesHandedOver() - handedOverBefore);
        EXPECT_GE (handedOver, 1u);
        if (step.tracksChanged > 0)
            EXPECT_LE (copied, step.tracksChanged * handedOver); // each save copies the changed tracks at most
        else
            EXPECT_GE (copied, library.tracks.size());
    }
}

//==============================================================================================================
TEST (LibraryLoading, ADamagedFileSaysWhetherTheLibraryStartsEmptyOrWithWhatCouldBeRead)
{
    std::vector<Track> stored;
    for (int i = 0; i < 20; ++i)
        stored.push_back (fullTrack (i));
    const auto whole = libraryFileBytes (stored, {});
    const juce::String text (static_cast<const char*> (whole.getData()), whole.getSize());
    const auto middle = text.length() / 2;
    const auto secondTrack = text.indexOf (text.indexOf ("},"), "{");

    struct Case
    {
        const char* name;
        juce::String contents;
        bool anythingRead;
    };
    const Case cases[] = {
        {"cut short in the middle", text.substring (0, middle), false},
        {"cut short just before its end", text.dropLastCharacters (4), false},
        {"cut after the first track", text.substring (0, text.indexOf ("},") + 2), false},
        {"a byte overwritten at a track's start",
         text.substring (0, secondTrack) + "#" + text.substring (secondTrack + 1), false},
        {"a comma lost between tracks", text.replaceFirstOccurrenceOf ("},", "}"), false},
        {"a quote lost in a key", text.replaceFirstOccurrenceOf ("\"title\"", "\"title"), false},
        {"garbage after the document", text + "garbage", false},
        {"a control character in a title", text.replaceFirstOccurrenceOf ("\"title\": \"", "\"title\": \"\t"), false},
        {"nested too deep after the tracks",
         text.dropLastCharacters (5) + ", \"x\": " + juce::String::repeatedString ("[", 300) + "}", false},
        {"written by a newer program", text.replaceFirstOccurrenceOf ("\"version\": 1", "\"version\": 9"), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        (void) takeUnreadableDataReports();
        for (const auto& old : dataFolder().findChildFiles (juce::File::findFiles, false, "library.json.bad-*"))
            old.deleteFile();
        writeBytes (Library::libraryFile(), c.contents);
        Library library (std::make_shared<ScriptedTrackAnalyser>());
        EXPECT_EQ (!library.tracks.empty(), c.anythingRead) << library.tracks.size();

        const auto reports = takeUnreadableDataReports();
        ASSERT_EQ (reports.size(), 1) << reports.joinIntoString ("\n");
        const auto& report = reports[0];
        EXPECT_EQ (report.contains ("started with what could be read"), !library.tracks.empty()) << report;
        EXPECT_EQ (report.contains ("started with an empty library"), library.tracks.empty()) << report;
        EXPECT_TRUE (report.contains ("library.json.bad-")) << report;
        EXPECT_TRUE (report.contains (Library::libraryFile().getParentDirectory().getFullPathName())) << report;

        // The box names the very copy that is kept before the first save.
        library.save();
        library.waitUntilSaved();
        const auto kept = dataFolder().findChildFiles (juce::File::findFiles, false, "library.json.bad-*");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_TRUE (report.contains ("\"" + kept[0].getFileName() + "\"")) << report;
        EXPECT_EQ (kept[0].loadFileAsString(), c.contents);
        kept[0].deleteFile();
    }
}
