// The strip across the top of the live decks screen: deck A's track over deck B's, each lane ten seconds
// of waveform with the playing position fixed in the middle, bar markers with numbers, the cue point and
// the deck's letter. Dragging a lane sideways scrubs its deck. Everything it shows comes from LiveDecks,
// which the screen's 16 ms repaint reads. Message thread only.
#pragma once

#include "model/Track.h"
#include "ui/decks/LiveDecks.h"
#include "ui/theme/PanelBackgroundCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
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
    /** The same markers for the bars from the one holding `fromSeconds` to the last that starts before
        `toSeconds`, in a lane `laneWidth` wide whose x `originX` stands for `originSeconds`. */
    static std::vector<BarMarker> barMarkersBetween (const tarnwick::BeatGrid& grid, double fromSeconds,
                                                     double toSeconds, double originSeconds, float originX,
                                                     float laneWidth);

    /** Repaints the lanes whose picture may have changed since they were last repainted this way (a position,
        a track, its grid, cue point or waveform, the size), and not the card around them; returns how many. */
    int repaintLanes();

    /** The lane the last press took: 0, 1, or −1 for none. */
    int pressedLane() const noexcept { return pressed; }
    const PanelBackgroundCache& backgroundCache() const noexcept { return background; }
    /** How often a lane's scrolling strip was drawn (tests count rebuilds). */
    int laneStripRenders (int lane) const noexcept { return strips[(size_t) lane].renders; }

    // juce::Component
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    /** A lane's waveform and bar markers on the panel's fill, drawn once over a stretch of time wider than
        the lane, one pixel column per fixed step of time: as the deck plays, the lane copies the part of it
        that it shows, shifted by whole pixels, and the strip is drawn again only when the lane runs off
        its ends or what it shows changed. */
    struct LaneStrip
    {
        juce::Image image;
        juce::String trackId;
        const tarnwick::Waveform* waveform = nullptr;
        size_t points = 0;
        std::uint64_t waveformRevision = 0;
        std::optional<tarnwick::BeatGrid> grid;
        float laneWidth = 0.0f, laneHeight = 0.0f, laneY = 0.0f, scale = 0.0f;
        double startSeconds = 0.0; // the time at the left edge of the strip's first column
        int columns = 0;
        int renders = 0;
    };

    /** Brings the lane's strip up to date for a lane that shows ten seconds from `windowStart`, and returns
        the strip's column that the lane starts with. */
    long long prepareStrip (int lane, const tarnwick::Track& track, const tarnwick::Waveform& waveform,
                            double windowStart, float scale);
    void renderStrip (LaneStrip& strip, int lane, const tarnwick::Waveform& waveform, double startSeconds);
    /** Whether the lanes are drawn on whole display pixels, so that their strips cover them exactly. */
    bool lanesOnPixelGrid (float scale) const;

    /** The deck's library track, or null for an empty lane. */
    const tarnwick::Track* laneTrack (int lane) const;
    /** The waveform a lane draws from its strip; null for an empty lane or one too small to show anything. */
    const tarnwick::Waveform* laneWaveform (int lane) const;
    void paintLane (juce::Graphics& g, int lane, float scale);
    float secondsToX (double seconds, double position) const;

    LiveDecks& live;
    int pressed = -1;
    double dragStartPosition = 0.0; // seconds
    PanelBackgroundCache background;
    std::array<LaneStrip, LiveDecks::numDecks> strips;

    /** Everything a lane's picture is made from. */
    struct LaneLook
    {
        juce::String trackId;
        double position = 0.0;
        const tarnwick::Track* track = nullptr;
        std::optional<tarnwick::BeatGrid> grid;
        std::optional<double> cuePoint;
        const tarnwick::Waveform* waveform = nullptr;
        size_t points = 0;
        std::uint64_t waveformRevision = 0;
        juce::Rectangle<float> bounds;
        bool operator== (const LaneLook&) const = default;
    };
    LaneLook lookOf (int lane) const;
    std::array<std::optional<LaneLook>, LiveDecks::numDecks> repaintedLooks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckWaveforms)
};
