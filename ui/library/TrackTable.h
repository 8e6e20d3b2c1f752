// The library's track list: every library track that passes the search filter, one 46 px row each, in
// the order of the chosen sort column, with eleven columns (title with artwork and preview button,
// waveform overview, tempo, key, time, stem state, energy, label, genre, year, date added). It starts and
// seeks the library preview, starts stem splits from its Stems column, opens the track information sheet
// through the application state, opens the track context menu and is the source of the "track:" drag.
// The library panel owns it, hands it the search text and refreshes it on every library change. Rows
// hold only ids: every paint and action looks its track up again. Message thread only.
#pragma once

#include "app/AppState.h"
#include "ui/library/TrackContextMenu.h"
#include "ui/library/TrackTableCells.h"
#include "ui/library/TrackTableRows.h"
#include "ui/library/drawing/ArtworkArrivals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

class TrackTable final : public juce::Component, public juce::TableListBoxModel
{
public:
    static constexpr int rowHeight = 46;
    static constexpr int headerHeight = 34;

    /** Builds the list (header sorted by Added, newest first) and fills it. */
    explicit TrackTable (AppState& state);
    ~TrackTable() override;

    /** Fired after the remembered selection changed; empty by default. */
    std::function<void()> onSelectionChanged;
    /** Asked to make a mix of track ids (context menu); empty by default. */
    std::function<void (const juce::StringArray& trackIds)> onNewMix;

    // --- Rows --------------------------------------------------------------------------------------
    /** Rebuilds the rows from the library: filter, stable sort, the remembered selection re-applied and
        narrowed to the rows still shown (firing onSelectionChanged when that dropped ids). While the table
        is hidden it only notes that it must, and does so when shown (refreshIfWaiting). The library's
        order by the sort column is kept until libraryChanged or another sort, so a new filter sorts
        nothing. */
    void refresh();
    /** The library changed: its order is worked out again at the next refresh, unless the library can tell
        that only some tracks' fields changed; then the next refresh redraws those tracks' rows alone, moving
        each whose sort key changed to its new place, with the selection and the rows in view kept. */
    void libraryChanged();
    /** Runs a refresh that was put off while the table was hidden. */
    void refreshIfWaiting();
    /** Keeps the text without surrounding white space as the filter and refreshes. */
    void setFilter (const juce::String& text);
    /** The selected track ids in display order. */
    juce::StringArray selectedIds() const;
    /** How many rows are selected, as selectedIds would count them, without walking the rows. */
    int numSelected() const noexcept { return table.getNumSelectedRows(); }
    /** The selected track ids in the order they were selected or last narrowed, not in display order. */
    const juce::StringArray& selectedIdsInAnyOrder() const noexcept { return selection; }
    /** Goes up whenever the selected ids change. */
    std::uint64_t selectionChangeCount() const noexcept { return selectionChanges; }
    /** Adds the first min (n, rows) rows, at least one when there are rows, to the selection. */
    void selectFirst (int n);
    /** The ids of the shown rows in display order. */
    const juce::StringArray& shownIds() const noexcept { return rowIds; }
    int sortColumnId() const noexcept { return sortColumn; }
    bool isSortedForwards() const noexcept { return sortForwards; }
    juce::TableListBox& list() noexcept { return table; }

    /** The work the rows took so far, counted for tests. */
    struct RowWork
    {
        std::uint64_t sorts = 0;       // the whole library sorted by the sort column
        std::uint64_t wholePasses = 0; // passes over every track or row: the rows built again, or indexed
        std::uint64_t rowsMoved = 0;   // rows moved to their new place after a change of their track alone
        std::uint64_t refreshes = 0;   // refreshes that built, moved or redrew rows
    };
    const RowWork& rowWork() const noexcept { return workDone; }

    // --- Preview -----------------------------------------------------------------------------------
    /** Same track: pause or resume; another track: play it from the start. Nothing for an unknown id. */
    void togglePreview (const juce::String& trackId);
    /** Plays the track from a fraction (0..1) of its length. Nothing for an unknown id. */
    void previewFrom (const juce::String& trackId, double fraction);
    /** Repaints the row of the previewed track, when it is shown. */
    void repaintPreviewRow();
    /** The previewed track's row in the list's coordinates; nothing when it is not shown. */
    std::optional<juce::Rectangle<int>> previewRowArea();
    /** What the track's row shows of the preview: whether the player holds the track, whether its button shows it
        playing, and where it plays; the context's other members are left empty. */
    TrackCellContext previewShownFor (const juce::String& trackId) const;

    // --- Context menu (TrackContextMenu.cpp) -------------------------------------------------------
    /** Selects the row alone unless it is selected, then shows the menu of the selection at the mouse. */
    void showMenu (int row);
    /** The menu of the given ids (display order); its actions hold the ids and do nothing once the table
        is gone. */
    TrackMenu buildMenu (const juce::StringArray& ids);
    /** Shows a built menu; the default opens the popup menu at the mouse position. Tests record it. */
    std::function<void (const TrackMenu&)> presentMenu;

    // --- juce::TableListBoxModel ------------------------------------------------------------------
    int getNumRows() override { return rowIds.size(); }
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& e) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e) override;
    void backgroundClicked (const juce::MouseEvent& e) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    juce::String getCellTooltip (int row, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    void listWasScrolled() override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    // --- juce::Component ---------------------------------------------------------------------------
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    /** The track of a row, or null when the row is out of range or its track is gone. */
    const tarnwick::Track* trackAt (int row) const;
    /** The click's distance from the left edge of the column it fell in. */
    int xInColumn (int columnId, const juce::MouseEvent& e);

    AppState& state;
    juce::TableListBox table {{}, this};
    juce::StringArray rowIds;
    juce::StringArray selection;
    // The same ids for look-ups, each with the refresh that last found it shown.
    std::unordered_map<juce::String, std::uint64_t> selectedIndex;
    std::uint64_t refreshPass = 0;
    std::uint64_t selectionChanges = 0;
    void rememberSelection (juce::StringArray ids);
    juce::String filter;
    int sortColumn = TrackColumn::added;
    bool sortForwards = false;
    bool refreshing = false;
    bool refreshWaiting = false;

    // Every track's position in the library in the order of the sort column, and what it was made from: a library
    // change that leaves every sort key as it was (an analysis result, mostly) sorts nothing, and one that changes a
    // few keys, removes or adds a few tracks moves only those.
    std::vector<size_t> sortedPositions;
    std::vector<TrackSortKey> sortedKeys; // by position in the library
    bool sortedStale = true;
    const tarnwick::Track* sortedStorage = nullptr;
    size_t sortedCount = 0;
    // Each row's track's position in the library, as sortedKeys knows it: the rows are in the same order.
    std::vector<size_t> rowPositions;

    /** Whether the track at position a goes before the one at b in the order, by the given keys: ties keep library
        order in both directions. */
    bool placedBefore (const std::vector<TrackSortKey>& keys, size_t a, size_t b) const;
    /** Where the track at `position` goes among positions in the order, by the given keys. */
    size_t placeFor (const std::vector<size_t>& order, const std::vector<TrackSortKey>& keys, size_t position) const;
    /** The index of `position` among positions in the order of sortedKeys; nothing when it isn't there. */
    std::optional<size_t> indexIn (const std::vector<size_t>& order, size_t position) const;
    /** Puts the library's order right for the new keys without sorting when only a few tracks were added, removed
        or changed their keys; false when everything must be sorted again. */
    bool patchOrder (const std::vector<TrackSortKey>& keys);

    /** Follows the tracks changed since the rows were last built, when that is all that changed: each row redrawn,
        and moved when its sort key changed, with the selection and the rows in view kept. False (with the order
        marked stale unless it took them in) when the rows must be built again. */
    bool followChangedTracks();
    /** Moves the entry at `from` of an order, whose key in sortedKeys changed, to where that key now puts it among
        the others; returns where it went. */
    size_t moveToItsPlace (std::vector<size_t>& order, size_t from) const;
    /** Moves the row to where its track's key now puts it; the selected rows follow their tracks. */
    void moveRow (size_t row, juce::SparseSet<int>& selectedRows);

    // What the library changed since the rows were last built, while it only changed tracks' fields.
    std::uint64_t seenLibraryChanges = 0;
    bool rowsFollowLibrary = false; // the rows are exact but for the tracks in changedSinceRows
    std::vector<juce::String> changedSinceRows;
    juce::String rowsFilter; // the filter the rows were built with

    RowWork workDone;

    // The row being painted and its track, looked up once for the row's background and its eleven cells.
    int paintingRow = -1;
    const tarnwick::Track* paintingTrack = nullptr;

    ArtworkArrivals artworkArrivals {table}; // pictures are decoded after the rows asked for them

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackTable)
};
