/*
 * Fits the header controls, track table and preview strip into one panel and keeps them in step
 * with the library, the table's selection and the preview. Library changes come in through
 * refresh, preview changes through updatePreviewBar, and a new selection goes straight to
 * updateButtons. Code that shows or hides a header button or the strip must lay out again
 * afterwards, because hidden ones get no room. The geometry itself is worked out from plain
 * numbers, so it needs no live components.
 */
#include "ui/library/LibraryPanel.h"

#include "ui/theme/Theme.h"

namespace
{
constexpr int headerInset = 14;
constexpr int buttonHeight = 30;
constexpr int buttonGap = 10;
constexpr int searchHeight = 26;
constexpr float libraryPanelCornerRadius = 22.0f;
} // namespace

LibraryPanel::Layout LibraryPanel::layoutFor (int w, int h, std::optional<int> newMixIdealWidth,
                                              std::optional<int> splitIdealWidth, bool previewStripShown)
{
    Layout layout;
    const auto hh = std::min (h, headerHeight);
    // The header width still free. Each button takes its share from the right end, and the search
    // field gets what is left, possibly nothing.
    auto r = std::max (0, w - 2 * headerInset);

    // Buttons from the right, each at its ideal width even when the header is too narrow for it.
    const auto placeButton = [&] (int idealWidth)
    {
        const auto d = std::min (r, idealWidth);
        r -= d;
        // With w = 600 there are 572 free; a button of 120 leaves 452 and sits at x = 466, ending
        // 14 short of the right edge. With only 50 free it is centred on them instead: x = 14 +
        // (50 - 120) / 2 = -21, overhanging by 35 on both sides.
        const juce::Rectangle<int> bounds (headerInset + r + (d - idealWidth) / 2, (hh - buttonHeight) / 2, idealWidth,
                                           buttonHeight);
        r -= std::min (r, buttonGap);
        return bounds;
    };
    if (newMixIdealWidth)
        layout.newMixButton = placeButton (*newMixIdealWidth);
    if (splitIdealWidth)
        layout.splitButton = placeButton (*splitIdealWidth);
    layout.search = {headerInset, (hh - searchHeight) / 2, r, searchHeight};

    // One pixel of separator under the header, then the content.
    const auto top = hh + std::min (1, h - hh);
    auto c = h - top;
    if (previewStripShown)
    {
        // With h = 400 the content area starts at 49 and is 351 high. The strip takes the lowest
        // 48, at y = 352, and the bottom margin then comes off the table, which keeps 291 and ends
        // 12 above the strip.
        const auto b = std::min (c, previewStripHeight);
        layout.previewStrip = {0, top + c - b, w, b};
        c -= b;
    }
    c -= std::min (c, bottomMargin);
    layout.content = {0, top, w, c};
    return layout;
}

LibraryPanel::LibraryPanel (AppState& state)
    : table (state)
    , appState (state)
    , search ("Search title, artist, album, label, genre, ISRC or key (8A)")
    , newMixButton ("New mix", Theme::Icon::wand, Theme::orange)
    , splitButton ("Split stems", Theme::Icon::stems, juce::Colour (0xFFEBEBEB))
    , emptyLibrary (state)
    , previewBar (state)
{
    newMixButton.setTooltip ("Order the selected tracks for a smooth, in-key mix and open it in the Mix editor");
    splitButton.setTooltip ("Separate vocals, drums, bass and other for the selected tracks");

    addAndMakeVisible (search);
    addChildComponent (splitButton);
    addChildComponent (newMixButton);
    addAndMakeVisible (table);
    addChildComponent (emptyLibrary);
    addChildComponent (previewBar);

    search.onChange = [this] (const juce::String& text) { table.setFilter (text); };
    newMixButton.onClick = [this] { createMix (table.selectedIds()); };
    splitButton.onClick = [this] { appState.stems.splitTracks (table.selectedIds()); };
    table.onSelectionChanged = [this] { updateButtons(); };
    table.onNewMix = [this] (const juce::StringArray& ids) { createMix (ids); };

    // Needed here because the buttons, the strip and the empty state were added hidden; this
    // decides which of them show at the start.
    refresh();
}

void LibraryPanel::refresh()
{
    const auto empty = appState.library.tracks.empty();
    table.setVisible (!empty);
    emptyLibrary.setVisible (empty);
    table.libraryChanged();
    table.refresh(); // repaints the rows that changed
    fitPreviewBar();
    // Last, since it reads the selection of the table updated above.
    updateButtons();
}

void LibraryPanel::fitPreviewBar()
{
    const auto& key = appState.preview.currentKey();
    // A preview whose key is not a track of the library leaves the strip hidden, as does an empty
    // key.
    const auto shouldShow = key.isNotEmpty() && appState.library.findTrack (key) != nullptr;
    if (shouldShow != previewBar.isVisible())
    {
        previewBar.setVisible (shouldShow);
        // The strip takes its height from the table, so the table must be resized whenever the
        // strip comes or goes.
        resized();
    }
    previewBar.repaint();
}

void LibraryPanel::updatePreviewBar()
{
    fitPreviewBar();
    // The row that was previewed before is not known here: all rows show their play state again.
    table.repaintPreviewRow();
    table.repaint();
}

void LibraryPanel::updateButtons()
{
    // Called on every library change, so with every row selected it must not walk the selection each time.
    const auto selected = table.numSelected();
    const auto newMixText = "New mix from " + juce::String (selected);
    const auto splitShown = anySelectedTrackSplittable();
    if (newMixButton.isVisible() == (selected > 0) && newMixButton.text == newMixText &&
        splitButton.isVisible() == splitShown)
        return; // laid out for these already

    newMixButton.setVisible (selected > 0);
    newMixButton.setText (newMixText);
    splitButton.setVisible (splitShown);
    // Also needed when only the label changed, say from 9 to 10 tracks, as the button's ideal
    // width is asked for again there.
    resized();
}

bool LibraryPanel::anySelectedTrackSplittable()
{
    // Only a change the library could not pin to single tracks, or another selection, can change the answer:
    // the library's own changes of single tracks (analyses) leave every stem state as it was.
    const auto& library = appState.library;
    // An answer given at library change 10 still holds at 12 if the library can name the tracks
    // changed in between. The stored count then moves to 12, so the next call only asks about
    // later changes.
    if (splitAnswer.has_value() && splitAnswer->selectionChangeCount == table.selectionChangeCount())
        if (library.changeCount() == splitAnswer->libraryChangeCount ||
            library.tracksChangedSince (splitAnswer->libraryChangeCount).has_value())
        {
            splitAnswer->libraryChangeCount = library.changeCount();
            return splitAnswer->splittable;
        }

    bool splittable = false;
    // One track with work to do settles the answer. Selected ids that the library no longer finds
    // are skipped, and an empty selection gives false.
    for (const auto& id : table.selectedIdsInAnyOrder())
        if (const auto* track = library.findTrack (id))
            if (track->stemStatus != tarnwick::StemStatus::ready && !appState.stems.isQueuedOrSplitting (id))
            {
                splittable = true;
                break;
            }
    splitAnswer = SplitAnswer {table.selectionChangeCount(), library.changeCount(), splittable};
    return splittable;
}

void LibraryPanel::createMix (const juce::StringArray& trackIds)
{
    // Counted before the new mix is added: with two mixes present it becomes "Mix 3". When the
    // library returns no mix, nothing is opened.
    const auto name = "Mix " + juce::String ((int) appState.library.mixes.size() + 1);
    if (const auto* mix = appState.library.createMix (name, trackIds))
    {
        const auto mixId = mix->id; // the pointer lasts only until the mixes change
        appState.openMix (mixId);
    }
}

void LibraryPanel::paint (juce::Graphics& g)
{
    Theme::paintPanel (g, *this, libraryPanelCornerRadius);
    g.setColour (Theme::hairline);
    // Fills the one-pixel row that layoutFor leaves free between the header and the content.
    g.fillRect (0, headerHeight, getWidth(), 1);
}

void LibraryPanel::paintOverChildren (juce::Graphics& g)
{
    if (!dragOver)
        return;
    g.setColour (Theme::mint);
    // The inset of 1.5 is half the line's thickness of 3, so the whole stroke stays inside the
    // panel.
    g.drawRoundedRectangle (1.5f, 1.5f, std::max (0.0f, (float) getWidth() - 3.0f),
                            std::max (0.0f, (float) getHeight() - 3.0f), libraryPanelCornerRadius, 3.0f);
}

void LibraryPanel::resized()
{
    const auto idealWidthIfShown = [] (const ChromeButton& button) -> std::optional<int>
    {
        if (!button.isVisible())
            return std::nullopt;
        return button.idealWidth();
    };
    const auto layout = layoutFor (getWidth(), getHeight(), idealWidthIfShown (newMixButton),
                                   idealWidthIfShown (splitButton), previewBar.isVisible());
    if (newMixButton.isVisible())
        newMixButton.setBounds (layout.newMixButton);
    if (splitButton.isVisible())
        splitButton.setBounds (layout.splitButton);
    search.setBounds (layout.search);
    if (previewBar.isVisible())
        previewBar.setBounds (layout.previewStrip);
    // Both share one area, as refresh shows only one of them at a time.
    table.setBounds (layout.content);
    emptyLibrary.setBounds (layout.content);
}

bool LibraryPanel::isInterestedInFileDrag (const juce::StringArray&)
{
    return true; // the library decides what it can import
}

void LibraryPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void LibraryPanel::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void LibraryPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag without a call to fileDragExit, so the frame has to be taken away here
    // too.
    dragOver = false;
    repaint();
    appState.library.importFiles (files);
}
