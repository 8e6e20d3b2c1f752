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

juce::StringArray orderedTrackIds (const std::vector<tarnwick::Track>& tracks, const juce::String& filter, int columnId,
                                   bool forwards)
{
    const auto trimmed = filter.trim();
    const auto upper = trimmed.toUpperCase();

    struct Row
    {
        const tarnwick::Track* track;
        juce::String keyText; // only for the Key column: built once per row, not once per comparison
    };

    std::vector<Row> rows;
    rows.reserve (tracks.size());
    for (const auto& track : tracks)
        if (trimmed.isEmpty() || trackMatchesFilter (track, trimmed, upper))
            rows.push_back ({&track, columnId == TrackColumn::key ? keySortText (track.key) : juce::String()});

    std::stable_sort (rows.begin(), rows.end(),
                      [columnId, forwards] (const Row& a, const Row& b)
                      {
                          const auto c = columnId == TrackColumn::key ? compareTexts (a.keyText, b.keyText)
                                                                      : compareTracks (*a.track, *b.track, columnId);
                          return forwards ? c < 0 : c > 0;
                      });

    juce::StringArray ids;
    ids.ensureStorageAllocated ((int) rows.size());
    for (const auto& row : rows)
        ids.add (row.track->id);
    return ids;
}
