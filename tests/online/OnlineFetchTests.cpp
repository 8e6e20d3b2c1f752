// fetchBytes against a server on 127.0.0.1 that this test starts and stops.
#include "CatalogueTestSupport.h"
#include "online/OnlineFetch.h"
#include "platform/WorkerStop.h"
#include "support/LocalHttpServer.h"
#include "support/SanitizerBuild.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using test::bytesOf;
using test::LocalHttpServer;

namespace
{
LocalHttpServer::Response ok (juce::MemoryBlock body)
{
    LocalHttpServer::Response response;
    response.body = std::move (body);
    return response;
}

LocalHttpServer::Response redirectTo (const juce::String& location, int status = 302)
{
    LocalHttpServer::Response response;
    response.status = status;
    response.headers.set ("Location", location);
    return response;
}

class OnlineFetch : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (server.isListening()); }

    // Must stay above the environment member, whose initialiser asks the server for its address;
    // members are set up in the order they are declared.
    LocalHttpServer server;
    // Plain http is opened only on the loopback, and only while a catalogue points there.
    test::ScopedEnvironment catalogueOnLoopback {"TARNWICK_CATALOGUE_ARCHIVE_URL", server.baseUrl()};
};
} // namespace

TEST_F (OnlineFetch, returnsTheBodyAndSendsTheCatalogueUserAgent)
{
    server.setResponse ("/cover.jpg", ok (bytesOf ("picture bytes")));
    const auto body = online::fetchBytes (server.url ("/cover.jpg"), 5000);
    EXPECT_EQ (body, bytesOf ("picture bytes"));
    EXPECT_EQ (server.lastRequestHeader ("User-Agent"), "Tarnwick/0.1 (Windows, Ubuntu and Mac DJ app)");
}

TEST_F (OnlineFetch, givesNothingForStatusesOutside2xx)
{
    // 204 gives nothing either, although it is a success status and a body is set for it here.
    for (int status : {204, 404, 500, 503})
    {
        auto response = ok (bytesOf ("error page"));
        response.status = status;
        server.setResponse ("/status", response);
        EXPECT_TRUE (online::fetchBytes (server.url ("/status"), 5000).isEmpty()) << status;
    }
}

TEST_F (OnlineFetch, followsRedirectsWithinHttpAndHttps)
{
    server.setResponse ("/final", ok (bytesOf ("arrived")));
    server.setResponse ("/absolute", redirectTo (server.url ("/final"), 301));
    server.setResponse ("/rooted", redirectTo ("/final", 302));
    server.setResponse ("/dir/relative", redirectTo ("../final", 307));
    // Takes two hops, /twice to /rooted to /final, so following a redirect must work from an
    // address that was itself reached by one.
    server.setResponse ("/twice", redirectTo ("/rooted", 308));

    for (const auto* path : {"/absolute", "/rooted", "/twice"})
        EXPECT_EQ (online::fetchBytes (server.url (path), 5000), bytesOf ("arrived")) << path;
}

TEST_F (OnlineFetch, refusesAddressesAndRedirectsThatLeaveHttp)
{
    juce::TemporaryFile secret;
    ASSERT_TRUE (secret.getFile().replaceWithText ("local secret"));
    const auto fileUrl = juce::URL (secret.getFile()).toString (false);

    server.setResponse ("/to-file", redirectTo (fileUrl));
    server.setResponse ("/to-ftp", redirectTo ("ftp://127.0.0.1/x"));
    server.setResponse ("/without-location", redirectTo ({}));
    // Redirects to itself without end, so only the limit on redirects can stop it.
    server.setResponse ("/loop", redirectTo ("/loop"));

    for (const auto& url : {fileUrl, juce::String ("ftp://127.0.0.1/x"), juce::String ("127.0.0.1/x"),
                            juce::String ("javascript:alert(1)"), juce::String(), server.url ("/to-file"),
                            server.url ("/to-ftp"), server.url ("/without-location"), server.url ("/loop")})
        EXPECT_TRUE (online::fetchBytes (url, 5000).isEmpty()) << url;

    // Four of the addresses reach the server once each, and the loop adds one request per redirect
    // followed. With eight redirects allowed that makes 12, within the bound of 13.
    EXPECT_LE (server.requestCount(), 4 + 1 + online::largestRedirectCount); // the loop ends
}

TEST_F (OnlineFetch, cutsALongBodyAtEightMebibytes)
{
    TARNWICK_SKIP_IF_THREAD_SANITIZED ("nine mebibytes through the local server on one thread take minutes here");
    juce::MemoryBlock large (online::largestFetchBytes + 1024 * 1024);
    // Random content makes a lost, repeated or shifted piece show up in the comparison, which a
    // body of equal bytes would hide.
    juce::Random (5).fillBitsRandomly (large.getData(), large.getSize());
    server.setResponse ("/large", ok (large));

    // The cut is what is checked: no overall time limit, which a slow (sanitised, busy) machine could reach first.
    const auto body = online::fetchBytes (server.url ("/large"), 0);
    // Stops the test if the size is wrong, since the comparison below reads that many bytes from
    // both blocks.
    ASSERT_EQ (body.getSize(), (size_t) 8388608);
    EXPECT_EQ (std::memcmp (body.getData(), large.getData(), body.getSize()), 0);
}

TEST_F (OnlineFetch, givesNothingWhenNobodyListensOrTheServerIsTooSlow)
{
    int closedPort = 0;
    {
        // The probe finds a free port and gives it up at the end of the block, so the connection
        // below meets no listener.
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }
    EXPECT_TRUE (online::fetchBytes ("http://127.0.0.1:" + juce::String (closedPort) + "/x", 2000).isEmpty());

    // The answer is held until the fetch has given up, so only its own time limit can end it.
    server.setResponse ("/slow", ok (bytesOf ("late")));
    server.holdAnswers (true);
    EXPECT_TRUE (online::fetchBytes (server.url ("/slow"), 1000).isEmpty());
    server.holdAnswers (false);
}

TEST_F (OnlineFetch, stopsWhenItsPoolJobIsAskedToExit)
{
    auto slow = ok (bytesOf ("late"));
    slow.delayMs = 3000;
    server.setResponse ("/slow", slow);

    platform::WorkerPool pool (juce::ThreadPoolOptions {}.withNumberOfThreads (1), "the fetch test pool");
    std::atomic<bool> started {false}, finished {false};
    // Starts out filled, so an empty block at the end proves that the fetch returned and its
    // result was stored.
    juce::MemoryBlock result = bytesOf ("untouched");
    pool.addJob (
        [&]
        {
            started = true;
            // Leaves the test time to ask for the stop before the fetch begins. The server's delay
            // of 3 seconds and the limit of 20 seconds are both far longer, so neither explains an
            // early end.
            juce::Thread::sleep (300);
            result = online::fetchBytes (server.url ("/slow"), 20000);
            finished = true;
        });

    // Waits until the job is running; a job still in the queue could be removed without ever
    // starting, and finished would stay false.
    while (!started.load())
        juce::Thread::sleep (1);

    // The job is told to stop while it sleeps: the fetch that follows gives nothing back at once.
    EXPECT_TRUE (pool.removeAllJobs (true, 10000));
    EXPECT_TRUE (finished.load());
    // No request arrived, so the fetch noticed the stop before it sent anything. Reading result
    // here is in order because removeAllJobs has waited for the job to end.
    EXPECT_EQ (server.requestCount(), 0);
    EXPECT_TRUE (result.isEmpty());
}
