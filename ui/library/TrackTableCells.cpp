/*
 * Draws one cell of a library row and settles which stem state that cell shows. paintTrackCell
 * picks a painter by column id; the painters take the track's own fields, plus a TrackCellContext
 * for what the track alone doesn't tell, such as preview position, waveform and the running split.
 * Coordinates are relative to the cell, with its origin at the top left. Nothing is kept between
 * calls except a constant empty waveform, so a cell shows a change only once it is painted again.
 * The text colours depend on the row's selection, while the stem state is worked out apart from
 * any drawing.
 */
#include "ui/library/TrackTableCells.h"

#include "model/ArtworkCache.h"
#include "ui/library/TrackTableRows.h"
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace
{
constexpr int semiBold = 2;
constexpr int extraBold = 4;

// Skips empty areas, which the callers produce when a column is narrower than its fixed insets, so
// they can clamp widths to 0 and call this without checking. Text too long for the area ends in an
// ellipsis.
void drawOneLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                  juce::Justification justification)
{
    if (area.getWidth() > 0 && area.getHeight() > 0)
        g.drawText (text, area, justification, true);
}

/** (8, 0, max (0, w − 8), h): the area of the plain text columns. */
juce::Rectangle<int> trimmedArea (int width, int height)
{
    return {8, 0, std::max (0, width - 8), height};
}

// Lays out from the left with fixed offsets: button at 8 to 32, artwork at 40 to 70, text from 78
// with 6 px left free at the right. In a 46 px row the title's area runs from y 4 to 24 and is
// bottom aligned, the artist line's from 24 to 42 and is top aligned, so the two meet without
// overlapping.
void paintTitle (juce::Graphics& g, const tarnwick::Track& track, int w, int h, bool selected,
                 const TrackCellContext& context)
{
    // Being the previewed track isn't enough: a paused preview has isPreviewed set but
    // previewPlaying clear.
    drawPlayButton (g, juce::Rectangle<int> (8, (h - 24) / 2, 24, 24).toFloat(),
                    context.isPreviewed && context.previewPlaying, false);
    tarnwick::ArtworkCache::drawTrack (g, juce::Rectangle<int> (40, (h - 30) / 2, 30, 30).toFloat(), track);

    const auto textWidth = std::max (0, std::max (0, w - 78) - 6);
    g.setColour (primaryTextColour (selected));
    g.setFont (Theme::font (14.5f, semiBold));
    drawOneLine (g, track.title, {78, 4, textWidth, std::max (0, h / 2 - 3)}, juce::Justification::bottomLeft);
    g.setColour (secondaryTextColour (selected));
    g.setFont (Theme::font (11.5f));
    drawOneLine (g, track.artistAndAlbum(), {78, h / 2 + 1, textWidth, std::max (0, h / 2 - 5)},
                 juce::Justification::topLeft);
}

void paintOverview (juce::Graphics& g, int w, int h, const TrackCellContext& context)
{
    // Stands in for a track without a waveform. It is static so that the reference below has an
    // object that outlives the expression, without building one at each paint.
    static const tarnwick::Waveform noWaveform;
    const auto& waveform = context.waveform != nullptr ? *context.waveform : noWaveform;
    // Without a preview the playhead is nullopt rather than 0, since 0 is a real position at the
    // start of the track.
    const auto playhead = context.isPreviewed ? std::optional<double> (context.previewPositionSeconds) : std::nullopt;
    drawWaveform (g, waveform, juce::Rectangle<int> (6, (h - 26) / 2, std::max (0, w - 12), 26).toFloat(), Theme::coral,
                  0.0, 0.0, std::nullopt, playhead);
}

/** The icon-and-text layout of the failed and not-split states: icon box a wide, text right of it. */
void paintIconAndText (juce::Graphics& g, int icon, float iconSide, juce::Colour colour, const juce::String& text,
                       const juce::Font& font, int W, int h)
{
    // With a 14 px box the icon starts at x 8 and the text at 28. The text width W - a - 6 makes
    // it end at W + 8, the cell's right edge.
    const auto a = std::min (W, 14);
    const auto side = (int) iconSide;
    Theme::drawIcon (g, icon, juce::Rectangle<int> ((a - side) / 2 + 8, (h - side) / 2, side, side).toFloat(), colour,
                     1.4f);
    g.setColour (colour);
    g.setFont (font);
    drawOneLine (g, text, {a + 14, 0, std::max (0, W - a - 6), h}, juce::Justification::centredLeft);
}

// W is the width left after the 8 px left inset. Coordinates still count from the cell's edge, so
// each branch adds the 8 back itself.
void paintStems (juce::Graphics& g, const tarnwick::Track& track, int w, int h, bool selected,
                 const TrackCellContext& context)
{
    const auto W = std::max (0, w - 8);
    const auto regular = Theme::font (12.5f);

    switch (stemsCellState (track, context.isCurrentSplit))
    {
        case StemsCellState::analysing:
        {
            const auto a = std::min (W, 12);
            const juce::Rectangle<float> ring ((float) ((a - 11) / 2 + 8), (float) ((h - 11) / 2), 11.0f, 11.0f);
            g.setColour (Theme::orange.withAlpha ((juce::uint8) 0x4C));
            g.drawEllipse (ring, 1.6f);
            juce::Path arc;
            // JUCE measures these angles clockwise from the top, so this is the quarter from
            // twelve to three o'clock, laid over the faint full ring. It is a fixed picture and
            // doesn't turn.
            arc.addCentredArc (ring.getCentreX(), ring.getCentreY(), 5.5f, 5.5f, 0.0f, 0.0f,
                               juce::MathConstants<float>::halfPi, true);
            g.setColour (Theme::orange);
            g.strokePath (arc, juce::PathStrokeType (1.6f));
            g.setFont (regular);
            drawOneLine (g, "Analysing", {a + 14, 0, std::max (0, W - a - 6), h}, juce::Justification::centredLeft);
            break;
        }
        case StemsCellState::unreadable:
            paintIconAndText (g, Theme::Icon::warning, 14.0f, Theme::red, "Can't read", regular, W, h);
            break;
        case StemsCellState::ready:
        {
            // A ready track with no stem count recorded is shown as a four-stem split. The dots
            // are 7 px wide at a 10 px step: x 8, 18, 28 and 38.
            const auto stems = tarnwick::stemsForCount (track.stemCount < 1 ? 4 : track.stemCount);
            for (size_t i = 0; i < stems.size(); ++i)
            {
                g.setColour (stemColour ((int) stems[i]));
                g.fillEllipse (8.0f + 10.0f * (float) i, (float) h / 2.0f - 3.5f, 7.0f, 7.0f);
            }
            break;
        }
        case StemsCellState::splitting:
        {
            // Rounded to the nearest whole number: a progress of 0.426 shows 43%.
            const auto percent = (int) std::lround (track.stemProgress * 100.0);
            g.setColour (Theme::orange);
            g.setFont (regular);
            drawOneLine (g,
                         "Splitting into " + juce::String (context.splitStemCount) +
                             juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (percent) + "%",
                         {8, 0, W, h / 2 + 3}, juce::Justification::bottomLeft);
            // At most 110 px, less in a narrow column: a cell 100 px wide gives W = 92 and a bar
            // of 84. Below 17 px nothing is left and the bar is skipped.
            const auto trackWidth = (float) std::min (W - 8, 110);
            if (trackWidth > 0.0f)
            {
                const auto y = (float) (h / 2 + 8);
                g.setColour (Theme::orange.withAlpha ((juce::uint8) 0x33));
                g.fillRoundedRectangle (8.0f, y, trackWidth, 3.0f, 1.5f);
                g.setColour (Theme::orange);
                // At least 3 px wide, so that a split at 0% already shows a rounded stub; at 50%
                // of a 110 px bar it is 55 px.
                g.fillRoundedRectangle (8.0f, y, std::max (3.0f, (float) track.stemProgress * trackWidth), 3.0f, 1.5f);
            }
            break;
        }
        case StemsCellState::queued:
            g.setColour (Theme::orange);
            g.setFont (regular);
            drawOneLine (g,
                         context.splitStemCount >= 1 ? "Queued (" + juce::String (context.splitStemCount) + " stems)"
                                                     : juce::String ("Queued"),
                         {8, 0, W, h}, juce::Justification::centredLeft);
            break;
        case StemsCellState::splitFailed:
            paintIconAndText (g, Theme::Icon::warning, 14.0f, Theme::red, "Retry split", regular, W, h);
            break;
        case StemsCellState::notSplit:
            paintIconAndText (g, Theme::Icon::stems, 13.0f, tertiaryTextColour (selected), "Split",
                              Theme::font (12.5f, extraBold), W, h);
            break;
    }
}

// Draws nothing until the analysis is done, so an unknown energy can't be taken for a low one.
void paintEnergy (juce::Graphics& g, const tarnwick::Track& track, int h)
{
    if (track.analysis != tarnwick::AnalysisStatus::done)
        return;

    for (int i = 0; i < 5; ++i)
    {
        // Bar i lights when the energy is above i / 5: 0.5 passes 0, 0.2 and 0.4 and lights three
        // bars, 0 lights none. The divisor must stay a floating-point number, as integer division
        // would give 0 for every bar.
        g.setColour (track.energy > i / 5.0 ? Theme::green : Theme::green.withAlpha ((juce::uint8) 0x26));
        g.fillRoundedRectangle ((float) (8 + 9 * i), (float) h / 2.0f - 5.0f, 7.0f, 10.0f, 1.0f);
    }
}

void paintText (juce::Graphics& g, const juce::String& text, juce::Colour colour, float size, juce::Rectangle<int> area)
{
    g.setColour (colour);
    g.setFont (Theme::font (size));
    drawOneLine (g, text, area, juce::Justification::centredLeft);
}
} // namespace

// The analysis outranks the stems: until it has succeeded, the stem status isn't looked at, even
// if it is ready.
StemsCellState stemsCellState (const tarnwick::Track& track, bool isCurrentSplit)
{
    using tarnwick::AnalysisStatus;
    using tarnwick::StemStatus;

    if (track.analysis == AnalysisStatus::pending || track.analysis == AnalysisStatus::analyzing)
        return StemsCellState::analysing;
    if (track.analysis == AnalysisStatus::failed)
        return StemsCellState::unreadable;

    switch (track.stemStatus)
    {
        case StemStatus::ready:
            return StemsCellState::ready;
        case StemStatus::splitting:
            // The splitting status alone doesn't tell a running split from a waiting one; only the
            // caller's isCurrentSplit does, and without it the track counts as queued.
            return isCurrentSplit ? StemsCellState::splitting : StemsCellState::queued;
        case StemStatus::failed:
            return StemsCellState::splitFailed;
        case StemStatus::notSplit:
        default:
            return StemsCellState::notSplit;
    }
}

juce::Colour primaryTextColour (bool selected)
{
    return selected ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 0xEB);
}

juce::Colour secondaryTextColour (bool selected)
{
    return selected ? juce::Colours::white.withAlpha ((juce::uint8) 0xBF) : Theme::textDim;
}

juce::Colour tertiaryTextColour (bool selected)
{
    return selected ? juce::Colours::white : Theme::textMuted;
}

// The day has two digits and the month is abbreviated, as in "05 Mar 2024".
juce::String addedText (const tarnwick::Track& track)
{
    return track.addedAt.formatted ("%d %b %Y");
}

// Column ids without a case leave the cell empty.
void paintTrackCell (juce::Graphics& g, const tarnwick::Track& track, int columnId, int w, int h, bool selected,
                     const TrackCellContext& context)
{
    switch (columnId)
    {
        case TrackColumn::title:
            paintTitle (g, track, w, h, selected, context);
            break;
        case TrackColumn::overview:
            paintOverview (g, w, h, context);
            break;
        case TrackColumn::bpm:
            paintText (g, track.bpmText(), primaryTextColour (selected), 14.5f, trimmedArea (w, h));
            break;
        case TrackColumn::key:
            Theme::drawKeyBadge (g, track.key, trimmedArea (w, h).toFloat(), juce::Justification::centredLeft);
            break;
        case TrackColumn::time:
            // A duration of 0 or less counts as unknown and gets a placeholder. The literal holds
            // a multi-byte character, hence fromUTF8.
            paintText (g, track.duration > 0.0 ? track.durationText() : juce::String::fromUTF8 ("\xe2\x80\x94"),
                       primaryTextColour (selected), 14.5f, trimmedArea (w, h));
            break;
        case TrackColumn::stems:
            paintStems (g, track, w, h, selected, context);
            break;
        case TrackColumn::energy:
            paintEnergy (g, track, h);
            break;
        case TrackColumn::label:
        case TrackColumn::genre:
            // Stops 4 px short of the cell's right edge, unlike trimmedArea, to keep long names
            // off the next column: a 100 px cell has text from 8 to 96.
            paintText (g, columnId == TrackColumn::label ? track.label : track.genre, tertiaryTextColour (selected),
                       14.0f, {8, 0, std::max (0, std::max (0, w - 8) - 4), h});
            break;
        case TrackColumn::year:
            // A year of 0 or below means none is known, and the cell stays blank.
            if (track.year > 0)
                paintText (g, juce::String (track.year), tertiaryTextColour (selected), 14.0f, trimmedArea (w, h));
            break;
        case TrackColumn::added:
            paintText (g, addedText (track), secondaryTextColour (selected), 12.5f, trimmedArea (w, h));
            break;
        default:
            break;
    }
}
