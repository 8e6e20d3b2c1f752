// The real program's library screen finding music against catalogues on 127.0.0.1: the demonstration switches
// search, preview the first row and import the preview of the second, and the screen changes to the decks
// while the preview is still held by its server, so the preview must never start on the decks screen.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "online/CatalogueHosts.h"
#include "support/AudioFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/RealTimePacing.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace
{
// Gives the bytes of a real four-second WAV by writing it to disk and reading it back. The servers
// answer from memory, so served.wav is deleted again and never lies beside the files the program
// puts into the data folder.
juce::MemoryBlock findMusicWavBytes (const juce::File& folder)
{
    const auto file = folder.getChildFile ("served.wav");
    // An ASSERT returns without a value and so cannot stand in a function that returns one. A
    // failed write marks the test as failed, and the function still goes on to return.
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

// One entry of the search answer's "data" array, built as plain text. previewUrl goes in
// unescaped, so it must hold no quote or backslash. The tests rely on the fixed parts: id 1 with
// the artist "Daft" is later expected as the file "Daft - Song 1 (preview).wav".
juce::String findMusicDeezerTrack (int id, const juce::String& previewUrl)
{
    return "{\"type\":\"track\",\"id\":" + juce::String (id) + ",\"title\":\"Song " + juce::String (id) +
           "\",\"duration\":4,\"link\":\"https://www.deezer.com/track/" + juce::String (id) + "\",\"preview\":\"" +
           previewUrl + "\",\"artist\":{\"name\":\"Daft\"},\"album\":{\"title\":\"Album\"}}";
}

// GoogleTest builds a new fixture for each test, so the data folder and switches inherited from
// the sandbox are not shared between tests.
class ProgramFindMusic : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    juce::File downloads() const { return data.folder().getChildFile ("Downloads"); }

    /** The demonstration searches Deezer on `catalogue` for "daft", downloads and previews land in the data folder;
        the test adds its own switches to the chain. */
    ScopedEnvironment& findOnDeezer (const LocalHttpServer& catalogue)
    {
        // Call this, and add any further switches, before constructing the ProgramRun, because a
        // process receives its environment when it starts. Calling it again replaces the catalogue
        // address, which the test that loops over two servers depends on.
        return environment.set ("TARNWICK_CATALOGUE_DEEZER_URL", catalogue.url ("/deezer"))
            .set ("TARNWICK_DOWNLOADS", downloads().getFullPathName())
            .set ("XDG_CACHE_HOME", data.folder().getChildFile ("cache").getFullPathName())
            .set ("TARNWICK_DEMO_FIND", "deezer:daft");
    }
};
} // namespace

TEST_F (ProgramFindMusic, SearchesPreviewsImportsAndPlaysNoPreviewAfterTheScreenChanged)
{
    // Holding answers applies to a whole server, so the first row's preview gets its own. The
    // search and the second row's preview keep being answered by the catalogue meanwhile.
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

    findOnDeezer (catalogue)
        .set ("TARNWICK_DEMO_FIND_PREVIEW", "1")
        .set ("TARNWICK_DEMO_FIND_IMPORT", "2")
        .set ("TARNWICK_DEMO_SWITCH", "decks");

    // Declared after the servers, the program is destroyed before them, also when an ASSERT leaves
    // the test early.
    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();

    EXPECT_TRUE (program.waitForOutput ("[find] Deezer \"daft\": 2 results", programGuardMs)) << program.output();
    EXPECT_TRUE (program.waitForOutput ("[find] imported " + downloads().getChildFile ("Deezer").getFullPathName(),
                                        programGuardMs))
        << program.output();
    // The held preview may be released only after this line. Released earlier, it could arrive
    // while the library is still on screen, where playing it would be right.
    ASSERT_TRUE (program.waitForOutput ("[library] after switch to decks", programGuardMs)) << program.output();
    slowPreviews.holdAnswers (false);

    // The late preview is dropped, not played on the decks screen.
    ASSERT_TRUE (program.waitForOutput ("[find] preview ", programGuardMs)) << program.output();
    // The wait above matches the prefix shared by both outcomes, so a preview that wrongly plays
    // fails here at once instead of running into the time guard.
    EXPECT_TRUE (program.output().contains ("[find] preview deezer:1 dropped: not shown")) << program.output();
    EXPECT_FALSE (program.output().contains ("[find] preview Song 1 playing")) << program.output();
    EXPECT_TRUE (program.output().contains ("licence=Deezer preview (30 seconds)")) << program.output();

    // An empty optional differs from one holding 0, so a program without an exit code fails here
    // just like one with a wrong code.
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
}

TEST_F (ProgramFindMusic, AMebibyteTitleOrErrorMessageFromACatalogueLeavesTheWindowAnswering)
{
    // 1048576 / 6 gives 174762 whole repeats, so the text is 1048572 characters long, four short
    // of a mebibyte.
    const auto mebibyte = juce::String::repeatedString ("lorem ", (1 << 20) / 6);
    const auto audio = findMusicWavBytes (data.folder());

    // Each round has its own server and program but shares the data folder. The title round comes
    // first, so its count of imported files starts from an empty folder.
    for (const bool asError : {false, true})
    {
        LocalHttpServer catalogue;
        ASSERT_TRUE (catalogue.isListening());
        // The replacement needs the exact title text that findMusicDeezerTrack writes. If that
        // changes, the title stays "Song 1" and the wait for the "lorem" preview fails.
        const auto track = findMusicDeezerTrack (1, catalogue.url ("/previews/1.wav"))
                               .replace ("\"title\":\"Song 1\"", "\"title\":\"" + mebibyte + "\"");
        catalogue.setResponse (
            "/deezer/search", LocalHttpServer::textResponse (
                                  200, asError ? "{\"error\":{\"type\":\"Exception\",\"message\":\"" + mebibyte + "\"}}"
                                               : "{\"data\":[" + track + "]}"));
        catalogue.setResponse ("/previews/1.wav", findMusicAudioResponse (audio));

        findOnDeezer (catalogue).set ("TARNWICK_DEMO_FIND_PREVIEW", "1").set ("TARNWICK_DEMO_FIND_IMPORT", "1");

        ProgramRun program;
        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();

        if (asError)
        {
            // The expected text stops inside the message, so the test does not fix where the
            // program cuts it.
            ASSERT_TRUE (program.waitForOutput ("[find] Deezer \"daft\": 0 results (error: The catalogue returned an "
                                                "unexpected response (lorem lorem",
                                                programGuardMs))
                << program.output().substring (0, 2000);
        }
        else
        {
            ASSERT_TRUE (program.waitForOutput ("[find] preview lorem lorem", programGuardMs))
                << program.output().substring (0, 2000);
            ASSERT_TRUE (program.waitForOutput ("[find] imported ", programGuardMs))
                << program.output().substring (0, 2000);
            const auto imported = downloads().getChildFile ("Deezer").findChildFiles (juce::File::findFiles, false);
            ASSERT_EQ (imported.size(), 1);
            // Counted in UTF-8 bytes because common Linux file systems limit a name to 255 bytes,
            // not characters. The mebibyte title therefore has to be shortened before it becomes a
            // file name.
            EXPECT_LE (imported[0].getFileName().getNumBytesAsUTF8(), 200u);
        }
        // Printing the title or error whole would make a line of over a million characters. The
        // failure text is cut as well, to keep the test's own report readable.
        for (const auto& line : juce::StringArray::fromLines (program.output()))
            EXPECT_LE (line.length(), 2500) << line.substring (0, 100);

        // The window still takes the close request and the program ends as usual.
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << asError;
    }
}

TEST_F (ProgramFindMusic, APreviewServedAsTwoGibibytesImportsAsNoMoreThanThePreviewsLimit)
{
    LocalHttpServer catalogue;
    ASSERT_TRUE (catalogue.isListening());
    // The preview announces 2 GiB but sends 24 MiB (24 << 20). The cast comes before the shift
    // because 2 << 30 does not fit a 32-bit int.
    catalogue.setResponse (
        "/deezer/search", LocalHttpServer::textResponse (
                              200, "{\"data\":[" + findMusicDeezerTrack (1, catalogue.url ("/previews/1.wav")) + "]}"));
    // Far beyond the preview's limit, yet never the whole length it announces.
    catalogue.setResponse ("/previews/1.wav", LocalHttpServer::endlessResponse (findMusicWavBytes (data.folder()),
                                                                                24 << 20, (juce::int64) 2 << 30));

    findOnDeezer (catalogue).set ("TARNWICK_DEMO_FIND_IMPORT", "1");

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    const auto file = downloads().getChildFile ("Deezer").getChildFile ("Daft - Song 1 (preview).wav");
    ASSERT_TRUE (program.waitForOutput ("[find] imported " + file.getFullPathName(), programGuardMs))
        << program.output();
    // The bound is 8 MiB plus 64 KiB, 8454144 bytes, about a third of what the server sends.
    EXPECT_LE (file.getSize(), 8 * 1024 * 1024 + 65536);

    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
}

TEST_F (ProgramFindMusic, AStalledImportEndsWithAMessageAndLetsGoOfItsConnection)
{
    // The stalling server serves only the preview, so its finished count cannot include the
    // search's connection.
    LocalHttpServer catalogue, stalling;
    ASSERT_TRUE (catalogue.isListening() && stalling.isListening());
    catalogue.setResponse ("/deezer/search",
                           LocalHttpServer::textResponse (
                               200, "{\"data\":[" + findMusicDeezerTrack (1, stalling.url ("/previews/1.wav")) + "]}"));
    // A byte now and then: the import never ends by itself.
    stalling.setResponse ("/previews/1.wav", LocalHttpServer::trickleResponse (20, false));

    // The limit is lowered to 1.5 seconds so that the test need not sit out a longer one.
    findOnDeezer (catalogue).set ("TARNWICK_DEMO_FIND_IMPORT", "1").set ("TARNWICK_DEMO_FIND_IMPORT_LIMIT_MS", "1500");

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (
        program.waitForOutput ("[find] import FAILED Song 1 (preview): The download took too long.", programGuardMs))
        << program.output();
    // Polled, since the server may notice the closed connection only after the program has printed
    // its message.
    EXPECT_TRUE (waitUntilTrue ([&] { return stalling.finishedCount() == 1; })) << "the connection was let go";
    // The search is recursive, so a partial file left in the Deezer subfolder would be found too.
    EXPECT_TRUE (downloads().findChildFiles (juce::File::findFiles, true).isEmpty());

    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
}
