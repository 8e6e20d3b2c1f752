/*
 * Runs the statistics service against a local HTTP server and judges it by the requests that
 * arrive. init() reads the settings and environment, decides whether the service is active and, if
 * so, sends "app_open", which is why that event leads nearly every expected list. Later events
 * queue in a pool that sends them one after another, so a test must wait for arrivals or drain the
 * pool before it counts. The service's state is shared by the whole process, so the fixture resets
 * the clock and detaches the service after each test.
 */
#include "app/statistics/AnalyticsService.h"
#include "app/support/TestSettingsFile.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace
{
using tarnwick::test::LocalHttpServer;
using tarnwick::test::openTestSettings;
using tarnwick::test::ScopedEnvironment;

// Recognisable values, so that a test can find them in a request's query and make sure that the
// secret is missing from printed text.
const juce::String measurementId = "G-TESTABC123";
const juce::String apiSecret = "Zq3sAvFnO2syy0SjNgG2g0";

/** Each test starts the service on a fresh settings file aimed at its own local server, and drains and
    detaches it at the end, so no request outlives the test or reaches another address. */
class AnalyticsServiceTest : public ::testing::Test
{
protected:
    // Both paths get their answers before a test can start the service, because init() already
    // sends a request. The normal path replies with an empty 204, the debug path with a body that
    // the service prints.
    AnalyticsServiceTest()
    {
        server.setResponse ("/mp/collect", LocalHttpServer::textResponse (204, {}));
        server.setResponse ("/debug/mp/collect", LocalHttpServer::textResponse (200, R"({"validationMessages": []})"));
    }

    // The order matters. Held answers are released first, or the drain would wait for a request
    // that cannot end. The real clock returns next, since the test clock's functions point into
    // this fixture and a clock standing still would never reach the drain's time limit. Detaching
    // comes last, while the settings file and the server still exist.
    void TearDown() override
    {
        server.holdAnswers (false);
        Analytics::setClock ({});
        Analytics::drainPool();
        Analytics::detach();
    }

    /** Puts the service on a test clock: the seconds stand at `testSeconds`, and the drain's millisecond
        counter moves `millisecondsPerReading` each time it is read. */
    void useTestClock (double millisecondsPerReading)
    {
        // The second function adds its step before it returns, so with a step of 100 the first
        // reading is 100 and the second 200. A step of 0 stops the clock.
        Analytics::setClock ({[this] { return testSeconds; },
                              [this, millisecondsPerReading] { return testMilliseconds += millisecondsPerReading; }});
    }

    /** Waits for the requests still queued or running to end; true once the pool is empty. */
    static bool poolBecomesIdle (int timeoutMs = 60000)
    {
        // The wait reads JUCE's own counter instead of the service's clock, so its timeout works
        // even while a test clock stands still.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (Analytics::state().pool.getNumJobs() > 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::Thread::sleep (2);
        return Analytics::state().pool.getNumJobs() == 0;
    }

    // Writes a complete set of values; a test that needs a faulty one overwrites it afterwards and
    // before init().
    void configure (juce::PropertiesFile& file) const
    {
        file.setValue (Analytics::measurementIdKey, measurementId);
        file.setValue (Analytics::apiSecretKey, apiSecret);
        file.setValue (Analytics::endpointKey, server.baseUrl());
    }

    /** Configures the settings file and starts the service on it. */
    void start()
    {
        configure (*settings);
        Analytics::init (*settings);
    }

    // The names come in the server's order of requests, which lets a test check the sequence as
    // well as the count.
    juce::StringArray eventNames() const
    {
        juce::StringArray names;
        for (const auto& request : server.requests())
            names.add (juce::JSON::parse (request.body)["events"][0]["name"].toString());
        return names;
    }

    /** Drains the pool and waits for a request still running to end: every request the service was going
        to send has arrived by then. */
    juce::StringArray eventsAfterDrain()
    {
        // A drain may return at its time limit with a request still on its way, so the pool has to
        // be empty before the names are read.
        Analytics::drainPool();
        EXPECT_TRUE (poolBecomesIdle());
        return eventNames();
    }

    LocalHttpServer server;
    // The tests run with a custom data folder, where statistics stay off unless this variable is
    // exactly "1". A test that wants them disallowed unsets it in its own scope.
    ScopedEnvironment allow {"TARNWICK_ANALYTICS", "1"};
    // An empty optional unsets the variable, so debug mode switched on in the caller's environment
    // does not change the path or the output.
    ScopedEnvironment noDebug {"TARNWICK_ANALYTICS_DEBUG", std::nullopt};
    std::unique_ptr<juce::PropertiesFile> settings = openTestSettings();
    // These two feed the service only after useTestClock(); until then it runs on real time.
    juce::int64 testSeconds = 1'700'000'000;
    double testMilliseconds = 0.0;
};

TEST_F (AnalyticsServiceTest, PostsEachEventAsJsonToTheCollectPathWithIdAndSecretInTheQuery)
{
    ASSERT_TRUE (server.isListening());
    start();
    Analytics::send ("screen_view", {{"screen_name", "mix_editor"}});

    // Two requests are due: "app_open" from init() at index 0 and the event sent here at index 1.
    ASSERT_TRUE (server.waitForRequests (2));
    const auto requests = server.requests();
    const auto& request = requests[1];
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/mp/collect");
    EXPECT_EQ (request.query, "measurement_id=" + measurementId + "&api_secret=" + apiSecret);
    EXPECT_EQ (request.header ("Content-Type"), "application/json");

    // The client id and the session start differ from run to run, so the expected bodies are built
    // from the service's own state.
    const auto& state = Analytics::state();
    EXPECT_EQ (request.body, Analytics::buildPayload (state.clientId(), state.sessionStartSeconds(), "screen_view",
                                                      {{"screen_name", "mix_editor"}}, "0.1.6", "linux"));
    EXPECT_EQ (requests[0].body, Analytics::buildPayload (state.clientId(), state.sessionStartSeconds(), "app_open", {},
                                                          "0.1.6", "linux"));
}

TEST_F (AnalyticsServiceTest, InitInstallsTheServiceBehindTheSharedSeam)
{
    EXPECT_FALSE (Analytics::isActive());
    start();
    EXPECT_TRUE (Analytics::isActive());
    EXPECT_TRUE (Analytics::isConfigured());

    // After detaching, send() still has to be callable, and its event must be dropped instead of
    // queued.
    Analytics::detach();
    EXPECT_FALSE (Analytics::isActive());
    Analytics::send ("set_cue", {});
    EXPECT_EQ (eventsAfterDrain(), juce::StringArray ("app_open"));
}

// Each case runs init() anew under its own three variables. The value must match exactly: "01", "
// 1" and "true" all fail. Either variable suffices, so "0" for statistics with "1" for debug is
// active. An empty or unset data folder counts as no custom folder and needs neither.
TEST_F (AnalyticsServiceTest, UnderACustomDataFolderOnlyTheValueOneAllowsStatistics)
{
    const struct
    {
        std::optional<juce::String> dataFolder, analytics, debug;
        bool expectedActive;
    } cases[] = {
        {"custom", std::nullopt, std::nullopt, false}, {"custom", "1", std::nullopt, true},
        {"custom", "true", std::nullopt, false},       {"custom", "01", std::nullopt, false},
        {"custom", " 1", std::nullopt, false},         {"custom", std::nullopt, "1", true},
        {"custom", std::nullopt, "yes", false},        {"custom", "0", "1", true},
        {"", std::nullopt, std::nullopt, true},        {std::nullopt, std::nullopt, std::nullopt, true},
    };

    configure (*settings);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dataFolder.value_or ("(unset)") + " / " + c.analytics.value_or ("(unset)") + " / " +
                      c.debug.value_or ("(unset)"));
        // "custom" is just a marker, replaced by the folder the tests already run in, so no case
        // points the program at a new place.
        std::optional<juce::String> folder;
        if (c.dataFolder.has_value())
            folder = c.dataFolder->isEmpty() ? "" : juce::SystemStats::getEnvironmentVariable ("TARNWICK_DATA", {});

        // The server keeps its requests across the cases, so each case is judged by the
        // difference.
        const auto requestsBefore = server.requests().size();
        {
            // The inner scope puts the variables back before the checks, which shows that
            // isActive() keeps the verdict reached in init() and does not read the environment
            // again.
            const ScopedEnvironment data ("TARNWICK_DATA", folder);
            const ScopedEnvironment analytics ("TARNWICK_ANALYTICS", c.analytics);
            const ScopedEnvironment debug ("TARNWICK_ANALYTICS_DEBUG", c.debug);
            testing::internal::CaptureStdout(); // the debug cases print their requests
            Analytics::init (*settings);
            Analytics::drainPool();
            testing::internal::GetCapturedStdout();
        }

        EXPECT_EQ (Analytics::isActive(), c.expectedActive);
        // An active case sends its single "app_open"; an inactive one sends nothing at all.
        EXPECT_EQ (server.requests().size() - requestsBefore, c.expectedActive ? 1u : 0u);
    }
}

TEST_F (AnalyticsServiceTest, DebugModeUsesTheValidationPathAndPrintsOneLinePerRequestWithoutTheSecret)
{
    const ScopedEnvironment debug ("TARNWICK_ANALYTICS_DEBUG", "1");
    // With the ordinary permission unset, the debug variable alone has to allow the requests.
    const ScopedEnvironment notAllowed ("TARNWICK_ANALYTICS", std::nullopt);

    // The capture begins before start(), because the "app_open" request prints too.
    testing::internal::CaptureStdout();
    start();
    Analytics::send ("deck_effect", {{"effect", "echo"}});
    ASSERT_TRUE (server.waitForRequests (2));
    // A request reaches the server before its answer is printed, so the drain must finish before
    // the capture ends.
    Analytics::drainPool();
    const auto printed = juce::String (testing::internal::GetCapturedStdout());

    for (const auto& request : server.requests())
        EXPECT_EQ (request.path, "/debug/mp/collect");

    const auto requests = server.requests();
    // Each request prints its event name, status and reply, then the body that was sent, in the
    // order of sending.
    const auto expected = "[analytics] app_open -> HTTP 200 {\"validationMessages\": []}\n" + requests[0].body + "\n" +
                          "[analytics] deck_effect -> HTTP 200 {\"validationMessages\": []}\n" + requests[1].body +
                          "\n";
    EXPECT_EQ (printed, expected);
    EXPECT_FALSE (printed.contains (apiSecret));
}

TEST_F (AnalyticsServiceTest, DebugModePrintsStatusZeroWhenNoConnectionCouldBeMade)
{
    const ScopedEnvironment debug ("TARNWICK_ANALYTICS_DEBUG", "1");
    // A server is started and closed again to obtain a local address where nothing is listening
    // any more.
    auto closedPort = std::make_unique<LocalHttpServer>();
    const auto unusedAddress = closedPort->baseUrl();
    closedPort.reset();

    configure (*settings);
    // This must follow configure(), which would otherwise put the running server's address back.
    settings->setValue (Analytics::endpointKey, unusedAddress);
    testing::internal::CaptureStdout();
    Analytics::init (*settings);
    Analytics::drainPool();
    const auto printed = juce::String (testing::internal::GetCapturedStdout());

    // With no reply there is no text after the status, so the space is followed directly by the
    // line break and then by the body.
    EXPECT_TRUE (printed.startsWith ("[analytics] app_open -> HTTP 0 \n{\"client_id\": ")) << printed;
    EXPECT_FALSE (printed.contains (apiSecret));
}

TEST_F (AnalyticsServiceTest, NothingIsSentWhileTheUserSwitchIsOff)
{
    // The switch is stored before init() reads it, so even "app_open" must stay away.
    settings->setValue (Analytics::enabledKey, false);
    start();
    Analytics::send ("set_cue", {});

    EXPECT_FALSE (Analytics::isActive());
    EXPECT_TRUE (eventsAfterDrain().isEmpty());
}

TEST_F (AnalyticsServiceTest, NothingIsSentWithoutMeasurementIdSecretOrAUsableAddress)
{
    // Not allowed either, so even a wrong verdict on the address below would send nothing anywhere.
    const ScopedEnvironment notAllowed ("TARNWICK_ANALYTICS", std::nullopt);
    // Each case spoils or replaces one value of a complete set. Blank text counts as missing; an
    // address needs a scheme the service accepts and no query of its own. Unencrypted HTTP passes
    // for this computer, as with localhost:8080, but not for another host, and a slash at the end
    // is allowed.
    const struct
    {
        const char* key;
        juce::String value;
        bool expectedConfigured;
    } addressCases[] = {
        {Analytics::measurementIdKey, "", false},
        {Analytics::apiSecretKey, "", false},
        {Analytics::measurementIdKey, "   ", false},
        {Analytics::endpointKey, "", false},
        {Analytics::endpointKey, "http://tarnwick.invalid", false}, // the secret never goes out unencrypted
        {Analytics::endpointKey, "ftp://127.0.0.1:21", false},
        {Analytics::endpointKey, "127.0.0.1:8080", false},
        {Analytics::endpointKey, "https://tarnwick.invalid/collect?x=1", false},
        {Analytics::endpointKey, "https://tarnwick.invalid/", true},
        {Analytics::endpointKey, "http://localhost:8080", true},
    };

    for (const auto& c : addressCases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.value);
        // Writing the full set again undoes the previous case, so one value at a time differs.
        configure (*settings);
        settings->setValue (c.key, c.value);
        Analytics::init (*settings);
        EXPECT_EQ (Analytics::isConfigured(), c.expectedConfigured);
        // This holds for the two well-formed addresses as well, because a configured service still
        // needs permission.
        EXPECT_FALSE (Analytics::isActive());
    }

    EXPECT_TRUE (eventsAfterDrain().isEmpty());
}

// Here the fixture's permission stays in force, so the missing secret is the one thing that keeps
// the service inactive. The entry is removed, not emptied as in the cases above.
TEST_F (AnalyticsServiceTest, UnconfiguredStatisticsStayInactiveAlthoughAllowedAndEnabled)
{
    configure (*settings);
    settings->removeValue (Analytics::apiSecretKey);
    Analytics::init (*settings);
    Analytics::send ("set_cue", {});

    EXPECT_FALSE (Analytics::isConfigured());
    EXPECT_FALSE (Analytics::isActive());
    EXPECT_TRUE (eventsAfterDrain().isEmpty());
}

TEST_F (AnalyticsServiceTest, TheDefaultAddressIsTheServicesHttpsHost)
{
    EXPECT_TRUE (juce::String (Analytics::defaultEndpoint).startsWith ("https://"));
    EXPECT_FALSE (juce::String (Analytics::defaultEndpoint).endsWith ("/"));
}

// Of the four calls to setEnabled() just the first change to off produces an event. The "set_cue"
// sent while off is lost for good and not delivered after switching on, which leaves "app_open",
// "analytics_off" and "deck_sync".
TEST_F (AnalyticsServiceTest, SwitchingOffSendsExactlyOneAnalyticsOffAndThenNothing)
{
    start();
    Analytics::setEnabled (true); // already on: nothing
    Analytics::setEnabled (false);
    Analytics::setEnabled (false);
    Analytics::send ("set_cue", {});
    Analytics::setEnabled (true); // switching on sends nothing itself
    Analytics::send ("deck_sync", {});

    EXPECT_EQ (eventsAfterDrain(), juce::StringArray ("app_open", "analytics_off", "deck_sync"));
}

TEST_F (AnalyticsServiceTest, TheSwitchIsSavedAtOnce)
{
    start();
    Analytics::setEnabled (false);
    // Opening the file a second time reads what is on disk, so a value held only in memory would
    // fail here.
    EXPECT_EQ (openTestSettings()->getValue (Analytics::enabledKey), "0");
    Analytics::setEnabled (true);
    EXPECT_EQ (openTestSettings()->getValue (Analytics::enabledKey), "1");

    settings.reset(); // a later run reads the switch
    settings = openTestSettings();
    // The file held "1" until now, so a false result after init() has to come from this value and
    // not from the earlier state.
    settings->setValue (Analytics::enabledKey, false);
    Analytics::init (*settings);
    EXPECT_FALSE (Analytics::state().enabled.load());
}

TEST_F (AnalyticsServiceTest, SwitchingOffWhileNotAllowedSendsNothing)
{
    const ScopedEnvironment notAllowed ("TARNWICK_ANALYTICS", std::nullopt);
    start();
    Analytics::setEnabled (false);
    EXPECT_TRUE (eventsAfterDrain().isEmpty());
    // The user's choice is kept even though no event may announce it.
    EXPECT_EQ (openTestSettings()->getValue (Analytics::enabledKey), "0");
}

TEST_F (AnalyticsServiceTest, TheClientIdIsCreatedOnceSavedAtOnceAndKeptAcrossRuns)
{
    start();
    const auto clientId = Analytics::state().clientId();
    EXPECT_TRUE (clientId.matchesWildcard ("*.*", false) && clientId.containsOnly ("0123456789.")) << clientId;
    EXPECT_EQ (openTestSettings()->getValue (Analytics::clientIdKey), clientId); // on disk already

    settings.reset();
    settings = openTestSettings();
    Analytics::init (*settings);
    EXPECT_EQ (Analytics::state().clientId(), clientId);

    // Removing the entry makes the next init() draw and save a new id, just as on a first run.
    settings->removeValue (Analytics::clientIdKey);
    Analytics::init (*settings);
    const auto newId = Analytics::state().clientId();
    EXPECT_NE (newId, clientId);
    EXPECT_EQ (openTestSettings()->getValue (Analytics::clientIdKey), newId);

    // The three calls to init() each send an "app_open"; the first carries the old id and the
    // third, at index 2, the new one.
    ASSERT_TRUE (server.waitForRequests (3));
    const auto requests = server.requests();
    EXPECT_EQ (juce::JSON::parse (requests[0].body)["client_id"].toString(), clientId);
    EXPECT_EQ (juce::JSON::parse (requests[2].body)["client_id"].toString(), newId);
}

TEST_F (AnalyticsServiceTest, AllEventsOfARunCarryOneSessionIdAndEngagementTime)
{
    // The clock is set before start(), because init() takes the session's start from it.
    useTestClock (0.0);
    start();
    const auto sessionStart = Analytics::state().sessionStartSeconds();
    EXPECT_EQ (sessionStart, testSeconds);

    testSeconds += 5; // a later second must not change the session
    Analytics::send ("set_cue", {});
    Analytics::send ("play_on_next", {{"on", "bar"}});
    ASSERT_TRUE (server.waitForRequests (3));

    for (const auto& request : server.requests())
    {
        const auto params = juce::JSON::parse (request.body)["events"][0]["params"];
        EXPECT_EQ (params["session_id"].toString(), juce::String (sessionStart));
        // The type is checked as well as the value, since a number sent as text would still
        // convert to 100.
        EXPECT_TRUE (params["engagement_time_msec"].isInt());
        EXPECT_EQ ((int) params["engagement_time_msec"], 100);
    }
}

// Order is kept because the pool sends one request at a time; several at once could overtake each
// other. With "app_open" the 25 events make 26 requests.
TEST_F (AnalyticsServiceTest, EventsSentInQuickSuccessionArriveInOrder)
{
    start();
    juce::StringArray expected ("app_open");
    for (int i = 0; i < 25; ++i)
    {
        Analytics::send ("event_" + juce::String (i), {{"index", i}});
        expected.add ("event_" + juce::String (i));
    }

    ASSERT_TRUE (server.waitForRequests (26));
    EXPECT_EQ (eventNames(), expected);
}

TEST_F (AnalyticsServiceTest, EventsFromSeveralThreadsAllArriveWithTheSameSession)
{
    start();
    std::vector<std::thread> senders;
    // Four threads with five events each, plus "app_open", give the 21 requests awaited below.
    // Their order is left unchecked, as it depends on how the threads run.
    for (int t = 0; t < 4; ++t)
        senders.emplace_back (
            [t]
            {
                for (int i = 0; i < 5; ++i)
                    Analytics::send ("stems_split", {{"stems", 4}, {"seconds", t * 10 + i}});
            });
    for (auto& sender : senders)
        sender.join();

    ASSERT_TRUE (server.waitForRequests (21));
    const auto session = juce::String (Analytics::state().sessionStartSeconds());
    for (const auto& request : server.requests())
        EXPECT_EQ (juce::JSON::parse (request.body)["events"][0]["params"]["session_id"].toString(), session);
}

TEST_F (AnalyticsServiceTest, TheShutDownDrainDeliversTheQueuedEventsIncludingAppQuit)
{
    server.setResponse ("/mp/collect", LocalHttpServer::textResponse (204, {}, 150));
    start();
    Analytics::send ("set_cue", {});
    Analytics::send ("deck_sync", {});
    Analytics::send ("app_quit", {});

    useTestClock (0.0); // the drain's clock stands still: only the deliveries end it, never its time limit
    Analytics::drainPool();

    // The names are read without any further waiting, so an event that the drain itself had not
    // delivered would be missing.
    EXPECT_EQ (eventNames(), juce::StringArray ("app_open", "set_cue", "deck_sync", "app_quit"));
}

TEST_F (AnalyticsServiceTest, TheDrainGivesUpAfterOneAndAHalfSecondsAndDropsWhatHasNotStarted)
{
    // Answers are held before the service starts, so "app_open" gets stuck and blocks the events
    // behind it.
    server.holdAnswers (true);
    start();
    Analytics::send ("set_cue", {});
    Analytics::send ("deck_sync", {});
    Analytics::send ("app_quit", {});
    ASSERT_TRUE (server.waitForArrivals (1)); // app_open is in flight, the other three wait in the pool

    // Each reading moves the clock by 100 ms, so the limit is reached after a few readings instead
    // of a real wait. A drain that starts from the first reading, 100, sees 1500 ms gone at the
    // sixteenth, 1600, and that total lies between the two bounds.
    useTestClock (100.0);
    const auto started = testMilliseconds;
    Analytics::drainPool();
    const auto drainMs = testMilliseconds - started;
    EXPECT_GE (drainMs, 1500.0);
    EXPECT_LT (drainMs, 1700.0);

    // app_open was running and finishes on its own once answered; the three queued events were dropped.
    server.holdAnswers (false);
    // The pool must be empty before the names are read, or a queued event that was wrongly kept
    // could still arrive unnoticed.
    ASSERT_TRUE (poolBecomesIdle());
    EXPECT_EQ (eventNames(), juce::StringArray ("app_open"));
}
} // namespace
