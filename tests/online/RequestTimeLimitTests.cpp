// How long a request may hold its thread: a text answer has a limit for the whole exchange, a download fails
// once its body stops making progress, and a server that trickles a byte now and then wins no extra time.
// The limits are set small here and every test waits for the failure itself, never for a length of time.
#include "CatalogueTestSupport.h"
#include "online/CatalogueDownload.h"
#include "online/CatalogueRequest.h"
#include "online/CatalogueSearch.h"
#include "support/SanitizerBuild.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr online::TimeLimits smallTextLimits {300, 600};
constexpr online::TimeLimits smallDownloadLimits {300, 0};
constexpr int trickleIntervalMs = 20; // far below the limits: every span sees some bytes

const juce::String couldNotConnect = "Couldn't connect to 127.0.0.1. Check your internet connection.";

class RequestTimeLimits : public CatalogueServerTest
{
protected:
    void SetUp() override
    {
        TARNWICK_SKIP_IF_THREAD_SANITIZED ("time limits of a fraction of a second: under this sanitizer the local "
                                           "server is too slow to meet them");
        CatalogueServerTest::SetUp();
        server.setResponse ("/deezer/search", LocalHttpServer::trickleResponse (trickleIntervalMs, false));
        server.setResponse ("/trickled-head", LocalHttpServer::trickleResponse (trickleIntervalMs, true));
        server.setResponse ("/trickled-body", LocalHttpServer::trickleResponse (trickleIntervalMs, false));
        server.setResponse ("/silent", LocalHttpServer::textResponse (200, "{}"));
    }
};
} // namespace

TEST_F (RequestTimeLimits, aTextAnswerThatTricklesOrNeverComesFailsAsNoConnection)
{
    struct Row
    {
        const char* name;
        const char* path;
        bool holdAnswer;
    };
    const Row rows[] = {
        {"head trickles", "/trickled-head", false},
        {"body trickles", "/trickled-body", false},
        {"never answers", "/silent", true},
    };
    for (const auto& row : rows)
    {
        server.holdAnswers (row.holdAnswer);
        EXPECT_EQ (
            errorOf ([&] { online::fetchText (juce::URL (server.url (row.path)), false, {}, {}, smallTextLimits); }),
            couldNotConnect)
            << row.name;
        server.holdAnswers (false);
    }

    // A search goes through the same limits and reports the same.
    EXPECT_EQ (errorOf ([&] { online::search (online::Source::deezer, "slow", 1, {}, {}, smallTextLimits); }),
               couldNotConnect);
}

TEST_F (RequestTimeLimits, aDownloadThatStopsMakingProgressFailsAndLeavesNothing)
{
    const auto folder = scratchFolder ("Downloads");
    OnlineTrack track;
    track.artist = "Slow";
    track.title = "Server";
    track.downloadUrl = server.url ("/trickled-body");

    EXPECT_EQ (errorOf ([&] { online::downloadTrack (track, folder, {}, {}, smallDownloadLimits); }),
               "The download was interrupted.");
    const auto target = folder.getChildFile ("cache.mp3");
    EXPECT_EQ (
        errorOf ([&] { online::downloadToFile (server.url ("/trickled-body"), target, 0, {}, smallDownloadLimits); }),
        "The download was interrupted.");

    track.downloadUrl = server.url ("/trickled-head");
    EXPECT_EQ (errorOf ([&] { online::downloadTrack (track, folder, {}, {}, smallDownloadLimits); }), couldNotConnect);

    EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}
