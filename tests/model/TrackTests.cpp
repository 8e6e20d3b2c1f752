// The track record: its defaults, the state keys and the texts through which screens show a track.
#include "model/Track.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;

namespace
{
const juce::String emDash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
// The spaces on both sides belong to the separator, so "Ann" and "Sea" are expected to join with a
// space, the dot and another space between them.
const juce::String middleDot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
} // namespace

// Tempo, detected first beat, cue point and hot cues start without a value instead of at 0, so a
// track that was never analysed can be told from one whose value really is 0. A changed default
// shows up here first.
TEST (Track, NewTrackHasTheDocumentedDefaults)
{
    const Track track;
    EXPECT_TRUE (track.id.isEmpty());
    EXPECT_EQ (track.duration, 0.0);
    EXPECT_FALSE (track.bpm.has_value());
    EXPECT_EQ (track.firstBeat, 0.0);
    EXPECT_FALSE (track.detectedFirstBeat.has_value());
    EXPECT_FALSE (track.cuePoint.has_value());
    EXPECT_TRUE (track.key.isEmpty());
    EXPECT_EQ (track.energy, 0.5);
    EXPECT_EQ (track.analysis, AnalysisStatus::pending);
    EXPECT_EQ (track.stemStatus, StemStatus::notSplit);
    EXPECT_EQ (track.stemProgress, 0.0);
    EXPECT_EQ (track.stemCount, 0);
    EXPECT_EQ (track.addedAt.toMilliseconds(), 0);
    EXPECT_EQ (track.year, 0);
    // Both sizes are asserted before the loop, which indexes 0 to 7 in both arrays and would read
    // out of bounds if either were shorter.
    ASSERT_EQ (track.hotCues.size(), 8u);
    ASSERT_EQ (track.hotCueNames.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_FALSE (track.hotCues[i].has_value());
        EXPECT_TRUE (track.hotCueNames[i].isEmpty());
    }
}

// A track that has been moved from may still be read, and its strings are then empty, those inside
// the hot cue array included. A member type or a hand-written move constructor that left old text
// behind would fail here.
TEST (Track, MovedFromTrackKeepsEmptyStrings)
{
    Track track;
    track.title = "Song";
    track.hotCueNames[3] = "Drop";
    // The copy is compared while the source is still intact; after the move below the two would
    // differ.
    const auto copy = track;
    EXPECT_EQ (copy, track);

    const Track moved (std::move (track));
    EXPECT_EQ (moved.title, "Song");
    EXPECT_TRUE (track.title.isEmpty()); // NOLINT(bugprone-use-after-move): the rule under test
    EXPECT_TRUE (track.hotCueNames[3].isEmpty());
}

TEST (Track, StatusKeysAndTheirFallbacks)
{
    // The rows hold plain integers so that values without an enumerator can be cast too. 4 and -1
    // must give the same key as 0, which means that an out-of-range status reads as the initial
    // state instead of failing.
    struct AnalysisRow
    {
        int value;
        const char* key;
    };
    for (const auto& row : {AnalysisRow {0, "pending"}, AnalysisRow {1, "analyzing"}, AnalysisRow {2, "done"},
                            AnalysisRow {3, "failed"}, AnalysisRow {4, "pending"}, AnalysisRow {-1, "pending"}})
        EXPECT_EQ (analysisStatusKey (static_cast<AnalysisStatus> (row.value)), row.key) << row.value;

    struct StemRow
    {
        int value;
        const char* key;
    };
    // The same fallback applies to stems: 4 and -7 lie outside the four states and read as
    // "notSplit".
    for (const auto& row : {StemRow {0, "notSplit"}, StemRow {1, "splitting"}, StemRow {2, "ready"},
                            StemRow {3, "failed"}, StemRow {4, "notSplit"}, StemRow {-7, "notSplit"}})
        EXPECT_EQ (stemStatusKey (static_cast<StemStatus> (row.value)), row.key) << row.value;
}

// Seconds are cut off, not rounded: 59.9 stays "0:59" where rounding would show "1:00". Minutes
// never roll over into hours, so 7325 s is 122 * 60 + 5 and shows as "122:05". Negative and
// not-a-number durations show as "0:00".
TEST (Track, DurationTextTruncatesToWholeSeconds)
{
    struct Row
    {
        double seconds;
        const char* text;
    };
    for (const auto& row : {Row {0, "0:00"}, Row {59.9, "0:59"}, Row {60, "1:00"}, Row {61, "1:01"}, Row {9.99, "0:09"},
                            Row {600.5, "10:00"}, Row {3600, "60:00"}, Row {7325, "122:05"}, Row {-5, "0:00"},
                            Row {std::numeric_limits<double>::quiet_NaN(), "0:00"}})
    {
        Track track;
        track.duration = row.seconds;
        EXPECT_EQ (track.durationText(), row.text) << row.seconds;
    }
}

// Unlike the duration, the tempo is rounded: 87.26 becomes "87.3" and 174.04 becomes "174.0". The
// decimal stays even when it is zero, and a track without a tempo shows the dash.
TEST (Track, BpmTextHasOneDecimalOrADash)
{
    struct Row
    {
        std::optional<double> bpm;
        juce::String text;
    };
    for (const auto& row : {Row {128.0, "128.0"}, Row {99.5, "99.5"}, Row {174.04, "174.0"}, Row {87.26, "87.3"},
                            Row {60.0, "60.0"}, Row {std::nullopt, emDash}})
    {
        Track track;
        track.bpm = row.bpm;
        EXPECT_EQ (track.bpmText(), row.text);
    }
}

TEST (Track, ArtistAndAlbumJoinsWhatIsThere)
{
    struct Row
    {
        const char* artist;
        const char* album;
        juce::String text;
    };
    for (const auto& row : {Row {"Ann", "Sea", juce::String ("Ann") + middleDot + "Sea"}, Row {"", "X", "X"},
                            Row {"Ann", "", "Ann"}, Row {"", "", ""}})
    {
        Track track;
        track.artist = row.artist;
        track.album = row.album;
        EXPECT_EQ (track.artistAndAlbum(), row.text);
    }
}

// A first beat alone makes no grid. Once the tempo is set, the first beat stored earlier goes into
// the grid unchanged.
TEST (Track, BeatGridExistsOnlyWithATempo)
{
    Track track;
    track.firstBeat = 0.42;
    EXPECT_FALSE (track.beatGrid().has_value());
    track.bpm = 126.0;
    EXPECT_EQ (track.beatGrid(), (BeatGrid {126.0, 0.42}));
}

// The first argument of MusicalKey counts semitones up from C: 9 is A, and A minor is 8A on the
// Camelot wheel; 4 is E, and E major is 12B. The wheel ends at 12, so "13A" gives no key, and
// neither does the ordinary notation "Am".
TEST (Track, MusicalKeyParsesTheStoredCamelotCode)
{
    struct Row
    {
        const char* key;
        std::optional<MusicalKey> expected;
    };
    for (const auto& row : {Row {"8A", MusicalKey (9, true)}, Row {"12B", MusicalKey (4, false)},
                            Row {"", std::nullopt}, Row {"Am", std::nullopt}, Row {"13A", std::nullopt}})
    {
        Track track;
        track.key = row.key;
        EXPECT_EQ (track.musicalKey(), row.expected) << row.key;
    }
    Track track;
    track.key = "8A";
    EXPECT_EQ (track.musicalKey()->camelotNumber(), 8);
    EXPECT_TRUE (track.musicalKey()->minor);
}

// A track carries two facts in its stamp: why its file could not be read, and whether its analysis
// came from an earlier read. Stamping a new reason must replace the first and keep the second.
TEST (Track, AStampOfWhatKeptTheFileFromBeingReadKeepsTheMarkThatMovesItsCuesAndSaysWhy)
{
    for (const auto* why : {Track::readRefusedStamp, Track::readsNeverReturnedStamp, Track::endedTheProgramStamp})
    {
        SCOPED_TRACE (why);
        Track stamped;
        stamped.stampNotRead (why);
        EXPECT_TRUE (stamped.isStamped (why));
        EXPECT_FALSE (stamped.analysedOnAnEarlierRead());

        Track marked;
        marked.analysedFileStamp = Track::analysedOnAnEarlierReadStamp;
        marked.stampNotRead (why);
        EXPECT_TRUE (marked.isStamped (why));
        EXPECT_TRUE (marked.analysedOnAnEarlierRead()) << "its cues still move when an analysis reads the file";
        // The reason shown must not depend on the mark, so the marked and the unmarked track give
        // the same text.
        EXPECT_EQ (marked.whyNotReadableAsStamped(), stamped.whyNotReadableAsStamped());
        EXPECT_FALSE (marked.whyNotReadableAsStamped().isEmpty());

        marked.stampNotRead (Track::readRefusedStamp);
        EXPECT_TRUE (marked.analysedOnAnEarlierRead()) << "kept through one stamp after another";
    }
}
