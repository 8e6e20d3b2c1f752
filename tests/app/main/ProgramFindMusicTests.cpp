// The real program's library screen finding music against catalogues on 127.0.0.1: the demonstration switches
// search, preview the first row and import the preview of the second, and the screen changes to the decks
// while the preview is still held by its server, so the preview must never start on the decks screen.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramWindows.h"
#include "online/CatalogueHosts.h"
#include "support/AudioFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/RealTimePacing.h"
#include "support/ScopedEnvironment.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace
{
constexpr int findMusicStartMs = 20000; // a cold start under a loaded machine
constexpr int findMusicStepMs = 20000;  // a step of the demonstration, with its download and analysis
constexpr int findMusicQuitMs = 3000;

juce::MemoryBlock findMusicWavBytes (const juce::File& folder)
{
    const auto file = folder.getChildFile ("served.wav");
    EXPECT_TRUE (writeAudioFile (file, makeSine (330.0, 4.0, 44100.0, 2, 0.3f), 44100.0));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.deleteFile();
    return bytes;
}

LocalHttpServer::Response findMusicAudioResponse (const juce::MemoryBlock& bytes)
{
    LocalHttpServer::Response response;
    response.contentType = "audio/wav";
    response.body = bytes;
    return response;
}

juce::String findMusicDeezerTrack (int id, const juce::String& previewUrl)
{
    return "{\"type\":\"track\",\"id\":" + juce::String (id) + ",\"title\":\"Song " + juce::String (id) +
           "\",\"duration\":4,\"link\":\"https://www.deezer.com/track/" + juce::String (id) + "\",\"preview\":\"" +
           previewUrl + "\",\"artist\":{\"name\":\"Daft\"},\"album\":{\"title\":\"Album\"}}";
}

class ProgramFindMusic : public ::testing::Test
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    ProgramFindMusic()
    {
        environment.set ("TARNWICK_SILENT", "1");
        for (const char* name :
             {"TARNWICK_SCREEN", "TARNWICK_IMPORT", "TARNWICK_UPDATE_URL", "TARNWICK_ANALYTICS", "TARNWICK_DEMO_SELECT",
              "TARNWICK_DEMO_PREVIEW", "TARNWICK_DEMO_INFO", "TARNWICK_DEMO_ADD_TO_MIX",
              "TARNWICK_DEMO_FIND_ACCEPT_BBC", "TARNWICK_DEMO_FIND_EXPAND"})
            environment.clear (name);
        for (int kind = 0; kind <= (int) tarnwick::online::Endpoint::freeMusicArchive; ++kind)
            environment.clear (tarnwick::online::endpointVariable ((tarnwick::online::Endpoint) kind).toStdString());
    }

    ScopedEnvironment environment;
    TestDataFolder data;
};
} // namespace

TEST_F (ProgramFindMusic, SearchesPreviewsImportsAndPlaysNoPreviewAfterTheScreenChanged)
{
    LocalHttpServer catalogue, slowPreviews;
    ASSERT_TRUE (catalogue.isListening() && slowPreviews.isListening());
    const auto audio = findMusicWavBytes (data.folder());
    catalogue.setResponse ("/deezer/search",
                           LocalHttpServer::textResponse (
                               200, "{\"data\":[" + findMusicDeezerTrack (1, slowPreviews.url ("/previews/1.wav")) +
                                        "," + findMusicDeezerTrack (2, catalogue.url ("/previews/2.wav")) + "]}"));
    catalogue.setResponse ("/previews/2.wav", findMusicAudioResponse (audio));
    slowPreviews.setResponse ("/previews/1.wav", findMusicAudioResponse (audio));
    slowPreviews.holdAnswers (true); // the first row's preview loads until the screen has changed

    const auto downloads = data.folder().getChildFile ("Downloads");
    environment.set ("TARNWICK_CATALOGUE_DEEZER_URL", catalogue.url ("/deezer"))
        .set ("TARNWICK_DOWNLOADS", downloads.getFullPathName())
        .set ("XDG_CACHE_HOME", data.folder().getChildFile ("cache").getFullPathName())
        .set ("TARNWICK_DEMO_FIND", "deezer:daft")
        .set ("TARNWICK_DEMO_FIND_PREVIEW", "1")
        .set ("TARNWICK_DEMO_FIND_IMPORT", "2")
        .set ("TARNWICK_DEMO_SWITCH", "decks");

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), findMusicStartMs);
    ASSERT_TRUE (window.has_value()) << program.output();

    EXPECT_TRUE (program.waitForOutput ("[find] Deezer \"daft\": 2 results", findMusicStepMs)) << program.output();
    EXPECT_TRUE (program.waitForOutput ("[find] imported " + downloads.getChildFile ("Deezer").getFullPathName(),
                                        findMusicStepMs))
        << program.output();
    ASSERT_TRUE (program.waitForOutput ("[library] after switch to decks", findMusicStepMs)) << program.output();
    slowPreviews.holdAnswers (false);

    // The late preview is dropped, not played on the decks screen.
    ASSERT_TRUE (program.waitForOutput ("[find] preview ", findMusicStepMs)) << program.output();
    EXPECT_TRUE (program.output().contains ("[find] preview deezer:1 dropped: not shown")) << program.output();
    EXPECT_FALSE (program.output().contains ("[find] preview Song 1 playing")) << program.output();
    EXPECT_TRUE (program.output().contains ("licence=Deezer preview (30 seconds)")) << program.output();

    std::optional<int> status;
    for (int attempt = 0; attempt < 5 && !status.has_value(); ++attempt)
        if (askToClose (window->id))
            status = program.waitForExit (findMusicQuitMs);
    EXPECT_EQ (status, std::optional<int> (0)) << program.output();
}
