// The strip at the bottom of the library panel that shows the library track being previewed: a play and
// pause button, the title and artist (or that its file still opens, or couldn't be read), the position, the waveform
// with the play position (click or drag to seek), the length, and a button that stops the preview and so closes the
// strip. It holds no copy of the
// track and looks it up on every paint; the library screen repaints it while the preview plays. Message
// thread only.
#pragma once

#include "app/AppState.h"
#include "ui/theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PreviewBar final : public juce::Component
{
public:
    /** Where the bar puts its parts for a size; divisions by 2 drop the fraction. */
    struct Layout
    {
        juce::Rectangle<int> closeButton;
        juce::Rectangle<int> playButton;
        juce::Rectangle<int> waveArea;
        juce::Rectangle<int> positionText;
        juce::Rectangle<int> lengthText;
    };

    static Layout layoutFor (int width, int height);

    explicit PreviewBar (AppState& state);

    /** What the strip shows: the library track being previewed, its file open or still opening (empty when the
        preview is no library track), whether its play button shows it playing or about to, what the line under the
        title says (the artist; "Opening…" until its file is open, with no play position meanwhile; or that the file
        couldn't be read), and why it couldn't, where the waveform was. */
    struct Shown
    {
        juce::String trackId;
        bool playing = false;
        juce::String subtitle;
        juce::String notice; // empty while the waveform shows
    };
    Shown shown() const;

    const juce::Rectangle<int>& waveformArea() const noexcept { return waveArea; }
    /** The button that stops the preview and so closes the strip. */
    juce::Button& stopButton() noexcept { return closeButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    AppState& appState;
    IconButton closeButton;
    juce::Rectangle<int> waveArea;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewBar)
};
