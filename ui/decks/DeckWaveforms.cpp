#include "ui/decks/DeckWaveforms.h"

#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace
{
constexpr float panelCornerRadius = 16.0f;
constexpr float hitSlack = 2.0f; // a press this far above or below a lane still takes it
constexpr float smallestMarkedBar = 14.0f;
constexpr float smallestNumberedBar = 34.0f;
constexpr float smallestBarWithEveryNumber = 60.0f;
constexpr int beatsPerBar = 4;

juce::Colour deckColour (int lane)
{
    return lane == 0 ? Theme::coral : Theme::mint;
}
} // namespace

DeckWaveforms::DeckWaveforms (LiveDecks& liveDecks)
    : live (liveDecks)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

DeckWaveforms::~DeckWaveforms()
{
    background.clear();
}

juce::Rectangle<float> DeckWaveforms::laneBounds (int lane) const
{
    const float laneWidth = std::max (0.0f, (float) getWidth() - 2.0f * margin);
    const float inner = std::max (0.0f, (float) getHeight() - 2.0f * margin);
    const float laneHeight = (inner - laneGap) / 2.0f;
    const float y = lane == 0 ? margin : margin + laneHeight + laneGap;
    return {margin, y, laneWidth, std::max (0.0f, laneHeight)};
}

void DeckWaveforms::repaintLanes()
{
    for (int lane = 0; lane < LiveDecks::numDecks; ++lane)
        repaint (laneBounds (lane).getSmallestIntegerContainer());
}

float DeckWaveforms::secondsToX (double seconds, double position) const
{
    const double laneWidth = std::max (0.0, (double) getWidth() - 2.0 * margin);
    return (float) (margin + (seconds - (position - laneSeconds / 2.0)) / laneSeconds * laneWidth);
}

std::vector<DeckWaveforms::BarMarker> DeckWaveforms::barMarkers (const tarnwick::BeatGrid& grid, double position,
                                                                 juce::Rectangle<float> lane)
{
    std::vector<BarMarker> markers;

    if (!(grid.bpm > 0.0))
        return markers;

    const double bar = beatsPerBar * 60.0 / grid.bpm;
    const double barWidth = bar / laneSeconds * lane.getWidth();

    if (barWidth < smallestMarkedBar)
        return markers;

    const bool numbered = barWidth >= smallestNumberedBar;
    const bool everyNumber = barWidth >= smallestBarWithEveryNumber;
    const double windowStart = position - laneSeconds / 2.0;

    for (auto j = (long long) std::floor ((windowStart - grid.firstBeat) / bar);
         grid.firstBeat + (double) j * bar < position + laneSeconds / 2.0; ++j)
    {
        if (j < 0)
            continue;

        const bool phrase = j % 4 == 0;
        BarMarker marker;
        marker.x =
            (float) (lane.getX() + (grid.firstBeat + (double) j * bar - windowStart) / laneSeconds * lane.getWidth());
        marker.number = (int) (j + 1);
        marker.alpha = j == 0 ? 0.95f : phrase ? 0.75f : 0.45f;

        if (numbered && phrase)
            marker.numberAlpha = 0.85f;
        else if (numbered && everyNumber)
            marker.numberAlpha = 0.5f;

        markers.push_back (marker);
    }

    return markers;
}

const tarnwick::Track* DeckWaveforms::laneTrack (int lane) const
{
    const auto& trackId = live.decks[(size_t) lane].trackId;
    return trackId.isEmpty() ? nullptr : live.appState().library.findTrack (trackId);
}

void DeckWaveforms::paint (juce::Graphics& g)
{
    background.draw (g, *this,
                     [this] (juce::Graphics& cg)
                     {
                         Theme::setPanelRadius (*this, panelCornerRadius);
                         Theme::drawPanel (cg, getLocalBounds().toFloat(), panelCornerRadius);
                     });

    for (int lane = 0; lane < LiveDecks::numDecks; ++lane)
        paintLane (g, lane);
}

void DeckWaveforms::paintLane (juce::Graphics& g, int lane)
{
    const auto bounds = laneBounds (lane);
    const float y = bounds.getY(), laneHeight = bounds.getHeight();
    const double position = live.decks[(size_t) lane].position;

    if (const auto* track = laneTrack (lane))
    {
        const auto grid = track->beatGrid();
        drawWaveform (g, *live.appState().library.waveform (track->id), bounds, deckColour (lane),
                      position - laneSeconds / 2.0, laneSeconds, grid, std::nullopt);

        if (grid.has_value())
        {
            const auto markers = barMarkers (*grid, position, bounds);

            if (!markers.empty())
            {
                const juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (bounds.getSmallestIntegerContainer());
                g.setFont (Theme::font (9.0f, 4));

                for (const auto& marker : markers)
                {
                    juce::Path triangle;
                    triangle.addTriangle (marker.x - 4.0f, y, marker.x + 4.0f, y, marker.x, y + 7.0f);
                    g.setColour (Theme::withAlpha (juce::Colours::white, marker.alpha));
                    g.fillPath (triangle);

                    if (marker.numberAlpha.has_value())
                    {
                        g.setColour (Theme::withAlpha (juce::Colours::white, *marker.numberAlpha));
                        g.drawText (juce::String (marker.number),
                                    juce::Rectangle<float> (marker.x + 5.0f, y - 1.0f, 40.0f, 11.0f),
                                    juce::Justification::centredLeft, false);
                    }
                }
            }
        }

        const double cue = track->cuePoint.value_or (grid.has_value() ? track->firstBeat : 0.0);

        if (position - laneSeconds / 2.0 <= cue && cue <= position + laneSeconds / 2.0)
        {
            const float x = secondsToX (cue, position);
            g.setColour (Theme::orange);
            g.fillRect (juce::Rectangle<float> (x - 1.0f, y, 2.0f, laneHeight));
            const juce::Rectangle<float> tag (x + 2.0f, y + laneHeight - 13.0f, 26.0f, 12.0f);
            g.fillRoundedRectangle (tag, 3.0f);
            g.setColour (juce::Colours::black);
            g.setFont (Theme::font (8.0f, 4));
            g.drawText ("CUE", tag, juce::Justification::centred, false);
        }
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (juce::Rectangle<float> (margin, y + (laneHeight - 1.0f) / 2.0f, bounds.getWidth(), 1.0f));
    }

    const float centre = margin + bounds.getWidth() / 2.0f;
    g.setColour (Theme::red);
    g.fillRect (juce::Rectangle<float> (centre - 1.0f, y, 2.0f, laneHeight));

    g.setColour (deckColour (lane));
    g.setFont (Theme::font (11.0f, 2));
    g.drawText (lane == 0 ? "A" : "B", juce::Rectangle<float> (12.0f, y + 2.0f, 20.0f, 16.0f),
                juce::Justification::centredLeft, false);
}

void DeckWaveforms::mouseDown (const juce::MouseEvent& e)
{
    pressed = -1;
    const auto point = e.position;

    for (int lane = 0; lane < LiveDecks::numDecks; ++lane)
    {
        const auto bounds = laneBounds (lane);
        const bool inside = point.x >= margin && point.x < margin + bounds.getWidth() &&
                            point.y >= bounds.getY() - hitSlack &&
                            point.y < bounds.getY() - hitSlack + bounds.getHeight() + 2.0f * hitSlack;

        if (inside && laneTrack (lane) != nullptr)
        {
            pressed = lane;
            dragStartPosition = live.decks[(size_t) lane].position;
            return;
        }
    }
}

void DeckWaveforms::mouseDrag (const juce::MouseEvent& e)
{
    if (pressed < 0)
        return;

    const double dx = std::round (e.position.x - e.mouseDownPosition.x);
    const double laneWidth = std::max (1.0, (double) laneBounds (pressed).getWidth());
    // Dragging right moves the deck back in time, so that the waveform follows the pointer.
    const double target = dragStartPosition - laneSeconds / laneWidth * dx;

    if (laneTrack (pressed) != nullptr)
        live.seekClamped (pressed, target);

    repaint();
}

void DeckWaveforms::mouseUp (const juce::MouseEvent&)
{
    pressed = -1;
}
