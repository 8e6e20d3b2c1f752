// Track ids from the library file become file names that are later deleted, so hostile ids must name
// nothing at all: not the folder itself, not its parent, nothing outside it.
#include "LibraryTestSupport.h"
#include "ScriptedTrackAnalyser.h"
#include "model/Identifiers.h"
#include "model/Library.h"
#include "model/TrackFiles.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Shared by the two tests on hostile ids below. The list mixes both kinds of path separator, dots,
// a wildcard, whitespace and the empty id; the library test takes its expected track count from
// its size.
const char* const hostileIds[] = {"",    ".",   "..",       "../escape", "..\\escape", "a/b",    "/abs", "~",    "*",
                                  "x y", "a.b", "Stems/..", "-/..",      "abc\n",      "%2e%2e", "C:",   "a\\b", "..."};

// Uses one allowed letter throughout, so length alone decides: 64 characters are accepted and 65
// refused.
juce::String longId (int length)
{
    return juce::String::repeatedString ("A", length);
}
} // namespace

TEST (TrackFiles, IdsOfTheNewIdFormAndShortAlphanumericIdsCanNameFiles)
{
    for (const auto& id : {newId(), juce::String ("TRACK-7"), juce::String ("a"), juce::String ("-"), longId (64)})
    {
        EXPECT_TRUE (isUsableTrackFileId (id)) << id;
        const auto folder = dataFile ("Waveforms");
        EXPECT_EQ (trackFile (folder, id, ".bin"), folder.getChildFile (id + ".bin")) << id;
    }
}

TEST (TrackFiles, HostileIdsNameNoFile)
{
    const auto folder = dataFile ("Stems");
    for (const auto* id : hostileIds)
    {
        const auto text = juce::String (juce::CharPointer_UTF8 (id));
        EXPECT_FALSE (isUsableTrackFileId (text)) << id;
        // The empty suffix matters most: with nothing appended, ".." joined to the folder would be
        // its parent and "" the folder itself.
        for (const auto* suffix : {"", ".partial", ".bin", ".jpg"})
            EXPECT_EQ (trackFile (folder, text, suffix), juce::File()) << id << suffix;
    }
    // One character over the limit, then a short id with accented letters, which shows that being
    // a letter is not enough outside ASCII.
    for (const auto& id : {longId (65), juce::String (juce::CharPointer_UTF8 ("\xc3\x9cn\xc3\xaf"))})
    {
        EXPECT_FALSE (isUsableTrackFileId (id));
        EXPECT_EQ (trackFile (folder, id, ".bin"), juce::File());
    }
}

TEST (TrackFiles, ASuffixWithASeparatorNamesNoFile)
{
    // The id "ABC" is usable, so the refusals come from the suffix, and in the last check from the
    // empty folder.
    const auto folder = dataFile ("Artwork");
    EXPECT_EQ (trackFile (folder, "ABC", "/../x"), juce::File());
    EXPECT_EQ (trackFile (folder, "ABC", "\\x"), juce::File());
    EXPECT_EQ (trackFile (juce::File(), "ABC", ".jpg"), juce::File());
}

TEST (TrackFiles, TracksWithHostileIdsStayInTheLibraryButNeverTouchAFile)
{
    // Decoys where a careless join of folder, id and extension would land.
    const juce::File decoys[] = {
        touch (dataFile ("escape.jpg")),        touch (dataFile ("escape.png")),
        touch (dataFile ("escape.bin")),        touch (dataFile ("Artwork/.jpg")),
        touch (dataFile ("Artwork/..jpg")),     touch (dataFile ("Artwork/...jpg")),
        touch (dataFile ("Artwork/a/b.jpg")),   touch (dataFile ("Waveforms/.bin")),
        touch (dataFile ("Waveforms/a/b.bin")), touch (dataFile ("Waveforms/..bin")),
        touch (dataFile ("Artwork/a.b.jpg")),   touch (dataFile ("library-notes.txt")),
    };

    // Each hostile track can end in a comma because SAFE-1 closes the array. JSON::toString quotes
    // and escapes each id, so backslashes and the newline still give valid JSON.
    juce::String json = "{\"version\": 1, \"tracks\": [";
    for (const auto* id : hostileIds)
        json << "{\"id\": " << juce::JSON::toString (juce::String (juce::CharPointer_UTF8 (id)))
             << ", \"analysis\": \"done\"},";
    json << "{\"id\": \"SAFE-1\", \"analysis\": \"done\"}], \"mixes\": []}";
    writeBytes (Library::libraryFile(), json);

    juce::StringArray ids;
    {
        // The inner block destroys both libraries before the decoys are checked, so whatever their
        // destructors do is covered too.
        Library library (std::make_shared<ScriptedTrackAnalyser>());
        ASSERT_EQ (library.tracks.size(), std::size (hostileIds) + 1);

        // The length is given explicitly: 4 leading bytes plus 10 of text make 14.
        const juce::MemoryBlock jpeg ("\xFF\xD8\xFF\xE0 jpeg data", 14);
        for (const auto* id : hostileIds)
        {
            const auto text = juce::String (juce::CharPointer_UTF8 (id));
            ids.add (text);
            EXPECT_EQ (Library::artworkFile (text), juce::File()) << id;
            EXPECT_EQ (Library::waveformFile (text), juce::File()) << id;
            EXPECT_FALSE (Library::saveArtwork (text, jpeg, true)) << id;
        }

        // Saving writes every hostile track back unchanged.
        library.save();
        Library reloaded (std::make_shared<ScriptedTrackAnalyser>());
        EXPECT_EQ (reloaded.tracks.size(), library.tracks.size());

        library.removeTracks (ids);
        EXPECT_EQ (library.tracks.size(), 1u);
    }

    // Artwork joined with "../escape" and ".jpg" would land on escape.jpg in the data folder, so a
    // removal that built such a path would delete that decoy.
    for (const auto& decoy : decoys)
        EXPECT_TRUE (decoy.existsAsFile()) << decoy.getFullPathName();
    EXPECT_TRUE (dataFolder().isDirectory());
}
