// The strip across the top of the live decks screen: deck A's track over deck B's, each lane ten seconds
// of waveform with the playing position fixed in the middle, bar markers with numbers, the cue point and
// the deck's letter. Dragging a lane sideways scrubs its deck. Everything it shows comes from LiveDecks,
// which the screen's 16 ms repaint reads. Message thread only.
#pragma once

#include "model/Track.h"
#include "ui/decks/LiveDecks.h"
#include "ui/theme/PanelBackgroundCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

class DeckWaveforms final : public juce::Component
{
public:
    static constexpr double laneSeconds = 10.0;
    static constexpr float margin = 8.0f;
    static constexpr float laneGap = 4.0f;

    /** One bar's marker: its x in the component, its number (1 for the bar at the first beat), the triangle's
        alpha and, when the number is written, the number's alpha. */
    struct BarMarker
    {
        float x = 0.0f;
        int number = 1;
        float alpha = 0.0f;
        std::optional<float> numberAlpha;
    };

    explicit DeckWaveforms (LiveDecks& liveDecks);
    ~DeckWaveforms() override;

    /** Lane 0 (deck A) above lane 1 (deck B), 8 px from the edges and 4 px apart; never negative in size. */
    juce::Rectangle<float> laneBounds (int lane) const;

    /** The markers of the bars that start inside the ten seconds around `position` in `lane`: none when a bar
        is narrower than 14 px; numbers from 34 px (only every fourth bar's below 60 px). */
    static std::vector<BarMarker> barMarkers (const tarnwick::BeatGrid& grid, double position,
                                              juce::Rectangle<float> lane);

    /** Repaints what moves with the decks: both lanes, not the card around them. */
    void repaintLanes();

    /** The lane the last press took: 0, 1, or −1 for none. */
    int pressedLane() const noexcept { return pressed; }
    const PanelBackgroundCache& backgroundCache() const noexcept { return background; }

    // juce::Component
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    /** The deck's library track, or null for an empty lane. */
    const tarnwick::Track* laneTrack (int lane) const;
    void paintLane (juce::Graphics& g, int lane);
    float secondsToX (double seconds, double position) const;

    LiveDecks& live;
    int pressed = -1;
    double dragStartPosition = 0.0; // seconds
    PanelBackgroundCache background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckWaveforms)
};
