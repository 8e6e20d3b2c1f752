/*
 * Tests the update checker from the inside out: comparing version texts, parsing the published
 * JSON, the environment switches that turn the check on, and whole fetches against a local HTTP
 * server. The fetch tests share a fixture that points TARNWICK_UPDATE_URL at its own server; a
 * test sets the answer with serve(), and check() starts a fetch and pumps the message loop until
 * the callback has stored its result. Callbacks are delivered through that loop, so a test that
 * doesn't pump sees none. The fetch tests also rely on the running version being at least 0.1.6
 * and below 0.1.7.
 */
#include "app/update/UpdateChecker.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "ui/theme/SiteUrl.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
using tarnwick::test::LocalHttpServer;
using tarnwick::test::pumpFor;
using tarnwick::test::pumpUntil;
using tarnwick::test::ScopedEnvironment;
using UpdateChecker::Latest;

TEST (UpdateCheckerVersions, CompareAgainstTheRunningVersionAsPublished)
{
    const struct
    {
        const char* version;
        int expected;
    } cases[] = {
        {"0.1.7", 1},
        {"v0.1.7", 1},
        {"V0.1.7", 1},
        {"0.1.6.1", 1},
        {"0.2", 1},
        {"0.1.10", 1},
        {"1.0-beta", 1},
        {"vV0.1.7", 1},
        {"0.1.6", 0},
        {"v0.1.6", 0},
        {"0.1.6.0", 0},
        {" 0.1.6 ", 0},
        {"\t0.1.6\n", 0},
        {"0.1.5", -1},
        {"0.1", -1},
        {"latest", -1},
        {"", -1},
        {"0..6", -1},
        {"0.1.6.-1", -1},
        {"0. 1.6", 0},
        {"0.+1.6", 0},
        {"0.1x.6", 0},
        {"0.1.6.0.0.0", 0},
        {"0.1.5.99", -1},
        {"99999999999999999999", 1},
        {"0.1.-99999999999999", -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.version + "\"");
        EXPECT_EQ (UpdateChecker::compareVersions (c.version, "0.1.6"), c.expected);
        EXPECT_EQ (UpdateChecker::compareVersions ("0.1.6", c.version), -c.expected); // symmetric
    }
}

// "1..2" reads as 1, 0, 2 and so equals "1.0.2"; an empty part holds its place instead of being
// skipped, which would have given 1.2.
TEST (UpdateCheckerVersions, EmptyPartsAndMissingPartsCountAsZero)
{
    EXPECT_EQ (UpdateChecker::compareVersions ("", ""), 0);
    EXPECT_EQ (UpdateChecker::compareVersions ("", "0.0"), 0);
    EXPECT_EQ (UpdateChecker::compareVersions ("...", "0"), 0);
    EXPECT_EQ (UpdateChecker::compareVersions ("1..2", "1.0.2"), 0);
    EXPECT_EQ (UpdateChecker::compareVersions ("v", "0"), 0);
}

TEST (UpdateCheckerFile, ReadsVersionDownloadPageAndNotes)
{
    const struct
    {
        const char* what;
        const char* text;
        std::optional<Latest> expected;
    } cases[] = {
        {"complete", R"({"version": "0.2.0", "url": "https://example.test/get", "notes": "Faster"})",
         Latest {"0.2.0", "https://example.test/get", "Faster"}},
        {"version trimmed", R"({"version": "  0.2.0\n", "url": "https://x.test"})",
         Latest {"0.2.0", "https://x.test", ""}},
        {"numbers as text", R"({"version": 2, "url": "https://x.test", "notes": 7})",
         Latest {"2", "https://x.test", "7"}},
        {"other members ignored", R"({"version": "1.0", "url": "https://x.test", "size": 5, "extra": {"a": 1}})",
         Latest {"1.0", "https://x.test", ""}},
        {"no version", R"({"url": "https://x.test", "notes": "n"})", std::nullopt},
        {"empty version", R"({"version": "", "url": "https://x.test"})", std::nullopt},
        {"blank version", R"({"version": "   ", "url": "https://x.test"})", std::nullopt},
        {"null version", R"({"version": null, "url": "https://x.test"})", std::nullopt},
        {"plain http", R"({"version": "0.2", "url": "http://x.test"})", std::nullopt},
        {"scheme in capitals", R"({"version": "0.2", "url": "HTTPS://x.test"})", std::nullopt},
        {"scheme mixed case", R"({"version": "0.2", "url": "Https://x.test"})", std::nullopt},
        {"empty url", R"({"version": "0.2", "url": ""})", std::nullopt},
        {"url not a web address", R"({"version": "0.2", "url": "file:///etc/passwd"})", std::nullopt},
        {"not JSON", "version=0.2", std::nullopt},
        {"HTML", "<html><body>Not Found</body></html>", std::nullopt},
        {"a JSON array", R"([{"version": "0.2", "url": "https://x.test"}])", std::nullopt},
        {"a JSON string", R"("0.2")", std::nullopt},
        {"empty", "", std::nullopt},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (UpdateChecker::parseLatest (c.text), c.expected);
    }
}

// An absent url is treated differently from an empty one: without the member the product's own
// download page is filled in, while "url": "" refuses the file, as the table above shows.
TEST (UpdateCheckerFile, AFileWithoutUrlOffersTheProductsDownloadPage)
{
    const auto latest = UpdateChecker::parseLatest (R"({"version": "0.3"})");
    ASSERT_TRUE (latest.has_value());
    EXPECT_EQ (latest->url, siteUrl + "/download");
    EXPECT_EQ (UpdateChecker::downloadPage(), siteUrl + "/download");
    EXPECT_TRUE (latest->url.startsWith ("https://"));
}

TEST (UpdateCheckerFile, DeeplyNestedTextIsRefusedWithoutHarm)
{
    // These texts never close their brackets, so they are malformed at any depth. What counts is
    // that the call returns at all, since a reader that recurses per bracket could run out of
    // stack first.
    EXPECT_FALSE (UpdateChecker::parseLatest (juce::String::repeatedString ("[", 65536)).has_value());
    EXPECT_FALSE (UpdateChecker::parseLatest (juce::String::repeatedString ("{\"a\":", 30000)).has_value());
    // The framework's reader takes single-quoted strings too: a double quote inside one opens nothing.
    EXPECT_FALSE (UpdateChecker::parseLatest ("['\"'," + juce::String::repeatedString ("[", 1000000)).has_value());
    // The notes hold 40 opening brackets, more than the 32 levels allowed, yet the file is
    // accepted because they stand inside a single-quoted string. This is the counterpart of the
    // case before it: single quotes must be followed both to find real nesting and to ignore
    // brackets that are text.
    const auto singleQuotedNotes = UpdateChecker::parseLatest (
        R"({"version": "0.2", "url": "https://x.test", "notes": 'say "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["'})");
    ASSERT_TRUE (singleQuotedNotes.has_value());
    EXPECT_EQ (singleQuotedNotes->notes, "say \"" + juce::String::repeatedString ("[", 40) + "\"");

    // The outer object is the first level, so the arrays supply levels - 1: nested (32) is one
    // object around 31 arrays.
    const auto nested = [] (int levels)
    {
        return R"({"version": "0.2", "url": "https://x.test", "extra": )" +
               juce::String::repeatedString ("[", levels - 1) + juce::String::repeatedString ("]", levels - 1) + "}";
    };
    // Pins the limit from both sides: 32 levels are still read and 33 are refused.
    EXPECT_TRUE (UpdateChecker::parseLatest (nested (32)).has_value());
    EXPECT_FALSE (UpdateChecker::parseLatest (nested (33)).has_value());

    // Brackets inside strings, escaped quotes included, are text and do not nest.
    const auto notes = juce::String::repeatedString ("[{\\\"", 5000);
    // In the file each repeat is [{\" and decodes to [{" in the notes. A depth count that took the
    // escaped quote for the end of the string would see the following brackets as nesting and
    // refuse the file.
    const auto latest =
        UpdateChecker::parseLatest (R"({"version": "0.2", "url": "https://x.test", "notes": ")" + notes + "\"}");
    ASSERT_TRUE (latest.has_value());
    EXPECT_EQ (latest->notes, juce::String::repeatedString ("[{\"", 5000));
}

// An empty variable counts as unset for both switches. A non-empty address turns the check on in
// any case; without one, it runs if no data folder is set.
TEST (UpdateCheckerSwitches, TheCheckRunsWithAnAddressOrWithoutACustomDataFolder)
{
    const struct
    {
        std::optional<juce::String> dataFolder, updateUrl;
        bool expectedEnabled;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {"", "", true},
        {"/tmp/tarnwick-data", std::nullopt, false},
        {"/tmp/tarnwick-data", "", false},
        {"/tmp/tarnwick-data", "http://127.0.0.1:9/latest.json", true},
        {std::nullopt, "http://127.0.0.1:9/latest.json", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dataFolder.value_or ("(unset)") + " / " + c.updateUrl.value_or ("(unset)"));
        // Both objects live for one round of the loop, so the variables are put back before the
        // next case sets its own.
        const ScopedEnvironment data ("TARNWICK_DATA", c.dataFolder);
        const ScopedEnvironment url ("TARNWICK_UPDATE_URL", c.updateUrl);
        EXPECT_EQ (UpdateChecker::isEnabled(), c.expectedEnabled);
        // The address doesn't depend on whether the check is enabled: with a data folder and no
        // address the check is off, yet updateUrl() still returns the default.
        EXPECT_EQ (UpdateChecker::updateUrl(),
                   c.updateUrl.value_or ("").isNotEmpty()
                       ? *c.updateUrl
                       : juce::String ("https://downloads.tarnwick.app/downloads/tarnwick/latest.json"));
    }
}

TEST (UpdateCheckerSwitches, UnderACustomDataFolderWithoutAnAddressNothingIsStarted)
{
    const ScopedEnvironment url ("TARNWICK_UPDATE_URL", std::nullopt);
    // The test needs the data folder that the test run sets. Without it the check would be enabled
    // and would go to the default address.
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("TARNWICK_DATA", {}).isNotEmpty());

    int calls = 0;
    const auto check = UpdateChecker::checkAsync ([&] (auto) { ++calls; });
    EXPECT_EQ (check, nullptr);
    // A callback would arrive through the message loop, so the loop has to run for a while before
    // a count of zero means anything.
    pumpFor (200);
    EXPECT_EQ (calls, 0);
}

/** A check against a local server that serves "/latest.json". */
class UpdateCheckerFetch : public ::testing::Test
{
protected:
    // Sets what the next request for the file gets. Tests call it again between checks to change
    // the answer.
    void serve (const juce::String& body, int status = 200, int delayMs = 0)
    {
        server.setResponse ("/latest.json", LocalHttpServer::textResponse (status, body, delayMs));
    }

    /** Runs one check to its end and keeps its answer in `answer`; the callback must come exactly once, on the
        message thread. A check that never answers is a fatal failure: call it in ASSERT_NO_FATAL_FAILURE. */
    void check()
    {
        // The callback writes to these locals by reference. They are declared before the check, so
        // the check is destroyed first, also when an assertion returns early, and no late callback
        // can reach them.
        int calls = 0;
        bool onMessageThread = false;
        // Clears the previous check's result, so that a test running several checks can't pass on
        // an old answer.
        answer.reset();
        const auto running = UpdateChecker::checkAsync (
            [&] (std::optional<Latest> latest)
            {
                ++calls;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                answer = std::move (latest);
            });
        ASSERT_NE (running, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return calls > 0; }));
        // Keeps pumping for a moment after the first callback, so that a second one would be
        // counted.
        pumpFor (50);
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (onMessageThread);
    }

    std::optional<Latest> answer; // the last check's: the update offered, or none

    // Must stay declared before the address, whose initializer asks the server for its port.
    // Destruction runs the other way round, so the variable is put back before the server goes
    // away.
    LocalHttpServer server;
    ScopedEnvironment address {"TARNWICK_UPDATE_URL", server.baseUrl() + "/latest.json"};
};

TEST_F (UpdateCheckerFetch, ANewerVersionIsOfferedWithItsPageAndNotes)
{
    serve (R"({"version": "0.1.7", "url": "https://tarnwick.test/download/0.1.7", "notes": "Key lock fixes"})");
    // The stamp in the query is the time in whole minutes since the epoch. One more than this
    // value is accepted below, because the minute may turn between this line and the request:
    // 119999 ms gives 1, a millisecond later gives 2.
    const auto minutesBefore = juce::Time::currentTimeMillis() / 60000;

    ASSERT_NO_FATAL_FAILURE (check());
    EXPECT_EQ (answer, (Latest {"0.1.7", "https://tarnwick.test/download/0.1.7", "Key lock fixes"}));

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/latest.json");
    EXPECT_TRUE (requests[0].query.startsWith ("t="));
    const auto minutes = requests[0].query.fromFirstOccurrenceOf ("t=", false, false).getLargeIntValue();
    EXPECT_GE (minutes, minutesBefore);
    EXPECT_LE (minutes, minutesBefore + 1);
    EXPECT_TRUE (requests[0].body.isEmpty());
}

// Apart from the first three cases, the JSON files name version 0.9, which is newer than the
// running one, so the empty result comes from the property named in the case. The deep nesting
// text is 65005 bytes long, below the size limit, so it reaches the parser and isn't refused for
// its length. The 404 page is refused for its content, since the status alone doesn't decide.
TEST_F (UpdateCheckerFetch, FilesThatOfferNoUpdateGiveAnEmptyResult)
{
    const struct
    {
        const char* what;
        juce::String body;
        int status;
    } cases[] = {
        {"same version", R"({"version": "0.1.6", "url": "https://x.test"})", 200},
        {"older version", R"({"version": "0.1.5", "url": "https://x.test"})", 200},
        {"no version", R"({"url": "https://x.test"})", 200},
        {"plain http page", R"({"version": "0.9", "url": "http://x.test"})", 200},
        {"capital scheme", R"({"version": "0.9", "url": "HTTPS://x.test"})", 200},
        {"not JSON", "version 0.9", 200},
        {"deep nesting behind a single-quoted string", "['\"'," + juce::String::repeatedString ("[", 65000), 200},
        {"404 page", "<html><body><h1>Not Found</h1></body></html>", 404},
        {"too large",
         R"({"version": "0.9", "url": "https://x.test", "notes": ")" + juce::String::repeatedString ("x", 70000) +
             "\"}",
         200},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        serve (c.body, c.status);
        ASSERT_NO_FATAL_FAILURE (check());
        EXPECT_FALSE (answer.has_value());
    }
}

TEST_F (UpdateCheckerFetch, AFileOfExactlySixtyFourKibibytesIsReadAndOneByteMoreIsRefused)
{
    const juce::String head = R"({"version": "0.9", "url": "https://x.test", "notes": ")";
    // Pads the notes so that the whole file has the given length; the 2 stands for the closing
    // quote and brace. The head is 54 characters, so 65536 bytes leave 65480 for the notes. The
    // text is plain ASCII, which makes characters and bytes the same count.
    const auto fileOfLength = [&] (int bytes)
    { return head + juce::String::repeatedString ("n", bytes - head.length() - 2) + "\"}"; };

    serve (fileOfLength (65536));
    ASSERT_NO_FATAL_FAILURE (check());
    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->notes.length(), 65536 - head.length() - 2);

    serve (fileOfLength (65537));
    ASSERT_NO_FATAL_FAILURE (check());
    EXPECT_FALSE (answer.has_value());
}

// Without an announced length the size can't be refused up front, so the limit has to act on the
// bytes as they are read. One byte over the limit and a full mebibyte must both end without an
// offer.
TEST_F (UpdateCheckerFetch, ALengthIsNotNeededToStopReadingAfterSixtyFourKibibytes)
{
    const juce::String head = R"({"version": "0.9", "url": "https://x.test", "notes": ")";
    for (const int bytes : {65536, 65537, 1 << 20})
    {
        SCOPED_TRACE (bytes);
        auto response = LocalHttpServer::textResponse (
            200, head + juce::String::repeatedString ("n", bytes - head.length() - 2) + "\"}");
        response.announceLength = false;
        server.setResponse ("/latest.json", response);
        ASSERT_NO_FATAL_FAILURE (check());
        EXPECT_EQ (answer.has_value(), bytes <= 65536);
    }
}

// The content decides, not the status: a valid, newer file is offered even when it comes with a
// 500.
TEST_F (UpdateCheckerFetch, AnErrorStatusWithAValidFileStillCountsLikeAnyAnswer)
{
    serve (R"({"version": "0.2", "url": "https://x.test"})", 500);
    ASSERT_NO_FATAL_FAILURE (check());
    EXPECT_EQ (answer, (Latest {"0.2", "https://x.test", ""}));
}

TEST_F (UpdateCheckerFetch, NoServerGivesAnEmptyResult)
{
    // Starting a server and closing it again yields a port on which nothing listens. The address
    // must be read before the reset.
    auto closed = std::make_unique<LocalHttpServer>();
    const ScopedEnvironment unusedPort ("TARNWICK_UPDATE_URL", closed->baseUrl() + "/latest.json");
    closed.reset();
    ASSERT_NO_FATAL_FAILURE (check());
    EXPECT_FALSE (answer.has_value());
}

TEST_F (UpdateCheckerFetch, AnAddressThatIsNotAWebAddressIsNotRead)
{
    const auto file =
        juce::File (juce::SystemStats::getEnvironmentVariable ("TARNWICK_DATA", {})).getChildFile ("latest.json");
    // The file exists and names a newer version with a valid page, so an empty answer shows that
    // the address was refused and not the content.
    ASSERT_TRUE (file.replaceWithText (R"({"version": "9.0", "url": "https://x.test"})"));
    const ScopedEnvironment local ("TARNWICK_UPDATE_URL", "file://" + file.getFullPathName());
    ASSERT_NO_FATAL_FAILURE (check());
    EXPECT_FALSE (answer.has_value());
}

// The stamp is joined with "&" when the address already has a query, keeping the channel in front
// of it.
TEST_F (UpdateCheckerFetch, TheAddressKeepsItsOwnQueryAndGainsTheMinuteStamp)
{
    serve (R"({"version": "0.2", "url": "https://x.test"})");
    const ScopedEnvironment withQuery ("TARNWICK_UPDATE_URL", server.baseUrl() + "/latest.json?channel=beta");
    ASSERT_NO_FATAL_FAILURE (check());
    EXPECT_TRUE (answer.has_value());
    ASSERT_EQ (server.requests().size(), 1u);
    EXPECT_TRUE (server.requests()[0].query.startsWith ("channel=beta&t=")) << server.requests()[0].query;
}

// Measures the stop against the wall clock: runs alone, in the normal build only.
using UpdateCheckerFetchPaced = UpdateCheckerFetch;
TEST_F (UpdateCheckerFetchPaced, DestroyingTheCheckStopsItAtOnceAndItsCallbackNeverRuns)
{
    // The answer is held back for 4 seconds while the stop below may take less than one, so
    // destroying the check has to interrupt the wait and can't sit it out.
    serve (R"({"version": "0.9", "url": "https://x.test"})", 200, 4000);
    int calls = 0;
    auto running = UpdateChecker::checkAsync ([&] (auto) { ++calls; });
    ASSERT_NE (running, nullptr);
    juce::Thread::sleep (200); // the request is waiting for its answer

    const auto started = juce::Time::getMillisecondCounterHiRes();
    running.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);

    // Runs the message loop after the check is gone, so that a callback left in the queue would
    // show up in the count.
    pumpFor (300);
    EXPECT_EQ (calls, 0);
}

TEST_F (UpdateCheckerFetch, AResultPostedBeforeTheOwnerWentAwayIsDropped)
{
    serve (R"({"version": "0.9", "url": "https://x.test"})");
    int calls = 0;
    auto running = UpdateChecker::checkAsync ([&] (auto) { ++calls; });
    ASSERT_NE (running, nullptr);
    ASSERT_TRUE (server.waitForRequests (1));
    // Sleeps and must not pump: this is the message thread, so the posted result stays in the
    // queue until the check has been destroyed.
    while (running->isRunning()) // the result is posted but not yet delivered
        juce::Thread::sleep (5);

    running.reset();
    pumpFor (200);
    EXPECT_EQ (calls, 0);
}

// The fetch runs on the calling thread, here the message thread, and returns no object to keep.
// Its result is still posted, so the count stays at zero until the loop is pumped.
TEST_F (UpdateCheckerFetch, TheBlockingFetchPostsItsResultOnce)
{
    serve (R"({"version": "1.0", "url": "https://x.test", "notes": "n"})");
    int calls = 0;
    std::optional<Latest> result;
    UpdateChecker::fetchLatest (
        [&] (std::optional<Latest> latest)
        {
            ++calls;
            result = std::move (latest);
        });
    EXPECT_EQ (calls, 0); // not called from here: posted to the message thread
    ASSERT_TRUE (pumpUntil ([&] { return calls > 0; }));
    pumpFor (50);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (result, (Latest {"1.0", "https://x.test", "n"}));
}
} // namespace
