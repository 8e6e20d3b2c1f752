/*
 * Searches one online catalogue at a time and turns its JSON answer into OnlineTrack values.
 * search picks the source, builds the request address (for the BBC also a JSON body), fetches the
 * text, hands it to that source's parser and passes the tracks through withDisplayableText. The
 * parsers share one pattern: fail if the result list is missing, skip entries without a usable id,
 * and fill in what the catalogue supplies. Nothing is kept between calls, so the address builders
 * and parsers can be used separately. Failures leave as OnlineMusicError, most of them through
 * throwUnexpectedResponse.
 */
#include "online/CatalogueSearch.h"

#include "model/FileNaming.h"
#include "model/JsonWriter.h"
#include "online/CatalogueHosts.h"
#include "online/CatalogueRequest.h"
#include "online/OnlineText.h"

namespace tarnwick::online
{
namespace
{
constexpr const char* creativeCommonsDomain = "creativecommons.org";

juce::String textOf (const juce::var& object, const char* key)
{
    // Indexing a var that is not an object, or lacks the key, gives a void var instead of failing,
    // so lookups can be chained through levels that may be absent.
    return varToText (object[key]);
}

bool hasKey (const juce::var& object, const char* key)
{
    // Tells an absent key from one that is present but false or zero, which indexing alone cannot
    // do.
    const auto* dynamicObject = object.getDynamicObject();
    return dynamicObject != nullptr && dynamicObject->hasProperty (key);
}

bool isNumber (const juce::var& value)
{
    // Numbers sent as text do not count, and neither do booleans, so such values are ignored
    // rather than converted.
    return value.isInt() || value.isInt64() || value.isDouble();
}

/** The array under `key`, or a failure with `detail` when there is none. */
const juce::Array<juce::var>& requiredList (const juce::var& object, const char* key, const char* detail)
{
    const auto* list = object[key].getArray();
    if (list == nullptr)
        throwUnexpectedResponse (detail);
    // The reference points into the parsed answer. Callers keep the root var in a local for as
    // long as they walk the list.
    return *list;
}

/** A catalogue's own error text, cleaned and cut as results are, with a fallback so that the sentence never ends
    in empty parentheses. */
[[noreturn]] void throwCatalogueError (const juce::String& first, const juce::String& second)
{
    // Both texts are cleaned before the choice, so one that is empty after cleaning also gives way
    // to the next.
    const auto shownFirst = displayableText (first), shownSecond = displayableText (second);
    throwUnexpectedResponse (shownFirst.isNotEmpty()    ? shownFirst
                             : shownSecond.isNotEmpty() ? shownSecond
                                                        : juce::String ("error"));
}

bool isPlainSoundId (const juce::String& id)
{
    // Letters and digits only: a "/", "?", "&" or "." in the id would change the path or query it
    // is pasted into.
    return id.isNotEmpty() && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

juce::int64 firstPosition (int page, int pageSize)
{
    // Pages count from 1, positions from 0: with 20 results a page, page 1 starts at 0 and page 3
    // at 40. Page 0 and negative pages are treated as page 1.
    return (juce::int64) (std::max (page, 1) - 1) * pageSize; // 64-bit: a huge page must not wrap
}
} // namespace

juce::String bbcLicenseUrl()
{
    return endpointAddress (Endpoint::bbcSite, "/licensing");
}

// --- Requests -----------------------------------------------------------------------------------------------

juce::String archiveSearchExpression (const juce::String& query)
{
    // The query sits inside "(...)" ahead of the filters. Escaping the characters that close a group, open a
    // phrase or a range, or escape the next character keeps it there, whatever the user types.
    juce::String escaped;
    // Walks whole characters, not bytes, so text outside ASCII passes through intact. The input
    // "a) OR (b" becomes "a\) OR \(b" and stays inside the group.
    for (auto c = query.getCharPointer(); !c.isEmpty(); ++c)
    {
        // The backslash is in the set itself; otherwise a typed backslash would cancel the escape
        // added after it.
        if (juce::String ("\\()\"[]{}").containsChar (*c))
            escaped << '\\';
        escaped << juce::String::charToString (*c);
    }
    // The filters keep results to audio in three collections whose licence address names Creative
    // Commons or the public domain.
    return "(" + escaped +
           ") AND mediatype:audio AND collection:(netlabels OR audio_music OR etree) AND licenseurl:(*" +
           creativeCommonsDomain + "* OR *publicdomain*)";
}

juce::URL archiveSearchUrl (const juce::String& query, int page)
{
    auto url = juce::URL (endpointAddress (Endpoint::archive, "/advancedsearch.php"))
                   .withParameter ("q", archiveSearchExpression (query));
    // withParameter returns a new URL and adds to the parameters already there, so "fl[]" is sent
    // once per field. A field that parseArchiveSearch reads has to be listed here, or the answer
    // will lack it.
    for (const auto* field : {"identifier", "title", "creator", "licenseurl", "year", "subject", "downloads"})
        url = url.withParameter ("fl[]", field);
    // This service takes a page number counted from 1, so search passes the page itself and not a
    // position from firstPosition.
    return url.withParameter ("sort[]", "downloads desc")
        .withParameter ("rows", juce::String (archivePageSize))
        .withParameter ("page", juce::String (std::max (page, 1)))
        .withParameter ("output", "json");
}

juce::URL jamendoTracksUrl (const juce::String& query, const juce::String& clientId, juce::int64 offset)
{
    // The "include" parts supply what parseJamendoTracks reads as licence address and genre tags.
    // The offset counts results, not pages.
    return juce::URL (endpointAddress (Endpoint::jamendo, "/v3.0/tracks/"))
        .withParameter ("client_id", clientId)
        .withParameter ("format", "json")
        .withParameter ("limit", juce::String (jamendoPageSize))
        .withParameter ("offset", juce::String (offset))
        .withParameter ("search", query)
        .withParameter ("include", "licenses musicinfo")
        .withParameter ("audioformat", "mp32")
        .withParameter ("audiodlformat", "mp32")
        .withParameter ("order", "relevance");
}

juce::URL appleSearchUrl (const juce::String& query, const juce::String& country, juce::int64 offset)
{
    // The offset counts results. Limiting the search to songs matches parseAppleSearch, which
    // drops any other kind.
    return juce::URL (endpointAddress (Endpoint::apple, "/search"))
        .withParameter ("term", query)
        .withParameter ("media", "music")
        .withParameter ("entity", "song")
        .withParameter ("country", country.toLowerCase())
        .withParameter ("limit", juce::String (applePageSize))
        .withParameter ("offset", juce::String (offset));
}

juce::URL deezerSearchUrl (const juce::String& query, juce::int64 index)
{
    // The index is the position of the first result wanted, not a page number.
    return juce::URL (endpointAddress (Endpoint::deezer, "/search"))
        .withParameter ("q", query)
        .withParameter ("index", juce::String (index))
        .withParameter ("limit", juce::String (deezerPageSize));
}

juce::URL bbcSearchUrl()
{
    // Carries no parameters: search attaches the query as POST data, which openStream then sends
    // as the body.
    return juce::URL (endpointAddress (Endpoint::bbcSearch, "/api/sfx/search"));
}

juce::String bbcSearchBody (const juce::String& query, juce::int64 from)
{
    // The var owns the new object by reference count, so nothing is deleted here. For the query
    // "rain" the result has the shape {"criteria":{"from":0,"size":...,"query":"rain"}}; quoting
    // the user's text is left to the JSON writer.
    auto criteria = juce::var (new juce::DynamicObject());
    criteria.getDynamicObject()->setProperty ("from", from);
    criteria.getDynamicObject()->setProperty ("size", bbcPageSize);
    criteria.getDynamicObject()->setProperty ("query", query);
    auto body = juce::var (new juce::DynamicObject());
    body.getDynamicObject()->setProperty ("criteria", criteria);
    return toJsonText (body, JsonLayout::oneLine);
}

// --- Answers ------------------------------------------------------------------------------------------------

std::vector<OnlineTrack> parseBbcSearch (const juce::String& body)
{
    const auto root = parseJson (body);
    const auto& results = requiredList (root, "results", "no results");

    // Read once before the loop, since each call looks up the environment and parses the override
    // again.
    const auto mediaBase = endpointBase (Endpoint::bbcMedia);
    const auto siteBase = endpointBase (Endpoint::bbcSite);
    std::vector<OnlineTrack> tracks;
    for (const auto& element : results)
    {
        const auto soundId = identifierText (element["id"]);
        if (!isPlainSoundId (soundId))
            continue; // the id goes into addresses and must not reshape them

        OnlineTrack track;
        // The prefix keeps these ids apart from equal ids of other catalogues; Jamendo and
        // Internet Archive ids are stored without one.
        track.id = "bbc:" + soundId;
        track.source = Source::bbcSoundEffects;
        track.title = textOf (element, "description").trim();
        // A sound without a description is still listed, under its id.
        if (track.title.isEmpty())
            track.title = soundId;

        // May be void when the entry has no such object; the reads below then give empty text, and
        // the artist falls back to "BBC".
        const auto& metadata = element["additionalMetadata"];
        track.artist = textOf (metadata, "recordist");
        if (track.artist.isEmpty())
            track.artist = "BBC";
        track.album = textOf (metadata, "locationText");

        // The value is in milliseconds: 4500 gives 4.5 seconds. Without a number the duration
        // keeps its default.
        if (const auto& duration = element["duration"]; isNumber (duration))
            track.duration = durationSeconds ((double) duration / 1000.0);
        // A year of 1900 or earlier is not taken over, and the track keeps its default year.
        if (const auto year = yearFromDate (textOf (element, "recordedDate")); year > 1900)
            track.year = year;
        // The empty check must come before getReference (0), which needs an existing element.
        if (const auto* categories = element["categories"].getArray(); categories != nullptr && !categories->isEmpty())
            track.genre = textOf (categories->getReference (0), "className");

        track.license = remArcLicense;
        track.licenseUrl = bbcLicenseUrl();
        // The id is pasted in unescaped here and in the two addresses below, which relies on the
        // isPlainSoundId check above.
        track.pageUrl = siteBase + "/search?q=" + soundId;
        track.previewUrl = mediaBase + "/mp3/" + soundId + ".mp3";
        track.downloadUrl = mediaBase + "/wav/" + soundId + ".wav";
        // Describes the download; the preview is an MP3.
        track.format = "wav";
        tracks.push_back (std::move (track));
    }
    return tracks;
}

std::vector<OnlineTrack> parseDeezerSearch (const juce::String& body)
{
    const auto root = parseJson (body);
    // An error arrives as an object in an otherwise normal answer. It is tested before the list so
    // that the user sees the catalogue's own message instead of "no data".
    if (const auto& error = root["error"]; error.isObject())
        throwCatalogueError (textOf (error, "message"), textOf (error, "type"));
    const auto& data = requiredList (root, "data", "no data");

    std::vector<OnlineTrack> tracks;
    for (const auto& element : data)
    {
        const auto id = identifierText (element["id"]);
        // Entries of other types can have ids as well, so both conditions are needed.
        if (textOf (element, "type") != "track" || id.isEmpty())
            continue;
        // Only an explicit false drops the track; a missing flag counts as readable. Skipped
        // entries do not upset paging, because positions are worked out from the page number and
        // not from the tracks returned.
        if (hasKey (element, "readable") && !(bool) element["readable"])
            continue;

        OnlineTrack track;
        track.id = "deezer:" + id;
        track.source = Source::deezer;
        track.title = textOf (element, "title");
        track.artist = textOf (element["artist"], "name");
        track.album = textOf (element["album"], "title");
        // Read as text, so a number and a numeric string both work. The value is already in
        // seconds; zero or unreadable text leaves the duration unset.
        if (const auto seconds = plainDecimal (textOf (element, "duration")); seconds && *seconds > 0)
            track.duration = durationSeconds (*seconds);
        track.pageUrl = textOf (element, "link");
        track.previewUrl = textOf (element, "preview");
        track.artworkUrl = textOf (element["album"], "cover_medium");
        // This is the preview's format; no licence or download address is filled in for this
        // source.
        track.format = "mp3";
        tracks.push_back (std::move (track));
    }
    return tracks;
}

std::vector<OnlineTrack> parseAppleSearch (const juce::String& body)
{
    const auto root = parseJson (body);
    // An empty list is a valid answer and gives no tracks; only a missing one fails.
    const auto& results = requiredList (root, "results", "no results");

    std::vector<OnlineTrack> tracks;
    for (const auto& element : results)
    {
        const auto trackId = identifierText (element["trackId"]);
        // The id is tested too, because a track is identified by it alone.
        if (textOf (element, "kind") != "song" || trackId.isEmpty())
            continue;

        OnlineTrack track;
        track.id = "apple:" + trackId;
        track.source = Source::appleMusic;
        track.title = textOf (element, "trackName");
        track.artist = textOf (element, "artistName");
        track.album = textOf (element, "collectionName");
        // Milliseconds again, so 210000 gives 210 seconds.
        if (const auto& millis = element["trackTimeMillis"]; isNumber (millis))
            track.duration = durationSeconds ((double) millis / 1000.0);
        track.year = yearFromDate (textOf (element, "releaseDate"));
        track.genre = textOf (element, "primaryGenreName");

        // The parameter has to join an existing query with "&": an address ending in "?i=5"
        // becomes "?i=5&app=itunes", and one without a query gets "?app=itunes".
        if (const auto viewUrl = textOf (element, "trackViewUrl"); viewUrl.isNotEmpty())
            track.pageUrl = viewUrl + (viewUrl.containsChar ('?') ? "&" : "?") + "app=itunes";
        track.previewUrl = textOf (element, "previewUrl");
        // The image size is part of the address, so swapping the text asks for a larger picture.
        // An address without that text stays as it is.
        track.artworkUrl = textOf (element, "artworkUrl100").replace ("100x100bb", "200x200bb");
        track.format = "m4a";

        // A zero or negative price gives no price text, the same as a missing one.
        if (hasKey (element, "trackPrice"))
            if (const auto price = (double) element["trackPrice"]; price > 0)
                track.price = priceText (price, textOf (element, "currency"));
        tracks.push_back (std::move (track));
    }
    return tracks;
}

std::vector<OnlineTrack> parseJamendoTracks (const juce::String& body)
{
    const auto root = parseJson (body);
    // Failures are reported in the headers, so they are checked before the list. An answer without
    // headers goes straight on to the list, while headers without a status count as a failure. The
    // catalogue's message is shown first, then the status, then "error".
    if (const auto& headers = root["headers"]; headers.isObject())
        if (const auto status = textOf (headers, "status"); status != "success")
            throwCatalogueError (textOf (headers, "error_message"), status);
    const auto& results = requiredList (root, "results", "no results");

    std::vector<OnlineTrack> tracks;
    for (const auto& element : results)
    {
        OnlineTrack track;
        track.id = identifierText (element["id"]);
        if (track.id.isEmpty())
            continue; // nothing to tell it from the next result by
        track.source = Source::jamendo;
        track.title = textOf (element, "name");
        track.artist = textOf (element, "artist_name");
        track.album = textOf (element, "album_name");
        if (const auto seconds = plainDecimal (textOf (element, "duration")))
            track.duration = durationSeconds (*seconds);
        track.year = yearFromDate (textOf (element, "releasedate"));
        // Any of the three levels may be absent; the chain then ends in a void var, whose getArray
        // is null. Only the first genre is used.
        if (const auto* genres = element["musicinfo"]["tags"]["genres"].getArray();
            genres != nullptr && !genres->isEmpty())
            track.genre = varToText (genres->getReference (0));

        track.licenseUrl = textOf (element, "license_ccurl");
        // The name is derived from the address, so licenseUrl must be set first.
        track.license = licenseName (track.licenseUrl);
        track.pageUrl = textOf (element, "shareurl");
        track.previewUrl = textOf (element, "audio");
        // A missing flag counts as permission. An explicit false leaves downloadUrl empty while
        // the preview stays available.
        if (!hasKey (element, "audiodownload_allowed") || (bool) element["audiodownload_allowed"])
            track.downloadUrl = textOf (element, "audiodownload");
        track.artworkUrl = textOf (element, "album_image");
        // The track's own image stands in when the album has none.
        if (track.artworkUrl.isEmpty())
            track.artworkUrl = textOf (element, "image");
        track.format = "mp3";
        tracks.push_back (std::move (track));
    }
    return tracks;
}

std::vector<OnlineTrack> parseArchiveSearch (const juce::String& body)
{
    const auto root = parseJson (body);
    // The list sits one level down, under "response"; if that object is missing, the lookup still
    // ends in the "no docs" failure.
    const auto& docs = requiredList (root["response"], "docs", "no docs");

    std::vector<OnlineTrack> tracks;
    for (const auto& document : docs)
    {
        const auto identifier = identifierText (document["identifier"]);
        if (identifier.isEmpty())
            continue;

        OnlineTrack track;
        track.id = identifier;
        track.source = Source::internetArchive;
        track.title = textOf (document, "title");
        // Items without a title are shown under their identifier.
        if (track.title.isEmpty())
            track.title = identifier;
        track.artist = textOf (document, "creator");
        track.year = yearFromDate (textOf (document, "year"));
        // The subject can be a list or a single text. A list gives its first entry, and an empty
        // list gives no genre.
        if (const auto* subjects = document["subject"].getArray())
            track.genre = subjects->isEmpty() ? juce::String() : varToText (subjects->getReference (0));
        else
            track.genre = textOf (document, "subject");
        track.licenseUrl = textOf (document, "licenseurl");
        track.license = licenseName (track.licenseUrl);
        // The identifier is encoded before it joins a path; unlike the BBC ids it has only been
        // checked for being non-empty.
        track.pageUrl = endpointAddress (Endpoint::archive, "/details/" + encodeIdentifier (identifier));
        track.artworkUrl = endpointAddress (Endpoint::archive, "/services/img/" + encodeIdentifier (identifier));
        // Marks the result as a whole item rather than one recording, which is why duration,
        // format, preview and download address are not set here.
        track.isItem = true;
        tracks.push_back (std::move (track));
    }
    return tracks;
}

// --- Dispatch -----------------------------------------------------------------------------------------------

std::vector<OnlineTrack> search (Source source, const juce::String& query, int page,
                                 const juce::String& jamendoClientId, const CancelCheck& cancelled, TimeLimits limits)
{
    // Captures by reference, which is sound because it is only called before search returns. Each
    // source thus gets the same cancel check and time limits.
    const auto fetch = [&] (const juce::URL& url, bool post, const juce::String& headers)
    { return fetchText (url, post, headers, cancelled, limits); };

    switch (source)
    {
        case Source::internetArchive:
            return withDisplayableText (parseArchiveSearch (fetch (archiveSearchUrl (query, page), false, {})));

        case Source::jamendo:
        {
            const auto clientId = jamendoClientId.trim();
            // Checked before any request is made, so the user gets this instruction instead of an
            // error from the catalogue. An id of blanks counts as missing.
            if (clientId.isEmpty())
                throw OnlineMusicError ("Add your Jamendo client ID in Settings to search Jamendo.");
            const auto url = jamendoTracksUrl (query, clientId, firstPosition (page, jamendoPageSize));
            return withDisplayableText (parseJamendoTracks (fetch (url, false, {})));
        }

        case Source::appleMusic:
        {
            const auto url = appleSearchUrl (query, countryCode(), firstPosition (page, applePageSize));
            return withDisplayableText (parseAppleSearch (fetch (url, false, {})));
        }

        case Source::bbcSoundEffects:
        {
            // The only POST among the sources. The JSON content type has to be given explicitly,
            // since openStream adds a type of its own only to POSTs without POST data.
            const auto url = bbcSearchUrl().withPOSTData (bbcSearchBody (query, firstPosition (page, bbcPageSize)));
            return withDisplayableText (
                parseBbcSearch (fetch (url, true, "Content-Type: application/json\r\nAccept: application/json\r\n")));
        }

        case Source::deezer:
            return withDisplayableText (
                parseDeezerSearch (fetch (deezerSearchUrl (query, firstPosition (page, deezerPageSize)), false, {})));
    }
    // Reached only by a source value that has no case above; the result is an empty list, not an
    // error.
    return {};
}
} // namespace tarnwick::online
