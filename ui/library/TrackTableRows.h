// Which library tracks the track table shows and in what order: the search filter, the sort texts and
// the row comparison per column. Pure functions over tracks, so the table, its tests and its benchmark
// share one definition of the rows.
#pragma once

#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The track table's column ids, in the order the columns are added. */
namespace TrackColumn
{
enum : int
{
    title = 1,
    overview = 2,
    bpm = 3,
    key = 4,
    time = 5,
    stems = 6,
    energy = 7,
    label = 8,
    genre = 9,
    year = 10,
    added = 11,
};
} // namespace TrackColumn

/** Whether a track passes a trimmed, non-empty filter: its title, artist, album, label or genre contains
    the filter in any case, or its ISRC or key equals `upperFilter` (the filter upper-cased) exactly. */
bool trackMatchesFilter (const tarnwick::Track& track, const juce::String& filter, const juce::String& upperFilter);

/** The text a key sorts by: the leading number of the key less its last character, when 1 or more,
    padded to two digits and followed by that last character ("8A" → "08A", "12B" → "12B"); empty for
    no key, a single character or no number. */
juce::String keySortText (const juce::String& key);

/** The ids of the tracks that pass the filter (trimmed; empty shows all), stably sorted by the column:
    ascending when `forwards`, otherwise the whole comparison reversed. Ties keep library order. */
juce::StringArray orderedTrackIds (const std::vector<tarnwick::Track>& tracks, const juce::String& filter, int columnId,
                                   bool forwards);
/** What a track's place in the order by a column depends on: equal lists of these sort alike. */
struct TrackSortKey
{
    juce::String id;
    juce::String text; // the text column's text, or the key's sort text
    double number = 0.0;

    bool operator== (const TrackSortKey&) const = default;
};
TrackSortKey trackSortKey (const tarnwick::Track& track, int columnId);
/** trackSortKey of every track, in library order. */
std::vector<TrackSortKey> trackSortKeys (const std::vector<tarnwick::Track>& tracks, int columnId);
/** Three-way comparison of two tracks' keys for a column (negative: a first in ascending order). Text columns
    put an empty value after a non-empty one and compare naturally ignoring case; a missing tempo counts as 0;
    any column without its own rule compares the time added. */
int compareSortKeys (const TrackSortKey& a, const TrackSortKey& b, int columnId);

/** The positions in `tracks` of every track, stably sorted by the column as orderedTrackIds sorts. */
std::vector<size_t> sortedTrackPositions (const std::vector<tarnwick::Track>& tracks, int columnId, bool forwards);
/** The positions of the keys (one per track, in library order), stably sorted as sortedTrackPositions sorts the
    tracks they were made from. */
std::vector<size_t> sortedKeyPositions (const std::vector<TrackSortKey>& keys, int columnId, bool forwards);
/** The ids of the tracks at `sortedPositions`, in that order, that pass the filter (trimmed; empty shows
    all): the same rows as orderedTrackIds, without sorting again when only the filter changed. */
juce::StringArray filteredTrackIds (const std::vector<tarnwick::Track>& tracks,
                                    const std::vector<size_t>& sortedPositions, const juce::String& filter);

/** The rows of sorted, disjoint, non-empty ranges, in time proportional to their number: a set that is given its
    ranges one by one sorts them on every addition. */
juce::SparseSet<int> rowSetOf (const std::vector<juce::Range<int>>& sortedRanges);
/** The selected rows after the row `from` was taken out and put back at `to`, the rows it passed over moving by one
    towards where it was: the same tracks stay selected. */
juce::SparseSet<int> rowsAfterMove (const juce::SparseSet<int>& rows, int from, int to);
