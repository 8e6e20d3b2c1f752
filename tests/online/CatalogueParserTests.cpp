// How each catalogue's answer becomes results, and how an archive item's file list becomes tracks: the
// edge cases of every parser, on answers written out here.
#include "CatalogueTestSupport.h"
#include "model/FileNaming.h"
#include "online/ArchiveItems.h"
#include "online/CatalogueHosts.h"
#include "online/CatalogueSearch.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

using namespace tarnwick;
using test::errorOf;

namespace
{
/** The built-in hosts, whatever the environment of the test run holds. */
class CatalogueParsers : public ::testing::Test
{
protected:
    // Runs before each test. The page, preview and download addresses expected below are built
    // from the default hosts, so an override left in the environment of the run would make those
    // comparisons fail.
    void SetUp() override
    {
        for (auto endpoint : {online::Endpoint::archive, online::Endpoint::bbcMedia, online::Endpoint::bbcSite})
            environment.clear (online::endpointVariable (endpoint).toStdString());
    }

    test::ScopedEnvironment environment;
};

// Gives the first track with exactly this id, or nullptr when there is none, so callers assert on
// the result before reading it. The pointer leads into the caller's vector and is good only while
// that vector lives unchanged.
const OnlineTrack* findById (const std::vector<OnlineTrack>& tracks, const juce::String& id)
{
    for (const auto& track : tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}
} // namespace

// Ids of plain letters and digits pass, and a number counts as its text. A dash, an underscore, an
// accented letter, an empty id and a missing one each drop the entry, which leaves three of eight.
TEST_F (CatalogueParsers, bbcSoundsSkipOddIdsAndFillTheirDefaults)
{
    const auto tracks = online::parseBbcSearch (R"({"results": [
        {"id": "07076051", "description": "  Rain on a tin roof  ", "duration": 12500, "recordedDate": "1901-05-02",
         "additionalMetadata": {"recordist": "Jo Field", "locationText": "Bristol"},
         "categories": [{"className": "Weather"}, {"className": "Nature"}]},
        {"id": "NHU05", "description": "", "duration": "12500", "recordedDate": "1900-01-01"},
        {"id": "with-dash"}, {"id": "under_score"}, {"id": "caf\u00e9"}, {"id": ""}, {"description": "no id"},
        {"id": 42, "duration": 1.5, "categories": []}
    ]})");
    // An assertion and not an expectation: a shorter list must end the test here, before the
    // indexing below reads past its end.
    ASSERT_EQ (tracks.size(), 3u);

    const auto& rain = tracks[0];
    EXPECT_EQ (rain.id, "bbc:07076051");
    EXPECT_EQ (rain.source, online::Source::bbcSoundEffects);
    // The spaces around the description are trimmed.
    EXPECT_EQ (rain.title, "Rain on a tin roof");
    EXPECT_EQ (rain.artist, "Jo Field");
    EXPECT_EQ (rain.album, "Bristol");
    // This catalogue counts in milliseconds: 12500 / 1000 = 12.5 seconds.
    EXPECT_EQ (rain.duration, 12.5);
    EXPECT_EQ (rain.year, 1901);
    // The first category names the genre; "Nature" is left out.
    EXPECT_EQ (rain.genre, "Weather");
    // The answer has no licence field, so the licence and its page are the same for each sound
    // here.
    EXPECT_EQ (rain.license, "RemArc");
    EXPECT_EQ (rain.licenseUrl, "https://sound-effects.bbcrewind.co.uk/licensing");
    // The three addresses take the catalogue's own id, without the "bbc:" prefix that the track id
    // carries. The preview is the MP3 and the download the WAV, which is why the format is "wav".
    EXPECT_EQ (rain.pageUrl, "https://sound-effects.bbcrewind.co.uk/search?q=07076051");
    EXPECT_EQ (rain.previewUrl, "https://sound-effects-media.bbcrewind.co.uk/mp3/07076051.mp3");
    EXPECT_EQ (rain.downloadUrl, "https://sound-effects-media.bbcrewind.co.uk/wav/07076051.wav");
    EXPECT_EQ (rain.format, "wav");

    const auto& bare = tracks[1];
    // An empty description falls back to the id, again without its prefix.
    EXPECT_EQ (bare.title, "NHU05");
    EXPECT_EQ (bare.artist, "BBC");
    EXPECT_EQ (bare.album, "");
    EXPECT_FALSE (bare.duration.has_value()) << "a duration given as text";
    EXPECT_EQ (bare.year, 0) << "1900 is not above 1900";

    EXPECT_EQ (tracks[2].id, "bbc:42");
    // Fractions of a millisecond survive: 1.5 / 1000 = 0.0015 seconds.
    EXPECT_EQ (tracks[2].duration, 0.0015);
    EXPECT_EQ (tracks[2].genre, "");
}

// A track without a "readable" flag counts as readable; only an explicit false drops it. The album
// and the track with an empty id go too, so two of five entries remain.
TEST_F (CatalogueParsers, deezerTakesReadableTracksOnly)
{
    const auto tracks = online::parseDeezerSearch (R"({"data": [
        {"type": "track", "id": 3135556, "title": "Harder", "duration": "224", "link": "https://www.deezer.com/track/3135556",
         "preview": "https://cdn/preview.mp3", "artist": {"name": "Daft"}, "album": {"title": "Discovery", "cover_medium": "https://cdn/c.jpg"}},
        {"type": "album", "id": 1, "title": "An album"},
        {"type": "track", "id": 2, "title": "Blocked", "readable": false},
        {"type": "track", "id": 3, "title": "Readable", "readable": true, "duration": 0},
        {"type": "track", "id": "", "title": "No id"}
    ]})");
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (tracks[0].id, "deezer:3135556");
    EXPECT_EQ (tracks[0].artist, "Daft");
    EXPECT_EQ (tracks[0].album, "Discovery");
    // Unlike the BBC parser, this one accepts a duration written as text, and the value is already
    // in seconds, so nothing is divided.
    EXPECT_EQ (tracks[0].duration, 224.0);
    EXPECT_EQ (tracks[0].pageUrl, "https://www.deezer.com/track/3135556");
    EXPECT_EQ (tracks[0].previewUrl, "https://cdn/preview.mp3");
    EXPECT_EQ (tracks[0].artworkUrl, "https://cdn/c.jpg");
    // The answer offers a preview but no full file and no licence, and both fields stay empty
    // instead of borrowing the preview's address.
    EXPECT_EQ (tracks[0].downloadUrl, "");
    EXPECT_EQ (tracks[0].license, "");
    EXPECT_EQ (tracks[1].id, "deezer:3");
    EXPECT_FALSE (tracks[1].duration.has_value()) << "a duration of 0";
}

// An entry needs both the kind "song" and a track id: the music video and the last song, which has
// no id, are dropped.
TEST_F (CatalogueParsers, appleTakesSongsWithStorePagesPricesAndLargerArtwork)
{
    const auto tracks = online::parseAppleSearch (R"({"results": [
        {"kind": "song", "trackId": 11, "trackName": "One", "artistName": "A", "collectionName": "C",
         "trackTimeMillis": 201500, "releaseDate": "2019-03-01T08:00:00Z", "primaryGenreName": "Dance",
         "trackViewUrl": "https://music.example/album/1?i=11", "previewUrl": "https://p/1.m4a",
         "artworkUrl100": "https://a/100x100bb.jpg", "trackPrice": 0.99, "currency": "gbp"},
        {"kind": "song", "trackId": 12, "trackName": "Two", "trackViewUrl": "https://music.example/album/2",
         "trackPrice": 0, "releaseDate": "c. 1987"},
        {"kind": "song", "trackId": 13, "trackPrice": -1},
        {"kind": "music-video", "trackId": 14},
        {"kind": "song"}
    ]})");
    ASSERT_EQ (tracks.size(), 3u);
    EXPECT_EQ (tracks[0].id, "apple:11");
    // Milliseconds again: 201500 / 1000 = 201.5 seconds.
    EXPECT_EQ (tracks[0].duration, 201.5);
    EXPECT_EQ (tracks[0].year, 2019);
    EXPECT_EQ (tracks[0].genre, "Dance");
    // The store parameter joins with "&" because this address already has a query. The second
    // track's address has none and gets "?" instead.
    EXPECT_EQ (tracks[0].pageUrl, "https://music.example/album/1?i=11&app=itunes");
    // The larger picture comes from rewriting the size inside the address, 100x100 to 200x200; the
    // rest of the file name stays.
    EXPECT_EQ (tracks[0].artworkUrl, "https://a/200x200bb.jpg");
    // The two bytes are the pound sign in UTF-8, and the lower-case "gbp" still finds it. The
    // literal is split because a hex escape takes in every hex digit that follows: joined up, the
    // 0 of the price would become part of the escape.
    EXPECT_EQ (tracks[0].price, juce::String (juce::CharPointer_UTF8 ("\xc2\xa3"
                                                                      "0.99")));
    EXPECT_EQ (tracks[0].format, "m4a");
    EXPECT_EQ (tracks[1].pageUrl, "https://music.example/album/2?app=itunes");
    // A price of 0 shows as no text, as does the -1 of the third track; neither entry names a
    // currency.
    EXPECT_EQ (tracks[1].price, "");
    // The year is read from the start of the date, so "c. 1987" gives 0 although it holds four
    // digits further on.
    EXPECT_EQ (tracks[1].year, 0);
    EXPECT_FALSE (tracks[1].duration.has_value());
    // Without a store page the address stays empty; the parameter is not added to nothing.
    EXPECT_EQ (tracks[2].pageUrl, "");
    EXPECT_EQ (tracks[2].price, "");
}

// The second track forbids its download yet stays in the list with an empty download address.
// Dropping it would hide a track that may still be listed.
TEST_F (CatalogueParsers, jamendoKeepsEveryTrackAndHonoursTheArtistsDownloadChoice)
{
    const auto tracks = online::parseJamendoTracks (R"({"headers": {"status": "success"}, "results": [
        {"id": "1532", "name": "Free", "artist_name": "Ann", "album_name": "Open", "duration": 0,
         "releasedate": "2012-04-01", "musicinfo": {"tags": {"genres": ["electronic", "house"]}},
         "license_ccurl": "http://creativecommons.org/licenses/by-nc-sa/3.0/", "shareurl": "https://jam/1532",
         "audio": "https://jam/a.mp3", "audiodownload": "https://jam/d.mp3", "album_image": "https://jam/al.jpg", "image": "https://jam/i.jpg"},
        {"id": "1533", "audiodownload": "https://jam/d2.mp3", "audiodownload_allowed": false, "image": "https://jam/i2.jpg",
         "musicinfo": {"tags": {"genres": []}}},
        {"id": "1534", "audiodownload": "https://jam/d3.mp3", "audiodownload_allowed": true, "duration": ""}
    ]})");
    ASSERT_EQ (tracks.size(), 3u);
    // These ids carry no catalogue prefix, unlike "bbc:", "deezer:" and "apple:".
    EXPECT_EQ (tracks[0].id, "1532");
    EXPECT_EQ (tracks[0].duration, 0.0) << "a duration of 0 stays";
    EXPECT_EQ (tracks[0].year, 2012);
    EXPECT_EQ (tracks[0].genre, "electronic");
    // The label is put together from the path of the licence address: "by-nc-sa" in capitals, then
    // the version 3.0.
    EXPECT_EQ (tracks[0].license, "CC BY-NC-SA 3.0");
    // This entry has no "audiodownload_allowed" flag, and a missing flag permits the download.
    EXPECT_EQ (tracks[0].downloadUrl, "https://jam/d.mp3");
    // The album picture comes before the track's own; the second track has only "image" and uses
    // that.
    EXPECT_EQ (tracks[0].artworkUrl, "https://jam/al.jpg");
    EXPECT_EQ (tracks[1].downloadUrl, "");
    EXPECT_EQ (tracks[1].artworkUrl, "https://jam/i2.jpg");
    EXPECT_EQ (tracks[1].genre, "");
    EXPECT_EQ (tracks[1].license, "Unknown licence");
    EXPECT_EQ (tracks[2].downloadUrl, "https://jam/d3.mp3");
    // Empty text is no duration, whereas the number 0 of the first track is kept as a value.
    EXPECT_FALSE (tracks[2].duration.has_value());
}

// Of five documents only the one without an identifier is dropped. The odd "../admin" stays,
// because encoding it is enough to keep it inside one path segment.
TEST_F (CatalogueParsers, archiveDocumentsBecomeItemsWithEncodedIdentifiers)
{
    const auto tracks = online::parseArchiveSearch (R"({"response": {"docs": [
        {"identifier": "nl-001", "title": "Night", "creator": ["Ann", "Bo", 3], "year": "2004", "subject": ["techno", "live"],
         "licenseurl": "https://creativecommons.org/publicdomain/zero/1.0/", "downloads": 900},
        {"identifier": "no-title", "subject": [], "licenseurl": "https://creativecommons.org/publicdomain/mark/1.0/"},
        {"identifier": "plain-subject", "subject": "ambient"},
        {"title": "no identifier"},
        {"identifier": "../admin"}
    ]}})");
    ASSERT_EQ (tracks.size(), 4u);
    EXPECT_EQ (tracks[0].id, "nl-001");
    // The flag marks a row that stands for a whole item. Its audio is known only once
    // parseItemFiles has read the item's file list, so the preview and download addresses are
    // still empty here.
    EXPECT_TRUE (tracks[0].isItem);
    // Several creators are joined with a comma; the number 3 among them is not text and is left
    // out.
    EXPECT_EQ (tracks[0].artist, "Ann, Bo");
    EXPECT_EQ (tracks[0].year, 2004);
    // The first of several subjects becomes the genre. The third document gives its subject as
    // plain text, which is used whole.
    EXPECT_EQ (tracks[0].genre, "techno");
    EXPECT_EQ (tracks[0].license, "CC0");
    EXPECT_EQ (tracks[0].pageUrl, "https://archive.org/details/nl-001");
    EXPECT_EQ (tracks[0].artworkUrl, "https://archive.org/services/img/nl-001");
    EXPECT_EQ (tracks[0].previewUrl, "");
    EXPECT_EQ (tracks[0].downloadUrl, "");
    EXPECT_EQ (tracks[1].title, "no-title");
    EXPECT_EQ (tracks[1].genre, "");
    EXPECT_EQ (tracks[1].license, "Public domain");
    EXPECT_EQ (tracks[2].genre, "ambient");
    // The slash is encoded as %2F, so the identifier cannot climb to another page of the host; the
    // dots need no encoding.
    EXPECT_EQ (tracks[3].pageUrl, "https://archive.org/details/..%2Fadmin");
}

// Files whose paths differ only in the last extension are one piece. The best format gives the
// piece its id and download address, and fields the file lacks are filled from the item or its
// metadata.
TEST_F (CatalogueParsers, anItemBecomesOneTrackPerPieceInItsBestFormat)
{
    OnlineTrack item;
    // The space shows where encoding applies: the track ids below keep it as it is, the addresses
    // write it as %20.
    item.id = "live set";
    item.isItem = true;
    item.artist = "Item Artist";
    item.year = 2004;
    item.genre = "techno";
    item.pageUrl = "https://archive.org/details/live%20set";
    item.artworkUrl = "https://archive.org/services/img/live%20set";
    item.licenseUrl = "https://creativecommons.org/licenses/by/4.0/";

    // Fourteen files give eight tracks: the picture and the archive are no audio, and four more
    // files share a piece with a better or earlier one. "01 Intro" and "01. Intro" differ by a dot
    // and stay two pieces.
    const auto tracks = online::parseItemFiles (R"({"metadata": {"title": "Live Set"}, "files": [
        {"name": "01 Intro.flac", "format": "Flac", "track": "3/12", "title": "Intro", "length": "3:25"},
        {"name": "01 Intro.mp3", "format": "VBR MP3", "track": "3/12"},
        {"name": "02 Wave.wav", "format": "WAVE", "track": "07", "length": "1:02:03", "creator": "Guest"},
        {"name": "03 Two.mp3", "format": "128Kbps MP3", "track": "A1"},
        {"name": "03 Two.ogg", "format": "Ogg Vorbis"},
        {"name": "03 Two.vbr.mp3", "format": "VBR MP3", "length": "205.4"},
        {"name": "Disc 2/04 Deep (cut).mp3", "format": "VBR MP3", "track": "", "artist": "Solo"},
        {"name": "Disc 2/04 Deep (cut).mp3", "format": "VBR MP3", "title": "second copy"},
        {"name": "01. Intro.mp3", "format": "64Kbps MP3"},
        {"name": "05 Song.mp3", "format": "128Kbps MP3"},
        {"name": "05 Song.mp3", "format": "VBR MP3", "title": "better"},
        {"name": "../../x.mp3", "format": "VBR MP3", "title": "climber"},
        {"name": "cover.jpg", "format": "JPEG"},
        {"name": "set.zip", "format": "ZIP"}
    ]})",
                                                item);

    // Joined into one text, the ids are checked for count, choice of file and order in a single
    // comparison, and a failure prints the whole list.
    juce::StringArray ids;
    for (const auto& track : tracks)
        ids.add (track.id);
    // "3/12" counts as 3 and "07" as 7, which puts Intro before Wave; "A1" and empty text are no
    // numbers. In the rest, capitals and digits sort before small letters, so "better" and
    // "climber" come last.
    EXPECT_EQ (ids.joinIntoString ("|"),
               "live set/01 Intro.flac|live set/02 Wave.wav|live set/01. Intro.mp3|live set/03 Two.mp3|"
               "live set/03 Two.vbr.mp3|live set/Disc 2/04 Deep (cut).mp3|live set/05 Song.mp3|live set/x.mp3")
        << "numbered tracks first, then the rest by title in code-point order";

    const auto* intro = findById (tracks, "live set/01 Intro.flac");
    ASSERT_NE (intro, nullptr);
    EXPECT_EQ (intro->format, "flac");
    EXPECT_EQ (intro->downloadUrl, "https://archive.org/download/live%20set/01%20Intro.flac");
    // The preview comes from the MP3 of the same piece, while the download stays with the FLAC.
    EXPECT_EQ (intro->previewUrl, "https://archive.org/download/live%20set/01%20Intro.mp3");
    // 3:25 is 3 * 60 + 25 = 205 seconds.
    EXPECT_EQ (intro->duration, 205.0);
    EXPECT_EQ (intro->album, "Live Set");
    EXPECT_EQ (intro->artist, "Item Artist");
    EXPECT_EQ (intro->license, "CC BY 4.0") << "the item's licence without one in the metadata";
    EXPECT_EQ (intro->year, 2004);
    EXPECT_EQ (intro->genre, "techno");
    EXPECT_EQ (intro->pageUrl, item.pageUrl);
    EXPECT_EQ (intro->artworkUrl, item.artworkUrl);
    EXPECT_FALSE (intro->isItem);

    const auto* wave = findById (tracks, "live set/02 Wave.wav");
    ASSERT_NE (wave, nullptr);
    EXPECT_EQ (wave->downloadUrl, wave->previewUrl) << "only a WAV file: download and preview are the same";
    // With three parts the first is hours: 1 * 3600 + 2 * 60 + 3 = 3723 seconds.
    EXPECT_EQ (wave->duration, 3723.0);
    // The file's own "creator" goes before the item's artist, as does "artist" in the file of the
    // second disc.
    EXPECT_EQ (wave->artist, "Guest");
    EXPECT_EQ (wave->title, "02 Wave");

    const auto* two = findById (tracks, "live set/03 Two.vbr.mp3");
    ASSERT_NE (two, nullptr);
    EXPECT_EQ (two->title, "03 Two.vbr") << "cut at the last dot only";
    // A length without colons is read as plain seconds, fraction included.
    EXPECT_EQ (two->duration, 205.4);

    const auto* song = findById (tracks, "live set/05 Song.mp3");
    ASSERT_NE (song, nullptr);
    EXPECT_EQ (song->title, "better") << "VBR (rank 5) beats 128 kbps (rank 7)";

    const auto* deep = findById (tracks, "live set/Disc 2/04 Deep (cut).mp3");
    ASSERT_NE (deep, nullptr);
    EXPECT_EQ (deep->title, "04 Deep (cut)") << "the first of two equal files, named after the part past the folder";
    EXPECT_EQ (deep->artist, "Solo");
    // Slashes inside a file path stay as separators and each segment is encoded by itself, unlike
    // the identifier, where a slash becomes %2F.
    EXPECT_EQ (deep->downloadUrl, "https://archive.org/download/live%20set/Disc%202/04%20Deep%20(cut).mp3");

    const auto* climber = findById (tracks, "live set/x.mp3");
    ASSERT_NE (climber, nullptr);
    EXPECT_EQ (climber->downloadUrl, "https://archive.org/download/live%20set/x.mp3") << "\"..\" segments are dropped";
}

TEST_F (CatalogueParsers, itemMetadataLicenceWinsAndItemsWithoutAudioGiveNoTracks)
{
    OnlineTrack item;
    item.id = "x";
    item.licenseUrl = "https://creativecommons.org/licenses/by/4.0/";
    const auto tracks = online::parseItemFiles (
        R"({"metadata": {"licenseurl": "https://creativecommons.org/licenses/by-sa/deed.en"},
            "files": [{"name": "a.mp3", "format": "VBR MP3"}]})",
        item);
    ASSERT_EQ (tracks.size(), 1u);
    // The metadata's address names no version, and "deed.en" in its place is not mistaken for one,
    // so the label ends after the licence's name.
    EXPECT_EQ (tracks[0].license, "CC BY-SA");

    // A file list without audio is a valid answer with no tracks. A missing list, as in the next
    // case, is an error instead.
    EXPECT_TRUE (online::parseItemFiles (
                     R"({"files": [{"name": "a.jpg", "format": "JPEG"}, {"name": "a.zip", "format": "ZIP"}]})", item)
                     .empty());
    EXPECT_EQ (errorOf ([&] { online::parseItemFiles (R"({"metadata": {}})", item); }),
               "The catalogue returned an unexpected response (no files).");
    EXPECT_EQ (errorOf ([&] { online::parseItemFiles ("", item); }),
               "The catalogue returned an unexpected response (not JSON).");
    // 45000 arrays opened inside one another and never closed. The answer must end in the ordinary
    // error: a reader that goes one call deeper per bracket could use up the stack first.
    EXPECT_EQ (
        errorOf ([&] { online::parseItemFiles ("{\"files\": " + juce::String::repeatedString ("[", 45000), item); }),
        "The catalogue returned an unexpected response (not JSON).");
}

TEST_F (CatalogueParsers, lengthsAndIdsThatNoNumberHoldsGiveNoDurationAndNoSharedRow)
{
    // The reader hands a number beyond a double's range over as the largest double, and a number of 400
    // digits keeps 17 of them: such ids are all alike, such lengths are none.
    const auto digits400 = [] (char last) { return "1" + juce::String::repeatedString ("0", 398) + last; };
    // A double ends near 1.8e308, so this is out of range. It is kept as text so that it can be
    // placed in an answer both bare, as a JSON number, and in quotes.
    const auto huge = juce::String ("1e400");

    OnlineTrack item;
    item.id = "fuzzed";
    // Nine files go in and seven come out. The 400-digit names appear twice each: bare, where both
    // would read as the same number and are dropped, and quoted with an extension, where they
    // differ in the last digit and must stay two tracks.
    const auto tracks = online::parseItemFiles (
        R"({"files": [
        {"name": "exponent.flac", "format": "Flac", "length": "3:)" +
            juce::String::repeatedString ("6", 40) + "E" + juce::String::repeatedString ("6", 40) + R"("},
        {"name": "beyond.flac", "format": "Flac", "length": )" +
            huge + R"(},
        {"name": "beyond text.flac", "format": "Flac", "length": ")" +
            huge + R"("},
        {"name": "negative.flac", "format": "Flac", "length": "-3:25"},
        {"name": "plain.flac", "format": "Flac", "length": "3:25.5"},
        {"name": )" +
            digits400 ('1') + R"(, "format": "Flac"},
        {"name": )" +
            digits400 ('2') + R"(, "format": "Flac"},
        {"name": ")" +
            digits400 ('1') + R"(.flac", "format": "Flac"},
        {"name": ")" +
            digits400 ('2') + R"(.flac", "format": "Flac"}
    ]})",
        item);

    std::map<juce::String, std::optional<double>> durations;
    // The key is the file name after "fuzzed/". Two names that had been merged would leave one key
    // missing from the map, and the comparison below would fail.
    for (const auto& track : tracks)
        durations[track.id.fromFirstOccurrenceOf ("/", false, false)] = track.duration;
    // Only the plain length has a value: 3 * 60 + 25.5 = 205.5. The others are listed with no
    // duration, since the tracks themselves must remain.
    const std::map<juce::String, std::optional<double>> expected {
        {"exponent.flac", std::nullopt},
        {"beyond.flac", std::nullopt},
        {"beyond text.flac", std::nullopt},
        {"negative.flac", std::nullopt},
        {"plain.flac", 205.5},
        {digits400 ('1') + ".flac", std::nullopt},
        {digits400 ('2') + ".flac", std::nullopt},
    };
    EXPECT_EQ (durations, expected) << "numbers as names are no names; names as text stay apart";

    const auto deezer = online::parseDeezerSearch (R"({"data": [
        {"id": )" + digits400 ('1') + R"(, "type": "track", "title": "A"},
        {"id": )" + digits400 ('2') + R"(, "type": "track", "title": "B"},
        {"id": 7, "type": "track", "title": "C", "duration": )" +
                                                   huge + R"(}]})");
    // Both long ids are dropped rather than kept as one shared id. The third track stays, since a
    // length out of range costs it only its duration.
    ASSERT_EQ (deezer.size(), 1u);
    EXPECT_EQ (deezer[0].id, "deezer:7");
    EXPECT_FALSE (deezer[0].duration.has_value());

    const auto bbc = online::parseBbcSearch (R"({"results": [{"id": "07076051", "duration": )" + huge + R"(}]})");
    ASSERT_EQ (bbc.size(), 1u);
    EXPECT_FALSE (bbc[0].duration.has_value());

    // The same two checks for this parser, with the length as text whose exponent alone has 40
    // digits.
    const auto jamendo = online::parseJamendoTracks (R"({"headers": {"status": "success"}, "results": [
        {"id": )" + digits400 ('1') + R"(}, {"id": )" +
                                                     digits400 ('2') + R"(},
        {"id": "9", "duration": "2E)" + juce::String::repeatedString ("6", 40) +
                                                     R"("}]})");
    ASSERT_EQ (jamendo.size(), 1u);
    EXPECT_EQ (jamendo[0].id, "9");
    EXPECT_FALSE (jamendo[0].duration.has_value());
}

TEST_F (CatalogueParsers, catalogueErrorMessagesAreCleanedAndCutAsResultsAre)
{
    const juce::String unexpected = "The catalogue returned an unexpected response (";
    const auto deezerError = [] (const juce::String& messageJson)
    { return R"({"error":{"type":"OAuthException","message":)" + messageJson + "}}"; };
    const auto jamendoError = [] (const juce::String& messageJson)
    { return R"({"headers":{"status":"failed","error_message":)" + messageJson + "}}"; };

    // One case of the table: the parser to run, the answer it gets and the full message it must
    // fail with. The name is printed when the case fails.
    struct Row
    {
        const char* name;
        // The table mixes the parsers of two catalogues, whose error answers are shaped
        // differently.
        std::function<std::vector<OnlineTrack> (const juce::String&)> parse;
        juce::String answer;
        juce::String expected;
    };
    // The first answer needs the longer raw-string delimiter because its text contains a closing
    // bracket followed by a quote, which would end a plain one. That bracket belongs to the
    // message, hence the two in the expected text. In the last row nothing is left after cleaning,
    // so the error's type is shown instead.
    const Row rows[] = {
        {"direction and bell", online::parseDeezerSearch,
         deezerError (R"json("\u202EReversed\u0007 bell (and \u2066isolate\u2069)")json"),
         unexpected + "Reversed bell (and isolate))."},
        {"line breaks", online::parseJamendoTracks, jamendoError (R"("Line one\r\nLine two\t")"),
         unexpected + "Line one Line two)."},
        {"nothing shown but marks", online::parseDeezerSearch, deezerError (R"("\u200F\u0007")"),
         unexpected + "OAuthException)."},
    };
    for (const auto& row : rows)
        EXPECT_EQ (errorOf ([&] { row.parse (row.answer); }), row.expected) << row.name;

    // 1048576 / 6 rounds down to 174762 repeats, which makes 1048572 characters, just under a
    // mebibyte.
    const auto mebibyte = juce::String::repeatedString ("lorem ", (1 << 20) / 6);
    for (const auto& answer : {deezerError ("\"" + mebibyte + "\""), jamendoError ("\"" + mebibyte + "\"")})
    {
        // Only the Jamendo answer contains the word "headers", so it tells which parser the answer
        // belongs to.
        const auto parse = answer.contains ("headers") ? online::parseJamendoTracks : online::parseDeezerSearch;
        const auto message = errorOf ([&] { parse (answer); });
        EXPECT_TRUE (message.startsWith (unexpected + "lorem lorem")) << message.substring (0, 80);
        // The 2 stands for the closing bracket and full stop after the shortened text.
        EXPECT_LE (message.length(), unexpected.length() + largestShownTextCharacters + 2);
    }
}
