// The requests each catalogue search sends, and how the request layer fails, redirects and refuses
// addresses, against a local server that stands in for every catalogue.
#include "CatalogueTestSupport.h"
#include "online/CatalogueDownload.h"
#include "online/CatalogueRequest.h"
#include "online/CatalogueSearch.h"
#include "online/OnlineFetch.h"

using namespace tarnwick;
using namespace tarnwick::test;
using online::Source;

namespace
{
// The bytes c3 a9 are the UTF-8 form of é, and CharPointer_UTF8 makes JUCE read them as such. In
// the queries expected below the space becomes %20, the quote %22 and the é %C3%A9.
const juce::String tricky = juce::String (juce::CharPointer_UTF8 ("a b\"\xc3\xa9")); // space, quote, é

/** The raw value of the first parameter `name` in a query string, as sent. */
juce::String rawParameter (const juce::String& query, const juce::String& name)
{
    // The value comes back still percent-encoded, so a test can check the encoding itself; a
    // caller that wants plain text decodes it afterwards.
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", {}))
        if (pair.upToFirstOccurrenceOf ("=", false, false) == name)
            return pair.fromFirstOccurrenceOf ("=", false, false);
    // An absent parameter gives this marker, which keeps it apart from one that was sent with an
    // empty value.
    return "<missing>";
}

/** The message of the OnlineMusicError that `operation` throws; "<no error>" when it returns. */
class CatalogueRequest : public CatalogueServerTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it points each endpoint's override at the local
        // server; until then a search would use the real catalogue addresses.
        CatalogueServerTest::SetUp();
        // The Apple request is expected to carry country=gb, which follows from en_GB here. The
        // three LC variables are cleared so that the locale of the machine running the tests
        // cannot change that value.
        environment.clear ("LC_ALL").clear ("LC_MESSAGES").clear ("LC_CTYPE").set ("LANG", "en_GB.UTF-8");
        // Each default answer is an empty but well-formed result: it holds the list its catalogue
        // is read from (docs, results or data), and Jamendo's also reports success. An answer
        // without its list makes the search throw, and searchOnce would then fail.
        server.setResponse ("/archive/advancedsearch.php",
                            LocalHttpServer::textResponse (200, R"({"response":{"docs":[]}})"));
        server.setResponse ("/jamendo/v3.0/tracks/",
                            LocalHttpServer::textResponse (200, R"({"headers":{"status":"success"},"results":[]})"));
        server.setResponse ("/apple/search", LocalHttpServer::textResponse (200, R"({"results":[]})"));
        server.setResponse ("/deezer/search", LocalHttpServer::textResponse (200, R"({"data":[]})"));
        server.setResponse ("/bbc-api/api/sfx/search", LocalHttpServer::textResponse (200, R"({"results":[]})"));
    }

    // Runs one search and returns the request it caused. The count must rise by exactly one, so a
    // retry or a second call fails the test as much as silence does. With nothing recorded at all
    // it returns an empty request, because back() on an empty list is undefined.
    LocalHttpServer::Request searchOnce (Source source, const juce::String& query, int page)
    {
        const auto before = server.requests().size();
        // The client ID is passed with spaces around it while the Jamendo query is expected to
        // hold client_id=client-7, so this also checks that the ID is trimmed. The queries
        // expected from the other catalogues carry no ID.
        EXPECT_NO_THROW (online::search (source, query, page, " client-7 "));
        const auto requests = server.requests();
        EXPECT_EQ (requests.size(), before + 1);
        return requests.empty() ? LocalHttpServer::Request() : requests.back();
    }
};
} // namespace

TEST_F (CatalogueRequest, everyCatalogueGetsItsRequestExactly)
{
    const juce::String catalogueAgent = "Tarnwick/0.1 (Windows, Ubuntu and Mac DJ app)";

    auto request = searchOnce (Source::internetArchive, tricky, 1);
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.path, "/archive/advancedsearch.php");
    // The typed quote is escaped twice: first with a backslash for the archive's query language,
    // then percent-encoded, which gives %5C%22. The brackets around the typed text stay as they
    // are, while the colon, the asterisk and the square brackets of fl[] and sort[] are encoded.
    EXPECT_EQ (request.query,
               "q=(a%20b%5C%22%C3%A9)%20AND%20mediatype%3Aaudio%20AND%20collection%3A(netlabels%20OR%20"
               "audio_music%20OR%20etree)%20AND%20licenseurl%3A(%2Acreativecommons.org%2A%20OR%20%2A"
               "publicdomain%2A)"
               "&fl%5B%5D=identifier&fl%5B%5D=title&fl%5B%5D=creator&fl%5B%5D=licenseurl&fl%5B%5D=year"
               "&fl%5B%5D=subject&fl%5B%5D=downloads&sort%5B%5D=downloads%20desc&rows=40&page=1&output=json");
    EXPECT_EQ (request.header ("User-Agent"), catalogueAgent);

    request = searchOnce (Source::jamendo, tricky, 1);
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.path, "/jamendo/v3.0/tracks/");
    // Here the quote is only percent-encoded, to %22, since the text is a plain search term and
    // not part of a query expression.
    EXPECT_EQ (request.query, "client_id=client-7&format=json&limit=40&offset=0&search=a%20b%22%C3%A9"
                              "&include=licenses%20musicinfo&audioformat=mp32&audiodlformat=mp32&order=relevance");

    request = searchOnce (Source::appleMusic, tricky, 1);
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.path, "/apple/search");
    EXPECT_EQ (request.query, "term=a%20b%22%C3%A9&media=music&entity=song&country=gb&limit=50&offset=0");

    request = searchOnce (Source::deezer, tricky, 1);
    EXPECT_EQ (request.method, "GET");
    EXPECT_EQ (request.path, "/deezer/search");
    EXPECT_EQ (request.query, "q=a%20b%22%C3%A9&index=0&limit=50");

    request = searchOnce (Source::bbcSoundEffects, "say \"hi\" \\ now", 1);
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/bbc-api/api/sfx/search");
    EXPECT_EQ (request.query, "");
    // The body is compared as text, so the spacing and the order of the keys count as well as the
    // values. The typed quotes and the single typed backslash must arrive as JSON escapes, \" and
    // \\, or the body would no longer parse.
    EXPECT_EQ (request.body, R"({"criteria": {"from": 0, "size": 40, "query": "say \"hi\" \\ now"}})");
    EXPECT_EQ (request.header ("Content-Type"), "application/json");
    EXPECT_EQ (request.header ("Accept"), "application/json");
    EXPECT_EQ (request.header ("User-Agent"), catalogueAgent);

    // Goes over all five recorded requests, which covers the user agent of the Jamendo, Apple and
    // Deezer searches that are not checked one by one above.
    for (const auto& sent : server.requests())
        EXPECT_EQ (sent.header ("User-Agent"), catalogueAgent) << sent.path;
}

TEST_F (CatalogueRequest, pagesBelowOneAskForTheFirstPageAndLaterPagesOffsetByThePageSize)
{
    struct Row
    {
        Source source;
        const char* key; // in the query, or "from" in the BBC body
        const char* forPageOne;
        const char* forPageThree;
    };
    // The archive takes the page number itself. The others take an offset of (page - 1) times the
    // page size: page 3 gives 2 * 40 = 80 for Jamendo and the BBC, and 2 * 50 = 100 for Apple and
    // Deezer.
    const Row rows[] = {
        {Source::internetArchive, "page", "1", "3"},  {Source::jamendo, "offset", "0", "80"},
        {Source::appleMusic, "offset", "0", "100"},   {Source::deezer, "index", "0", "100"},
        {Source::bbcSoundEffects, "from", "0", "80"},
    };
    auto sentValue = [] (const LocalHttpServer::Request& request, const char* key)
    {
        // The BBC search is the only POST, and its offset is a JSON number inside "criteria".
        // Turning it into text lets it be compared with the table in the same way as a query
        // parameter.
        if (request.method == "POST")
            return juce::String ((juce::int64) juce::JSON::parse (request.body)["criteria"][key]);
        return rawParameter (request.query, key);
    };

    for (const auto& row : rows)
    {
        const auto name = online::sourceName (row.source);
        // Pages 0 and -3 must be raised to 1 before the offset is worked out; otherwise page 0
        // would ask Jamendo for offset -40.
        for (int page : {0, -3, 1})
            EXPECT_EQ (sentValue (searchOnce (row.source, "x", page), row.key), row.forPageOne) << name << page;
        EXPECT_EQ (sentValue (searchOnce (row.source, "x", 3), row.key), row.forPageThree) << name;
    }
}

TEST_F (CatalogueRequest, anArchiveQueryCannotLiftTheCollectionAndLicenceFilter)
{
    // Left unescaped, this text would close the user's group early and put an OR beside it, so
    // that one side of the OR would escape the collection and licence conditions.
    const auto request = searchOnce (Source::internetArchive, "x) OR (y", 1);
    // The percent-encoding is undone first, so the comparison shows the expression as the
    // archive's query parser receives it.
    const auto expression = juce::URL::removeEscapeChars (rawParameter (request.query, "q"));
    EXPECT_EQ (expression, "(x\\) OR \\(y) AND mediatype:audio AND collection:(netlabels OR audio_music OR etree) "
                           "AND licenseurl:(*creativecommons.org* OR *publicdomain*)");

    // Whatever is typed, the user's part ends at the first unescaped ")".
    for (const juce::String typed : {"x\\", "\"x", "x\\) OR (y", "[a TO z", "{!lucene}x"})
    {
        // These inputs try other ways out of the group, such as a trailing backslash that would
        // escape the closing bracket, or a quote or range that is opened and never closed.
        const auto built = online::archiveSearchExpression (typed);
        int depth = 0;
        int closedAt = -1;
        // Finds the bracket that closes the user's group and stops there. In (x\) OR \(y) the
        // depth becomes 1 at index 0, both escaped brackets are skipped, and the group closes at
        // index 11. If it never closes, closedAt stays -1.
        for (int i = 0; i < built.length() && closedAt < 0; ++i)
        {
            // A backslash takes the next character with it, so two in a row count as one escaped
            // backslash and a bracket after them is a real one.
            if (built[i] == '\\')
                ++i;
            else if (built[i] == '(')
                ++depth;
            else if (built[i] == ')' && --depth == 0)
                closedAt = i;
        }
        // Everything from the closing bracket on must be the fixed filter and nothing else, which
        // proves that no typed text ended up outside the group.
        EXPECT_EQ (built.substring (closedAt), ") AND mediatype:audio AND collection:(netlabels OR audio_music OR "
                                               "etree) AND licenseurl:(*creativecommons.org* OR *publicdomain*)")
            << typed;
    }
}

TEST_F (CatalogueRequest, aBlankJamendoClientIdSendsNothing)
{
    // An ID of spaces only counts as missing too. The check comes before any connection is made,
    // which the request count of zero confirms.
    for (const juce::String id : {"", "   "})
        EXPECT_EQ (errorOf ([&] { online::search (Source::jamendo, "x", 1, id); }),
                   "Add your Jamendo client ID in Settings to search Jamendo.");
    EXPECT_EQ (server.requestCount(), 0);
}

TEST_F (CatalogueRequest, failuresReachTheUserAsOneSentence)
{
    struct Row
    {
        Source source;
        const char* path;
        int status;
        juce::String body;
        const char* expected;
    };
    // Each bracket opens a level that is never closed, so a parser that calls itself once per
    // level would go 45000 calls deep before it could reject the text.
    const auto deep = juce::String::repeatedString ("[", 45000);
    // The order of the checks shows in the rows. A 404 or 500 is reported by its status whatever
    // the body holds, while an empty 204 gets as far as the parser and fails as "not JSON". A
    // catalogue's own error comes next, with its message preferred to its type or status. Last
    // comes the list: valid JSON such as 42, or a docs member that is an object instead of an
    // array, counts as having none.
    const Row rows[] = {
        // Answers that took the program down from a pool thread: nesting after strings of both quotes.
        {Source::deezer, "/deezer/search", 200, deep, "The catalogue returned an unexpected response (not JSON)."},
        {Source::internetArchive, "/archive/advancedsearch.php", 200, "{'a': '\"', \"response\": " + deep,
         "The catalogue returned an unexpected response (not JSON)."},
        {Source::appleMusic, "/apple/search", 200,
         "{\"a\": \"'\", \"results\": " + juce::String::repeatedString ("{\"b\": ", 45000),
         "The catalogue returned an unexpected response (not JSON)."},
        {Source::bbcSoundEffects, "/bbc-api/api/sfx/search", 200, R"({"results": [{"id": "07076051", "durat)",
         "The catalogue returned an unexpected response (not JSON)."},
        {Source::deezer, "/deezer/search", 200, R"({"total": 123456789012345678901234567890})",
         "The catalogue returned an unexpected response (no data)."},
        {Source::deezer, "/deezer/search", 404, "Not here",
         "The catalogue returned an unexpected response (HTTP 404)."},
        {Source::deezer, "/deezer/search", 500, "", "The catalogue returned an unexpected response (HTTP 500)."},
        {Source::deezer, "/deezer/search", 204, "", "The catalogue returned an unexpected response (not JSON)."},
        {Source::appleMusic, "/apple/search", 200, "<html>",
         "The catalogue returned an unexpected response (not JSON)."},
        {Source::deezer, "/deezer/search", 200, R"({"error":{"type":"Exception","message":"Quota limit exceeded"}})",
         "The catalogue returned an unexpected response (Quota limit exceeded)."},
        {Source::deezer, "/deezer/search", 200, R"({"error":{"type":"OAuthException"}})",
         "The catalogue returned an unexpected response (OAuthException)."},
        {Source::jamendo, "/jamendo/v3.0/tracks/", 200,
         R"({"headers":{"status":"failed","error_message":"Your credential is not authorized."},"results":[]})",
         "The catalogue returned an unexpected response (Your credential is not authorized.)."},
        {Source::jamendo, "/jamendo/v3.0/tracks/", 200, R"({"headers":{"status":"failed"}})",
         "The catalogue returned an unexpected response (failed)."},
        {Source::internetArchive, "/archive/advancedsearch.php", 200, R"({"response":{"docs":{}}})",
         "The catalogue returned an unexpected response (no docs)."},
        {Source::internetArchive, "/archive/advancedsearch.php", 200, "42",
         "The catalogue returned an unexpected response (no docs)."},
        {Source::jamendo, "/jamendo/v3.0/tracks/", 200, R"({"headers":{"status":"success"}})",
         "The catalogue returned an unexpected response (no results)."},
        {Source::appleMusic, "/apple/search", 200, R"({"resultCount":0})",
         "The catalogue returned an unexpected response (no results)."},
        {Source::bbcSoundEffects, "/bbc-api/api/sfx/search", 200, R"({"results":"none"})",
         "The catalogue returned an unexpected response (no results)."},
        {Source::deezer, "/deezer/search", 200, R"({"total":0})",
         "The catalogue returned an unexpected response (no data)."},
    };
    for (const auto& row : rows)
    {
        // Replaces the answer given in SetUp, or by an earlier row, for the same path, so each
        // search must run before the next row is set.
        server.setResponse (row.path, LocalHttpServer::textResponse (row.status, row.body));
        EXPECT_EQ (errorOf ([&] { online::search (row.source, "x", 1, "id"); }), row.expected) << row.body;
    }

    int closedPort = 0;
    {
        // Listening on port 0 makes the system choose a free port. The probe closes at the end of
        // this block, which leaves a port number where nobody listens.
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }
    environment.set ("TARNWICK_CATALOGUE_DEEZER_URL", "http://127.0.0.1:" + juce::String (closedPort));
    // A failed connection has its own sentence, which names the host instead of speaking of an
    // unexpected response.
    EXPECT_EQ (errorOf ([] { online::search (Source::deezer, "x", 1, {}); }),
               "Couldn't connect to 127.0.0.1. Check your internet connection.");
}

TEST_F (CatalogueRequest, anOverrideThatIsNeitherHttpsNorLoopbackSendsNothingAnywhere)
{
    for (const juce::String base : {"http://example.com", "http://127.0.0.2:80", "http://localhost:1", "file:///tmp",
                                    "http://127.0.0.1@example.com/"})
    {
        environment.set ("TARNWICK_CATALOGUE_DEEZER_URL", base);
        // A refused override gives no base at all. It does not fall back to the built-in address,
        // so a mistyped override cannot quietly send requests to the real catalogue.
        EXPECT_EQ (online::endpointBase (online::Endpoint::deezer), "") << base;
        EXPECT_EQ (errorOf ([] { online::search (Source::deezer, "x", 1, {}); }),
                   "The catalogue returned an unexpected response (unsafe address).")
            << base;
    }
    environment.set ("TARNWICK_CATALOGUE_DEEZER_URL", "https://mirror.example/api/");
    // The trailing slash is dropped, so that a path starting with "/" can be appended without
    // doubling it.
    EXPECT_EQ (online::endpointBase (online::Endpoint::deezer), "https://mirror.example/api");
    environment.clear ("TARNWICK_CATALOGUE_DEEZER_URL");
    EXPECT_EQ (online::endpointBase (online::Endpoint::deezer), "https://api.deezer.com");
    EXPECT_EQ (server.requestCount(), 0);
}

TEST_F (CatalogueRequest, eightRedirectsAreFollowedAndANinthFails)
{
    for (int chain : {8, 9})
    {
        const auto prefix = "/chain" + juce::String (chain) + "/";
        // Hops 0 to chain - 1 redirect and the last address answers, so chain8 needs exactly eight
        // redirects and chain9 one more. Even hops send a full address and odd ones only a path,
        // and the status switches between 301 and 307, so both kinds of each count towards the
        // same limit.
        for (int hop = 0; hop < chain; ++hop)
            server.setResponse (prefix + juce::String (hop),
                                redirectResponse (hop % 2 == 0 ? server.url (prefix + juce::String (hop + 1))
                                                               : prefix + juce::String (hop + 1),
                                                  hop % 3 == 0 ? 301 : 307));
        server.setResponse (prefix + juce::String (chain), LocalHttpServer::textResponse (200, "[1]"));
    }

    EXPECT_EQ (online::fetchText (juce::URL (server.url ("/chain8/0")), false, {}), "[1]");
    EXPECT_EQ (errorOf ([&] { online::fetchText (juce::URL (server.url ("/chain9/0")), false, {}); }),
               "The catalogue returned an unexpected response (too many redirects).");
    // fetchBytes keeps the same limit as fetchText but reports the failure as an empty block
    // instead of throwing.
    EXPECT_EQ (online::fetchBytes (server.url ("/chain8/0"), 5000), bytesOf ("[1]"));
    EXPECT_TRUE (online::fetchBytes (server.url ("/chain9/0"), 5000).isEmpty());
}

TEST_F (CatalogueRequest, aTextAnswerOverTheSizeLimitIsTooLargeAndOneAtTheLimitIsRead)
{
    EXPECT_EQ (online::largestTextBytes, (size_t) 32 * 1024 * 1024);

    // The rule is the same at any limit; a small one keeps the exchange quick on a busy or sanitised machine,
    // and no overall time limit stands in the way of the size limit being what ends it.
    constexpr size_t limit = 300 * 1024; // more than the stream holds before it pauses the transfer
    struct Row
    {
        size_t bodyBytes;
        bool announceLength;
        bool tooLarge;
    };
    // The limit itself is still accepted: 307200 bytes are read and 307201 are refused. Without an
    // announced length the excess can only be noticed by counting the bytes as they arrive, so
    // both ways are tried on each side of the limit.
    const Row rows[] = {
        {limit + 1, true, true},
        {limit + 1, false, true},
        {limit, true, false},
        {limit, false, false},
    };

    for (const auto& row : rows)
    {
        juce::MemoryBlock body (row.bodyBytes);
        // The letter x takes one byte in UTF-8, so the length of the text in characters can be
        // compared with the limit in bytes.
        body.fillWith ('x');
        auto response = bodyResponse (std::move (body));
        response.announceLength = row.announceLength;
        server.setResponse ("/answer", response);

        const auto label = juce::String (row.bodyBytes) + (row.announceLength ? " announced" : " unannounced");
        juce::String text;
        const auto error = errorOf (
            [&]
            {
                text = online::fetchText (juce::URL (server.url ("/answer")), false, {}, {},
                                          online::TimeLimits {online::textRequestTimeoutMs, 0}, limit);
            });
        if (row.tooLarge)
            EXPECT_EQ (error, "The catalogue returned an unexpected response (too large).") << label;
        else
        {
            EXPECT_EQ (error, "<no error>") << label;
            // The whole text must be there. An answer is either read in full or refused, unlike
            // fetchBytes, which returns the first part of a body that is too long.
            EXPECT_EQ ((size_t) text.length(), limit) << label;
        }
    }
}

TEST_F (CatalogueRequest, onlyHttpsAndLoopbackHttpAddressesAreEverOpened)
{
    juce::TemporaryFile secret;
    // The file really exists and has content, so a fetch that did open it would return something
    // and fail the test.
    ASSERT_TRUE (secret.getFile().replaceWithText ("local secret"));
    const auto fileUrl = juce::URL (secret.getFile()).toString (false);
    const auto target = scratchFolder ("refused").getChildFile ("x.mp3");

    for (const auto& address :
         {fileUrl, juce::String ("data:audio/mpeg;base64,AAAA"), juce::String ("http://example.com/a.mp3"),
          juce::String ("http://127.0.0.2:1/a.mp3"), juce::String ("ftp://127.0.0.1/a.mp3"),
          juce::String ("https://user@example.com/a.mp3"), juce::String ("https://exa mple.com/")})
    {
        EXPECT_EQ (errorOf ([&] { online::downloadToFile (address, target, 0, {}); }),
                   "The catalogue returned an unexpected response (unsafe address).")
            << address;
        EXPECT_TRUE (online::fetchBytes (address, 2000).isEmpty()) << address;
    }
    // The address is checked before anything is written: a refused download does not even create
    // the target's folder.
    EXPECT_FALSE (target.getParentDirectory().exists());

    // Redirects from the catalogue's own host are held to the same rules.
    server.setResponse ("/to-file", redirectResponse (fileUrl));
    server.setResponse ("/to-data", redirectResponse ("data:text/plain,hello"));
    // The port is read from the end of the server's own address, so this target differs from an
    // allowed one only in its host, 127.0.0.2.
    server.setResponse (
        "/to-foreign-http",
        redirectResponse ("http://127.0.0.2:" + juce::String (server.url ("").getTrailingIntValue()) + "/x"));
    for (const auto* path : {"/to-file", "/to-data", "/to-foreign-http"})
    {
        EXPECT_EQ (errorOf ([&] { online::fetchText (juce::URL (server.url (path)), false, {}); }),
                   "The catalogue returned an unexpected response (unsafe redirect).")
            << path;
        EXPECT_TRUE (online::fetchBytes (server.url (path), 2000).isEmpty()) << path;
    }

    // Without any override even the loopback is refused: the program itself only speaks https.
    for (const auto& [endpoint, prefix] : endpointPrefixes)
        environment.clear (online::endpointVariable (endpoint).toStdString());
    // The same server was fetchable a moment ago. Plain http to the loopback is accepted only
    // while an override points there.
    EXPECT_FALSE (online::isFetchableAddress (server.url ("/x")));
    EXPECT_TRUE (online::fetchBytes (server.url ("/to-file"), 2000).isEmpty());
    // Three paths, each asked for once by fetchText and once by fetchBytes, make six. The refused
    // addresses and the last fetch add none.
    EXPECT_EQ (server.requestCount(), 6);
}

TEST (CatalogueAddresses, aRedirectNeverLeavesHttpsForHttp)
{
    tarnwick::test::ScopedEnvironment environment ("TARNWICK_CATALOGUE_ARCHIVE_URL", "http://127.0.0.1:9");
    struct Row
    {
        const char* from;
        const char* to;
        bool allowed;
    };
    // Schemes are compared without regard to case, a user part or a backslash in the host is
    // refused, and so is a port above 65535. The last row shows that the colons inside an IPv6
    // address are not taken for the start of a port.
    const Row rows[] = {
        {"https://archive.org/download/x", "https://ia800.us.archive.org/x.mp3", true},
        {"http://127.0.0.1:9/a", "https://cdn.example/x", true},
        {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", true},
        {"https://archive.org/a", "http://127.0.0.1:9/b", false}, // https to http, even to the loopback
        {"https://archive.org/a", "http://archive.org/b", false},
        {"HTTPS://archive.org/a", "HTTP://127.0.0.1:9/b", false},
        {"https://archive.org/a", "file:///etc/passwd", false},
        {"https://archive.org/a", "data:,x", false},
        {"https://archive.org/a", "https://user:pw@archive.org/b", false},
        {"https://archive.org/a", "https://archive.org\\@evil.example/b", false},
        {"https://archive.org/a", "https://archive.org:99999/b", false},
        {"https://archive.org/a", "https://[::1]:8443/b", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ (online::isAllowedRedirect (row.from, row.to), row.allowed) << row.from << " -> " << row.to;
}
