// Sending a catalogue sound to a pad, against a local server: the file lands in "Sound pads" beside the
// downloads folder, loads, renames the pad and is reported; failures leave no file and reach only onDone; a hub
// destroyed mid-download stops it and never calls back.
#include "fx/ui/support/ProRig.h"
#include "online/CatalogueTestSupport.h"
#include "online/DownloadsFolder.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
// Goes through a temporary file because writeAudioFile writes to disk. The file is deleted once
// its bytes are in memory, so it never shows up in the folders the tests list.
juce::MemoryBlock wavBytes (double seconds)
{
    const auto file = juce::File::createTempFile (".wav");
    writeAudioFile (file, makeSine (440.0, seconds, 44100.0), 44100.0);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.deleteFile();
    return bytes;
}

// Each test gets a running hub of its own, a local server to download from, and a downloads folder
// inside the scratch area. served() sets up a response and a track pointing at it, and
// sendAndWait() sends that track and pumps messages until the result arrives.
class SendToPad : public CatalogueServerTest
{
protected:
    void SetUp() override
    {
        CatalogueServerTest::SetUp();
        // Set before the hub is built. Downloads sits one level down in Music, so its sibling
        // "Sound pads" also stays inside the scratch area. This environment is the inherited one,
        // not the table in rig->environment.
        environment.set ("TARNWICK_DOWNLOADS", scratchFolder ("Music").getChildFile ("Downloads").getFullPathName());
        rig = std::make_unique<ProRig>();
        rig->build();
    }

    // The hub goes first, while the server it may be downloading from still exists.
    void TearDown() override { rig.reset(); }

    // Calling it again with the same path and another response lets one address fail in several
    // ways, as the table of failures below does.
    OnlineTrack served (const juce::String& path, LocalHttpServer::Response response,
                        const juce::String& title = "Horn")
    {
        server.setResponse (path, std::move (response));
        OnlineTrack track;
        track.source = online::Source::bbcSoundEffects;
        track.title = title;
        // Artist and title form the name used in messages, such as "BBC - Horn.wav" in the
        // unreadable audio case.
        track.artist = "BBC";
        track.duration = 12.0;
        track.format = "wav";
        track.downloadUrl = server.url (path);
        return track;
    }

    /** Sends and waits for onDone; its text, or "<not called>". */
    juce::String sendAndWait (const OnlineTrack& track, int pad)
    {
        bool started = false;
        // Optional, because an empty text means success and must stay distinct from onDone never
        // being called.
        std::optional<juce::String> done;
        rig->hub().sendToPad (
            track, pad, [&started] { started = true; }, [&done] (const juce::String& result) { done = result; });
        // Checked before any pumping: the start callback has to run inside sendToPad itself.
        EXPECT_TRUE (started);
        pumpUntil ([&done] { return done.has_value(); });
        return done.value_or ("<not called>");
    }

    // Only names directly in the folder, not in subfolders, so a sound saved too deep would be
    // missing from the list.
    static juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            names.add (file.getFileName());
        return names;
    }

    // Held by pointer so that a test can destroy the hub before building another one.
    std::unique_ptr<ProRig> rig;
};
} // namespace

TEST_F (SendToPad, aTwelveSecondSoundLandsBesideTheDownloadsRenamesThePadAndIsReported)
{
    const auto track = served ("/bbc-media/wav/horn.wav", bodyResponse (wavBytes (12.0)));
    EXPECT_EQ (sendAndWait (track, 2), "");

    const auto folder = soundPadsFolder();
    EXPECT_EQ (folder, downloadsFolder().getSiblingFile ("Sound pads"));
    const auto files = filesIn (folder);
    // The test finds the file by listing the folder rather than by predicting its name, and the
    // count also shows that nothing else was left beside it.
    ASSERT_EQ (files.size(), 1);
    const auto file = folder.getChildFile (files[0]);

    auto& hub = rig->hub();
    EXPECT_EQ (hub.padBank->getEntries()[2].name, "Horn");
    EXPECT_EQ (hub.padBank->getEntries()[2].file, file.getFullPathName());
    // Samples divided by the sample rate give seconds, so the check holds at whatever rate the
    // pads run: 529200 samples at 44100 Hz are 12 s.
    EXPECT_NEAR (hub.pads->soundOf (2)->getNumSamples() / hub.pads->getSampleRate(), 12.0, 0.01);
    // The report counts pads from 1, so index 2 appears as pad 3.
    EXPECT_EQ (rig->lines, juce::StringArray ("send to pad 3: " + file.getFullPathName() + " as \"Horn\""));
}

TEST_F (SendToPad, failuresLeaveThePadAndNoFileAndReachOnlyOnDone)
{
    // 25 * 1024 * 1024 is 26,214,400 bytes, over the 20 MB limit whether a megabyte is counted in
    // thousands or in 1024s.
    auto tooLarge = bodyResponse (randomBytes (25 * 1024 * 1024, 7));
    struct Row
    {
        const char* name;
        LocalHttpServer::Response response;
        const char* expected;
    };
    const Row rows[] = {
        {"a missing sound", bodyResponse (bytesOf ("gone"), 404),
         "Couldn't download Horn: The catalogue returned an unexpected response (HTTP 404)."},
        {"25 MB", tooLarge, "Couldn't download Horn: the sound is larger than 20 MB"},
        {"a page that is no audio", bodyResponse (bytesOf ("<html>not a sound</html>")),
         "Couldn't use BBC - Horn.wav: That file couldn't be read as audio."},
    };

    auto& hub = rig->hub();
    for (const auto& row : rows)
    {
        // Keeps the rows apart: the comparison below expects exactly one report, the one for this
        // row.
        rig->lines.clear();
        const auto result = sendAndWait (served ("/bbc-media/wav/failing.wav", row.response), 1);
        EXPECT_EQ (result, row.expected) << row.name;
        EXPECT_EQ (rig->lines, juce::StringArray ("send to pad 2: " + juce::String (row.expected))) << row.name;
        // "Siren" is the pad's name before any send, so this shows that a failed sound never
        // replaced it, in this row or an earlier one.
        EXPECT_EQ (hub.padBank->getEntries()[1].name, "Siren") << row.name;
        EXPECT_EQ (filesIn (soundPadsFolder()).joinIntoString ("|"), "") << row.name;
        // Gives the hub a tick in which it could show a box, so the empty list below means that it
        // chose not to.
        rig->tick();
        EXPECT_TRUE (rig->boxes.isEmpty()) << row.name;
    }
}

TEST_F (SendToPad, aTitleThatLooksLikeAFormatOrAPathIsOnlyText)
{
    // Holds printf conversions, a path separator and a parent folder. The pad and the report must
    // show it unchanged, while the file must still land directly in "Sound pads", as the count of
    // one confirms.
    const juce::String title = "%s%n/..";
    const auto track = served ("/bbc-media/wav/odd.wav", bodyResponse (wavBytes (1.0)), title);
    EXPECT_EQ (sendAndWait (track, 0), "");

    const auto files = filesIn (soundPadsFolder());
    ASSERT_EQ (files.size(), 1);
    const auto file = soundPadsFolder().getChildFile (files[0]);
    EXPECT_EQ (rig->hub().padBank->getEntries()[0].name, title);
    EXPECT_EQ (rig->lines, juce::StringArray ("send to pad 1: " + file.getFullPathName() + " as \"" + title + "\""));
}

// Measures the stop against the wall clock: runs alone, in the normal build only.
using SendToPadPaced = SendToPad;
TEST_F (SendToPadPaced, aHubDestroyedMidDownloadStopsItSoonAndNeverCallsBack)
{
    auto stalling = bodyResponse (wavBytes (12.0));
    // The server stops after 1000 bytes, so the download can't finish by itself and is sure to be
    // under way when the hub goes.
    stalling.stallAfterBytes = 1000;
    const auto track = served ("/bbc-media/wav/stall.wav", stalling);

    bool called = false;
    // The start callback is optional, so an empty one is passed.
    rig->hub().sendToPad (track, 0, {}, [&called] (const juce::String&) { called = true; });
    ASSERT_TRUE (server.waitForStall());

    const auto before = juce::Time::getMillisecondCounterHiRes();
    // Only the screen goes, and the hub with it. The rig stays alive, so its report lines can
    // still be read afterwards.
    rig->screens.screen.reset();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - before;
    EXPECT_LT (tookMs, 3000.0);

    // A callback already posted to the message loop would arrive during this time and set the
    // flag.
    pumpFor (100);
    EXPECT_FALSE (called);
    EXPECT_TRUE (rig->lines.isEmpty()) << rig->lines.joinIntoString ("\n");
    // The bytes received before the stall must not stay behind as a partial file.
    EXPECT_EQ (filesIn (soundPadsFolder()).joinIntoString ("|"), "");
}
} // namespace tarnwick::test

namespace tarnwick::test
{
TEST_F (SendToPad, theDemonstrationSearchSendsTheFirstShortSoundToAPadClampedToTheSix)
{
    // Durations are in milliseconds: 45000 is 45 s, over the 30 s limit, so the second result with
    // 4 s is the first that fits. Only that one has audio on the server.
    const juce::String results = R"({"results": [
        {"id": "07000001", "description": "Long horn", "duration": 45000},
        {"id": "07000002", "description": "Ship horn", "duration": 4000}]})";
    server.setResponse ("/bbc-api/api/sfx/search", LocalHttpServer::textResponse (200, results));
    server.setResponse ("/bbc-media/wav/07000002.wav", bodyResponse (wavBytes (4.0)));

    // The hub was built before these switches: the first tick reads them.
    rig->environment = {{"TARNWICK_DEMO_SEND_TO_PAD", "9:horn"}, {"TARNWICK_DEMO_PRO_LOG", "0"}};
    rig->tick();
    // Two lines are expected, the choice of sound and then the outcome of the send. The pad number
    // counts from 1, so 9 is clamped to 6, which is index 5 in the bank.
    ASSERT_TRUE (pumpUntil ([this] { return rig->lines.size() >= 2; }));
    EXPECT_EQ (rig->lines[0], "send \"Ship horn\" (4.0 s) to pad 6");
    const auto files = filesIn (soundPadsFolder());
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (rig->lines[1],
               "send to pad 6: " + soundPadsFolder().getChildFile (files[0]).getFullPathName() + " as \"Ship horn\"");
    EXPECT_EQ (rig->hub().padBank->getEntries()[5].name, "Ship horn");
}

TEST_F (SendToPad, theDemonstrationSearchReportsNoSoundOrItsErrorAndIgnoresAValueWithoutAColon)
{
    server.setResponse ("/bbc-api/api/sfx/search", LocalHttpServer::textResponse (500, "{}"));
    rig->environment = {{"TARNWICK_DEMO_SEND_TO_PAD", "-1:horn"}, {"TARNWICK_DEMO_PRO_LOG", "0"}};
    rig->tick();
    ASSERT_TRUE (pumpUntil ([this] { return rig->lines.size() >= 1; }));
    // Only the start is compared, because the text of the search error follows the colon.
    EXPECT_TRUE (rig->lines[0].startsWith ("no BBC sound of 30 s or less for \"horn\": ")) << rig->lines[0];

    ProRig other;
    other.environment = {{"TARNWICK_DEMO_SEND_TO_PAD", "horn"}, {"TARNWICK_DEMO_PRO_LOG", "0"}};
    // ProRig::hub() goes through TarnwickPro::instance(), so the first hub is destroyed before the
    // second is built. Constructing the other rig above is harmless, as its hub only appears in
    // build().
    rig.reset();
    other.build();
    other.tick();
    // Long enough for a search started by mistake to report something. With no colon in the value,
    // neither a line nor a pending download may appear.
    pumpFor (200);
    EXPECT_TRUE (other.lines.isEmpty()) << other.lines.joinIntoString ("\n");
    EXPECT_EQ (other.hub().pendingDownloads(), 0);
}
} // namespace tarnwick::test
