/*
 * Shows the library's tracks as rows of a table that can be sorted, searched, selected and
 * previewed. The order is kept as positions in `library.tracks`: `sortedKeys` has a key per track
 * in library order, `sortedPositions` lists the positions in sort order, and `rowPositions` and
 * `rowIds` are the part of it that the search lets through. `libraryChanged` just notes what
 * changed; `refresh` then moves the affected rows in place (`followChangedTracks`) or builds the
 * rows again, from a patched order or a full sort. The selection is remembered by track id because
 * row numbers shift, and `refreshing` keeps the table's own callbacks from overwriting it
 * meanwhile.
 */
#include "ui/library/TrackTable.h"

#include "ui/library/TrackTableCells.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WouldBeSeen.h"

#include <algorithm>
#include <limits>

namespace
{
struct ColumnSpec
{
    int id;
    const char* header;
    int width, minimum, maximum;
    bool sortable;
};

// The columns stand in the table in this order. The three numbers are the starting, least and
// greatest width in pixels.
constexpr ColumnSpec columnSpecs[] = {
    {TrackColumn::title, "Title", 300, 180, 900, true}, {TrackColumn::overview, "Overview", 180, 90, 600, false},
    {TrackColumn::bpm, "BPM", 80, 50, 140, true},       {TrackColumn::key, "Key", 80, 50, 140, true},
    {TrackColumn::time, "Time", 80, 50, 140, true},     {TrackColumn::stems, "Stems", 140, 80, 260, false},
    {TrackColumn::energy, "Energy", 90, 60, 160, true}, {TrackColumn::label, "Label", 140, 60, 400, true},
    {TrackColumn::genre, "Genre", 110, 50, 300, true},  {TrackColumn::year, "Year", 60, 44, 120, true},
    {TrackColumn::added, "Added", 100, 60, 200, true},
};

// Pixels from the left edge of the title and stems columns, both ends included, within which a
// click acts on the preview or the split rather than just selecting the row.
constexpr int playAreaLeft = 6, playAreaRight = 34;
constexpr int stemsAreaLeft = 4, stemsAreaRight = 90;
} // namespace

TrackTable::TrackTable (AppState& appState)
    : state (appState)
{
    auto& header = table.getHeader();
    for (const auto& column : columnSpecs)
    {
        // Not draggable and not on the header's column menu: the columns stay where they are.
        auto columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
        if (column.sortable)
            columnFlags |= juce::TableHeaderComponent::sortable;
        header.addColumn (column.header, column.id, column.width, column.minimum, column.maximum, columnFlags);
    }
    header.setStretchToFitActive (true);
    // Newest first: `false` sorts backwards.
    header.setSortColumnId (TrackColumn::added, false);
    table.setHeaderHeight (headerHeight);
    table.setAutoSizeMenuOptionShown (false); // its two items would be the header menu's only ones

    table.setRowHeight (rowHeight);
    table.getViewport()->setSingleStepSizes (20, rowHeight);
    table.getViewport()->setScrollBarsShown (true, false, false, false);
    table.setMultipleSelectionEnabled (true);
    table.setOutlineThickness (0);
    // Transparent, so the row bands painted behind the list show through.
    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (table);

    presentMenu = [] (const TrackMenu& menu)
    { toPopupMenu (menu).showMenuAsync (juce::PopupMenu::Options().withMousePosition()); };

    refresh();
}

TrackTable::~TrackTable()
{
    // The table is a member and outlives this destructor's body, so it is detached first and can't
    // call a model that is half gone.
    table.setModel (nullptr);
}

// --- Rows ----------------------------------------------------------------------------------------------

void TrackTable::libraryChanged()
{
    // A change message whose changes a refresh took in meanwhile (a search key, say) brings nothing new: the rows
    // were built at this count, and sorting 10,000 tracks again for it would double the cost of every key.
    const auto& library = state.library;
    if (library.changeCount() == seenLibraryChanges && rowsFollowLibrary)
        return;
    // A call without a change of its own was made behind the library's back: anything may differ.
    const auto changed =
        library.changeCount() != seenLibraryChanges ? library.tracksChangedSince (seenLibraryChanges) : std::nullopt;
    seenLibraryChanges = library.changeCount();

    // The ids pile up over several messages until a refresh takes them in, and may repeat;
    // `followChangedTracks` drops the repeats.
    if (changed.has_value() && rowsFollowLibrary)
    {
        changedSinceRows.insert (changedSinceRows.end(), changed->begin(), changed->end());
        return;
    }
    // Nobody can say which tracks differ, so both flags are set: the first stops
    // `followChangedTracks` from moving single rows, the second makes `refresh` read the keys
    // again.
    rowsFollowLibrary = false;
    sortedStale = true;
}

// Equal keys fall back to the library position, ascending in both directions: two tracks of 120
// BPM at positions 3 and 7 stay 3, 7 whether sorted forwards or backwards. So no two positions
// ever tie, which is what lets the binary searches find one exact track.
bool TrackTable::placedBefore (const std::vector<TrackSortKey>& keys, size_t a, size_t b) const
{
    if (const auto c = compareSortKeys (keys[a], keys[b], sortColumn); c != 0)
        return sortForwards ? c < 0 : c > 0;
    return a < b;
}

// Binary search for where `position` stands or would be inserted; `order.size()` when it goes
// last. `order` must already be sorted by these same `keys` and the current column and direction.
size_t TrackTable::placeFor (const std::vector<size_t>& order, const std::vector<TrackSortKey>& keys,
                             size_t position) const
{
    const auto place =
        std::lower_bound (order.begin(), order.end(), position,
                          [this, &keys] (size_t placed, size_t wanted) { return placedBefore (keys, placed, wanted); });
    return (size_t) (place - order.begin());
}

// Finds a track's index in an order without scanning it. It searches by `sortedKeys`, so it must
// run while these still hold the key the order was sorted by; after a key is replaced the track
// may not be found.
std::optional<size_t> TrackTable::indexIn (const std::vector<size_t>& order, size_t position) const
{
    const auto index = placeFor (order, sortedKeys, position);
    if (index < order.size() && order[index] == position)
        return index;
    return std::nullopt;
}

// Carries the previous order over to the new keys without a full sort: tracks whose key compares
// equal keep their relative order, and the changed and new ones are inserted. Returns false, with
// `sortedPositions` untouched, when a full sort is needed. Example: ids A, B, C become A, C, D;
// then `newPositionOf` is 0, gone, 1 and D, at position 2, is left to place.
bool TrackTable::patchOrder (const std::vector<TrackSortKey>& keys)
{
    // Placing each one costs a search and a shift of the order; past a few hundred a sort costs less.
    constexpr size_t mostTracksPlaced = 512;
    // `sortOrderChanged` empties `sortedKeys`, so a new column or direction ends here and gets a
    // full sort.
    if (sortedKeys.empty() || sortedPositions.size() != sortedKeys.size())
        return false;

    // Both lists of keys are in library order, where removals and imports keep the order of the other tracks.
    constexpr auto gone = std::numeric_limits<size_t>::max();
    std::vector<size_t> newPositionOf (sortedKeys.size(), gone);
    std::vector<size_t> toPlace;
    size_t next = 0;
    for (size_t old = 0; old < sortedKeys.size() && next < keys.size(); ++old)
    {
        if (keys[next].id != sortedKeys[old].id)
            continue; // removed
        if (keys[next] == sortedKeys[old] || compareSortKeys (keys[next], sortedKeys[old], sortColumn) == 0)
            newPositionOf[old] = next;
        else
            toPlace.push_back (next);
        ++next;
    }
    // What the walk didn't match is placed as if new. Tracks that changed their library order
    // would end up here too, which costs time but still gives the right order.
    for (; next < keys.size(); ++next)
        toPlace.push_back (next);
    if (toPlace.size() > mostTracksPlaced)
        return false;

    std::vector<size_t> order;
    order.reserve (keys.size());
    // The new positions rise with the old ones, so the kept tracks stay sorted even where equal
    // keys are told apart by position.
    for (const auto old : sortedPositions)
        if (old < newPositionOf.size() && newPositionOf[old] != gone)
            order.push_back (newPositionOf[old]);
    for (const auto position : toPlace)
        order.insert (order.begin() + (std::ptrdiff_t) placeFor (order, keys, position), position);
    sortedPositions = std::move (order);
    return true;
}

// Takes the noted changes into the existing rows: each changed track gets its new key and moves to
// its new place, then the selection and the scroll position are put right. True means the rows are
// done. False sends `refresh` on to build them, with `sortedStale` set if the keys or the order
// can't be relied on.
bool TrackTable::followChangedTracks()
{
    // Past a few hundred tracks, building the rows again costs less than moving them one by one.
    constexpr size_t mostTracksFollowed = 512;
    if (changedSinceRows.empty())
        return false;

    const auto& tracks = state.library.tracks;
    // Positions are indices into `library.tracks`, so they hold only while the vector has the same
    // storage and length as when it was sorted.
    const auto orderIsCurrent = !sortedStale && sortedStorage == tracks.data() && sortedCount == tracks.size() &&
                                sortedKeys.size() == tracks.size() && sortedPositions.size() == tracks.size();
    // After a new search the rows can't be patched. The order is marked stale as well, since the
    // changed tracks' keys have not been taken in yet.
    if (!orderIsCurrent || !rowsFollowLibrary || filter != rowsFilter || changedSinceRows.size() > mostTracksFollowed)
    {
        sortedStale = true;
        return false;
    }

    std::vector<size_t> changed;
    for (const auto& trackId : changedSinceRows)
    {
        const auto* track = state.library.findTrack (trackId);
        if (track == nullptr)
        {
            sortedStale = true;
            return false;
        }
        changed.push_back ((size_t) (track - tracks.data()));
    }
    std::sort (changed.begin(), changed.end());
    // A track noted twice must be handled once, and `isChanged` needs the list sorted for its
    // binary search.
    changed.erase (std::unique (changed.begin(), changed.end()), changed.end());
    const auto isChanged = [&changed] (size_t position)
    { return std::binary_search (changed.begin(), changed.end(), position); };

    // What is in view now, and the first row there that stays put: it keeps its place on the screen.
    auto& viewport = *table.getViewport();
    const auto viewTop = viewport.getViewPositionY();
    const auto firstRowInView = viewTop / rowHeight;
    // With rows 40 high, a view 200 high scrolled to 100 covers rows 2 to 7, as 299 / 40 is 7.
    // Without rows the minimum is -1 and the loop below doesn't run.
    const auto lastRowInView = std::min (rowIds.size() - 1, (viewTop + viewport.getViewHeight() - 1) / rowHeight);
    std::vector<size_t> inView;
    std::optional<size_t> anchor;
    int anchorRow = 0;
    for (int row = firstRowInView; row <= lastRowInView; ++row)
    {
        inView.push_back (rowPositions[(size_t) row]);
        if (!anchor.has_value() && !isChanged (inView.back()))
        {
            anchor = inView.back();
            anchorRow = row;
        }
    }
    // Kept as a library position, because the row number may belong to another track once rows
    // have moved.
    const auto lastSelectedRow = table.getLastRowSelected();
    const auto lastSelected = juce::isPositiveAndBelow (lastSelectedRow, (int) rowPositions.size())
                                  ? std::optional (rowPositions[(size_t) lastSelectedRow])
                                  : std::nullopt;
    auto selectedRows = table.getSelectedRows();

    const auto upperFilter = filter.toUpperCase();
    auto rowsExact = true;
    for (const auto position : changed)
    {
        // A track whose key stays keeps its place: with no search it is shown, and nothing needs looking up.
        const auto& track = tracks[position];
        auto key = trackSortKey (track, sortColumn);
        const auto moves = compareSortKeys (key, sortedKeys[position], sortColumn) != 0;
        const auto row = moves || filter.isNotEmpty() ? indexIn (rowPositions, position) : std::nullopt;
        if (moves && filter.isEmpty() && !row.has_value())
            rowsExact = false; // every track is shown: the rows are not what their keys say
        if (filter.isNotEmpty() && row.has_value() != trackMatchesFilter (track, filter, upperFilter))
            rowsExact = false; // it came into the search or left it
        if (!moves)
        {
            sortedKeys[position] = std::move (key);
            continue;
        }

        // This look-up, like the one in `rowPositions` above, must come before the new key is
        // stored: both orders are still sorted by the old one.
        const auto place = indexIn (sortedPositions, position);
        if (!place.has_value())
        {
            // The order is not what its keys say: sort it again.
            sortedKeys.clear();
            // With `sortedKeys` emptied, `patchOrder` declines and `refresh` sorts from scratch.
            sortedStale = true;
            return false;
        }
        sortedKeys[position] = std::move (key);
        (void) moveToItsPlace (sortedPositions, *place);
        // Once the rows are known to need rebuilding they are no longer moved, but the loop goes
        // on so that `sortedPositions` takes in every change.
        if (row.has_value() && rowsExact)
            moveRow (*row, selectedRows);
    }
    changedSinceRows.clear();
    paintingRow = -1;
    // `sortedStale` is still false here, so `refresh` skips the sort and just filters the order
    // again.
    if (!rowsExact)
        return false; // the order took the changes in; the rows are built from it

    const auto newLastSelectedRow = lastSelected.has_value() ? indexIn (rowPositions, *lastSelected) : std::nullopt;
    const auto lastSelectedMoved = newLastSelectedRow.has_value() && (int) *newLastSelectedRow != lastSelectedRow;
    if (lastSelectedMoved || selectedRows != table.getSelectedRows())
    {
        // `selectRow` reports to `selectedRowsChanged`, which would take this repair for a choice
        // of the user's and replace the remembered ids.
        refreshing = true;
        if (lastSelectedMoved)
        {
            // Selected again last, so that the keyboard goes on from the same track.
            const auto last = (int) *newLastSelectedRow;
            auto others = selectedRows;
            others.removeRange ({last, last + 1});
            table.setSelectedRows (others, juce::dontSendNotification);
            table.selectRow (last, true, false);
        }
        else
        {
            table.setSelectedRows (selectedRows, juce::dontSendNotification);
        }
        refreshing = false;
    }

    if (const auto newAnchorRow = anchor.has_value() ? indexIn (rowPositions, *anchor) : std::nullopt;
        newAnchorRow.has_value() && (int) *newAnchorRow != anchorRow)
        viewport.setViewPosition (viewport.getViewPositionX(), viewTop + ((int) *newAnchorRow - anchorRow) * rowHeight);
    // The position is read back because the viewport may clamp a requested scroll to where it
    // already was.
    if (viewport.getViewPositionY() == viewTop)
    {
        // Only the rows in view that show another track, or their own track changed.
        for (int row = firstRowInView; row <= lastRowInView; ++row)
            if (const auto position = rowPositions[(size_t) row];
                position != inView[(size_t) (row - firstRowInView)] || isChanged (position))
                table.repaintRow (row);
    }
    ++workDone.refreshes;
    return true;
}

// Moves the one entry at `from`, whose key has just been replaced, and returns its new index. All
// the other entries must be in order. Moving from index 3 to 1 shifts entries 1 and 2 up by one;
// moving from 1 to the end of five finds `later` at 5 and returns 4, because the entry's own old
// slot closes up. An entry already in place stays and gets `from` back.
size_t TrackTable::moveToItsPlace (std::vector<size_t>& order, size_t from) const
{
    // The others are still in order, so only the side it moves to is searched, and only the entries it passes move.
    const auto position = order[from];
    const auto start = order.begin();
    const auto goesBefore = [this, position] (size_t placed, size_t)
    { return placedBefore (sortedKeys, placed, position); };
    const auto earlier = std::lower_bound (start, start + (std::ptrdiff_t) from, position, goesBefore);
    if (earlier != start + (std::ptrdiff_t) from)
    {
        std::rotate (earlier, start + (std::ptrdiff_t) from, start + (std::ptrdiff_t) from + 1);
        return (size_t) (earlier - start);
    }
    const auto later = std::lower_bound (start + (std::ptrdiff_t) from + 1, order.end(), position, goesBefore);
    std::rotate (start + (std::ptrdiff_t) from, start + (std::ptrdiff_t) from + 1, later);
    return (size_t) (later - start) - 1;
}

// Moves a row in `rowPositions` and repeats the same rotation on `rowIds`, since both must name
// the same track at every index. The selected row numbers are shifted to match, so the same tracks
// stay selected.
void TrackTable::moveRow (size_t row, juce::SparseSet<int>& selectedRows)
{
    const auto to = moveToItsPlace (rowPositions, row);
    if (to == row)
        return;
    auto* const ids = rowIds.strings.begin();
    if (to < row)
        std::rotate (ids + to, ids + row, ids + row + 1);
    else
        std::rotate (ids + row, ids + row + 1, ids + to + 1);
    selectedRows = rowsAfterMove (selectedRows, (int) row, (int) to);
    ++workDone.rowsMoved;
}

// Makes up for a refresh that was put off because the table would not have been seen.
void TrackTable::refreshIfWaiting()
{
    if (refreshWaiting)
        refresh();
}

void TrackTable::refresh()
{
    // A hidden table sorts nothing: at 10,000 tracks every library change would cost a sort.
    refreshWaiting = !wouldBeSeen (*this);
    // When put off, the stale flags and the noted ids stay as they are, so a later refresh still
    // finds all the work to do.
    if (refreshWaiting || followChangedTracks())
        return;

    const auto& tracks = state.library.tracks;
    if (sortedStale || sortedStorage != tracks.data() || sortedCount != tracks.size())
    {
        auto keys = trackSortKeys (tracks, sortColumn);
        ++workDone.wholePasses;
        if (!patchOrder (keys))
        {
            sortedPositions = sortedKeyPositions (keys, sortColumn, sortForwards);
            ++workDone.sorts;
        }
        // Stored after `patchOrder`, which compares the new keys with the previous ones still held
        // here.
        sortedKeys = std::move (keys);
        sortedStale = false;
        sortedStorage = tracks.data();
        sortedCount = tracks.size();
    }

    const auto upperFilter = filter.toUpperCase();
    rowIds.clearQuick();
    rowIds.ensureStorageAllocated ((int) sortedPositions.size());
    rowPositions.clear();
    rowPositions.reserve (sortedPositions.size());
    for (const auto position : sortedPositions)
        if (const auto& track = tracks[position]; filter.isEmpty() || trackMatchesFilter (track, filter, upperFilter))
        {
            rowIds.add (track.id);
            rowPositions.push_back (position);
        }
    ++workDone.wholePasses;
    ++workDone.refreshes;
    // Makes `paintCell` look its track up again: the remembered pointer belongs to the rows as
    // they were.
    paintingRow = -1;
    rowsFilter = filter;
    changedSinceRows.clear();
    rowsFollowLibrary = true;
    seenLibraryChanges = state.library.changeCount();

    // If the list got shorter, `updateContent` may drop selected rows and report it. Unguarded,
    // `selectedRowsChanged` would then read old row numbers against the new ids and lose the real
    // selection.
    refreshing = true;
    table.updateContent();

    // One look-up per row finds both the rows to select again and whether every remembered id is still shown:
    // with every row selected, sets of 10,000 ids built for each key cost more than the rest of the refresh.
    ++refreshPass;
    std::size_t idsShown = 0;
    std::vector<juce::Range<int>> runs;
    int runStart = -1;
    // Runs one step past the last row to close a run that reaches the end. With 7 rows and rows 2,
    // 3 and 6 selected, the runs are 2 to 4 and 6 to 7, ends excluded, the second closed at row 7.
    for (int row = 0; row <= rowIds.size(); ++row)
    {
        bool selected = false;
        if (row < rowIds.size() && !selectedIndex.empty())
            if (const auto found = selectedIndex.find (rowIds[row]); found != selectedIndex.end())
            {
                selected = true;
                // The id is stamped with this pass, so it counts once, and an id without the stamp
                // afterwards is known to have no row.
                if (std::exchange (found->second, refreshPass) != refreshPass)
                    ++idsShown;
            }
        if (selected && runStart < 0)
            runStart = row;
        else if (!selected && runStart >= 0)
        {
            runs.emplace_back (runStart, row);
            runStart = -1;
        }
    }
    const auto rows = rowSetOf (runs);
    table.setSelectedRows (rows, juce::dontSendNotification);
    refreshing = false;

    // A selected track that the search hides or the library lost leaves the selection for good;
    // clearing the search doesn't select it again.
    if (idsShown < selectedIndex.size())
    {
        // Only the ids no longer shown leave the index: with every row selected, building it again for the one
        // track removed cost more than the rest of the refresh.
        juce::StringArray stillShown;
        for (const auto& id : selection)
            if (selectedIndex.at (id) == refreshPass)
                stillShown.add (id);
            else
                selectedIndex.erase (id);
        selection = std::move (stillShown);
        ++selectionChanges;
        // Called after `selection` and its index agree again, so the listener can ask for
        // `selectedIds`.
        if (onSelectionChanged)
            onSelectionChanged();
    }

    table.repaint();
    repaint();
}

void TrackTable::setFilter (const juce::String& text)
{
    filter = text.trim();
    refresh();
}

// The ids come in row order, not in the order they were picked: with rows A, B, C and C picked
// before A, the result is A, C.
juce::StringArray TrackTable::selectedIds() const
{
    juce::StringArray ids;
    if (selection.isEmpty())
        return ids;

    for (const auto& id : rowIds)
        if (selectedIndex.count (id) > 0)
            ids.add (id);
    return ids;
}

// Replaces the list and its index together; `refresh` looks every id of the list up in the index,
// so the two must hold the same ids. Telling the listener is left to the caller.
void TrackTable::rememberSelection (juce::StringArray ids)
{
    selection = std::move (ids);
    selectedIndex.clear();
    selectedIndex.reserve ((size_t) selection.size());
    for (const auto& id : selection)
        selectedIndex.emplace (id, 0);
    ++selectionChanges;
}

void TrackTable::selectFirst (int n)
{
    if (rowIds.isEmpty())
        return;

    // The last row is inclusive, so 3 selects rows 0 to 2. Zero or less selects one row, and a
    // number above the row count selects them all. Without the return above, an empty table would
    // give the clamp an upper bound below its lower one.
    table.selectRangeOfRows (0, std::clamp (n, 1, rowIds.size()) - 1, true);
}

// Looks up by id rather than through `rowPositions`, which can be out of date between a library
// change and the next refresh. Null when the row doesn't exist or its track has left the library.
const tarnwick::Track* TrackTable::trackAt (int row) const
{
    if (!juce::isPositiveAndBelow (row, rowIds.size()))
        return nullptr;
    return state.library.findTrack (rowIds[row]);
}

// --- Preview -------------------------------------------------------------------------------------------

void TrackTable::togglePreview (const juce::String& trackId)
{
    if (const auto* track = state.library.findTrack (trackId))
        state.preview.toggle (trackId, juce::File (track->path));
}

void TrackTable::previewFrom (const juce::String& trackId, double fraction)
{
    if (const auto* track = state.library.findTrack (trackId))
        state.preview.play (trackId, juce::File (track->path), fraction);
}

void TrackTable::repaintPreviewRow()
{
    if (const auto area = previewRowArea())
        table.repaint (*area);
}

// Nothing when no track is previewed or when the search hides it. The area is relative to the
// table, so it follows the scroll position and may lie outside the view.
std::optional<juce::Rectangle<int>> TrackTable::previewRowArea()
{
    const auto& key = state.preview.currentKey();
    if (key.isEmpty())
        return std::nullopt;
    const auto row = rowIds.indexOf (key);
    if (row < 0)
        return std::nullopt;
    return table.getRowPosition (row, true);
}

TrackCellContext TrackTable::previewShownFor (const juce::String& trackId) const
{
    TrackCellContext context;
    const auto& preview = state.preview;
    context.isPreviewed = preview.currentKey().isNotEmpty() && preview.currentKey() == trackId;
    context.previewPlaying = context.isPreviewed && preview.isAskedToPlay();
    context.previewPositionSeconds = context.isPreviewed ? preview.positionSeconds() : 0.0;
    return context;
}

// --- Painting ------------------------------------------------------------------------------------------

void TrackTable::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    // The table paints a row's background before its cells, so one look-up here serves all the
    // cells of the row.
    paintingRow = row;
    paintingTrack = trackAt (row);

    if (selected)
    {
        g.setColour (Theme::accent.withAlpha ((juce::uint8) 0xBF));
        g.fillRoundedRectangle (4.0f, 1.0f, (float) width - 8.0f, (float) height - 2.0f, 5.0f);
    }
}

void TrackTable::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    const auto* track = row == paintingRow ? paintingTrack : trackAt (row);
    if (track == nullptr)
        return;

    auto context = previewShownFor (track->id);

    if (columnId == TrackColumn::overview)
        context.waveform = state.library.waveform (track->id);

    // The stem service is asked just for tracks being split, which spares the other rows its lock.
    if (columnId == TrackColumn::stems && track->stemStatus == tarnwick::StemStatus::splitting)
    {
        context.isCurrentSplit = state.stems.currentTrack() == track->id; // copied under the service's lock
        context.splitStemCount = state.stems.stemCountFor (track->id);
    }

    paintTrackCell (g, *track, columnId, width, height, selected, context);
}

void TrackTable::paint (juce::Graphics& g)
{
    // Every other row gets a faint band; the bands follow the scroll position and go on below the last row.
    const auto scroll = table.getViewport()->getViewPositionY();
    const auto header = table.getHeaderHeight();
    const auto bottom = getHeight();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x07));

    for (int i = scroll / rowHeight;; ++i)
    {
        const auto top = header + rowHeight * i - scroll;
        if (top >= bottom)
            break;
        // A band partly under the header is cut to what shows below it: with rows 40 high and a
        // scroll of 60, row 1 starts 20 above the header's lower edge and gets a band 20 high from
        // that edge.
        if (i % 2 == 1)
            g.fillRect (0, std::max (header, top), getWidth(), rowHeight - std::max (0, header - top));
    }
}

void TrackTable::listWasScrolled()
{
    // The bands are painted by this component, not by the list, so scrolling the list alone would
    // leave them behind.
    repaint();
}

void TrackTable::resized()
{
    table.setBounds (getLocalBounds());
}

// --- Mouse and keys ------------------------------------------------------------------------------------

int TrackTable::xInColumn (int columnId, const juce::MouseEvent& e)
{
    // The event's x counts from the left of the whole row, so the column's own left edge is taken
    // off.
    auto& header = table.getHeader();
    return e.x - header.getColumnPosition (header.getIndexOfColumnId (columnId, true)).getX();
}

void TrackTable::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (!juce::isPositiveAndBelow (row, rowIds.size()))
        return;

    // Checked first, so that a right-click on a play or split area opens the menu without starting
    // anything.
    if (e.mods.isPopupMenu())
    {
        showMenu (row);
        return;
    }

    const auto id = rowIds[row];
    const auto x = xInColumn (columnId, e);

    if (columnId == TrackColumn::title && x >= playAreaLeft && x <= playAreaRight)
    {
        togglePreview (id);
    }
    else if (columnId == TrackColumn::overview)
    {
        const auto width = table.getHeader().getColumnWidth (columnId);
        // The waveform has a margin of 6 pixels on both sides. In a column 180 wide, x = 90 gives
        // 84 / 168 = 0.5; clicks in the margins are clamped to the start or the end. The width
        // check keeps the divisor above zero.
        if (width > 12)
            previewFrom (id, juce::jlimit (0.0, 1.0, (x - 6.0) / (width - 12.0)));
    }
    else if (columnId == TrackColumn::stems && x >= stemsAreaLeft && x <= stemsAreaRight)
    {
        const auto* track = state.library.findTrack (id);
        // A split needs a finished analysis. A failed one can be started again by the same click;
        // a track in any other stem state is left alone.
        if (track != nullptr && track->analysis == tarnwick::AnalysisStatus::done &&
            (track->stemStatus == tarnwick::StemStatus::notSplit || track->stemStatus == tarnwick::StemStatus::failed))
            state.stems.splitTracks ({id});
    }
}

void TrackTable::cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (!juce::isPositiveAndBelow (row, rowIds.size()) || columnId == TrackColumn::overview)
        return;
    // The first clicks of a double-click already reached `cellClicked`, so the places that control
    // the preview don't open the info sheet too.
    if (columnId == TrackColumn::title && xInColumn (columnId, e) <= playAreaRight)
        return;

    if (state.onShowTrackInfo)
        state.onShowTrackInfo (rowIds[row]);
}

void TrackTable::returnKeyPressed (int lastRowSelected)
{
    if (juce::isPositiveAndBelow (lastRowSelected, rowIds.size()) && state.onShowTrackInfo)
        state.onShowTrackInfo (rowIds[lastRowSelected]);
}

bool TrackTable::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Space with Shift, Ctrl or Alt is not taken, and neither is Space without a selection; false
    // leaves the key to others.
    if (key.getKeyCode() != juce::KeyPress::spaceKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto ids = selectedIds();
    if (ids.isEmpty())
        return false;

    togglePreview (ids[0]);
    return true;
}

void TrackTable::backgroundClicked (const juce::MouseEvent&)
{
    table.deselectAllRows();
}

void TrackTable::selectedRowsChanged (int)
{
    if (refreshing)
        return;

    // Row numbers are turned into ids at once, since the next sort or search gives them to other
    // tracks.
    juce::StringArray ids;
    const auto rows = table.getSelectedRows();
    for (int i = 0; i < rows.size(); ++i)
        if (juce::isPositiveAndBelow (rows[i], rowIds.size()))
            ids.add (rowIds[rows[i]]);

    rememberSelection (std::move (ids));
    if (onSelectionChanged)
        onSelectionChanged();
}

void TrackTable::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    sortColumn = newSortColumnId;
    sortForwards = isForwards;
    sortedStale = true;
    // The old keys were made for the previous column. Emptying them rules out patching, so the
    // next refresh that runs sorts in full.
    sortedKeys.clear();
    refresh();
}

juce::String TrackTable::getCellTooltip (int, int columnId)
{
    switch (columnId)
    {
        case TrackColumn::title:
            return "Preview track (Space)";
        case TrackColumn::overview:
            return "Click to preview from here";
        case TrackColumn::stems:
            return state.stems.effectiveStemCount() == 6
                       ? "Split: separate vocals, drums, bass, guitar, piano and other"
                       : "Split: separate vocals, drums, bass and other";
        default:
            return {};
    }
}

juce::var TrackTable::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    juce::StringArray ids;
    for (int i = 0; i < rows.size(); ++i)
        if (juce::isPositiveAndBelow (rows[i], rowIds.size()))
            ids.add (rowIds[rows[i]]);

    // An empty description means that no drag starts. Otherwise ids a1 and b2 give "track:a1,b2",
    // in row order.
    if (ids.isEmpty())
        return {};
    return "track:" + ids.joinIntoString (",");
}
