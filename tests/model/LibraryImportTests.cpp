// Importing files and folders: which files become tracks, what they are called, that nothing is added or saved
// twice, and that a folder is searched on a thread of its own, which a drive that doesn't answer holds alone.
#include "LibraryTestSupport.h"
#include "ScriptedTrackAnalyser.h"
#include "model/Library.h"
#include "model/TrackNaming.h"
#include "platform/WorkerStop.h"
#include "support/MessagePump.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
void link (const juce::File& linkFile, const juce::String& target)
{
    std::error_code error;
    std::filesystem::create_directory_symlink (target.toStdString(), linkFile.getFullPathName().toStdString(), error);
    ASSERT_FALSE (error) << error.message();
}

// A music folder with supported files at several depths, in any letter case, hidden ones, and decoys that
// must not be taken: other types, double extensions, a folder named like an audio file, no extension.
juce::StringArray makeMusicTree (const juce::File& root)
{
    juce::StringArray expected;
    for (const auto* name :
         {"a.mp3", "B.MP3", "c.Flac", "d.WAV", ".hidden.ogg", "album.mp3/inner.ogg", "sub/e.m4a", "sub/deeper/f.AAC",
          "sub/deeper/g.caf", "sub/deeper/h.alac", "sub/deeper/i.aif", "sub/deeper/j.AIFF", ".hidden dir/k.mp3"})
        expected.add (touch (root.getChildFile (name)).getFullPathName());
    for (const auto* name : {"notes.txt", "cover.jpg", "mp3", "noextension", "archive.mp3.zip", "song.wma", "song.opus",
                             "sub/playlist.m3u", "sub/deeper/track.mp3.part", "sub/.DS_Store"})
        touch (root.getChildFile (name));
    return expected;
}

// Creates `bytes` (a name that may not be UTF-8) inside `folder`, as a file or a folder, and returns the
// full path as the framework shows it: every byte it cannot decode turned into U+FFFD.
juce::String makeRawEntry (const juce::File& folder, const std::string& bytes, bool asFolder)
{
    const auto path = std::filesystem::path (folder.getFullPathName().toStdString()) / bytes;
    if (asFolder)
        std::filesystem::create_directories (path);
    else
        std::ofstream (path) << "not audio, only here to be listed";
    return juce::String (juce::CharPointer_UTF8 (path.c_str()));
}

juce::StringArray pathsOf (const Library& library)
{
    juce::StringArray paths;
    for (const auto& track : library.tracks)
        paths.add (track.path);
    paths.sort (false);
    return paths;
}
} // namespace

TEST (LibraryImport, AFolderTreeGivesEverySupportedFileAndNoDecoy)
{
    const auto root = dataFile ("music");
    auto expected = makeMusicTree (root);
    expected.sort (false);

    // Held, so that every analysis is still under way after the search came back.
    const auto analyser = std::make_shared<ScriptedTrackAnalyser>();
    analyser->holdJobs = true;
    Library library (analyser);
    EXPECT_EQ (importAndWait (library, {root.getFullPathName()}), expected.size());
    EXPECT_EQ (pathsOf (library), expected);
    EXPECT_EQ (library.analysesRunning, expected.size());
    for (const auto& track : library.tracks)
    {
        EXPECT_EQ (track.id.length(), 36);
        EXPECT_EQ (track.analysis, AnalysisStatus::analyzing);
        EXPECT_EQ (track.energy, 0.5);
        EXPECT_LE (std::abs (track.addedAt.toMilliseconds() - juce::Time::currentTimeMillis()), 60000);
    }
    library.waitUntilSaved();
    EXPECT_EQ (Library::libraryFile().existsAsFile(), true);
}

TEST (LibraryImport, ALinkLoopEndsAndEachRealFolderIsSearchedOnce)
{
    const auto root = dataFile ("music");
    auto expected = makeMusicTree (root);
    link (root.getChildFile ("sub/deeper/back to the top"), root.getFullPathName()); // absolute, a loop
    link (root.getChildFile ("sub/up"), "..");                                       // relative, a loop
    link (root.getChildFile ("self"), ".");
    link (root.getChildFile ("dangling"), "/nonexistent/folder");
    touch (dataFile ("elsewhere/outside.flac"));
    link (root.getChildFile ("sub/elsewhere"), dataFile ("elsewhere").getFullPathName());
    expected.add (root.getChildFile ("sub/elsewhere/outside.flac").getFullPathName());
    expected.sort (false);

    Library library (std::make_shared<ScriptedTrackAnalyser>());
    EXPECT_EQ (importAndWait (library, {root.getFullPathName()}), expected.size());
    EXPECT_EQ (pathsOf (library), expected);
}

TEST (LibraryImport, DuplicatesAndReimportsAddNothingAndDoNotSave)
{
    const auto root = dataFile ("music");
    const auto a = touch (root.getChildFile ("a.mp3")).getFullPathName();
    const auto b = touch (root.getChildFile ("b.flac")).getFullPathName();

    Library library (std::make_shared<ScriptedTrackAnalyser>());
    EXPECT_EQ (importAndWait (library, {a, a, root.getFullPathName(), b}), 2);
    library.waitUntilSaved();
    ASSERT_TRUE (Library::libraryFile().existsAsFile());

    Library::libraryFile().deleteFile(); // a save would write it again
    EXPECT_EQ (library.importFiles ({a}), 0);
    EXPECT_EQ (importAndWait (library, {root.getFullPathName(), b}), 0);
    EXPECT_EQ (library.tracks.size(), 2u);
    library.waitUntilSaved();
    EXPECT_FALSE (Library::libraryFile().existsAsFile());
}

TEST (LibraryImport, UnusablePathsAddNothing)
{
    touch (dataFile ("readme.txt"));
    touch (dataFile ("relative.mp3"));
    dataFile ("empty folder").createDirectory();
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    EXPECT_EQ (importAndWait (library, {"", dataFile ("missing.mp3").getFullPathName(),
                                        dataFile ("readme.txt").getFullPathName(),
                                        dataFile ("empty folder").getFullPathName(), "relative.mp3"}),
               0);
    EXPECT_TRUE (library.tracks.empty());
    library.waitUntilSaved();
    EXPECT_FALSE (Library::libraryFile().existsAsFile());
}

TEST (LibraryImport, NamesThatAreNotUtf8TextAreReportedByNameNotSkippedInSilence)
{
    const auto root = dataFile ("music");
    const auto good = touch (root.getChildFile ("good.mp3")).getFullPathName();
    const auto latin1File = makeRawEntry (root, "Caf\xe9 - Tune.mp3", false);
    const auto badFolder = makeRawEntry (root, "\xff\xfe dir", true);
    touch (juce::File (root.getFullPathName() + "/ok dir/fine.flac"));
    std::filesystem::copy_file (std::filesystem::path (good.toStdString()),
                                std::filesystem::path (root.getFullPathName().toStdString()) / "\xff\xfe dir" /
                                    "inside.flac");
    (void) makeRawEntry (root, "notes \xe9.txt", false); // no music: nothing to say

    Library library (std::make_shared<ScriptedTrackAnalyser>());
    std::vector<juce::StringArray> refusals;
    library.onImportRefused = [&] (const juce::StringArray& sentences) { refusals.push_back (sentences); };

    EXPECT_EQ (importAndWait (library, {root.getFullPathName()}), 2);
    ASSERT_EQ (refusals.size(), 1u) << "one report for the whole import";
    ASSERT_EQ (refusals[0].size(), 2) << refusals[0].joinIntoString (" | ");
    const auto names = refusals[0].joinIntoString ("\n");
    for (const auto& shown : {juce::File (latin1File).getFileName(), juce::File (badFolder).getFileName()})
        EXPECT_TRUE (names.contains ("\"" + shown + "\"")) << names;
    for (const auto& sentence : refusals[0])
    {
        EXPECT_TRUE (sentence.startsWith ("Couldn't import ")) << sentence;
        EXPECT_TRUE (sentence.contains ("UTF-8")) << sentence;
    }

    // A dropped file arrives with its name already decoded: the path names nothing, and says so.
    refusals.clear();
    EXPECT_EQ (library.importFiles ({latin1File, good}), 0);
    ASSERT_EQ (refusals.size(), 1u);
    ASSERT_EQ (refusals[0].size(), 1);
    EXPECT_TRUE (refusals[0][0].contains (juce::File (latin1File).getFileName())) << refusals[0][0];

    // Nothing to say, no call.
    refusals.clear();
    EXPECT_EQ (library.importFiles ({dataFile ("missing.mp3").getFullPathName(), good}), 0);
    EXPECT_TRUE (refusals.empty());
}

// A dropped folder is searched on a thread of its own: the message thread never lists it, so a folder on a drive that
// doesn't answer holds that thread alone. The files dropped with it are added at once, its own once the drive answers,
// and the library's end waits for no search.
TEST (LibraryImport, AFolderIsSearchedElsewhereAndOneOnADriveThatDoesntAnswerHoldsNothingElse)
{
    namespace readfaults = tarnwick::test::readfaults;
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer owns the reads";
    const auto share = dataFile ("share");
    const auto inShare = touch (share.getChildFile ("music/a.mp3")).getFullPathName();
    const auto local = touch (dataFile ("local/b.flac")).getFullPathName();
    const auto endTheFault = juce::ScopeGuard {[] { readfaults::clear(); }};

    auto library = std::make_unique<Library> (std::make_shared<ScriptedTrackAnalyser>());
    readfaults::add (readfaults::Fault::failOpens, share.getFullPathName().toRawUTF8());
    const auto opensBefore = readfaults::faultyOpensOnThisThread();
    library->importFiles ({share.getChildFile ("music").getFullPathName()});
    ASSERT_EQ (readfaults::faultyOpensOnThisThread(), opensBefore) << "the message thread listed the folder";
    ASSERT_TRUE (pumpUntil ([&library] { return !library->searchingFolders(); }));
    EXPECT_TRUE (library->tracks.empty());

    readfaults::clear();
    readfaults::add (readfaults::Fault::hangOpens, share.getFullPathName().toRawUTF8());
    EXPECT_EQ (library->importFiles ({share.getChildFile ("music").getFullPathName(), local}), 1);
    EXPECT_EQ (pathsOf (*library), juce::StringArray (local));
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; }));
    EXPECT_TRUE (library->searchingFolders());

    readfaults::clear();
    ASSERT_TRUE (pumpUntil ([&library] { return !library->searchingFolders(); }));
    EXPECT_EQ (library->tracks.size(), 1u) << "a listing that failed finds nothing";
    EXPECT_EQ (library->importFiles ({share.getChildFile ("music").getFullPathName()}), 0);
    ASSERT_TRUE (pumpUntil ([&library] { return !library->searchingFolders(); }));
    juce::StringArray both {inShare, local};
    both.sort (false);
    EXPECT_EQ (pathsOf (*library), both);
    // The tracks' analyses read the share too: done before it stops answering, the search alone is held.
    ASSERT_TRUE (pumpUntil ([&library] { return library->analysesRunning == 0 && library->analysisWorkersIdle(); }));

    readfaults::add (readfaults::Fault::hangOpens, share.getFullPathName().toRawUTF8());
    library->importFiles ({share.getChildFile ("music").getFullPathName()});
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; }));
    library.reset();
    readfaults::clear();
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
    pumpPending();
}

TEST (LibraryImport, PathsThatDifferInLetterCaseAreDifferentTracks)
{
    const auto lower = touch (dataFile ("music/song.mp3"));
    const auto upper = touch (dataFile ("music/SONG.mp3"));
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    EXPECT_EQ (library.importFiles ({lower.getFullPathName()}), 1);
    EXPECT_EQ (library.findTrackByPath (upper.getFullPathName()), nullptr);
    EXPECT_EQ (library.importFiles ({upper.getFullPathName()}), 1);
    ASSERT_NE (library.findTrackByPath (upper.getFullPathName()), nullptr);
    EXPECT_NE (library.findTrackByPath (upper.getFullPathName()), library.findTrackByPath (lower.getFullPathName()));
}

TEST (LibraryImport, FileNamesGiveArtistAndTitle)
{
    struct Case
    {
        const char* path;
        const char* artist;
        const char* title;
    };
    const Case cases[] = {
        {"/m/Artist - Title.mp3", "Artist", "Title"},
        {"/m/Artist - Title - Remix.mp3", "Artist", "Title - Remix"},
        {"/m/Intro.mp3", "Unknown artist", "Intro"},
        {"/m/ - Title.mp3", "", "Title"},
        {"/m/Artist - .mp3", "Artist", ""},
        {"/m/My.Song.v2.flac", "Unknown artist", "My.Song.v2"},
        {"/m/  Spaced  -  Out  .wav", "Spaced", "Out"},
        {"/m/Artist-Title.mp3", "Unknown artist", "Artist-Title"},
        {"/m/Artist – Title.mp3", "Unknown artist", "Artist – Title"}, // an en dash is no separator
        {"/m/Bj\xc3\xb6rk - J\xc3\xb3ga.flac", "Bj\xc3\xb6rk", "J\xc3\xb3ga"},
        {"/m.folder/No Extension", "Unknown artist", "No Extension"},
        {"/m/.hidden.ogg", "Unknown artist", ".hidden"},
        {"C:\\Music\\Artist - Title.mp3", "Artist", "Title"},
        // A leading track number is no artist.
        {"/m/01 - Nova Reed - Afterglow.mp3", "Nova Reed", "Afterglow"},
        {"/m/7 - Nova Reed - Afterglow - Dub.mp3", "Nova Reed", "Afterglow - Dub"},
        {"/m/ 12  -  Nova Reed - Afterglow.mp3", "Nova Reed", "Afterglow"},
        {"/m/01 - Afterglow.mp3", "Unknown artist", "Afterglow"},
        {"/m/01 - .mp3", "01", ""},
        {"/m/01 - 02 - Afterglow.mp3", "02", "Afterglow"},
        // Nor is a number with a dot, or a vinyl position (side A to D), before an artist and a title.
        {"/m/01. Nova Reed - Afterglow.mp3", "Nova Reed", "Afterglow"},
        {"/m/1. Nova Reed - Afterglow.mp3", "Nova Reed", "Afterglow"},
        {"/m/01.  Nova Reed - Afterglow - Dub.mp3", "Nova Reed", "Afterglow - Dub"},
        {"/m/01. - Nova Reed - Afterglow.mp3", "Nova Reed", "Afterglow"},
        {"/m/A1 - Kilo Harbour - Cinder.mp3", "Kilo Harbour", "Cinder"},
        {"/m/B12 - Kilo Harbour - Cinder - Edit.mp3", "Kilo Harbour", "Cinder - Edit"},
        {"/m/D3 - Kilo Harbour - Cinder.flac", "Kilo Harbour", "Cinder"},
        // The sides of a triple album go on to F; a disc and a track number ("1-01") go before an artist too.
        {"/m/E1 - Wren Hale - Flint.mp3", "Wren Hale", "Flint"},
        {"/m/F12 - Wren Hale - Flint - Dub.flac", "Wren Hale", "Flint - Dub"},
        {"/m/1-01 Tova Lind - Ember.mp3", "Tova Lind", "Ember"},
        {"/m/2-114 Tova Lind - Ember - Live.m4a", "Tova Lind", "Ember - Live"},
        {"/m/1-01 - Tova Lind - Ember.mp3", "Tova Lind", "Ember"},
        {"/m/4-10 - Tova Lind - Ember.mp3", "Tova Lind", "Ember"},
        // A box set's discs past the ninth, and the last two sides of a quadruple album.
        {"/m/10-01 Ona Ree - Dusk.mp3", "Ona Ree", "Dusk"},
        {"/m/12-104 Ona Ree - Dusk - Live.flac", "Ona Ree", "Dusk - Live"},
        {"/m/10-12 - Ona Ree - Dusk.mp3", "Ona Ree", "Dusk"},
        {"/m/G12 - Oren Salt - Ash.mp3", "Oren Salt", "Ash"},
        {"/m/H3 - Oren Salt - Ash - Dub.flac", "Oren Salt", "Ash - Dub"},
        // Without an artist and a title after them, or in other shapes, they are read as the artist.
        {"/m/01. Afterglow.mp3", "Unknown artist", "01. Afterglow"},
        {"/m/A1 - Cinder.mp3", "A1", "Cinder"},
        {"/m/I1 - Kilo Harbour - Cinder.mp3", "I1", "Kilo Harbour - Cinder"},
        {"/m/G1 - Cinder.mp3", "G1", "Cinder"},
        {"/m/E1 - Cinder.mp3", "E1", "Cinder"},
        {"/m/1-01 Ember.mp3", "Unknown artist", "1-01 Ember"},
        {"/m/20-20 Vision - Halcyon.mp3", "20-20 Vision", "Halcyon"},
        {"/m/4-7 Crew - Halcyon.mp3", "4-7 Crew", "Halcyon"},
        // A second number that is not written with its leading zero may be a name's as well as a track's.
        {"/m/4-10 Crew - Night.mp3", "4-10 Crew", "Night"},
        {"/m/4-10 Crew - Night - Dub.mp3", "4-10 Crew", "Night - Dub"},
        {"/m/10-20 Crew - Night.mp3", "10-20 Crew", "Night"},
        {"/m/10-1 Crew - Night.mp3", "10-1 Crew", "Night"},
        {"/m/01-01 Crew - Night.mp3", "01-01 Crew", "Night"},
        {"/m/100-01 Crew - Night.mp3", "100-01 Crew", "Night"},
        {"/m/A - Kilo Harbour - Cinder.mp3", "A", "Kilo Harbour - Cinder"},
        {"/m/AB1 - Kilo Harbour - Cinder.mp3", "AB1", "Kilo Harbour - Cinder"},
        {"/m/2 Unlimited - Get Ready.mp3", "2 Unlimited", "Get Ready"},
        {"/m/2 Unlimited - Title.mp3", "2 Unlimited", "Title"},
        {"/m/08 Pell & Fox - Halcyon.mp3", "08 Pell & Fox", "Halcyon"},
        {"/m/1.5 Degrees - Halcyon.mp3", "1.5 Degrees", "Halcyon"},
        {"/m/Vol. 2 - Halcyon - Dub.mp3", "Vol. 2", "Halcyon - Dub"},
    };
    for (const auto& c : cases)
    {
        const auto naming = artistAndTitleFromPath (juce::String (juce::CharPointer_UTF8 (c.path)));
        EXPECT_EQ (naming.artist, juce::String (juce::CharPointer_UTF8 (c.artist))) << c.path;
        EXPECT_EQ (naming.title, juce::String (juce::CharPointer_UTF8 (c.title))) << c.path;
    }

    const auto file =
        touch (dataFile (juce::String (juce::CharPointer_UTF8 ("music/Daft Punk - One More Time - Radio Edit.mp3"))));
    Library library (std::make_shared<ScriptedTrackAnalyser>());
    ASSERT_EQ (library.importFiles ({file.getFullPathName()}), 1);
    EXPECT_EQ (library.tracks[0].artist, "Daft Punk");
    EXPECT_EQ (library.tracks[0].title, "One More Time - Radio Edit");
    EXPECT_EQ (library.tracks[0].path, file.getFullPathName());
}
