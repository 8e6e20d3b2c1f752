// How the track table paints one cell of a track, given everything the cell shows besides the track
// (the waveform, the preview's state, the stem service's view of the track). Free functions, so that the
// table, its pictures and its benchmark paint the same cells without a running application.
#pragma once

#include "model/Track.h"
#include "model/Waveform.h"

#include <juce_graphics/juce_graphics.h>

/** What a row's cells show besides the track itself. */
struct TrackCellContext
{
    const tarnwick::Waveform* waveform = nullptr; // null: none stored
    bool isPreviewed = false;    // the preview player holds this track (playing, paused or its file still opening)
    bool previewPlaying = false; // it plays, or its file still opens to play
    double previewPositionSeconds = 0.0;
    bool isCurrentSplit = false; // the stem service is splitting this very track now
    int splitStemCount = 0;      // the stem count the service splits it into (0 when it has none)
};

/** The states of the Stems cell, by the first that matches. */
enum class StemsCellState
{
    analysing,
    unreadable,
    ready,
    splitting,
    queued,
    splitFailed,
    notSplit
};

StemsCellState stemsCellState (const tarnwick::Track& track, bool isCurrentSplit);

/** The text colours of a row: primary, secondary and tertiary, brighter on a selected row. */
juce::Colour primaryTextColour (bool selected);
juce::Colour secondaryTextColour (bool selected);
juce::Colour tertiaryTextColour (bool selected);

/** Paints the cell of a column (TrackColumn) into (0, 0, width, height). */
void paintTrackCell (juce::Graphics& g, const tarnwick::Track& track, int columnId, int width, int height,
                     bool selected, const TrackCellContext& context);

/** The "%d %b %Y" text of the Added column; month names come from the process locale. */
juce::String addedText (const tarnwick::Track& track);
