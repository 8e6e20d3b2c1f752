// The program itself with the performance demonstration switches, on the test's X display with a data folder and a
// downloads folder of its own and the silent virtual device: what its "[pro]" lines report for the status log,
// a held pad, the looper over an analysed track, an insert after the scan and a catalogue sound sent to a pad.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/Track.h"
#include "online/CatalogueHosts.h"
#include "support/AudioFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/RealTimePacing.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

using tarnwick::test::LocalHttpServer;
using tarnwick::test::programGuardMs;
using tarnwick::test::ProgramRun;
using tarnwick::test::ProgramSandbox;
using tarnwick::test::quitThroughMainWindow;
using tarnwick::test::ScopedEnvironment;
using tarnwick::test::TestDataFolder;

namespace
{
/** The "[pro]" lines of the output, without the prefix. */
juce::StringArray proLinesOf (const juce::String& output)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("[pro] "))
            lines.add (line.substring (6));
    return lines;
}

juce::StringArray proLinesStartingWith (const juce::String& output, const juce::String& start)
{
    juce::StringArray found;
    for (const auto& line : proLinesOf (output))
        if (line.startsWith (start))
            found.add (line);
    return found;
}

class ProgramPerformanceTest : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    ProgramPerformanceTest()
    {
        environment.set ("TARNWICK_DOWNLOADS",
                         data.folder().getChildFile ("Music").getChildFile ("Downloads").getFullPathName());
    }
};
} // namespace

TEST_F (ProgramPerformanceTest, withoutASwitchNothingIsReportedAndTheSmokeRunStillIs)
{
    environment.set ("TARNWICK_DEMO_PAD_RELEASE", "1").set ("TARNWICK_DEMO_PLUGIN_BYPASS", "1");
    environment.set ("TARNWICK_SMOKE", "1");
    ProgramRun program;
    // The smoke report comes about five seconds in: well after the script's first tick.
    ASSERT_TRUE (program.waitForOutput ("SMOKE", programGuardMs)) << program.output();
    EXPECT_TRUE (proLinesOf (program.output()).isEmpty()) << program.output();
    EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0));
}

// How many lines a log of so many seconds gives is judged on the hub's own clock (DemoHooks tests); here, the lines
// the program prints by its clock: none before the start, none after three seconds, half a second apart at least.
TEST_F (ProgramPerformanceTest, aThreeSecondLogGivesStatusLinesHalfASecondApartUntilThreeSeconds)
{
    environment.set ("TARNWICK_DEMO_PRO_LOG", "3").set ("TARNWICK_SMOKE", "1");
    ProgramRun program;
    // The smoke report comes about five seconds in: after the log's end.
    ASSERT_TRUE (program.waitForOutput ("SMOKE", programGuardMs)) << program.output();
    EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0));
    const auto lines = proLinesStartingWith (program.output(), "t ");
    ASSERT_GE (lines.size(), 1) << program.output();
    EXPECT_LE (lines.size(), 6) << program.output();
    double previous = -1.0;
    for (const auto& line : lines)
    {
        EXPECT_TRUE (line.contains (" | looper empty ") && line.contains (" | plug-ins A '-' B '-' | deck A lvl "))
            << line;
        const auto seconds = line.fromFirstOccurrenceOf ("t ", false, false).upToFirstOccurrenceOf (" ", false, false);
        const auto t = seconds.getDoubleValue();
        EXPECT_LE (t, 3.0) << line;
        // Printed to a tenth: two lines half a second apart can read 0.4 apart.
        if (previous >= 0.0)
        {
            EXPECT_GE (t - previous, 0.4 - 1e-9) << line;
        }
        previous = t;
    }
}

TEST_F (ProgramPerformanceTest, theThirdPadIsHeldAndReleasedOneAndAHalfSecondsLater)
{
    environment.set ("TARNWICK_DEMO_PAD_HOLD", "2").set ("TARNWICK_DEMO_PAD_RELEASE", "1.5");
    ProgramRun program;
    ASSERT_TRUE (program.waitForOutput ("[pro] pad 3 released", programGuardMs)) << program.output();
    const auto held = proLinesStartingWith (program.output(), "pads held ");
    ASSERT_FALSE (held.isEmpty()) << program.output();
    EXPECT_TRUE (held[0].startsWith ("pads held 0,0,1,0,0,0 peak ")) << held[0];
    EXPECT_TRUE (held[0].endsWith (" names Air horn/Siren/Laser/Riser/Noise sweep/Boom")) << held[0];
    EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0));
}

TEST_F (ProgramPerformanceTest, theLooperRecordsFourBarsOverAnAnalysedTrackAndPlaysThem)
{
    // A 120 BPM click track, analysed in the library the program opens.
    const auto audio = data.folder().getChildFile ("clicks.wav");
    ASSERT_TRUE (tarnwick::test::writeAudioFile (audio, tarnwick::test::makeClicks (120.0, 40.0, 44100.0), 44100.0));
    tarnwick::Track track;
    track.id = "clicks";
    track.title = "Clicks";
    track.path = audio.getFullPathName();
    track.duration = 40.0;
    track.bpm = 120.0;
    track.firstBeat = 0.0;
    track.analysis = tarnwick::AnalysisStatus::done;
    ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), {track}));

    // The log runs past the end of the recording: eight seconds after the beat the loop plays.
    environment.set ("TARNWICK_DEMO_LOOPER", "4").set ("TARNWICK_LOAD_A", audio.getFullPathName());
    environment.set ("TARNWICK_DEMO_PRO_LOG", "14");
    ProgramRun program;
    ASSERT_TRUE (program.waitForOutput ("[pro] looper record 4 bar(s): ", programGuardMs)) << program.output();
    EXPECT_EQ (proLinesStartingWith (program.output(), "looper record"),
               juce::StringArray ("looper record 4 bar(s): waiting"));
    // Four bars at 120 BPM: eight seconds, then the loop plays.
    ASSERT_TRUE (program.waitForOutput ("| looper playing ", programGuardMs)) << program.output();
    const auto playing = proLinesStartingWith (program.output(), "t ");
    EXPECT_TRUE (playing[playing.size() - 1].contains (" len 8.000 bars 4 ")) << playing[playing.size() - 1];
    EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0));
}

TEST_F (ProgramPerformanceTest, thePhaserLoadsOnDeckAAfterTheScanAndIsBypassedOnlyByExactlyOne)
{
    for (const auto* bypass : {"1", "true"})
    {
        TestDataFolder ownData; // the insert is stored at the end: each run starts without one
        ScopedEnvironment switches;
        switches.set ("TARNWICK_DEMO_PLUGIN", "PHASER").set ("TARNWICK_DEMO_PLUGIN_EDITOR", "0");
        switches.set ("TARNWICK_DEMO_PLUGIN_BYPASS", bypass).set ("TARNWICK_DEMO_PRO_LOG", "4");
        ProgramRun program;
        ASSERT_TRUE (program.waitForOutput ("[pro] plug-in loaded ", programGuardMs)) << program.output();
        const auto loaded = proLinesStartingWith (program.output(), "plug-in loaded ");
        EXPECT_TRUE (loaded[0].startsWith ("plug-in loaded Phaser (Tarnwick) on deck A, available ")) << loaded[0];
        EXPECT_TRUE (loaded[0].endsWith (", editor none")) << loaded[0];
        const auto scans = proLinesStartingWith (program.output(), "plug-in scan (VST3, Tarnwick) done in ");
        EXPECT_EQ (scans.size(), 1) << program.output();

        if (juce::String (bypass) == "1")
        {
            ASSERT_TRUE (program.waitForOutput ("[pro] plug-in bypassed 1", programGuardMs)) << program.output();
        }
        else
        {
            // A status line three seconds in comes later than a bypass two seconds after the load would.
            ASSERT_TRUE (program.waitForOutput ("[pro] t 3.", programGuardMs)) << program.output();
            EXPECT_TRUE (proLinesStartingWith (program.output(), "plug-in bypassed").isEmpty()) << program.output();
        }
        EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0));
    }
}

TEST_F (ProgramPerformanceTest, anUnknownEffectIsReportedWithWhatThereIs)
{
    environment.set ("TARNWICK_DEMO_PLUGIN", "nosuch");
    ProgramRun program;
    ASSERT_TRUE (program.waitForOutput ("[pro] plug-in \"nosuch\" not found; available: ", programGuardMs))
        << program.output();
    EXPECT_TRUE (program.output().contains ("Phaser (Tarnwick)"));
    EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0));
}

TEST_F (ProgramPerformanceTest, aCatalogueSoundIsSentToTheLastPadBesideTheDownloads)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.isListening());
    environment.set (tarnwick::online::endpointVariable (tarnwick::online::Endpoint::bbcSearch).toStdString(),
                     server.url ("/bbc-api"));
    environment.set (tarnwick::online::endpointVariable (tarnwick::online::Endpoint::bbcMedia).toStdString(),
                     server.url ("/bbc-media"));
    environment.set (tarnwick::online::endpointVariable (tarnwick::online::Endpoint::bbcSite).toStdString(),
                     server.url ("/bbc-site"));
    server.setResponse ("/bbc-api/api/sfx/search",
                        LocalHttpServer::textResponse (
                            200, R"({"results": [{"id": "07000003", "description": "Fog horn", "duration": 3000}]})"));
    const auto wav = data.folder().getChildFile ("horn-source.wav");
    ASSERT_TRUE (tarnwick::test::writeAudioFile (wav, tarnwick::test::makeSine (220.0, 3.0, 44100.0), 44100.0));
    LocalHttpServer::Response sound;
    wav.loadFileAsData (sound.body);
    server.setResponse ("/bbc-media/wav/07000003.wav", sound);

    {
        // Without a colon the value does nothing; the status log gives the program a moment to have done it.
        ScopedEnvironment switches;
        switches.set ("TARNWICK_DEMO_SEND_TO_PAD", "horn").set ("TARNWICK_DEMO_PRO_LOG", "2");
        ProgramRun program;
        ASSERT_TRUE (program.waitForOutput ("[pro] t 1.", programGuardMs)) << program.output();
        EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0));
        EXPECT_EQ (proLinesStartingWith (program.output(), "send").size(), 0) << program.output();
        EXPECT_EQ (server.requestCount(), 0);
    }

    environment.set ("TARNWICK_DEMO_SEND_TO_PAD", "9:horn");
    ProgramRun program;
    ASSERT_TRUE (program.waitForOutput ("[pro] send to pad 6: ", programGuardMs)) << program.output();
    EXPECT_EQ (proLinesStartingWith (program.output(), "send \""),
               juce::StringArray ("send \"Fog horn\" (3.0 s) to pad 6"));
    const auto folder = data.folder().getChildFile ("Music").getChildFile ("Sound pads");
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (proLinesStartingWith (program.output(), "send to pad 6: "),
               juce::StringArray ("send to pad 6: " + files[0].getFullPathName() + " as \"Fog horn\""));
    EXPECT_EQ (quitThroughMainWindow (program), std::optional<int> (0));
}
