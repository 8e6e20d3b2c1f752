#include "ui/library/TrackTableRows.h"

#include <algorithm>

namespace
{
int compareNumbers (double a, double b) noexcept
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareTexts (const juce::String& a, const juce::String& b)
{
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 1 : -1;

    return a.compareNatural (b, false);
}

/** The text of a text column; null for the columns that compare numbers. */
const juce::String* textOf (const tarnwick::Track& track, int columnId) noexcept
{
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
    return track.title.containsIgnoreCase (filter) || track.artist.containsIgnoreCase (filter) ||
           track.album.containsIgnoreCase (filter) || track.label.containsIgnoreCase (filter) ||
           track.genre.containsIgnoreCase (filter) || track.isrc == upperFilter || track.key == upperFilter;
}

juce::String keySortText (const juce::String& key)
{
    if (key.length() < 2)
        return {};

    const auto number = key.dropLastCharacters (1).getIntValue();
    if (number < 1)
        return {};

    return juce::String (number).paddedLeft ('0', 2) + key.getLastCharacter();
}

int compareTracks (const tarnwick::Track& a, const tarnwick::Track& b, int columnId)
{
    if (const auto* textA = textOf (a, columnId))
        return compareTexts (*textA, *textOf (b, columnId));

    switch (columnId)
    {
        case TrackColumn::bpm:
            return compareNumbers (a.bpm.value_or (0.0), b.bpm.value_or (0.0));
        case TrackColumn::key:
            return compareTexts (keySortText (a.key), keySortText (b.key));
        case TrackColumn::time:
            return compareNumbers (a.duration, b.duration);
        case TrackColumn::energy:
            return compareNumbers (a.energy, b.energy);
        case TrackColumn::year:
            return a.year - b.year;
        default:
            return compareNumbers ((double) a.addedAt.toMilliseconds(), (double) b.addedAt.toMilliseconds());
    }
}

TrackSortKey trackSortKey (const tarnwick::Track& track, int columnId)
{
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

std::vector<size_t> sortedTrackPositions (const std::vector<tarnwick::Track>& tracks, int columnId, bool forwards)
{
    struct Row
    {
        size_t position;
        juce::String keyText; // only for the Key column: built once per row, not once per comparison
    };

    std::vector<Row> rows;
    rows.reserve (tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
        rows.push_back ({i, columnId == TrackColumn::key ? keySortText (tracks[i].key) : juce::String()});

    std::stable_sort (rows.begin(), rows.end(),
                      [&tracks, columnId, forwards] (const Row& a, const Row& b)
                      {
                          const auto c = columnId == TrackColumn::key
                                             ? compareTexts (a.keyText, b.keyText)
                                             : compareTracks (tracks[a.position], tracks[b.position], columnId);
                          return forwards ? c < 0 : c > 0;
                      });

    std::vector<size_t> positions;
    positions.reserve (rows.size());
    for (const auto& row : rows)
        positions.push_back (row.position);
    return positions;
}

juce::StringArray filteredTrackIds (const std::vector<tarnwick::Track>& tracks,
                                    const std::vector<size_t>& sortedPositions, const juce::String& filter)
{
    const auto trimmed = filter.trim();
    const auto upper = trimmed.toUpperCase();

    juce::StringArray ids;
    ids.ensureStorageAllocated ((int) sortedPositions.size());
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
