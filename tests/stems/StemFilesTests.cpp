/*
 * Writes dummy files under the data folder and checks what the stem lookups make of them. The
 * first tests go by track id: the id gives a folder, and the files in that folder decide which
 * stems the track has. The last two go by the audio file's path: an index rebuilt from a list of
 * tracks turns the path into a track, whose folder is then looked at. The index is static and
 * outlives a test. Two tests expect no Stems folder when they begin and don't delete one
 * themselves, so the data folder must be empty by then.
 */
#include "model/DataFolder.h"
#include "model/Library.h"
#include "stems/StemFiles.h"
#include "stems/StemService.h"

#include <gtest/gtest.h>

using tarnwick::Stem;

namespace
{
const juce::String trackId = "8F6C2A51-0B7E-4C1D-9A3E-2D4F6B8C0E13";

// These lists also fix the order in which the stems must be returned, since vectors are compared
// element by element.
const std::vector<Stem> fourStems {Stem::vocals, Stem::drums, Stem::bass, Stem::other};
const std::vector<Stem> sixStems {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other};

// Creates the parent folders as needed and writes one "x" per byte, so the file's size is exactly
// the number passed in.
juce::File writeFile (const juce::File& file, int bytes = 10)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::String::repeatedString ("x", bytes));
    return file;
}

// The files hold ten letters and no audio: whether a stem is present depends on the file being
// there, not on what is in it.
void writeStems (const juce::File& folder, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        writeFile (folder.getChildFile (juce::String (key) + ".flac"));
}

// Only the id and the path are filled in, the two fields from which these tests build the index.
tarnwick::Track trackAt (const juce::String& id, const juce::String& path)
{
    tarnwick::Track track;
    track.id = id;
    track.path = path;
    return track;
}
} // namespace

TEST (StemFiles, foldersAndFilesAreNamedByTheTrackIdAndStemKey)
{
    const auto stems = tarnwick::dataFolder().getChildFile ("Stems");
    EXPECT_EQ (stemsRoot(), stems);
    EXPECT_EQ (stemFolder (trackId), stems.getChildFile (trackId));
    EXPECT_EQ (stemWorkFolder (trackId), stems.getChildFile (trackId + ".partial"));
    EXPECT_EQ (stemFilePath (trackId, Stem::vocals), stems.getChildFile (trackId).getChildFile ("vocals.flac"));
    EXPECT_EQ (stemFilePath (trackId, Stem::piano), stems.getChildFile (trackId).getChildFile ("piano.flac"));
    EXPECT_FALSE (stems.exists()) << "asking for names creates nothing";
}

TEST (StemFiles, whichStemsATrackHasDependsOnTheFilesInItsFolder)
{
    struct Case
    {
        const char* what;
        std::initializer_list<const char*> files;
        std::vector<Stem> expected;
    };
    // The four core stems are needed before anything counts, and guitar and piano count only as a
    // pair. With vocals, drums, bass, other and guitar on disk, the answer is the four core stems
    // and the guitar is left out. The files are listed in varying order to show that the result's
    // order doesn't follow it.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"no other", {"vocals", "drums", "bass"}, {}},
        {"no other but guitar and piano", {"vocals", "drums", "bass", "guitar", "piano"}, {}},
        {"the four core stems", {"other", "bass", "drums", "vocals"}, fourStems},
        {"all six", {"vocals", "drums", "bass", "other", "guitar", "piano"}, sixStems},
        {"guitar without piano", {"vocals", "drums", "bass", "other", "guitar"}, fourStems},
        {"piano without guitar", {"vocals", "drums", "bass", "other", "piano"}, fourStems},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        // Without this, files of the case before would remain: the guitar and piano of "all six"
        // would turn the next case into six stems as well.
        stemsRoot().deleteRecursively();
        // An empty list writes nothing and creates no folder, so the first case also covers a
        // track whose folder doesn't exist.
        writeStems (stemFolder (trackId), testCase.files);

        EXPECT_EQ (presentStems (trackId), testCase.expected);
        EXPECT_EQ (hasStemFiles (trackId), !testCase.expected.empty());

        const auto files = stemFiles (trackId);
        // A track without a usable set gives no value at all, not an empty list.
        ASSERT_EQ (files.has_value(), !testCase.expected.empty());
        if (files)
        {
            ASSERT_EQ (files->size(), testCase.expected.size());
            for (std::size_t i = 0; i < files->size(); ++i)
            {
                EXPECT_EQ ((*files)[i].stem, testCase.expected[i]);
                EXPECT_EQ ((*files)[i].file, stemFilePath (trackId, testCase.expected[i]));
            }
        }
    }
}

TEST (StemFiles, aFolderNamedLikeAStemFileIsNotAStem)
{
    writeStems (stemFolder (trackId), {"drums", "bass", "other"});
    // With this folder all four core names exist, so a check for the name alone would find a
    // complete set.
    ASSERT_TRUE (stemFilePath (trackId, Stem::vocals).createDirectory());

    EXPECT_TRUE (presentStems (trackId).empty());
    EXPECT_FALSE (stemFiles (trackId).has_value());
}

TEST (StemFiles, aSplitInProgressInTheWorkFolderIsNotSeen)
{
    // The set is complete, but it lies in the ".partial" folder, which must not count until it has
    // been moved to the final one.
    writeStems (stemWorkFolder (trackId), {"vocals", "drums", "bass", "other"});
    EXPECT_TRUE (presentStems (trackId).empty());
    EXPECT_FALSE (hasStemFiles (trackId));
}

TEST (StemFiles, idsThatCannotNameAFolderHaveNoStemsWhateverLiesOnDisk)
{
    // Stem files in the data folder itself and in "Stems" would be found through ".." or "".
    writeStems (tarnwick::dataFolder(), {"vocals", "drums", "bass", "other"});
    writeStems (stemsRoot(), {"vocals", "drums", "bass", "other"});

    // "id.partial" is refused because it would be the same folder as the work folder of a track
    // called "id".
    for (const char* id : {"", "..", ".", "../Stems", "a/b", "id.partial", "with space"})
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (stemFolder (id), juce::File());
        EXPECT_EQ (stemWorkFolder (id), juce::File());
        EXPECT_EQ (stemFilePath (id, Stem::vocals), juce::File());
        EXPECT_TRUE (presentStems (id).empty());
        EXPECT_FALSE (stemFiles (id).has_value());
    }
}

TEST (StemFiles, theCacheSizeCountsEveryFileBelowStemsAndNothingElse)
{
    // A missing folder and, below, an empty one both give 0.
    EXPECT_EQ (stemCacheSize(), 0) << "no Stems folder";

    ASSERT_TRUE (stemsRoot().createDirectory());
    EXPECT_EQ (stemCacheSize(), 0);

    writeFile (stemFilePath (trackId, Stem::vocals), 100);
    writeFile (stemFilePath (trackId, Stem::drums), 250);
    writeFile (stemWorkFolder ("B").getChildFile ("bass.flac"), 1000);    // a split in progress
    writeFile (stemsRoot().getChildFile ("deep/er/still/file.bin"), 7);   // any depth
    writeFile (stemsRoot().getChildFile (".hidden"), 3);                  // hidden files too
    writeFile (tarnwick::dataFolder().getChildFile ("library.json"), 50); // outside: not counted
    stemsRoot().getChildFile ("empty folder").createDirectory();

    // The sum is 1360. The 50 bytes of library.json, which lies beside Stems and not below it,
    // would make it 1410.
    EXPECT_EQ (stemCacheSize(), 100 + 250 + 1000 + 7 + 3);
}

TEST (StemFiles, theLookupFindsStemsByTheTracksNormalisedPath)
{
    const juce::String earlierId = "A1", laterId = "B2", otherId = "C3";
    writeStems (stemFolder (earlierId), {"vocals", "drums", "bass", "other"});
    // Six stems here against four for the earlier track, so the number found tells which of the
    // two tracks owns the shared path.
    writeStems (stemFolder (laterId), {"vocals", "drums", "bass", "other", "guitar", "piano"});

    StemService::rebuildTrackIndex ({
        trackAt (earlierId, "/music/Album/song.wav"),
        trackAt (otherId, "/music/Album/no stems.wav"),
        trackAt (laterId, "/music//Album/./song.wav"), // the same file: the later track owns it
        trackAt ("D4", ""),
    });

    // The later track was listed as "/music//Album/./song.wav" and is found by the plain spelling,
    // so the index must normalise the paths it is given.
    const auto found = lookUpStemFiles (juce::File ("/music/Album/song.wav"));
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->size(), 6u);
    EXPECT_EQ (found->front().file, stemFilePath (laterId, Stem::vocals));

    EXPECT_FALSE (lookUpStemFiles (juce::File ("/music/album/song.wav")).has_value()) << "case matters";
    EXPECT_FALSE (lookUpStemFiles (juce::File ("/music/Album/no stems.wav")).has_value()) << "no stems on disk";
    EXPECT_FALSE (lookUpStemFiles (juce::File ("/music/Album/other.wav")).has_value()) << "not in the index";
    // One track in the index has an empty path, yet an empty File must find nothing.
    EXPECT_FALSE (lookUpStemFiles (juce::File()).has_value());

    // A rebuild replaces the whole index. The stem files are still on disk, so only the missing
    // entry can make this lookup fail.
    StemService::rebuildTrackIndex (std::vector<tarnwick::Track> {});
    EXPECT_FALSE (lookUpStemFiles (juce::File ("/music/Album/song.wav")).has_value()) << "the index was replaced";
}

TEST (StemFiles, theIndexCanBeRebuiltFromTheLibrary)
{
    writeStems (stemFolder ("L1"), {"vocals", "drums", "bass", "other"});
    tarnwick::Library library;
    library.tracks.push_back (trackAt ("L1", "/music/library song.flac"));

    // This overload takes the tracks from the library itself and must give the same kind of lookup
    // as a plain list.
    StemService::rebuildTrackIndex (library);

    const auto found = lookUpStemFiles (juce::File ("/music/library song.flac"));
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->size(), 4u);
}
