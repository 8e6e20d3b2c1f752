// The waveform strip at the top of a track's information sheet: twelve seconds of the track around a
// movable centre with the beat grid over them, an overview of the whole track below, and the hot cues in
// both. Dragging in the zoomed view moves the track's first beat (saved on release); dragging in the
// overview moves the zoomed view. The hot cue pads read and move the view's centre. Message thread only.
#pragma once

#include "app/AppState.h"
#include "platform/WorkerStop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class BeatGridEditor final : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr double zoomSeconds = 12.0;

    enum class DragMode
    {
        none,
        grid,  // moving the first beat
        scrub, // moving the view
    };

    BeatGridEditor (AppState& state, juce::String trackIdToShow);
    ~BeatGridEditor() override;

    /** Centre of the zoomed view in seconds; not stored. */
    double viewCentre = 30.0;
    /** Called after a grid drag changed the first beat; the sheet saves the library here. */
    std::function<void()> onChange;

    /** The zoomed view and the overview for a strip of the given width. */
    static juce::Rectangle<int> zoomBoundsFor (int width) noexcept;
    static juce::Rectangle<int> overviewBoundsFor (int width) noexcept;
    juce::Rectangle<int> zoomBounds() const noexcept { return zoomBoundsFor (getWidth()); }
    juce::Rectangle<int> overviewBounds() const noexcept { return overviewBoundsFor (getWidth()); }

    /** The track's first beat after a grid drag: wrapped into the first bar [0, 4 beats). */
    static double wrapIntoFirstBar (double firstBeatSeconds, double bpm) noexcept;

    /** An orange bar with a flag at its top, when x lies within the area's horizontal extent. */
    static void drawCueMarker (juce::Graphics& g, juce::Rectangle<float> area, float x);

    DragMode dragMode() const noexcept { return mode; }

    /** What the strip says while it has no waveform: "Analysing…", or for a track that couldn't be read, that and
        why, as far as the library knows or the file's first bytes tell. Never reads the file: the first bytes are
        looked at once, on a thread of their own (the drive may not answer), and the strip repaints when they have
        told. */
    juce::String textWithoutWaveform();

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    bool insideZoom (juce::Point<float> p) const noexcept;
    bool insideScrubArea (juce::Point<float> p) const noexcept;
    double trackLengthSeconds (const tarnwick::Track& track);
    void scrubTo (float x, const tarnwick::Track& track);

    AppState& app;
    juce::String trackId;
    DragMode mode = DragMode::none;
    double dragStartFirstBeat = 0.0;
    std::optional<juce::String> whyUnreadable; // what the first bytes told, once they have
    bool lookedAtTheFile = false;              // the look at the first bytes has begun
    // The look at the file's first bytes, on a thread of its own that nothing here waits for.
    tarnwick::platform::ThreadsOfTheirOwn fileLooks {"the beat grid's look at its file", 0};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatGridEditor)
};
