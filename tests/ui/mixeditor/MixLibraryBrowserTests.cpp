// The mix library browser on a fixture library: search and order, adding with the button, the drag
// threshold, the key match marks and the preview button on the virtual device.
#include "support/HeldPreviewOpenings.h"
#include "ui/mixeditor/MixLibraryBrowser.h"
#include "ui/mixeditor/support/PanelRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** A component that can host drags, as the mix editor screen does. */
struct BrowserDragHost final : public juce::Component, public juce::DragAndDropContainer
{
};

/** Six tracks with titles, artists and keys chosen for the search cases; mix "m" holds "Track 1" (8A). The
    browser is 1000 × 300. */
struct BrowserRig
{
    BrowserRig()
    {
        // The values overlap on purpose: "ghost" occurs in a title and in an artist, "8b" in a
        // title and as a key, and "track 10" tests both lower case and numeric order.
        const struct
        {
            const char* id;
            const char* title;
            const char* artist;
            const char* key;
        } fixtures[] {
            {"b1", "Track 2", "Fixture", "8B"}, {"b2", "track 10", "Ghostly", "7A"},
            {"b3", "Track 1", "Fixture", "8A"}, {"b4", "Ghost Ship", "Fixture", "10A"},
            {"b5", "Room 8b", "Fixture", "9B"}, {"b6", "Night", "Fixture", "9A"},
        };

        for (const auto& f : fixtures)
        {
            // A reference, so that the title and artist set below reach the library's own track.
            auto& track = rig.addTrack (f.id, 120.0, 6.0, f.key);
            track.title = f.title;
            track.artist = f.artist;
        }

        // Track 1 is the last track of the mix, so its key 8A is the one the match marks compare
        // with.
        rig.addMix ("m", "Mix 1", {{"e-first", "b3"}});
        rig.start();
        rig.app().currentMixId = "m";
        browser = std::make_unique<MixLibraryBrowser> (rig.controller());
        browser->setSize (1000, 300);
    }

    juce::StringArray titles()
    {
        juce::StringArray shown;

        for (const auto* track : browser->matchingTracks())
            shown.add (track->title);

        return shown;
    }

    int rowOf (const juce::String& title) { return titles().indexOf (title); }

    MixLibraryBrowser::RowLayout layout (const juce::String& title)
    {
        // The title must be among the rows shown. For one that is filtered out, indexOf gives −1
        // and the layout would lie above the list.
        return MixLibraryBrowser::layoutRow (rowOf (title), (float) rows().getWidth());
    }

    // Press and release points are separate, so the same helper makes clicks and drags.
    void clickAt (juce::Point<float> at, juce::Point<float> releaseAt) { pressDragRelease (rows(), at, releaseAt); }

    MixLibraryBrowser::Rows& rows() { return browser->rows; }
    std::vector<MixEntry>& entries() { return rig.mix ("m").entries; }

    // Declared before the browser, so that the browser is destroyed first, while its controller
    // still exists.
    MixEditorRig rig;
    std::unique_ptr<MixLibraryBrowser> browser;
};
} // namespace

TEST (MixLibraryBrowser, SearchMatchesTitleArtistOrKeyAndSortsTitlesNaturally)
{
    BrowserRig r;
    const struct
    {
        // Spaces around the search text are dropped and case is ignored. Titles and artists match
        // on a part, keys only as a whole: "8" finds "Room 8b" by its title but not the tracks in
        // 8A and 8B. Numbers sort by value, so "track 10" follows "Track 2".
        const char* search;
        juce::StringArray expected;
    } cases[] {
        {"", {"Ghost Ship", "Night", "Room 8b", "Track 1", "Track 2", "track 10"}},
        {" ghost ", {"Ghost Ship", "track 10"}},
        {"8b", {"Room 8b", "Track 2"}},
        {"8", {"Room 8b"}},
        {"9a", {"Night"}},
        {"nothing like it", {}},
    };

    for (const auto& c : cases)
    {
        r.browser->setSearchText (c.search);
        EXPECT_EQ (r.titles(), c.expected) << c.search;
        // A row is 34 px high: six matches give 204 px, and no match gives a height of 0.
        EXPECT_EQ (r.rows().getHeight(), c.expected.size() * 34) << c.search;
    }
}

TEST (MixLibraryBrowser, TheHeaderLeavesTheLabelSlotAndCentresTheSearchField)
{
    BrowserRig r;
    EXPECT_EQ (r.browser->searchField.getBounds(), juce::Rectangle<int> (131, 6, 278, 26));
    EXPECT_EQ (r.browser->viewport.getBounds(), juce::Rectangle<int> (0, 39, 1000, 253));

    // Row 2 starts at 2 × 34 = 68. The preview button begins 14 px from the left and the add
    // button ends 14 px from the right, at 986. Gaps of 10 px separate the title (14 + 26 + 10 =
    // 50) and the duration (916 − 10 = 906) from the buttons.
    const auto row = MixLibraryBrowser::layoutRow (2, 1000.0f);
    EXPECT_EQ (row.preview, juce::Rectangle<float> (14.0f, 68.0f, 26.0f, 34.0f));
    EXPECT_EQ (row.add, juce::Rectangle<float> (916.0f, 68.0f, 70.0f, 34.0f));
    EXPECT_EQ (row.duration.getRight(), 906.0f);
    EXPECT_EQ (row.title.getX(), 50.0f);
}

TEST (MixLibraryBrowser, AddThenAgainAppendsTheTrackOnceForEachClick)
{
    BrowserRig r;
    // A copy of the track, so the label can be asked for again after the mix has changed.
    const auto night = *r.browser->matchingTracks()[(size_t) r.rowOf ("Night")];
    EXPECT_EQ (r.browser->addLabelFor (night), "Add");

    const auto add = r.layout ("Night").add.getCentre();
    r.clickAt (add, add);
    ASSERT_EQ (r.entries().size(), 2u);
    EXPECT_EQ (r.entries().back().trackId, "b6");
    EXPECT_EQ (r.browser->addLabelFor (night), "Again");

    r.clickAt (add, add.translated (5.0f, 0.0f)); // 5 px is still a click
    ASSERT_EQ (r.entries().size(), 3u);
    EXPECT_EQ (r.entries().back().trackId, "b6");

    const auto title = r.layout ("Night").title.getCentre();
    r.clickAt (title, title);                              // elsewhere in the row: nothing
    // There is no drag container here, so even this long move starts no drag. It adds nothing
    // because press and release lie on different rows.
    r.clickAt (add, r.layout ("Track 1").add.getCentre()); // released on another row: nothing
    EXPECT_EQ (r.entries().size(), 3u);
}

TEST (MixLibraryBrowser, SixPixelsStartADragInsideADragContainerAndTheReleaseAddsNothing)
{
    BrowserRig r;
    const auto add = r.layout ("Night").add.getCentre();

    // Without a container no drag starts, so the release is still a click on the button.
    r.clickAt (add, add.translated (6.0f, 0.0f));
    // Six pixels reach the threshold, but a drag also needs a juce::DragAndDropContainer among the
    // parents.
    EXPECT_FALSE (r.rows().dragging);
    EXPECT_EQ (r.entries().size(), 2u);

    BrowserDragHost host;
    host.setSize (1000, 300);
    host.addAndMakeVisible (*r.browser);
    // The same distance, this time downwards: the threshold applies to either direction.
    r.clickAt (add, add.translated (0.0f, 6.0f));
    EXPECT_TRUE (r.rows().dragging);
    EXPECT_EQ (r.entries().size(), 2u) << "the release of a drag adds nothing";
    // The host does not own the browser; it is taken out before the host goes out of scope.
    host.removeChildComponent (r.browser.get());
}

TEST (MixLibraryBrowser, MatchMarksFollowTheKeyOfTheMixsLastTrack)
{
    BrowserRig r;
    // Measured against 8A: the same key, the same number with the other letter (8B) and the
    // neighbours 7A and 9A match. 10A is two steps away, and 9B differs in both number and letter.
    const std::map<juce::String, bool> expected {{"b1", true},  {"b2", true},  {"b3", true},
                                                 {"b4", false}, {"b5", false}, {"b6", true}};

    for (const auto* track : r.browser->matchingTracks())
        EXPECT_EQ (r.browser->matchMark (*track), std::optional<bool> (expected.at (track->id))) << track->key;

    // The last entry now names a track the library does not have. Without a key to compare with,
    // the mark is empty, which is not the same as "does not match".
    r.entries().back().trackId = "gone";
    for (const auto* track : r.browser->matchingTracks())
        EXPECT_FALSE (r.browser->matchMark (*track).has_value()) << track->key;

    r.entries().clear();
    EXPECT_FALSE (r.browser->matchReference().has_value());
}

TEST (MixLibraryBrowser, ThePreviewButtonPausesResumesAndSwitchesTracks)
{
    BrowserRig r;
    auto& preview = r.rig.app().preview;
    const auto night = r.layout ("Night").preview.getCentre();
    const auto ghost = r.layout ("Ghost Ship").preview.getCentre();

    r.clickAt (night, night);
    EXPECT_EQ (preview.currentKey(), "b6");
    // The key changes with the click, but the file still has to be opened; playback is checked
    // only once that has settled.
    ASSERT_TRUE (settlePreviewOpenings (preview));
    EXPECT_TRUE (preview.isPlaying());
    EXPECT_TRUE (r.browser->previewPlaying);
    EXPECT_EQ (r.browser->previewKey, "b6");

    r.clickAt (night, night);
    EXPECT_FALSE (preview.isPlaying());
    EXPECT_FALSE (r.browser->previewPlaying) << "refresh follows the pause";
    // The key outlives the pause, so the next click on this row can resume.
    EXPECT_EQ (r.browser->previewKey, "b6");
    // Half of the 6 s track is 3 s, a position that a restart from the beginning could not show.
    preview.seekFraction (0.5);

    r.clickAt (night, night);
    EXPECT_TRUE (preview.isPlaying());
    EXPECT_NEAR (preview.positionSeconds(), 3.0, 0.05) << "resumed where it was, not restarted";

    // A click on another row does not pause: it replaces the previewed track.
    r.clickAt (ghost, ghost);
    EXPECT_EQ (preview.currentKey(), "b4");
    ASSERT_TRUE (settlePreviewOpenings (preview));
    EXPECT_TRUE (preview.isPlaying());
    EXPECT_EQ (r.browser->previewKey, "b4");
    preview.stop();
}

TEST (MixLibraryBrowser, TooltipsNameThePartUnderThePointer)
{
    BrowserRig r;
    auto& rows = r.rows();
    const auto layout = r.layout ("Night");

    for (const auto& [at, text] : std::vector<std::pair<juce::Point<float>, juce::String>> {
             {layout.add.getCentre(), "Add to the end of the mix"},
             {layout.preview.getCentre(), "Preview"},
             {layout.title.getCentre(), "Drag onto the timeline to add"}})
    {
        // Moving the pointer is what updates the tooltip and the hovered row, so each part is
        // visited before they are read.
        rows.mouseMove (panelMouseEvent (rows, at, at));
        EXPECT_EQ (rows.getTooltip(), text);
        EXPECT_EQ (rows.hoveredRow, r.rowOf ("Night"));
    }
}

TEST (MixLibraryBrowser, KeepsItsListUntilTheLibraryChangesAndLaysOutNothingWhileHidden)
{
    BrowserRig r;
    juce::Component editor; // the browser's screen, as in the mix editor
    editor.setSize (1000, 300);
    editor.addAndMakeVisible (*r.browser);
    // The address of the list's storage serves as the sign that the list was kept and not built
    // again.
    const auto* before = r.browser->matchingTracks().data();

    // A title changed without a change message: the kept order stands until libraryChanged says so.
    r.rig.track ("b4").title = "Zebra";
    EXPECT_EQ (r.browser->matchingTracks().data(), before);
    EXPECT_EQ (r.titles()[0], "Zebra"); // still where "Ghost Ship" was sorted
    r.browser->libraryChanged();
    // After the new sort "Zebra" is the last of the six.
    EXPECT_EQ (r.titles()[5], "Zebra");

    r.browser->setVisible (false);
    Track added;
    added.id = "b7";
    added.title = "Added while hidden";
    r.rig.library().tracks.push_back (added);
    r.browser->libraryChanged();
    // Even a direct call changes nothing while the browser is hidden, so the height stays at six
    // rows.
    r.browser->layoutRows();
    EXPECT_EQ (r.rows().getHeight(), 6 * 34) << "a hidden browser lays out nothing";

    r.browser->setVisible (true);
    // Showing the browser catches up by itself: the seventh row appears without another
    // libraryChanged().
    EXPECT_EQ (r.rows().getHeight(), 7 * 34);
    editor.removeChildComponent (r.browser.get());
}
