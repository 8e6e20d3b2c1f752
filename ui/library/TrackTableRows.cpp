/*
 * Turns a list of tracks into the ordered, filtered ids a table shows, and carries a row selection
 * across a move. Sorting works on small keys taken from the tracks, not on the tracks: the keys
 * are compared per column, and the result is a list of positions into the track list. Filtering
 * then walks those positions and collects ids, so a changed filter needs no new sort. Positions
 * are plain indices and hold only for the track list, in the same order, that the keys came from.
 */
#include "ui/library/TrackTableRows.h"

#include <algorithm>
#include <limits>

namespace
{
int compareNumbers (double a, double b) noexcept
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareTexts (const juce::String& a, const juce::String& b)
{
    // With exactly one text empty, it goes last forwards and first backwards, because
    // sortedKeyPositions reverses the whole comparison. Two empty texts pass on and compare equal.
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 1 : -1;

    return a.compareNatural (b, false);
}

/** The text of a text column; null for the columns that compare numbers. */
const juce::String* textOf (const tarnwick::Track& track, int columnId) noexcept
{
    // The pointer leads into the track itself, so it lasts only as long as the track; trackSortKey
    // copies the text at once.
    switch (columnId)
    {
        case TrackColumn::title:
            return &track.title;
        case TrackColumn::label:
            return &track.label;
        case TrackColumn::genre:
            return &track.genre;
        default:
            return nullptr;
    }
}
} // namespace

bool trackMatchesFilter (const tarnwick::Track& track, const juce::String& filter, const juce::String& upperFilter)
{
    // The texts match on a part, but the ISRC and the key only as a whole: "8a" finds the key "8A"
    // through its upper-cased form, while "8" does not.
    return track.title.containsIgnoreCase (filter) || track.artist.containsIgnoreCase (filter) ||
           track.album.containsIgnoreCase (filter) || track.label.containsIgnoreCase (filter) ||
           track.genre.containsIgnoreCase (filter) || track.isrc == upperFilter || track.key == upperFilter;
}

juce::String keySortText (const juce::String& key)
{
    if (key.length() < 2)
        return {};

    // The number is 0 when the text has no leading digits, so "Am" gives an empty sort text and
    // lands among the tracks without a key.
    const auto number = key.dropLastCharacters (1).getIntValue();
    if (number < 1)
        return {};

    return juce::String (number).paddedLeft ('0', 2) + key.getLastCharacter();
}

TrackSortKey trackSortKey (const tarnwick::Track& track, int columnId)
{
    // The id plays no part in comparing, but it makes two key lists unequal when a track was
    // replaced or changed places, even if the sort values are the same.
    TrackSortKey key {track.id, {}, 0.0};
    if (const auto* text = textOf (track, columnId))
        key.text = *text;
    else if (columnId == TrackColumn::key)
        key.text = keySortText (track.key);
    else
        switch (columnId)
        {
            case TrackColumn::bpm:
                key.number = track.bpm.value_or (0.0);
                break;
            case TrackColumn::time:
                key.number = track.duration;
                break;
            case TrackColumn::energy:
                key.number = track.energy;
                break;
            case TrackColumn::year:
                key.number = track.year;
                break;
            default:
                // A double holds whole milliseconds exactly up to 2^53, so the cast loses nothing
                // for real dates.
                key.number = (double) track.addedAt.toMilliseconds();
                break;
        }
    return key;
}

std::vector<TrackSortKey> trackSortKeys (const std::vector<tarnwick::Track>& tracks, int columnId)
{
    std::vector<TrackSortKey> keys;
    keys.reserve (tracks.size());
    for (const auto& track : tracks)
        keys.push_back (trackSortKey (track, columnId));
    return keys;
}

// Both keys must have been made for this same column, since trackSortKey fills only the text or
// the number that the column needs.
int compareSortKeys (const TrackSortKey& a, const TrackSortKey& b, int columnId)
{
    // The Key column's text is the key's sort text, so it compares as the text columns do.
    if (columnId == TrackColumn::title || columnId == TrackColumn::label || columnId == TrackColumn::genre ||
        columnId == TrackColumn::key)
        return compareTexts (a.text, b.text);
    return compareNumbers (a.number, b.number);
}

std::vector<size_t> sortedTrackPositions (const std::vector<tarnwick::Track>& tracks, int columnId, bool forwards)
{
    return sortedKeyPositions (trackSortKeys (tracks, columnId), columnId, forwards);
}

std::vector<size_t> sortedKeyPositions (const std::vector<TrackSortKey>& keys, int columnId, bool forwards)
{
    std::vector<size_t> positions (keys.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = i;

    std::stable_sort (positions.begin(), positions.end(),
                      [&keys, columnId, forwards] (size_t a, size_t b)
                      {
                          const auto c = compareSortKeys (keys[a], keys[b], columnId);
                          // Reversing the test, not the finished list, leaves equal tracks in
                          // library order in both directions.
                          return forwards ? c < 0 : c > 0;
                      });
    return positions;
}

juce::StringArray filteredTrackIds (const std::vector<tarnwick::Track>& tracks,
                                    const std::vector<size_t>& sortedPositions, const juce::String& filter)
{
    const auto trimmed = filter.trim();
    const auto upper = trimmed.toUpperCase();

    juce::StringArray ids;
    ids.ensureStorageAllocated ((int) sortedPositions.size());
    // Positions beyond the list are skipped, so a position list made from a longer track list
    // cannot read past the end.
    for (const auto position : sortedPositions)
        if (position < tracks.size())
            if (const auto& track = tracks[position]; trimmed.isEmpty() || trackMatchesFilter (track, trimmed, upper))
                ids.add (track.id);
    return ids;
}

juce::StringArray orderedTrackIds (const std::vector<tarnwick::Track>& tracks, const juce::String& filter, int columnId,
                                   bool forwards)
{
    // Filtering after a stable sort keeps the same rows in the same order as sorting the matches alone.
    return filteredTrackIds (tracks, sortedTrackPositions (tracks, columnId, forwards), filter);
}

juce::SparseSet<int> rowSetOf (const std::vector<juce::Range<int>>& sortedRanges)
{
    // The whole span less the gaps, lowest first: each gap splits the last range, which the set reaches at once.
    juce::SparseSet<int> rows;
    if (sortedRanges.empty())
        return rows;
    rows.addRange ({sortedRanges.front().getStart(), sortedRanges.back().getEnd()});
    // For the ranges 2 to 4 and 7 to 9 (ends excluded), the span is 2 to 9 and the gap 4 to 7 is
    // taken out. Ranges that touch leave an empty gap, which removes nothing.
    for (size_t i = 1; i < sortedRanges.size(); ++i)
        rows.removeRange ({sortedRanges[i - 1].getEnd(), sortedRanges[i].getStart()});
    return rows;
}

juce::SparseSet<int> rowsAfterMove (const juce::SparseSet<int>& rows, int from, int to)
{
    if (from == to)
        return rows;

    // Rows before and after the way the row took stay; those it passed move one row towards where it was.
    const auto step = from < to ? -1 : 1;
    // Moving row 2 to 5 shifts rows 3, 4 and 5 to 2, 3 and 4; moving row 5 to 2 shifts rows 2, 3
    // and 4 to 3, 4 and 5. The moved row itself is in none of the three ranges and is added
    // separately below.
    const auto passed = from < to ? juce::Range<int> (from + 1, to + 1) : juce::Range<int> (to, from);
    const juce::Range<int> before (std::numeric_limits<int>::min(), std::min (from, to));
    const juce::Range<int> after (std::max (from, to) + 1, std::numeric_limits<int>::max());
    std::vector<juce::Range<int>> pieces;
    for (int i = 0; i < rows.getNumRanges(); ++i)
        for (const auto piece :
             {rows.getRange (i).getIntersectionWith (before), rows.getRange (i).getIntersectionWith (passed) + step,
              rows.getRange (i).getIntersectionWith (after)})
            if (!piece.isEmpty())
                pieces.push_back (piece);
    if (rows.contains (from))
        pieces.push_back ({to, to + 1});

    std::sort (pieces.begin(), pieces.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
    std::vector<juce::Range<int>> joined;
    // rowSetOf needs disjoint ranges, so touching pieces are joined. With rows 2 and 5 selected,
    // moving 2 to 5 gives the pieces 4 and 5, which become one range.
    for (const auto piece : pieces)
        if (!joined.empty() && piece.getStart() <= joined.back().getEnd())
            joined.back() = joined.back().getUnionWith (piece);
        else
            joined.push_back (piece);
    return rowSetOf (joined);
}
