#include "ui/library/TrackTable.h"

#include "ui/library/TrackTableCells.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WouldBeSeen.h"

namespace
{
struct ColumnSpec
{
    int id;
    const char* header;
    int width, minimum, maximum;
    bool sortable;
};

constexpr ColumnSpec columnSpecs[] = {
    {TrackColumn::title, "Title", 300, 180, 900, true}, {TrackColumn::overview, "Overview", 180, 90, 600, false},
    {TrackColumn::bpm, "BPM", 80, 50, 140, true},       {TrackColumn::key, "Key", 80, 50, 140, true},
    {TrackColumn::time, "Time", 80, 50, 140, true},     {TrackColumn::stems, "Stems", 140, 80, 260, false},
    {TrackColumn::energy, "Energy", 90, 60, 160, true}, {TrackColumn::label, "Label", 140, 60, 400, true},
    {TrackColumn::genre, "Genre", 110, 50, 300, true},  {TrackColumn::year, "Year", 60, 44, 120, true},
    {TrackColumn::added, "Added", 100, 60, 200, true},
};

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

    if (changed.has_value() && rowsFollowLibrary)
    {
        changedSinceRows.insert (changedSinceRows.end(), changed->begin(), changed->end());
        return;
    }
    rowsFollowLibrary = false;
    sortedStale = true;
}

bool TrackTable::redrawChangedRows()
{
    // Past a few hundred rows one rebuild costs less than the checks.
    constexpr size_t mostRowsChecked = 512;
    if (changedSinceRows.empty())
        return false;

    // Whatever stops the redraw of single rows, the changed tracks' places are worked out again.
    const auto orderWasStale = std::exchange (sortedStale, true);
    const auto& tracks = state.library.tracks;
    const auto unchangedStorage = sortedStorage == tracks.data() && sortedCount == tracks.size();
    if (orderWasStale || !rowsFollowLibrary || !unchangedStorage || filter != rowsFilter ||
        changedSinceRows.size() > mostRowsChecked)
        return false;

    const auto upperFilter = filter.toUpperCase();
    std::vector<int> rows;
    for (const auto& trackId : changedSinceRows)
    {
        const auto* track = state.library.findTrack (trackId);
        if (track == nullptr)
            return false;
        const auto position = (size_t) (track - tracks.data());
        const auto row = rowOfId (trackId);
        const auto keptItsPlace =
            position < sortedKeys.size() && trackSortKey (*track, sortColumn) == sortedKeys[position];
        const auto keptItsMatch = filter.isEmpty() || trackMatchesFilter (*track, filter, upperFilter) == (row >= 0);
        if (!keptItsPlace || !keptItsMatch)
            return false;
        if (row >= 0)
            rows.push_back (row);
    }

    sortedStale = false;
    changedSinceRows.clear();
    for (const auto row : rows)
        table.repaintRow (row);
    return true;
}

int TrackTable::rowOfId (const juce::String& trackId)
{
    if (rowsById.empty() && !rowIds.isEmpty())
        for (int row = 0; row < rowIds.size(); ++row)
            rowsById.emplace (rowIds[row], row);
    const auto found = rowsById.find (trackId);
    return found != rowsById.end() ? found->second : -1;
}

void TrackTable::refreshIfWaiting()
{
    if (refreshWaiting)
        refresh();
}

void TrackTable::refresh()
{
    // A hidden table sorts nothing: at 10,000 tracks every library change would cost a sort.
    refreshWaiting = !wouldBeSeen (*this);
    if (refreshWaiting || redrawChangedRows())
        return;

    const auto& tracks = state.library.tracks;
    if (sortedStale || sortedStorage != tracks.data() || sortedCount != tracks.size())
    {
        auto keys = trackSortKeys (tracks, sortColumn);
        if (keys != sortedKeys || sortedPositions.size() != tracks.size())
            sortedPositions = sortedTrackPositions (tracks, sortColumn, sortForwards);
        sortedKeys = std::move (keys);
        sortedStale = false;
        sortedStorage = tracks.data();
        sortedCount = tracks.size();
    }
    rowIds = filteredTrackIds (tracks, sortedPositions, filter);
    paintingRow = -1;
    rowsById.clear();
    rowsFilter = filter;
    changedSinceRows.clear();
    rowsFollowLibrary = true;
    seenLibraryChanges = state.library.changeCount();

    refreshing = true;
    table.updateContent();

    // One look-up per row finds both the rows to select again and whether every remembered id is still shown:
    // with every row selected, sets of 10,000 ids built for each key cost more than the rest of the refresh.
    ++refreshPass;
    std::size_t idsShown = 0;
    juce::SparseSet<int> rows;
    int runStart = -1;
    for (int row = 0; row <= rowIds.size(); ++row)
    {
        bool selected = false;
        if (row < rowIds.size() && !selectedIndex.empty())
            if (const auto found = selectedIndex.find (rowIds[row]); found != selectedIndex.end())
            {
                selected = true;
                if (std::exchange (found->second, refreshPass) != refreshPass)
                    ++idsShown;
            }
        if (selected && runStart < 0)
            runStart = row;
        else if (!selected && runStart >= 0)
        {
            rows.addRange ({runStart, row}); // a run at a time: the set sorts its ranges on every addition
            runStart = -1;
        }
    }
    table.setSelectedRows (rows, juce::dontSendNotification);
    refreshing = false;

    if (idsShown < selectedIndex.size())
    {
        juce::StringArray stillShown;
        for (const auto& id : selection)
            if (selectedIndex.at (id) == refreshPass)
                stillShown.add (id);
        rememberSelection (std::move (stillShown));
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

    table.selectRangeOfRows (0, std::clamp (n, 1, rowIds.size()) - 1, true);
}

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

// --- Painting ------------------------------------------------------------------------------------------

void TrackTable::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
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

    TrackCellContext context;
    const auto& preview = state.preview;
    context.isPreviewed = preview.currentKey().isNotEmpty() && preview.currentKey() == track->id;
    context.previewPlaying = context.isPreviewed && preview.isPlaying();
    context.previewPositionSeconds = context.isPreviewed ? preview.positionSeconds() : 0.0;

    if (columnId == TrackColumn::overview)
        context.waveform = state.library.waveform (track->id);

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
        if (i % 2 == 1)
            g.fillRect (0, std::max (header, top), getWidth(), rowHeight - std::max (0, header - top));
    }
}

void TrackTable::listWasScrolled()
{
    repaint();
}

void TrackTable::resized()
{
    table.setBounds (getLocalBounds());
}

// --- Mouse and keys ------------------------------------------------------------------------------------

int TrackTable::xInColumn (int columnId, const juce::MouseEvent& e)
{
    auto& header = table.getHeader();
    return e.x - header.getColumnPosition (header.getIndexOfColumnId (columnId, true)).getX();
}

void TrackTable::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (!juce::isPositiveAndBelow (row, rowIds.size()))
        return;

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
        if (width > 12)
            previewFrom (id, juce::jlimit (0.0, 1.0, (x - 6.0) / (width - 12.0)));
    }
    else if (columnId == TrackColumn::stems && x >= stemsAreaLeft && x <= stemsAreaRight)
    {
        const auto* track = state.library.findTrack (id);
        if (track != nullptr && track->analysis == tarnwick::AnalysisStatus::done &&
            (track->stemStatus == tarnwick::StemStatus::notSplit || track->stemStatus == tarnwick::StemStatus::failed))
            state.stems.splitTracks ({id});
    }
}

void TrackTable::cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (!juce::isPositiveAndBelow (row, rowIds.size()) || columnId == TrackColumn::overview)
        return;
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

    if (ids.isEmpty())
        return {};
    return "track:" + ids.joinIntoString (",");
}
