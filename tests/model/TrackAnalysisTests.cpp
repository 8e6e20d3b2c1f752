// The library's background analysis with the real analyser: generated files are imported, the library is
// pumped until no analysis runs, and the tracks, waveform files and artwork are checked.
#include "AnalysisSignals.h"
#include "LibraryTestSupport.h"
#include "LyingHeaderFiles.h"
#include "model/Library.h"
#include "model/WaveformFile.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// One step of the onset analysis, about 5.8 ms, is the finest a first beat can be placed.
constexpr double hopSeconds = 256.0 / 44100.0;
// Two minutes, a bound for a hang and not an expected duration, as waiting ends as soon as the
// analyses do.
constexpr int analysisTimeoutMs = 120000;

// Copies the same samples to both channels, so the channels agree exactly and their average is the
// mono signal again. The cancelling test relies on this when it inverts one of them.
juce::AudioBuffer<float> stereoOf (const analysis::MonoAudio& mono)
{
    juce::AudioBuffer<float> audio (2, (int) mono.samples.size());
    for (int c = 0; c < 2; ++c)
        audio.copyFrom (c, 0, mono.samples.data(), (int) mono.samples.size());
    return audio;
}

// 124 BPM bursts from 0.25 s over an A minor progression: a track with a known tempo, first beat and key.
analysis::MonoAudio beatsInAMinor (double seconds)
{
    // Read as MIDI notes these are A minor, D minor, E major and A minor. The G sharp (56) in the
    // third chord belongs to A minor's dominant and helps to tell the key from C major, which
    // shares the other notes.
    const std::vector<std::vector<int>> aMinor {{57, 60, 64}, {50, 57, 62, 65}, {52, 56, 59, 64}, {45, 57, 60, 64}};
    std::vector<std::vector<int>> chords;
    // One chord for each second, with a started second counted whole, so the signal is at least as
    // long as asked for and the resize at the end only cuts.
    while ((double) chords.size() < seconds)
        chords.push_back (aMinor[chords.size() % aMinor.size()]);
    auto audio = makeChordProgression (chords, 1.0, 0.08f);
    // Made as long as the chords, not as long as the requested time, because the loop below
    // indexes it by the chords' length.
    const auto beats = makeNoiseBurstBeats (124.0, (double) chords.size(), 0.25, 0.6f);
    for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] += beats.samples[i];
    // Cuts to the requested time, so that the duration tests can expect it to a millionth of a
    // second.
    audio.samples.resize ((size_t) (seconds * 44100.0));
    return audio;
}

// An mp3 with title and artist tags and a JPEG cover, made by ffmpeg.
bool writeTaggedMp3 (const juce::File& mp3, const juce::File& scratch)
{
    // The source and the cover go to the scratch folder. In the music folder an import of the
    // whole folder would pick up the source too and change the number of tracks.
    const auto wav = scratch.getChildFile ("source.wav");
    const auto cover = scratch.getChildFile ("cover.jpg");
    if (!writeAudioFile (wav, stereoOf (beatsInAMinor (8.0)), 44100.0))
        return false;
    // The size is chosen unequal in width and height, and the width of 32 is what the artwork
    // check looks for.
    juce::Image picture (juce::Image::RGB, 32, 24, true);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (picture, jpeg);
    if (!cover.replaceWithData (jpeg.getData(), jpeg.getDataSize()))
        return false;
    // The wav is input 0 and the cover becomes input 1, which is why the maps name 0:a and 1:v.
    // Copying the video stream keeps the JPEG's bytes as they are, and the attached_pic
    // disposition marks it as a cover and not as a film.
    return convertWithFfmpeg (wav, mp3,
                              {"-i",
                               cover.getFullPathName(),
                               "-map",
                               "0:a",
                               "-map",
                               "1:v",
                               "-c:a",
                               "libmp3lame",
                               "-b:a",
                               "192k",
                               "-c:v",
                               "copy",
                               "-id3v2_version",
                               "3",
                               "-disposition:v",
                               "attached_pic",
                               "-metadata",
                               "title=Tagged Title",
                               "-metadata",
                               "artist=Tagged Artist",
                               "-metadata",
                               "album=Tagged Album"});
}

// Keeps the message loop running, because results are merged on this thread; a plain sleep would
// wait in vain. It returns at once when the count is 0, so it belongs after the call that starts
// the analyses. False means the time ran out.
bool waitForAnalyses (Library& library)
{
    return pumpUntil ([&] { return library.analysesRunning == 0; }, analysisTimeoutMs);
}

/** Half a second of a quiet tone, with RIFF INFO tags for the artist and title that are not empty. */
bool writeTaggedWav (const juce::File& file, const juce::String& artist, const juce::String& title)
{
    // An empty string leaves its tag out altogether, so the file is really untagged and doesn't
    // carry an empty tag.
    std::unordered_map<juce::String, juce::String> tags;
    if (artist.isNotEmpty())
        tags["IART"] = artist;
    if (title.isNotEmpty())
        tags["INAM"] = title;
    return writeAudioFile (file, makeSine (330.0, 0.5, 44100.0, 2, 0.2f), 44100.0, FixtureFormat::wav, 16, tags);
}

/** Writes "library.json" with the tracks as a library that kept no origin of its artists stored them. */
bool writeLibraryWithoutArtistOrigins (const std::vector<Track>& tracks)
{
    juce::Array<juce::var> objects;
    for (const auto& track : tracks)
    {
        auto object = trackToJson (track);
        // The var only refers to its object, so removing the property here also changes what is
        // added to the array.
        object.getDynamicObject()->removeProperty ("artistFromFileName");
        objects.add (object);
    }
    return writeStoredLibraryObjects (dataFolder(), objects);
}

// Gives each test a folder to import and a separate one for intermediate files. Tests create their
// own Library, since some have to put files in place before it starts.
class TrackAnalysis : public testing::Test
{
protected:
    juce::File music = dataFile ("Music");
    juce::File scratch = dataFile ("Scratch");

    void SetUp() override
    {
        // Done here and not in a constructor, because a failed ASSERT in SetUp also keeps the test
        // body from running.
        ASSERT_TRUE (music.createDirectory());
        ASSERT_TRUE (scratch.createDirectory());
    }
};

TEST_F (TrackAnalysis, givesImportedFilesTheirTempoKeyEnergyWaveformTagsAndArtwork)
{
    const auto beats = music.getChildFile ("Beat Maker - Groove.wav");
    ASSERT_TRUE (writeAudioFile (beats, stereoOf (beatsInAMinor (20.0)), 44100.0));
    const auto tagged = music.getChildFile ("tagged.mp3");
    ASSERT_TRUE (writeTaggedMp3 (tagged, scratch));
    // The same bytes as tagged.mp3 under a name with an artist in it, so any difference between
    // the two tracks could only come from the file name.
    const auto namedFile = music.getChildFile ("Named Artist - Own Name.mp3");
    ASSERT_TRUE (tagged.copyFileTo (namedFile));
    const auto notAudio = music.getChildFile ("broken.mp3");
    ASSERT_TRUE (notAudio.replaceWithText ("just some text"));

    Library library;
    // All four files become tracks, also the text file that is no mp3: it is found out by the
    // analysis and not by the import.
    ASSERT_EQ (importAndWait (library, {music.getFullPathName()}), 4);
    ASSERT_TRUE (waitForAnalyses (library));
    EXPECT_EQ (library.waveformRevision, 3u) << "one for each track analysed, none for the broken file";

    const auto* groove = library.findTrackByPath (beats.getFullPathName());
    ASSERT_NE (groove, nullptr);
    EXPECT_EQ (groove->analysis, AnalysisStatus::done);
    EXPECT_EQ (groove->artist, "Beat Maker");
    EXPECT_EQ (groove->title, "Groove");
    EXPECT_NEAR (groove->duration, 20.0, 1.0e-6);
    ASSERT_TRUE (groove->bpm.has_value());
    EXPECT_NEAR (*groove->bpm, 124.0, 0.05);
    EXPECT_NEAR (groove->firstBeat, 0.25, hopSeconds);
    // The detected beat is kept beside the one in use, and both agree until somebody edits the
    // latter.
    EXPECT_EQ (groove->detectedFirstBeat, std::optional<double> (groove->firstBeat));
    // A minor in the number and letter notation DJs use for keys.
    EXPECT_EQ (groove->key, "8A");
    EXPECT_GT (groove->energy, 0.0);
    EXPECT_LT (groove->energy, 1.0);

    const auto waveformFile = Library::waveformFile (groove->id);
    ASSERT_TRUE (waveformFile.existsAsFile());
    // 12 bytes of header and 12 for each point: 20 seconds at 50 points a second are 1000 points,
    // together 12012 bytes.
    EXPECT_EQ (waveformFile.getSize(), 12 + 12 * 1000);
    const auto stored = readWaveformFile (waveformFile);
    EXPECT_EQ (stored.pointsPerSecond, 50.0);
    // The waveform the library hands out must equal what is on disk, so neither is a reduced form
    // of the other.
    EXPECT_EQ (*library.waveform (groove->id), stored);

    const auto* fromTags = library.findTrackByPath (tagged.getFullPathName());
    ASSERT_NE (fromTags, nullptr);
    EXPECT_EQ (fromTags->analysis, AnalysisStatus::done);
    EXPECT_EQ (fromTags->title, "Tagged Title");
    EXPECT_EQ (fromTags->artist, "Tagged Artist"); // replaces "Unknown artist"
    EXPECT_EQ (fromTags->album, "Tagged Album");
    EXPECT_EQ (fromTags->key, "8A");
    ASSERT_TRUE (fromTags->bpm.has_value());
    EXPECT_NEAR (*fromTags->bpm, 124.0, 0.05);
    // Wider than for the wav, as mp3 encoding pads the audio to whole frames.
    EXPECT_NEAR (fromTags->duration, 8.0, 0.1);
    const auto artwork = Library::artworkFile (fromTags->id);
    EXPECT_EQ (artwork.getFileExtension(), ".jpg");
    // Decodes the stored picture, so a file with the right extension but damaged content fails.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (artwork).getWidth(), 32);

    const auto* ownName = library.findTrackByPath (namedFile.getFullPathName());
    ASSERT_NE (ownName, nullptr);
    EXPECT_EQ (ownName->artist, "Tagged Artist"); // the tag's artist replaces the file name's
    EXPECT_EQ (ownName->title, "Tagged Title");

    const auto* broken = library.findTrackByPath (notAudio.getFullPathName());
    ASSERT_NE (broken, nullptr);
    EXPECT_EQ (broken->analysis, AnalysisStatus::failed);
    // With no readable tags the name of the file stays as the title, and no waveform file is
    // written.
    EXPECT_EQ (broken->title, "broken");
    EXPECT_EQ (broken->artist, "Unknown artist");
    EXPECT_FALSE (Library::waveformFile (broken->id).exists());

    // And all of it is in the saved file.
    library.waitUntilSaved();
    // Read only after the save has finished, as an earlier look could find the file missing or out
    // of date.
    const auto saved = juce::JSON::parse (Library::libraryFile());
    EXPECT_EQ (saved["tracks"].size(), 4);
}

TEST_F (TrackAnalysis, reanalysingReplacesEditedTempoButKeepsFilledTags)
{
    const auto tagged = music.getChildFile ("tagged.mp3");
    ASSERT_TRUE (writeTaggedMp3 (tagged, scratch));

    Library library;
    ASSERT_EQ (library.importFiles ({tagged.getFullPathName()}), 1);
    ASSERT_TRUE (waitForAnalyses (library));
    // Kept as the track's identity for the calls below, which look the track up afresh.
    const auto id = library.tracks.front().id;

    auto* track = library.findTrack (id);
    // These detected values are what the second analysis has to bring back. They are compared
    // exactly, since the same audio must give the same result.
    const auto detectedBpm = track->bpm;
    const auto detectedFirstBeat = track->firstBeat;
    // The tempo, first beat and key are results of the analysis, so the second pass overwrites
    // them. The album, artist and cue point below count as the user's and must survive, although
    // the file's tags hold other names.
    track->bpm = 99.0;
    track->firstBeat = 1.5;
    track->key = "1B";
    track->album = "My Album";
    track->artist = "My Artist";
    track->cuePoint = 2.0;
    library.reanalyse (id);
    // The status changes within the call itself, before any message is pumped.
    EXPECT_EQ (library.findTrack (id)->analysis, AnalysisStatus::analyzing);
    ASSERT_TRUE (waitForAnalyses (library));

    // Looked up again, so the checks don't rest on a pointer from before the result was merged.
    track = library.findTrack (id);
    EXPECT_EQ (track->analysis, AnalysisStatus::done);
    EXPECT_EQ (track->bpm, detectedBpm);
    EXPECT_EQ (track->firstBeat, detectedFirstBeat);
    EXPECT_EQ (track->key, "8A");
    EXPECT_EQ (track->album, "My Album");
    EXPECT_EQ (track->artist, "My Artist");
    EXPECT_EQ (track->cuePoint, std::optional<double> (2.0));
}

TEST_F (TrackAnalysis, numberedFileNamesGiveTheArtistAfterTheNumberAndATagArtistReplacesIt)
{
    // The first three fields describe the file, the last two the track expected from it. Empty
    // tags are left out of the file.
    struct Case
    {
        const char* fileName;
        const char* tagArtist;
        const char* tagTitle;
        const char* artist;
        const char* title;
    };
    // A leading number such as 01, 07. or A1 is never the artist. So "03 - Afterglow" has no
    // artist in its name and shows "Unknown artist", while "02 - Nova Reed - Low Sun" gives Nova
    // Reed. A tagged artist wins over both, as in the rows with two names. A title tag is set only
    // in the first row, so the other titles come from the file name.
    const Case cases[] = {
        {"01 - Nova Reed - Afterglow.wav", "Nova Reed", "Afterglow", "Nova Reed", "Afterglow"},
        {"02 - Nova Reed - Low Sun.wav", "", "", "Nova Reed", "Low Sun"},
        {"03 - Afterglow.wav", "", "", "Unknown artist", "Afterglow"},
        {"04 - Afterglow.wav", "Nova Reed", "", "Nova Reed", "Afterglow"},
        {"21 - Ivo Marsh - Tidal.wav", "Ivo Marsh & Nova Reed", "", "Ivo Marsh & Nova Reed", "Tidal"},
        {"Ivo Marsh - Tidal.wav", "Ivo Marsh & Nova Reed", "", "Ivo Marsh & Nova Reed", "Tidal"},
        {"07. Nova Reed - Dawn.wav", "", "", "Nova Reed", "Dawn"},
        {"A1 - Kilo Harbour - Cinder.wav", "", "", "Kilo Harbour", "Cinder"},
        {"B2 - Kilo Harbour - Ember.wav", "Kilo Harbour & Ivo Marsh", "", "Kilo Harbour & Ivo Marsh", "Ember"},
    };
    // All files are written before the library exists, so one import of the folder sees the full
    // set.
    for (const auto& c : cases)
        ASSERT_TRUE (writeTaggedWav (music.getChildFile (c.fileName), c.tagArtist, c.tagTitle)) << c.fileName;

    Library library;
    ASSERT_EQ (importAndWait (library, {music.getFullPathName()}), (int) std::size (cases));
    ASSERT_TRUE (waitForAnalyses (library));
    for (const auto& c : cases)
    {
        // Found by path, since the order of the tracks in the library isn't given by the order of
        // the cases.
        const auto* track = library.findTrackByPath (music.getChildFile (c.fileName).getFullPathName());
        ASSERT_NE (track, nullptr) << c.fileName;
        EXPECT_EQ (track->analysis, AnalysisStatus::done) << c.fileName;
        EXPECT_EQ (track->artist, juce::String (c.artist)) << c.fileName;
        EXPECT_EQ (track->title, juce::String (c.title)) << c.fileName;
    }
}

TEST_F (TrackAnalysis, whereAnArtistCameFromOutlivesARestartSoOnlyOneFromTheFileNameGivesWayToATag)
{
    // A library saved before it kept where artists came from, with the track number as the artist.
    const auto numbered = music.getChildFile ("05 - Nova Reed - Afterglow.wav");
    ASSERT_TRUE (writeTaggedWav (numbered, "Nova Reed", "Afterglow"));
    const auto typed = music.getChildFile ("06 - Ivo Marsh - Tidal.wav");
    ASSERT_TRUE (writeTaggedWav (typed, "Ivo Marsh", "Tidal"));
    Track oldNumbered;
    oldNumbered.id = "old-numbered";
    oldNumbered.path = numbered.getFullPathName();
    // What splitting the name at its first dash gives: the number as the artist and the rest as
    // the title. As this can be derived from the file name, the reanalysis may replace it.
    oldNumbered.artist = "05";
    oldNumbered.title = "Nova Reed - Afterglow";
    oldNumbered.analysis = AnalysisStatus::done;
    auto oldTyped = oldNumbered;
    oldTyped.id = "old-typed";
    oldTyped.path = typed.getFullPathName();
    // Differs from what the file name gives, Ivo Marsh, so it must have been typed by someone. The
    // tag has the same name as the file and still must not replace it.
    oldTyped.artist = "Marsh, Ivo";
    oldTyped.title = "Tidal";
    // Has to be in place before the first Library is made, which loads it on construction.
    ASSERT_TRUE (writeLibraryWithoutArtistOrigins ({oldNumbered, oldTyped}));

    const auto untagged = music.getChildFile ("Nova Reed - Low Sun.wav");
    ASSERT_TRUE (writeTaggedWav (untagged, "", ""));
    {
        Library library;
        ASSERT_EQ (library.importFiles ({untagged.getFullPathName()}), 1);
        library.reanalyse ("old-numbered");
        library.reanalyse ("old-typed");
        ASSERT_TRUE (waitForAnalyses (library));
        // Both parts are put right: the artist changes from 05 to Nova Reed and the title loses
        // the name it wrongly held.
        EXPECT_EQ (library.findTrack ("old-numbered")->artist, "Nova Reed");
        EXPECT_EQ (library.findTrack ("old-numbered")->title, "Afterglow");
        EXPECT_EQ (library.findTrack ("old-typed")->artist, "Marsh, Ivo");
        EXPECT_EQ (library.findTrackByPath (untagged.getFullPathName())->artist, "Nova Reed");
        // The second Library reads this file, so the save has to be complete before the first one
        // is gone.
        library.waitUntilSaved();
    }

    // Days later the untagged file got a tag: its artist came from the file name, so the tag's replaces it.
    ASSERT_TRUE (writeTaggedWav (untagged, "Nova Reed & Ivo Marsh", ""));
    Library library;
    // This Library knows the track only from disk, so the fact that its artist came from the file
    // name must have been stored.
    const auto id = library.findTrackByPath (untagged.getFullPathName())->id;
    library.reanalyse (id);
    library.reanalyse ("old-typed");
    ASSERT_TRUE (waitForAnalyses (library));
    EXPECT_EQ (library.findTrack (id)->artist, "Nova Reed & Ivo Marsh");
    // Kept through a second analysis as well, so the first one must not have stored this artist as
    // taken from the file name.
    EXPECT_EQ (library.findTrack ("old-typed")->artist, "Marsh, Ivo");
}

TEST_F (TrackAnalysis, givesSilenceAndCancellingChannelsNoTempoAndNoKey)
{
    const auto silent = music.getChildFile ("silent.wav");
    ASSERT_TRUE (writeAudioFile (silent, makeSilence (5.0, 44100.0), 44100.0));
    auto cancelling = stereoOf (beatsInAMinor (5.0));
    // The right channel becomes the exact negative of the left, so their average is 0 at every
    // sample although each channel alone has beats and a key.
    cancelling.applyGain (1, 0, cancelling.getNumSamples(), -1.0f);
    const auto cancelled = music.getChildFile ("cancelled.flac");
    // FLAC is lossless, so the channels still cancel after decoding; a lossy format would leave a
    // remainder.
    ASSERT_TRUE (writeAudioFile (cancelled, cancelling, 44100.0, FixtureFormat::flac, 24));

    Library library;
    ASSERT_EQ (library.importFiles ({silent.getFullPathName(), cancelled.getFullPathName()}), 2);
    ASSERT_TRUE (waitForAnalyses (library));

    for (const auto& track : library.tracks)
    {
        // Silence is a valid result and not a failure, so the status is done while tempo and key
        // stay empty.
        EXPECT_EQ (track.analysis, AnalysisStatus::done) << track.title;
        EXPECT_FALSE (track.bpm.has_value()) << track.title;
        // The first beat in use is a plain 0, so only this optional tells that none was detected
        // from a beat found at 0 s.
        EXPECT_FALSE (track.detectedFirstBeat.has_value()) << track.title;
        EXPECT_EQ (track.firstBeat, 0.0) << track.title;
        EXPECT_EQ (track.key, "") << track.title;
        EXPECT_EQ (track.energy, 0.0) << track.title;
        EXPECT_NEAR (track.duration, 5.0, 1.0e-6) << track.title;
    }
}

TEST_F (TrackAnalysis, aResultForARemovedTrackOnlyLowersTheCount)
{
    const auto beats = music.getChildFile ("beats.wav");
    ASSERT_TRUE (writeAudioFile (beats, stereoOf (beatsInAMinor (5.0)), 44100.0));

    Library library;
    ASSERT_EQ (library.importFiles ({beats.getFullPathName()}), 1);
    const auto id = library.tracks.front().id;
    // Before the result can be merged: it arrives on this thread later, unless the analysis had not begun.
    library.removeTracks ({id});
    // 1 if the analysis was already under way and 0 if it could be dropped before it began. Both
    // are right, so the test doesn't depend on timing.
    EXPECT_LE (library.analysesRunning, 1);
    ASSERT_TRUE (waitForAnalyses (library));

    EXPECT_TRUE (library.tracks.empty());
    // The late result must not leave a waveform behind under the id of a track that is gone.
    EXPECT_EQ (library.waveforms.count (id), 0u);
    library.waitUntilSaved();
    EXPECT_EQ (juce::JSON::parse (Library::libraryFile())["tracks"].size(), 0);
}
TEST_F (TrackAnalysis, aHeaderThatClaimsMoreThanTheFileHoldsEndsTheTrackFailedWithItsTags)
{
    const auto rf64 = music.getChildFile ("Night Drive.wav");
    const auto rf64Bytes = rf64ClaimingHours (432.0);
    // So small a file can't hold the 432 hours of audio it announces.
    ASSERT_EQ (rf64Bytes.getSize(), 84u);
    ASSERT_TRUE (rf64.replaceWithData (rf64Bytes.getData(), rf64Bytes.getSize()));

    const auto flac = music.getChildFile ("lying.flac");
    // About 220 samples of sound under a header that claims 2^31, which is 13.5 hours at 44100 Hz
    // and one more than a signed 32-bit integer can hold.
    const auto flacBytes = flacClaiming (makeSine (440.0, 0.005, 44100.0, 1), std::uint64_t {1} << 31, "Lying Title");
    ASSERT_GT (flacBytes.getSize(), 0u);
    ASSERT_LT (flacBytes.getSize(), 1024u);
    ASSERT_TRUE (flac.replaceWithData (flacBytes.getData(), flacBytes.getSize()));

    // Both are opened by a reader that believes them.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Makes sure the files test the analysis: were a reader to refuse them or correct the length,
    // the failures below would have another cause. The RF64 claim is 432 * 3600 * 44100 =
    // 68,584,320,000 samples.
    for (const auto& [file, claimed] :
         {std::pair {rf64, (juce::int64) (432.0 * 3600.0 * 44100.0)}, std::pair {flac, (juce::int64) 1 << 31}})
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr) << file.getFileName();
        EXPECT_EQ (reader->lengthInSamples, claimed) << file.getFileName();
    }

    Library library;
    ASSERT_EQ (library.importFiles ({rf64.getFullPathName(), flac.getFullPathName()}), 2);
    ASSERT_TRUE (waitForAnalyses (library));
    EXPECT_EQ (library.analysesRunning, 0);

    const auto* night = library.findTrackByPath (rf64.getFullPathName());
    ASSERT_NE (night, nullptr);
    EXPECT_EQ (night->analysis, AnalysisStatus::failed);
    EXPECT_EQ (night->title, "Night Drive");
    // Stays 0 and doesn't take over the claimed length, as no audio confirmed it.
    EXPECT_EQ (night->duration, 0.0);

    const auto* lying = library.findTrackByPath (flac.getFullPathName());
    ASSERT_NE (lying, nullptr);
    EXPECT_EQ (lying->analysis, AnalysisStatus::failed);
    EXPECT_EQ (lying->title, "Lying Title"); // the tags read before the audio still count
    EXPECT_EQ (lying->duration, 0.0);
    for (const auto* track : {night, lying})
        EXPECT_FALSE (Library::waveformFile (track->id).exists());
}

TEST_F (TrackAnalysis, aFileTheSystemWontLetItReadIsNeitherStoredAsReadNorRefusedForGoodAndIsReadOnceItCan)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    const auto wav = music.getChildFile ("Beat Maker - Groove.wav");
    ASSERT_TRUE (writeAudioFile (wav, stereoOf (beatsInAMinor (8.0)), 44100.0));
    const auto mp3 = music.getChildFile ("tagged.mp3");
    ASSERT_TRUE (writeTaggedMp3 (mp3, scratch));

    using readfaults::Fault;
    struct Case
    {
        const char* name;
        Fault fault;
        // How much can be read before the reads start to fail; 0 fails them from the first byte.
        std::int64_t bytesBeforeFailing;
    };
    // The 60000 bytes lie well inside the audio of both files: 8 seconds of mp3 at 192 kbit/s take
    // about 192,000 bytes, and the wav is larger still. This case therefore fails in the middle of
    // decoding and not on opening.
    for (const auto& c :
         {Case {"no permission to open them", Fault::refuseOpen, 0}, Case {"every read fails", Fault::failReads, 0},
          Case {"reads fail after the first 60 KB", Fault::failReads, 60000}})
    {
        SCOPED_TRACE (c.name);
        (void) Library::libraryFile().deleteFile();
        {
            // Set before the library is made and lifted only after it has saved, so no read of the
            // music can succeed in between. The fault covers the music folder alone, which leaves
            // the library's own files usable.
            readfaults::add (c.fault, music.getFullPathName().toRawUTF8(), c.bytesBeforeFailing);
            Library library;
            ASSERT_EQ (importAndWait (library, {music.getFullPathName()}), 2);
            ASSERT_TRUE (waitForAnalyses (library));
            library.waitUntilSaved();
            readfaults::clear();
            for (const auto& track : library.tracks)
            {
                SCOPED_TRACE (track.path);
                // Done would be stored, and the next start would then take the empty values for a
                // finished result.
                EXPECT_NE (track.analysis, AnalysisStatus::done) << "what couldn't be read isn't stored as read";
                EXPECT_FALSE (track.bpm.has_value());
                EXPECT_EQ (track.duration, 0.0);
                // Both titles are still those of the file names. Even where the first 60 KB could
                // be read, the tag's title isn't taken over, unlike with a lying header, whose
                // tags count.
                EXPECT_TRUE (track.title == "Groove" || track.title == "tagged") << track.title;
            }
        }

        // The next start reads them again, now that it can.
        Library library;
        // Nothing is imported or reanalysed here: loading the saved library alone must start the
        // analyses again.
        ASSERT_TRUE (waitForAnalyses (library));
        ASSERT_EQ (library.tracks.size(), 2u);
        for (const auto& track : library.tracks)
        {
            SCOPED_TRACE (track.path);
            EXPECT_EQ (track.analysis, AnalysisStatus::done);
            EXPECT_NEAR (track.duration, 8.0, 0.1);
            // A missing tempo becomes 0 and fails the check, without a dereference of an empty
            // optional.
            EXPECT_NEAR (track.bpm.value_or (0.0), 124.0, 0.05);
        }
        EXPECT_EQ (library.findTrackByPath (mp3.getFullPathName())->title, "Tagged Title");
    }
}

/** The real analyser, reporting when its stop query has been asked twice: after the tags and, once the
    audio is being read, before its first block (the landed decoder asked again only after the whole file). */
class AnalyserThatReportsItsQuestions final : public TrackAnalyser
{
public:
    // Passes the file on to the real analyser with a stop query of its own, which counts the
    // questions and forwards the library's answer unchanged. It runs on the analysis thread while
    // the test waits on another, hence the atomic counters.
    tarnwick::TrackAnalysis analyse (const juce::File& audioFile, const std::function<bool()>& shouldStop) override
    {
        auto outcome = real->analyse (audioFile,
                                      [&]
                                      {
                                          // Answered before the test hears of it, so the stop it then asks
                                          // for is seen by a later question, never by this one.
                                          const bool stop = shouldStop();
                                          if (stop)
                                              ++answeredStop;
                                          // Equality makes the signal go out once, at the second
                                          // question only.
                                          if (++questions == 2)
                                              askedTwice.signal();
                                          return stop;
                                      });
        // Stored before the outcome is returned to the library, so it is settled once the library
        // has finished with the job.
        hadResult = outcome.result.has_value();
        return outcome;
    }

    // Stays signalled until someone waits, so nothing is lost if the second question comes before
    // the test starts waiting.
    juce::WaitableEvent askedTwice;
    std::atomic<int> questions {0};
    std::atomic<int> answeredStop {0};
    std::atomic<bool> hadResult {false};

private:
    std::shared_ptr<TrackAnalyser> real = makeDefaultTrackAnalyser();
};

TEST_F (TrackAnalysis, aLibraryClosedDuringTheAnalysisOfALongFileStopsItAtTheNextQuestion)
{
    // Twenty minutes of quiet noise at 8 kHz: decoding, resampling and analysing it take seconds.
    const auto longFile = music.getChildFile ("long.wav");
    {
        juce::WavAudioFormat wav;
        // Held as the base type because createWriterFor takes a reference to exactly that pointer
        // and takes over the stream when it succeeds. The writer completes the file when it goes
        // at the end of the block, before the import.
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (longFile);
        auto writer = wav.createWriterFor (
            stream,
            juce::AudioFormatWriterOptions {}.withSampleRate (8000.0).withNumChannels (1).withBitsPerSample (8));
        ASSERT_NE (writer, nullptr);
        // One minute of noise is made and written twenty times over, which saves holding all 9.6
        // million samples in memory.
        const auto noise = makeNoise (60.0, 8000.0, 1, 0.1f);
        for (int minute = 0; minute < 20; ++minute)
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()));
    }

    // Shared with the library, so the counters can still be read after the library is gone.
    auto analyser = std::make_shared<AnalyserThatReportsItsQuestions>();
    auto library = std::make_unique<Library> (analyser);
    ASSERT_EQ (library->importFiles ({longFile.getFullPathName()}), 1);
    // A plain wait without pumping is enough, since the signal comes straight from the analysis
    // and not through a message.
    ASSERT_TRUE (analyser->askedTwice.wait (60000));

    library.reset(); // asks the job to stop and waits for it

    // The stage that hears the stop ends; the pass around it may ask once more on its way out.
    EXPECT_GE (analyser->answeredStop, 1);
    EXPECT_LE (analyser->answeredStop, 2) << "a stop ends the work at once";
    EXPECT_FALSE (analyser->hadResult);
    // Two questions came before the stop was asked for, so a third is the first that could hear of
    // it.
    EXPECT_GT (analyser->questions, 2) << "the decoder asks again per block";
}
} // namespace
