// End to end: the find-music view in a program of its own, driven only by the demonstration switches, with the
// catalogues served from 127.0.0.1, checked by the "[find]" lines on its standard output and the files it left.
// The host stops itself once the demonstration's answers are in, or at once when it sends nothing.
#include "model/DataFolder.h"
#include "online/CatalogueHosts.h"
#include "support/BuildPaths.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "ui/findmusic/support/FindMusicRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
struct DemoRun
{
    juce::StringArray findLines;
    juce::String hostLine;
    juce::String output;
};

/** Runs the host with the switches on top of the catalogue overrides, downloads, cache and silence. */
DemoRun runHost (LocalHttpServer& server, const std::map<std::string, juce::String>& switches)
{
    ScopedEnvironment environment;
    pointCataloguesAt (environment, server);
    // A data folder of the host's own: the rig's application state in this process keeps the test's.
    const auto hostData = dataFolder().getChildFile ("host");
    hostData.createDirectory();
    environment.set ("TARNWICK_DATA", hostData.getFullPathName());
    environment.set ("TARNWICK_SILENT", "1");
    for (const char* name : {"TARNWICK_DEMO_FIND", "TARNWICK_DEMO_FIND_ACCEPT_BBC", "TARNWICK_DEMO_FIND_EXPAND",
                             "TARNWICK_DEMO_FIND_PREVIEW", "TARNWICK_DEMO_FIND_IMPORT"})
        environment.clear (name);
    for (const auto& [name, value] : switches)
        environment.set (name, value);

    DemoRun run;
    juce::ChildProcess host;
    // The host ends once the demonstration has settled; its own limit only keeps a broken one from hanging the run.
    EXPECT_TRUE (host.start (juce::StringArray {buildpaths::findMusicHost, "240"}, juce::ChildProcess::wantStdOut));
    run.output = host.readAllProcessOutput();
    EXPECT_TRUE (host.waitForProcessToFinish (60000));
    EXPECT_EQ (host.getExitCode(), 0u) << run.output;
    for (const auto& line : juce::StringArray::fromLines (run.output))
    {
        if (line.startsWith ("[find] "))
            run.findLines.add (line.substring (7));
        if (line.startsWith ("HOST "))
            run.hostLine = line;
    }
    return run;
}

void serveBody (LocalHttpServer& server, const juce::String& path, const juce::MemoryBlock& body)
{
    LocalHttpServer::Response response;
    response.body = body;
    server.setResponse (path, response);
}
} // namespace

TEST (FindMusicDemoRun, DeezerPrintsItsThreeLinesAndStoresItsTab)
{
    FindMusicRig rig; // serves the answers; its own view is never built
    rig.serveText ("/deezer/search", rig.deezerAnswer ({1, 2, 3}));
    serveBody (rig.server, "/previews/1.mp3", FindMusicRig::mp3Bytes());
    serveBody (rig.server, "/previews/2.mp3", FindMusicRig::mp3Bytes());

    const auto run = runHost (rig.server, {{"TARNWICK_DEMO_FIND", "deezer: daft "},
                                           {"TARNWICK_DEMO_FIND_PREVIEW", "1"},
                                           {"TARNWICK_DEMO_FIND_IMPORT", "2"}});
    ASSERT_EQ (run.findLines.size(), 3) << run.output;
    EXPECT_EQ (run.findLines[0], "Deezer \"daft\": 3 results");
    const auto file = rig.downloads().getChildFile ("Deezer").getChildFile ("Daft - Song 2 (preview).mp3");
    const auto all = run.findLines.joinIntoString ("\n");
    EXPECT_TRUE (all.contains ("preview Song 1 playing (")) << all;
    EXPECT_TRUE (all.contains ("imported " + file.getFullPathName() +
                               " licence=Deezer preview (30 seconds) source=https://www.deezer.com/track/2 artwork=no"))
        << all;
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (run.hostLine, "HOST demoStep=2 source=Deezer");
}

TEST (FindMusicDemoRun, FmaSendsNothingAndAnUnacceptedBbcStops)
{
    FindMusicRig rig;
    auto run = runHost (rig.server, {{"TARNWICK_DEMO_FIND", "FMA"}, {"TARNWICK_DEMO_FIND_IMPORT", "1"}});
    EXPECT_TRUE (run.findLines.isEmpty()) << run.output;
    EXPECT_EQ (run.hostLine, "HOST demoStep=0 source=Free Music Archive");

    run = runHost (rig.server, {{"TARNWICK_DEMO_FIND", "bbc:thunder"}, {"TARNWICK_DEMO_FIND_IMPORT", "1"}});
    EXPECT_TRUE (run.findLines.isEmpty()) << run.output;
    EXPECT_EQ (run.hostLine, "HOST demoStep=0 source=BBC Sound Effects");
    EXPECT_EQ (rig.server.requestCount(), 0);
}

TEST (FindMusicDemoRun, AppleImportsThePreviewOfRowTwo)
{
    FindMusicRig rig;
    rig.serveText ("/apple/search", rig.appleAnswer ({5, 6}));
    serveBody (rig.server, "/previews/6.m4a", FindMusicRig::m4aBytes());

    const auto run = runHost (rig.server, {{"TARNWICK_DEMO_FIND", "apple:tune"}, {"TARNWICK_DEMO_FIND_IMPORT", "2"}});
    ASSERT_EQ (run.findLines.size(), 2) << run.output;
    const auto file = rig.downloads().getChildFile ("Apple Music").getChildFile ("Band - Tune 6 (preview).m4a");
    EXPECT_TRUE (run.findLines[1].startsWith ("imported " + file.getFullPathName() +
                                              " licence=Apple Music preview (30 seconds)"))
        << run.findLines[1];
}

TEST (FindMusicDemoRun, ExpandingPreviewsTheFirstTrackOfTheFirstItem)
{
    FindMusicRig rig;
    rig.serveText (
        "/archive/advancedsearch.php",
        "{\"response\":{\"docs\":[{\"identifier\":\"night-ep\",\"title\":\"Night EP\",\"creator\":\"Komorebi\","
        "\"licenseurl\":\"https://creativecommons.org/licenses/by/4.0/\"}]}}");
    rig.serveText (
        "/archive/metadata/night-ep",
        "{\"metadata\":{\"title\":\"Night EP\",\"licenseurl\":\"https://creativecommons.org/licenses/by/4.0/\"},"
        "\"files\":[{\"name\":\"01 Opening.mp3\",\"format\":\"VBR MP3\",\"title\":\"Opening\"}]}");
    serveBody (rig.server, "/archive/download/night-ep/01%20Opening.mp3", FindMusicRig::mp3Bytes());
    serveBody (rig.server, "/archive/download/night-ep/01 Opening.mp3", FindMusicRig::mp3Bytes());

    const auto run = runHost (rig.server, {{"TARNWICK_DEMO_FIND", "archive:night"},
                                           {"TARNWICK_DEMO_FIND_EXPAND", "1"},
                                           {"TARNWICK_DEMO_FIND_PREVIEW", "1"}});
    ASSERT_EQ (run.findLines.size(), 3) << run.output;
    EXPECT_EQ (run.findLines[0], "Internet Archive \"night\": 1 results");
    EXPECT_EQ (run.findLines[1], "item night-ep: 1 tracks");
    EXPECT_TRUE (run.findLines[2].startsWith ("preview Opening playing")) << run.output;
}
