// The library panel's layout figures, its header buttons over selections (split, unsplit, queued), the
// mixes it makes and opens, the drop outline, and the empty state's place.
#include "model/DataFolder.h"
#include "support/MessagePump.h"
#include "ui/library/LibraryPanel.h"
#include "ui/library/support/LibraryRig.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Tracks "split" (stems ready), "plain" and "waiting" (queued behind a slow split of "running"), three
    mixes, the last named "Mix 4"; a 1000 × 600 panel. */
struct PanelFixture
{
    // The order matters here: tracks and mixes go into the rig before it starts, the stem status
    // is set on the running application's track, and the split is asked for before the panel
    // exists, so the panel is built over a queue that is already filled.
    PanelFixture()
    {
        for (const char* id : {"split", "plain", "waiting", "running"})
            rig.addTrack (id);
        rig.addMix ("m1", "Warm-up");
        rig.addMix ("m2", "Peak");
        rig.addMix ("m3", "Mix 4");
        rig.start (true, "endless4.onnx");
        rig.track ("split").stemStatus = StemStatus::ready;
        // "running" comes first in the list, so it takes the splitter and "waiting" stays queued
        // behind it.
        rig.app().stems.splitTracks ({"running", "waiting"});

        panel = std::make_unique<LibraryPanel> (rig.app());
        panel->setSize (1000, 600);
    }

    // The panel holds on to the rig's application, so it goes first, and the cancelled splits then
    // have no panel left to update. "plain" is in the list because one test queues it through the
    // button.
    ~PanelFixture()
    {
        panel.reset();
        rig.app().stems.cancel ({"running", "waiting", "plain"});
    }

    // Replaces the table's selection through its list, so the panel hears of it as it would of a
    // user's selection.
    void select (const juce::StringArray& ids)
    {
        auto& table = panel->trackTable();
        selectTrackIds (table.list(), table.shownIds(), ids);
    }

    // Declared before the panel so that it outlives it.
    LibraryRig rig;
    std::unique_ptr<LibraryPanel> panel;
};
} // namespace

TEST (LibraryPanelLayout, ButtonsSitRightOfTheSearchAndTheStripAndMarginComeOffTheContent)
{
    // Worked from the right edge: the new mix button ends 14 px in, at 986, and starts at 986 -
    // 140 = 846. After a 10 px gap the split button ends at 836 and starts at 716. The search then
    // runs from 14 to 706, which is 692 wide.
    const auto layout = LibraryPanel::layoutFor (1000, 600, 140, 120, true);
    EXPECT_EQ (layout.newMixButton, juce::Rectangle<int> (846, 9, 140, 30));
    EXPECT_EQ (layout.splitButton, juce::Rectangle<int> (716, 9, 120, 30));
    EXPECT_EQ (layout.search, juce::Rectangle<int> (14, 11, 692, 26));
    EXPECT_EQ (layout.previewStrip, juce::Rectangle<int> (0, 552, 1000, 48));
    EXPECT_EQ (layout.content, juce::Rectangle<int> (0, 49, 1000, 600 - 49 - 48 - 12));

    // Without buttons the search takes the whole header less 14 px on each side, 1000 - 28 = 972.
    // Without the strip the content gains its 48 px, but the 12 px bottom margin stays.
    const auto plain = LibraryPanel::layoutFor (1000, 600, std::nullopt, std::nullopt, false);
    EXPECT_EQ (plain.search, juce::Rectangle<int> (14, 11, 972, 26));
    EXPECT_EQ (plain.content, juce::Rectangle<int> (0, 49, 1000, 600 - 49 - 12));
    EXPECT_TRUE (plain.newMixButton.isEmpty());
    EXPECT_TRUE (plain.previewStrip.isEmpty());
}

TEST (LibraryPanelLayout, ANarrowHeaderKeepsTheButtonsAtTheirIdealWidthsAndTheSearchAtZero)
{
    // Only 100 - 28 = 72 px lie between the margins. The 150 px button keeps its width and is
    // centred on that space, so it hangs out on both sides. Nothing remains for the split button,
    // which is centred on the empty space at x = 14 and so starts at 14 - 65 = -51.
    const auto layout = LibraryPanel::layoutFor (100, 600, 150, 130, false);
    EXPECT_EQ (layout.newMixButton, juce::Rectangle<int> (14 + (72 - 150) / 2, 9, 150, 30));
    EXPECT_EQ (layout.newMixButton.getX(), -25) << "the half rounds toward zero";
    EXPECT_EQ (layout.splitButton, juce::Rectangle<int> (14 - 65, 9, 130, 30));
    EXPECT_EQ (layout.search.getWidth(), 0);
}

TEST (LibraryPanelLayout, ShortPanelsGiveUpTheMarginThenTheStrip)
{
    struct Case
    {
        int height;
        juce::Rectangle<int> strip, content;
    };
    // At 120 px the strip starts at 72, and the content keeps 72 - 12 - 49 = 11 px. At 100 the
    // strip starts at 52, and the 3 px above it are less than the margin, so the content is empty.
    // At 60 the strip shrinks to the 11 px below the header. Under 49 the header itself is cut,
    // and both rectangles sit empty at the panel's bottom edge.
    const Case cases[] = {
        {120, {0, 72, 300, 48}, {0, 49, 300, 11}}, {100, {0, 52, 300, 48}, {0, 49, 300, 0}},
        {60, {0, 49, 300, 11}, {0, 49, 300, 0}},   {48, {0, 48, 300, 0}, {0, 48, 300, 0}},
        {20, {0, 20, 300, 0}, {0, 20, 300, 0}},
    };
    for (const auto& c : cases)
    {
        const auto layout = LibraryPanel::layoutFor (300, c.height, std::nullopt, std::nullopt, true);
        EXPECT_EQ (layout.previewStrip, c.strip) << c.height;
        EXPECT_EQ (layout.content, c.content) << c.height;
    }
}

TEST (LibraryPanelButtons, FollowTheSelectionSplitUnsplitAndQueued)
{
    PanelFixture f;
    auto& newMix = f.panel->newMixButtonForTests();
    auto& split = f.panel->splitButtonForTests();
    EXPECT_FALSE (newMix.isVisible());
    EXPECT_FALSE (split.isVisible());

    struct Case
    {
        juce::StringArray ids;
        bool splitShown;
    };
    // The split button shows as soon as one selected track is neither ready nor queued nor being
    // split. Here only "plain" is such a track, so the button shows exactly in the two cases that
    // contain it.
    const Case cases[] = {
        {{"split"}, false},
        {{"split", "plain"}, true},
        {{"waiting"}, false},
        {{"running", "waiting"}, false},
        {{"split", "waiting", "running"}, false},
        {{"plain", "waiting", "running"}, true},
    };
    for (const auto& c : cases)
    {
        f.select (c.ids);
        const auto label = c.ids.joinIntoString (",");
        EXPECT_TRUE (newMix.isVisible()) << label;
        EXPECT_EQ (newMix.text, "New mix from " + juce::String (c.ids.size())) << label;
        EXPECT_EQ (split.isVisible(), c.splitShown) << label;
        // The label changes with the count, so the button has to be laid out again on each
        // selection, not just repainted.
        EXPECT_EQ (newMix.getWidth(), newMix.idealWidth()) << label;
        EXPECT_EQ (newMix.getRight(), 1000 - 14) << label;
        if (c.splitShown)
        {
            EXPECT_EQ (split.getRight(), newMix.getX() - 10) << label;
        }
        // The search ends 10 px before whichever button is leftmost, so it must grow back when the
        // split button hides.
        EXPECT_EQ (f.panel->searchField().getRight(), (c.splitShown ? split : newMix).getX() - 10) << label;
    }

    f.panel->trackTable().list().deselectAllRows();
    EXPECT_FALSE (newMix.isVisible());
    EXPECT_FALSE (split.isVisible());
    EXPECT_EQ (f.panel->searchField().getWidth(), 1000 - 28);
}

TEST (LibraryPanelButtons, SplitStemsQueuesTheSelection)
{
    PanelFixture f;
    f.select ({"plain", "split"});
    ASSERT_TRUE (f.panel->splitButtonForTests().isVisible());
    f.panel->splitButtonForTests().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.rig.app().stems.isQueuedOrSplitting ("plain"); }));
    EXPECT_FALSE (f.rig.app().stems.isQueuedOrSplitting ("split")) << "ready tracks are not split again";
    // Asks the panel to read the split queue again. One selected track is now ready and the other
    // queued, so nothing is left to split and the button goes.
    f.panel->updateButtons();
    EXPECT_FALSE (f.panel->splitButtonForTests().isVisible());
}

TEST (LibraryPanelMixes, NewMixIsNamedAfterTheMixCountEvenWhenTheNameIsTakenAndOpens)
{
    // The fixture already has three mixes, so the next name is "Mix 4", the count plus one,
    // although the third mix bears that name. Names are not unique, and the id is what tells the
    // mixes apart.
    PanelFixture f;
    f.select ({"split", "plain", "waiting"});
    EXPECT_EQ (f.panel->newMixButtonForTests().text.toUpperCase(), "NEW MIX FROM 3");

    f.panel->newMixButtonForTests().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.rig.app().library.mixes.size() == 4; }));
    const auto& mix = f.rig.app().library.mixes.back();
    EXPECT_EQ (mix.name, "Mix 4");
    EXPECT_EQ (mix.entries.size(), 3u);
    EXPECT_EQ (f.rig.app().library.mixes[2].name, "Mix 4") << "two mixes share the name";
    EXPECT_EQ (f.rig.app().currentMixId, mix.id);
    EXPECT_EQ (f.rig.app().screen, AppState::mixEditorScreen);

    // An empty list of tracks is accepted too and makes an empty mix, which becomes the current
    // one. The count is now four, hence "Mix 5".
    f.panel->createMix ({});
    EXPECT_EQ (f.rig.app().library.mixes.back().name, "Mix 5");
    EXPECT_TRUE (f.rig.app().library.mixes.back().entries.empty());
    EXPECT_EQ (f.rig.app().currentMixId, f.rig.app().library.mixes.back().id);
}

TEST (LibraryPanelDrops, ASystemFileDragDrawsTheMintOutlineUntilItLeaves)
{
    PanelFixture f;
    // Renders the panel anew on each call and reads a pixel 2 px from the left edge at half
    // height, where the outline runs.
    const auto edgeColour = [&] { return render (*f.panel).getPixelAt (2, 300); };
    EXPECT_FALSE (coloursNear (edgeColour(), Theme::mint, 30));

    // The panel shows interest even in a file it can't import. What is usable is decided at the
    // drop, as the next test shows.
    EXPECT_TRUE (f.panel->isInterestedInFileDrag ({"/tmp/notes.txt"}));
    f.panel->fileDragEnter ({"/tmp/a.wav"}, 500, 300);
    EXPECT_TRUE (f.panel->isDragOver());
    EXPECT_TRUE (coloursNear (edgeColour(), Theme::mint, 30));

    f.panel->fileDragExit ({"/tmp/a.wav"});
    EXPECT_FALSE (f.panel->isDragOver());
    EXPECT_FALSE (coloursNear (edgeColour(), Theme::mint, 30));
}

TEST (LibraryPanelDrops, DroppingOnlyFilesTheLibraryCannotImportChangesNothing)
{
    PanelFixture f;
    const auto text = dataFolder().getChildFile ("panel-drop-notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    // The drag enters first so that the drop has an outline to clear.
    f.panel->fileDragEnter ({text.getFullPathName()}, 10, 10);
    f.panel->filesDropped ({text.getFullPathName(), "/no/such/file.wav"}, 10, 10);
    EXPECT_FALSE (f.panel->isDragOver());
    EXPECT_EQ (f.rig.app().library.tracks.size(), 4u);
}

TEST (LibraryPanelButtons, KeepTheCountOfAWholeSelectionThroughLibraryChangesRemovalsFiltersAndSorts)
{
    LibraryRig rig;
    // Every third track is a "Beta", so t3 and t6 are hidden later by the filter "alpha", and t1,
    // t2, t4 and t5 pass it.
    for (int i = 1; i <= 6; ++i)
        rig.addTrack ("t" + juce::String (i), (i % 3 == 0 ? "Beta " : "Alpha ") + juce::String (i));
    rig.start();
    auto& library = rig.app().library;
    LibraryPanel panel (rig.app());
    panel.setSize (1000, 600);
    auto& table = panel.trackTable();
    auto& newMix = panel.newMixButtonForTests();
    auto& split = panel.splitButtonForTests();
    // Waits for running analyses, delivers pending messages and refreshes the panel, so that each
    // step is checked in its final state. The result is false if an analysis did not end in time.
    const auto settle = [&]
    {
        // As the screen does on every library change.
        const auto analysed = pumpUntil ([&] { return library.analysesRunning == 0; });
        pumpPending();
        panel.refresh();
        return analysed;
    };
    const auto setStems = [&] (StemStatus status)
    {
        for (auto& track : library.tracks)
            track.stemStatus = status;
        library.save();
    };

    struct Step
    {
        const char* what;
        std::function<void()> change;
        int selected;
        bool splitShown;
    };
    // The steps build on each other, so their order can't change. Six selected tracks become five
    // when t4 is removed, and three when the filter hides t3 and t6. Clearing the filter keeps
    // three: a row that was filtered out doesn't come back selected.
    const Step steps[] = {
        {"select all", [&] { table.list().selectRangeOfRows (0, table.getNumRows() - 1, true); }, 6, true},
        {"an analysis of a selected track", [&] { library.reanalyse ("t2"); }, 6, true},
        {"a selected track removed", [&] { library.removeTracks ({"t4"}); }, 5, true},
        {"a filter hiding two", [&] { table.setFilter ("alpha"); }, 3, true},
        {"another sort", [&] { table.sortOrderChanged (TrackColumn::title, false); }, 3, true},
        {"every track split", [&] { setStems (StemStatus::ready); }, 3, false},
        {"an analysis after that", [&] { library.reanalyse ("t1"); }, 3, false},
        {"stems deleted again", [&] { setStems (StemStatus::notSplit); }, 3, true},
        {"the filter cleared", [&] { table.setFilter ({}); }, 3, true},
        {"one row clicked", [&] { table.list().selectRow (0); }, 1, true},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        ASSERT_TRUE (settle());
        EXPECT_EQ (table.numSelected(), step.selected);
        EXPECT_EQ (table.selectedIds().size(), step.selected);
        EXPECT_EQ (newMix.isVisible(), step.selected > 0);
        EXPECT_EQ (newMix.text, "New mix from " + juce::String (step.selected));
        EXPECT_EQ (split.isVisible(), step.splitShown);
        EXPECT_EQ (newMix.getWidth(), newMix.idealWidth());
    }
}
