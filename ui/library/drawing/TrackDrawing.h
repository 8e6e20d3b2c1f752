// The drawing helpers that show a library track the same way on every screen: its length and time
// texts, the round preview button, the card under the pointer while a track is dragged, the three-band
// waveform over a time window and the stem colours. The library table, the preview bar, the information
// sheet, the decks screen and the mix editor share them. Stateless; message thread only.
#pragma once

#include "model/Track.h"
#include "model/Waveform.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

/** The track's duration when above 0, else the waveform's length (points / points per second), else 0. */
double trackDurationSeconds (const tarnwick::Track& track, const tarnwick::Waveform& waveform);

/** Whole minutes and two-digit seconds ("0:59", "75:15"); negative times read as 0, fractions are cut. */
juce::String formatTime (double seconds);

/** The round preview button in the largest square centred in `area`: pause while playing, else play. */
void drawPlayButton (juce::Graphics& g, juce::Rectangle<float> area, bool playing, bool hovered);

/** The 240 × 40 card shown under the pointer while a track is dragged, at the primary display's scale. */
juce::ScaledImage makeTrackDragImage (const tarnwick::Track& track);
/** The same card at a given pixel scale (at least 1): round (240 × scale) × round (40 × scale) pixels. */
juce::ScaledImage makeTrackDragImage (const tarnwick::Track& track, float displayScale);

/** Where `drawWaveform` puts its marks: one rectangle per band and pixel column, the beat lines and the
    playhead. Computed apart from the drawing so that its figures can be checked and timed. */
struct WaveformLayout
{
    struct BeatLine
    {
        juce::Rectangle<float> bounds;
        float alpha = 0.0f;
    };

    bool emptyLineOnly = false;        // no window and no points: only the faint centre line
    juce::Rectangle<float> centreLine; // set when emptyLineOnly
    juce::RectangleList<float> low, mid, high;
    std::vector<BeatLine> beatLines;
    std::optional<juce::Rectangle<float>> playhead;
};

/** The marks of a waveform over `lengthSeconds` from `startSeconds` (a length of 0 or less: the whole
    track), with the beat grid's lines when a beat spans at least 3 px and a playhead when given (centred
    when a window is given, else at its time). */
WaveformLayout layoutWaveform (const tarnwick::Waveform& waveform, juce::Rectangle<float> area, double startSeconds,
                               double lengthSeconds, const std::optional<tarnwick::BeatGrid>& beatGrid,
                               std::optional<double> playheadSeconds);

/** Draws the low band in `colour`, the mid band in white and the high band in sky over the beat lines,
    then the playhead; three fills for the bands whatever the track's length. */
void drawWaveform (juce::Graphics& g, const tarnwick::Waveform& waveform, juce::Rectangle<float> area,
                   juce::Colour colour, double startSeconds, double lengthSeconds,
                   const std::optional<tarnwick::BeatGrid>& beatGrid = std::nullopt,
                   std::optional<double> playheadSeconds = std::nullopt);

/** The colour of a stem by its index (vocals, drums, bass, other, guitar, piano); clamped to 0..5. */
juce::Colour stemColour (int stemIndex);
