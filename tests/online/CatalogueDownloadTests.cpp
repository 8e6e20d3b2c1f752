// Downloads into files through partial files, and the names results get, against a local server.
#include "CatalogueTestSupport.h"
#include "online/CatalogueDownload.h"
#include "online/DownloadsFolder.h"
#include "platform/FileClaims.h"
#include "support/EndedProcess.h"

#include <atomic>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** The ending of a partial file of a download of this process. */
juce::String ourPartialEnding()
{
    // The process id tells leftovers of an ended process from partial files still in use;
    // removeDownloadLeftovers() is tested below with this form of name.
    return ".tarnwick-" + juce::String (platform::currentProcessId()) + ".part";
}

// Lists one level only, folders and partial files included, so that anything a download leaves
// behind is seen. Sorting makes the result independent of the order in which the system lists
// files. A space sorts before a dot, so "Name 2.mp3" comes before "Name.mp3" in the expected
// texts.
juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}

bool hasContents (const juce::File& file, const juce::MemoryBlock& expected)
{
    juce::MemoryBlock actual;
    return file.loadFileAsData (actual) && actual == expected;
}

class CatalogueDownload : public CatalogueServerTest
{
protected:
    // Registers the body before returning the track, so the URL can be fetched at once. The artist
    // and title contain characters that can't stay in a file name; tests therefore expect "AC-DC -
    // Back- In Black.mp3".
    OnlineTrack resultServedAt (const juce::String& path, juce::MemoryBlock body)
    {
        server.setResponse (path, bodyResponse (std::move (body)));
        OnlineTrack track;
        track.artist = "AC/DC";
        track.title = "Back: In Black?";
        track.format = "mp3";
        track.downloadUrl = server.url (path);
        return track;
    }

    // Tests that need something in the folder beforehand create it themselves; the others rely on
    // the download to do so, and some check that it still doesn't exist after a failure.
    const juce::File folder = scratchFolder ("Downloads").getChildFile ("Jamendo");
};
} // namespace

// Slashes and colons become hyphens, a question mark is dropped, and a tab or line break becomes a
// space. Leading dots go, as they would hide the file, but the dot after "Vol" stays because an
// extension follows it. U+202E, which turns the text direction round, is dropped while the text
// after it stays.
TEST (CatalogueDownloadNames, resultsAreNamedAfterArtistAndTitle)
{
    struct Row
    {
        const char* artist;
        juce::String title;
        const char* expected;
    };
    const Row rows[] = {
        {"AC/DC", "Highway", "AC-DC - Highway"},
        {"Artist", "Part 1: Dawn", "Artist - Part 1- Dawn"},
        {"Artist", "Why?", "Artist - Why"},
        {"", "Title", "- Title"},
        {"Artist", "Vol.", "Artist - Vol."},
        {"Tab\tArtist", "Line\nBreak", "Tab Artist - Line Break"},
        // Catalogue text that would reverse the name on screen, ring, or hide the file.
        {"Evil", juce::String::charToString (0x202e) + "3pm.exe", "Evil - 3pm.exe"},
        {"Bell\a", "Ring", "Bell - Ring"},
        {"..", "Dots", "- Dots"},
        {".hidden", "Title", "hidden - Title"},
    };
    for (const auto& row : rows)
    {
        OnlineTrack track;
        track.artist = row.artist;
        track.title = row.title;
        EXPECT_EQ (online::downloadFileStem (track), row.expected) << row.title;
    }
}

// A partial file with the id of a running process, here this one, counts as held: the download
// must neither overwrite nor delete it and takes the next number.
TEST_F (CatalogueDownload, repeatedDownloadsCountUpAndAHeldPartialIsLeftAlone)
{
    const auto body = randomBytes (100000, 1);
    const auto track = resultServedAt ("/track.mp3", body);

    ASSERT_TRUE (folder.createDirectory().wasOk());
    // A partial file is named after its final file plus the ending, so this one blocks the first
    // name although no finished file has it.
    const auto stale = folder.getChildFile ("AC-DC - Back- In Black.mp3" + ourPartialEnding());
    ASSERT_TRUE (stale.replaceWithText ("left by a crash"));

    juce::StringArray returned;
    for (int i = 0; i < 3; ++i)
        returned.add (online::downloadTrack (track, folder, {}).getFileName());

    EXPECT_EQ (returned.joinIntoString ("|"),
               "AC-DC - Back- In Black 2.mp3|AC-DC - Back- In Black 3.mp3|AC-DC - Back- In Black 4.mp3");
    EXPECT_EQ (stale.loadFileAsString(), "left by a crash");
    for (const auto& name : returned)
        EXPECT_TRUE (hasContents (folder.getChildFile (name), body)) << name;

    // Once the held partial is gone, the name without a number is free, and the search, which
    // starts there each time, takes it even though 2 to 4 exist.
    stale.deleteFile();
    EXPECT_EQ (online::downloadTrack (track, folder, {}).getFileName(), "AC-DC - Back- In Black.mp3");
}

// The title is 100 characters of three bytes each, so 300 bytes in UTF-8: a limit counted in
// characters would let it through. The format is given in upper case and must arrive as ".flac".
TEST_F (CatalogueDownload, aLongTitleGivesANameOfAtMostTwoHundredBytes)
{
    auto track = resultServedAt ("/long.flac", randomBytes (1000, 2));
    track.format = "FLAC";
    track.title = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3")), 100);
    const auto first = online::downloadTrack (track, folder, {});
    const auto second = online::downloadTrack (track, folder, {});
    for (const auto& file : {first, second})
    {
        EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 200u);
        EXPECT_TRUE (file.existsAsFile());
    }
    EXPECT_TRUE (first.getFileName().endsWith (".flac"));
    // The number and the extension have to survive the shortening. If they were cut along with the
    // title, the second download could never find a free name.
    EXPECT_TRUE (second.getFileName().endsWith (" 2.flac"));
}

// Covers failures before, during and after the transfer. Neither a finished nor a partial file may
// remain, even where 200000 bytes had already arrived.
TEST_F (CatalogueDownload, failuresLeaveNoFileBehind)
{
    struct Row
    {
        const char* name;
        LocalHttpServer::Response response;
        const char* expected;
    };
    auto cutShort = bodyResponse (randomBytes (400000, 3));
    cutShort.cutAfterBytes = 200000; // announced in full, then the connection closes
    const Row rows[] = {
        {"an empty body", bodyResponse ({}), "The download was empty."},
        {"half a body, then a closed connection", cutShort, "The download was interrupted."},
        {"a missing file", bodyResponse (bytesOf ("gone"), 404),
         "The catalogue returned an unexpected response (HTTP 404)."},
    };
    for (const auto& row : rows)
    {
        server.setResponse ("/failing.mp3", row.response);
        OnlineTrack track;
        track.title = "Failing";
        track.downloadUrl = server.url ("/failing.mp3");
        EXPECT_EQ (errorOf ([&] { online::downloadTrack (track, folder, {}); }), row.expected) << row.name;
        EXPECT_EQ (fileNamesIn (folder).joinIntoString ("|"), "") << row.name;
    }
}

// A link to a missing target is easily taken for a free name, since asking whether the file exists
// follows the link. The name is nevertheless occupied, so the download has to move on instead of
// failing or writing through the link.
TEST_F (CatalogueDownload, aNameTakenByALinkThatPointsNowhereMovesOnToTheNextName)
{
    const auto body = randomBytes (50000, 11);
    const auto track = resultServedAt ("/track.mp3", body);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto dangling = folder.getChildFile ("AC-DC - Back- In Black.mp3");
    ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (dangling, true));

    // Declared outside the macro because the assignment happens inside the statement that
    // EXPECT_NO_THROW wraps, and the file is needed afterwards.
    juce::File file;
    EXPECT_NO_THROW (file = online::downloadTrack (track, folder, {}));
    EXPECT_EQ (file.getFileName(), "AC-DC - Back- In Black 2.mp3");
    EXPECT_TRUE (hasContents (file, body));
    EXPECT_EQ (fileNamesIn (folder).joinIntoString ("|"), "AC-DC - Back- In Black 2.mp3|AC-DC - Back- In Black.mp3")
        << "no partial file is left";
    // The link itself must survive as it was, neither replaced nor removed.
    EXPECT_TRUE (dangling.isSymbolicLink());
}

TEST_F (CatalogueDownload, aCancelBeforeTheFirstReadLeavesNothing)
{
    const auto track = resultServedAt ("/track.mp3", randomBytes (300000, 4));

    // The callback is true from its first call, so it has to be asked before the request goes out.
    EXPECT_EQ (errorOf ([&] { online::downloadTrack (track, folder, [] { return true; }); }), "Cancelled");
    EXPECT_EQ (server.requestCount(), 0) << "nothing is sent once cancelled";

    // Cancelled as soon as the server has the request: during the wait for the head or before the first read.
    EXPECT_EQ (errorOf ([&] { online::downloadTrack (track, folder, [this] { return server.requestCount() > 0; }); }),
               "Cancelled");
    EXPECT_EQ (fileNamesIn (folder).joinIntoString ("|"), "");
}

// Each failure must come before the folder is made, so a download that can't start leaves no empty
// folder behind.
TEST_F (CatalogueDownload, unreachableHostsAndUnwritableFoldersFailBeforeWritingAnything)
{
    // Port 0 lets the system pick a free port. The inner block closes the listener at its end,
    // which leaves a port number that nothing is listening on.
    int closedPort = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }
    OnlineTrack unreachable;
    unreachable.title = "Nowhere";
    unreachable.downloadUrl = "http://127.0.0.1:" + juce::String (closedPort) + "/x.mp3";
    EXPECT_EQ (errorOf ([&] { online::downloadTrack (unreachable, folder, {}); }),
               "Couldn't connect to 127.0.0.1. Check your internet connection.");
    EXPECT_FALSE (folder.exists());

    // A plain file stands where the parent folder should be, so creating the folder fails whatever
    // rights the user running the test has.
    const auto blocker = scratchFolder ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    const auto track = resultServedAt ("/track.mp3", randomBytes (1000, 5));
    const auto unwritable = blocker.getChildFile ("Jamendo");
    EXPECT_EQ (errorOf ([&] { online::downloadTrack (track, unwritable, {}); }),
               "Couldn't write to " + unwritable.getFullPathName());

    // A track without a download URL is refused with its own message instead of a connection
    // error.
    OnlineTrack noDownload;
    EXPECT_EQ (errorOf ([&] { online::downloadTrack (noDownload, folder, {}); }),
               "The artist doesn't allow downloads of this track.");
    EXPECT_FALSE (folder.exists());
}

// Both downloads want the same name at about the same time. Claiming a name has to be a single
// step: if checking and creating were separate, both could choose the same file and mix their
// bytes.
TEST_F (CatalogueDownload, twoConcurrentDownloadsOfOneResultGiveTwoIntactFiles)
{
    const auto body = randomBytes (3 * 1024 * 1024, 6);
    const auto track = resultServedAt ("/track.mp3", body);

    juce::File files[2];
    juce::String errors[2];
    std::thread downloads[2];
    // Each thread writes only to its own slot of the two arrays, so no lock is needed; i is
    // captured by value because the loop goes on changing it. The catch turns a failure into text,
    // since an exception leaving a thread would end the whole test program.
    for (int i = 0; i < 2; ++i)
        downloads[i] = std::thread (
            [&, i]
            {
                try
                {
                    files[i] = online::downloadTrack (track, folder, {});
                }
                catch (const OnlineMusicError& error)
                {
                    errors[i] = error.message();
                }
            });
    // The results may be read only after both threads have been joined.
    for (auto& download : downloads)
        download.join();

    EXPECT_EQ (errors[0] + errors[1], "");
    EXPECT_NE (files[0], files[1]);
    // Either thread may win the name without a number, so the set of names is checked, not which
    // thread got which.
    EXPECT_EQ (fileNamesIn (folder).joinIntoString ("|"), "AC-DC - Back- In Black 2.mp3|AC-DC - Back- In Black.mp3");
    for (const auto& file : files)
        EXPECT_TRUE (hasContents (file, body)) << file.getFileName();
}

// Measures the cancel against the wall clock: runs alone, in the normal build only.
using CatalogueDownloadPaced = CatalogueDownload;
// The alias gives this test a suite name of its own, by which a runner can select or leave it out.
TEST_F (CatalogueDownloadPaced, aCancelDuringAStallReturnsWithinASecond)
{
    auto stalling = bodyResponse (randomBytes (1024 * 1024, 7));
    // The server goes quiet after a quarter of the announced megabyte, so the download is left
    // waiting for bytes that don't come.
    stalling.stallAfterBytes = 256 * 1024;
    server.setResponse ("/stall.mp3", stalling);
    OnlineTrack track;
    track.title = "Stall";
    track.downloadUrl = server.url ("/stall.mp3");

    // Written by one thread and read by the other while both run, hence atomic; error is plain
    // because it is read only after the join.
    std::atomic<bool> cancel {false};
    std::atomic<double> returnedAtMs {0.0};
    juce::String error;
    std::thread download (
        [&]
        {
            error = errorOf ([&] { online::downloadTrack (track, folder, [&] { return cancel.load(); }); });
            // Taken inside the thread, so the time the join needs is not counted against the
            // download.
            returnedAtMs = juce::Time::getMillisecondCounterHiRes();
        });

    // Waiting for the stall makes sure that the cancel meets a read that is getting no data. Set
    // earlier, it could be noticed between two reads and prove nothing about the wait.
    ASSERT_TRUE (server.waitForStall());
    const auto cancelledAtMs = juce::Time::getMillisecondCounterHiRes();
    cancel = true;
    download.join();

    EXPECT_EQ (error, "Cancelled");
    EXPECT_LT (returnedAtMs.load() - cancelledAtMs, 1000.0);
    EXPECT_EQ (fileNamesIn (folder).joinIntoString ("|"), "");
}

TEST_F (CatalogueDownload, aBodyAboveTheSizeCapFailsWithItsMessageAndLeavesNothing)
{
    // A cap with a message makes a larger body an error, in contrast to SizeCap::cutAt(), which
    // keeps the beginning.
    const online::SizeCap cap {100000, "the sound is too large"};
    auto unannounced = bodyResponse (randomBytes (300000, 9));
    // Without an announced length the excess shows only as bytes arrive, when a partial file may
    // already hold some of them.
    unannounced.announceLength = false;
    const std::pair<const char*, LocalHttpServer::Response> rows[] = {
        {"announced", bodyResponse (randomBytes (300000, 9))},
        {"found while streaming", unannounced},
    };
    for (const auto& [name, response] : rows)
    {
        const auto track = resultServedAt ("/large.mp3", response.body);
        // Replaces the response that resultServedAt() has just registered, as that one carries
        // only the body and not whether its length is announced.
        server.setResponse ("/large.mp3", response);
        EXPECT_EQ (errorOf ([&] { online::downloadTrack (track, folder, {}, cap); }), cap.message) << name;
        EXPECT_EQ (fileNamesIn (folder).joinIntoString ("|"), "") << name;
    }

    // At the cap exactly the download is whole.
    const auto track = resultServedAt ("/exact.mp3", randomBytes (100000, 10));
    // The limit is inclusive: 100000 bytes pass a cap of 100000.
    EXPECT_EQ (online::downloadTrack (track, folder, {}, cap).getSize(), 100000);
}

TEST_F (CatalogueDownload, aBodyBeyondACapThatCutsIsKeptUpToTheCapHoweverLargeItSaysItIs)
{
    const auto cap = online::SizeCap::cutAt (100000);
    const auto pattern = randomBytes (4096, 11);
    // The cast comes before the shift because 2 << 30 is 2147483648, one more than a 32-bit signed
    // integer can hold.
    const juce::int64 twoGibibytes = (juce::int64) 2 << 30;
    const std::pair<const char*, LocalHttpServer::Response> rows[] = {
        {"no length, ending only when the server closes", LocalHttpServer::endlessResponse (pattern, 24 << 20)},
        {"announced as two gibibytes", LocalHttpServer::endlessResponse (pattern, 24 << 20, twoGibibytes)},
    };
    for (const auto& [name, response] : rows)
    {
        auto track = resultServedAt ("/endless.wav", {});
        server.setResponse ("/endless.wav", response);
        const auto file = online::downloadTrack (track, folder, {}, cap);
        // The cap is a point at which to stop reading, not an exact length: the file may exceed it
        // by up to 65536 bytes but must not fall short of it.
        EXPECT_GE (file.getSize(), cap.bytes) << name;
        EXPECT_LE (file.getSize(), cap.bytes + 65536) << name;
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        // The server's data starts with the 4096-byte pattern, so comparing that much shows that
        // the file begins at the start of the body.
        EXPECT_EQ (std::memcmp (written.getData(), pattern.getData(), pattern.getSize()), 0) << name;
        // Removed so that the next row starts from an empty folder and gets the same name.
        EXPECT_TRUE (file.deleteFile());
    }
}

// Unlike downloadTrack(), downloadToFile() gets an exact target, so it replaces the existing file
// instead of counting up to a free name.
TEST_F (CatalogueDownload, aPreviewIsCutAtItsCapAndReplacesTheTarget)
{
    const auto body = randomBytes (10 * 1024 * 1024, 8);
    server.setResponse ("/preview.mp3", bodyResponse (body));
    const auto target = scratchFolder ("Tarnwick previews").getChildFile ("1234.mp3");
    ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (target.replaceWithText ("an older preview"));

    online::downloadToFile (server.url ("/preview.mp3"), target, 8 * 1024 * 1024, {});

    const auto size = target.getSize();
    EXPECT_GE (size, 8 * 1024 * 1024);
    EXPECT_LE (size, 8 * 1024 * 1024 + 65536);
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    // Everything written is compared, the part beyond the cap included. At 8 MiB plus 65536 bytes
    // at most, that is still less than the body's 10 MiB.
    EXPECT_EQ (std::memcmp (written.getData(), body.getData(), written.getSize()), 0);
    EXPECT_EQ (fileNamesIn (target.getParentDirectory()).joinIntoString ("|"), "1234.mp3");

    // Another download of the same preview waiting on its partial name takes a partial of its own.
    const auto heldPartial = target.getSiblingFile ("1234.mp3" + ourPartialEnding());
    // Held by a running process, this one, so it must be left alone. The new download has to find
    // another partial name and still end up at the same target.
    ASSERT_TRUE (heldPartial.replaceWithText ("another download's"));
    server.setResponse ("/small.mp3", bodyResponse (bytesOf ("small")));
    // A cap of 0 doesn't cut the body to nothing: all five bytes arrive.
    online::downloadToFile (server.url ("/small.mp3"), target, 0, {});
    EXPECT_EQ (target.loadFileAsString(), "small");
    EXPECT_EQ (heldPartial.loadFileAsString(), "another download's");
}

// A download killed mid-way leaves its partial file; the next start removes it, and only it: the partial files of
// a copy still running and files of other programs ending in ".part" stay.
TEST_F (CatalogueDownload, partialFilesOfDownloadsWhoseProcessEndedAreRemovedAtStart)
{
    // The id has to belong to a process that has really ended, as clean-up decides by whether the
    // owner still runs.
    const auto ended = juce::String (endedProcessId());
    const auto source = folder; // a catalogue's folder inside the downloads folder
    const auto downloads = folder.getParentDirectory();
    ASSERT_TRUE (source.createDirectory().wasOk());

    // This one lies directly in the downloads folder and the next one a level deeper, so clean-up
    // has to look in both places.
    const auto killedHere = downloads.getChildFile ("A - B.mp3.tarnwick-" + ended + ".part");
    // The ".2" in front of the ending marks a further partial for the same target, which must be
    // recognised as well.
    const auto killedInSource = source.getChildFile ("C - D.flac.2.tarnwick-" + ended + ".part");
    // Process 1 runs for as long as the system does, so its partial file must count as in use.
    const auto running = source.getChildFile ("E - F.mp3.tarnwick-1.part");
    const auto ours = source.getChildFile ("G - H.mp3" + ourPartialEnding());
    const auto browsers = source.getChildFile ("I - J.mp3.part");
    // The "x" makes the part after the prefix something other than a number. A check that merely
    // looked for the ended id in the name would delete this file.
    const auto notAnId = source.getChildFile ("K - L.mp3.tarnwick-x" + ended + ".part");
    for (const auto& file : {killedHere, killedInSource, running, ours, browsers, notAnId})
        ASSERT_TRUE (file.replaceWithText ("partial"));

    online::removeDownloadLeftovers (downloads);

    EXPECT_FALSE (killedHere.exists());
    EXPECT_FALSE (killedInSource.exists());
    for (const auto& file : {running, ours, browsers, notAnId})
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();

    // A download in progress names its partial file so.
    std::atomic<bool> sawOurPartial {false};
    const auto track = resultServedAt ("/named.mp3", randomBytes (300000, 3));
    // The cancel callback serves as a probe: it is called while the download runs and looks for
    // the partial file, and by returning false it never cancels. The file left in ours has the
    // same ending and is excluded, or the test would pass without a download.
    online::downloadTrack (track, source,
                           [&]
                           {
                               for (const auto& file :
                                    source.findChildFiles (juce::File::findFiles, false, "*" + ourPartialEnding()))
                                   sawOurPartial = sawOurPartial || file != ours;
                               return false;
                           });
    EXPECT_TRUE (sawOurPartial);
}

// The cases build on one another through the environment, so their order matters: first the
// variable with an absolute and a relative path, then the music folder, last the user's own
// setting for that folder.
TEST (DownloadsFolder, comesFromTarnwickDownloadsElseTheMusicFolder)
{
    const auto scratch = juce::File (std::getenv ("TARNWICK_DATA"));
    const auto home = scratch.getChildFile ("home");
    ScopedEnvironment environment;
    environment.set ("HOME", home.getFullPathName())
        .set ("XDG_CONFIG_HOME", scratch.getChildFile ("config").getFullPathName());

    environment.set ("TARNWICK_DOWNLOADS", "/srv/dj/incoming");
    EXPECT_EQ (downloadsFolder().getFullPathName(), "/srv/dj/incoming");
    // The sound pads folder is a sibling of the downloads folder, not a child, so it moves along
    // when the variable is set.
    EXPECT_EQ (soundPadsFolder().getFullPathName(), "/srv/dj/Sound pads");

    environment.set ("TARNWICK_DOWNLOADS", "relative/incoming");
    // A relative path is resolved against the current working directory, not against the home
    // folder.
    EXPECT_EQ (downloadsFolder(), juce::File::getCurrentWorkingDirectory().getChildFile ("relative/incoming"));

    environment.set ("TARNWICK_DOWNLOADS", "");
    EXPECT_EQ (downloadsFolder(), home.getChildFile ("Music/Tarnwick/Downloads"));
    EXPECT_EQ (soundPadsFolder(), home.getChildFile ("Music/Tarnwick/Sound pads"));

    ASSERT_TRUE (scratch.getChildFile ("config/user-dirs.dirs").create().wasOk());
    // The desktop's user-dirs file renames the music folder, and $HOME inside it has to be
    // expanded. The file is found through XDG_CONFIG_HOME, which was pointed at the scratch folder
    // above, so the user's real configuration plays no part.
    ASSERT_TRUE (scratch.getChildFile ("config/user-dirs.dirs").replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Muziek\"\n"));
    environment.clear ("TARNWICK_DOWNLOADS");
    EXPECT_EQ (downloadsFolder(), home.getChildFile ("Muziek/Tarnwick/Downloads"));
    // The home folder was only ever named, never made. That it still doesn't exist shows that
    // asking for the folders computes paths and touches no disk.
    EXPECT_FALSE (home.exists()) << "nothing is created";
}
