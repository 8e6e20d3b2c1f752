/*
 * Draws the looper strip and turns clicks on it into calls on the hub. Width alone decides the
 * geometry: resized() stores one Layout, and painting, tooltips and hit tests all read it, so what
 * is seen and what is clicked agree. The looper's state is not kept here but read afresh from the
 * hub for each paint, click and tooltip. refresh() compares that state with what it last recorded
 * and repaints only on a difference, which keeps frequent calls cheap. Clicks act on release,
 * after mouseDown has noted whether the main button was pressed.
 */
#include "fx/ui/LooperStrip.h"

#include "fx/ui/TarnwickPro.h"
#include "ui/theme/Theme.h"

using State = tarnwick::pro::Looper::State;

namespace ProUI
{
namespace
{
constexpr float clearMargin = 3.0f;
constexpr int clickSlopPixels = 6;

juce::Colour stateColour (State state)
{
    switch (state)
    {
        case State::empty:
            return juce::Colour (0xFFE6E6E6);
        case State::waiting:
        case State::recording:
            return Theme::red;
        case State::playing:
            return Theme::green;
        case State::stopped:
            return Theme::sky;
    }
    // Reached only by a value that no case names, so the function still returns a colour.
    return Theme::textMuted;
}
} // namespace

// The bar buttons keep to the left edge and the main and clear buttons to the right. At width 200
// the bar buttons start at 0, 30, 60 and 90, the main button spans 144 to 178 and the clear button
// 184 to 200. All of them are centred on y = 17. The last bar button ends at 114, so the strip
// needs at least 170 pixels before the main button stands clear of it.
LooperStrip::Layout LooperStrip::layoutFor (int width)
{
    const auto w = (float) width;
    Layout result;
    for (size_t k = 0; k < result.barButtons.size(); ++k)
        result.barButtons[k] = {30.0f * (float) k, 6.0f, 24.0f, 22.0f};
    result.mainButton = {w - 56.0f, 0.0f, 34.0f, 34.0f};
    result.clearButton = {w - 16.0f, 9.0f, 16.0f, 16.0f};
    result.progressBar = {0.0f, 40.0f, w, 4.0f};
    result.captionRow = {0.0f, 50.0f, w - 30.0f, 24.0f};
    result.knob = {width - 26, 50, 26, 26};
    return result;
}

LooperStrip::LooperStrip (TarnwickPro& hubToUse)
    : hub (hubToUse)
{
    knob.diameter = 18.0f;
    knob.tooltip = "Loop level";
    // Set before onChange is assigned, so showing the looper's level cannot write it back.
    knob.setValue (hub.looper->level.load(), false);
    knob.onChange = [this] (double value) { hub.looper->level.store ((float) juce::jlimit (0.0, 1.0, value)); };
    addAndMakeVisible (knob);
    refresh();
}

LooperStrip::~LooperStrip() = default;

void LooperStrip::resized()
{
    layout = layoutFor (getWidth());
    knob.setBounds (layout.knob);
}

void LooperStrip::refresh()
{
    const auto state = (int) hub.looper->getState();
    const auto progress = hub.looper->progress();
    const auto bars = hub.looperBars;
    // Progress is compared with the value at the last recorded change, not at the last call, so
    // small steps add up: at 0.001 a call, the third call sees 0.003 and repaints.
    if (state == lastState && bars == lastBars && std::abs (progress - lastProgress) <= 0.002)
        return;

    lastState = state;
    lastProgress = progress;
    lastBars = bars;
    ++repaints;
    repaint();
}

juce::String LooperStrip::mainTooltip (int state, int bars, bool gettingReady)
{
    // Only the waiting state heeds gettingReady; in the others the flag changes nothing.
    if ((State) state == State::waiting && gettingReady)
        return "Getting the loop ready. Click to cancel";

    switch ((State) state)
    {
        case State::empty:
            return "Record " + juce::String (bars) + " bar" + (bars == 1 ? "" : "s") + " from the next beat";
        case State::waiting:
            return "Waiting for the beat. Click to cancel";
        case State::recording:
            return "Recording. Click to cancel";
        case State::playing:
            return "Stop the loop";
        case State::stopped:
            return "Play the loop";
    }
    return {};
}

// The small button gets a margin of 3 pixels on each side for the pointer. It lies 6 pixels from
// the main button, so the widened area still ends 3 pixels short of it.
bool LooperStrip::inClearButton (juce::Point<float> point) const
{
    return layout.clearButton.expanded (clearMargin).contains (point);
}

juce::String LooperStrip::tooltipAt (juce::Point<float> point) const
{
    if (layout.mainButton.contains (point))
        return mainTooltip ((int) hub.looper->getState(), hub.looperBars, hub.looper->isGettingReady());
    if (inClearButton (point))
        return "Clear the loop";
    return {};
}

void LooperStrip::mouseMove (const juce::MouseEvent& e)
{
    // The strip is one component with one tooltip, so the text has to follow the part under the
    // pointer.
    setTooltip (tooltipAt (e.position));
}

void LooperStrip::mouseDown (const juce::MouseEvent& e)
{
    if (layout.mainButton.contains (e.position))
    {
        // Only a press that begins on the main button sets this; mouseUp needs it to accept the
        // click.
        pressed = true;
        repaint();
    }
}

void LooperStrip::mouseUp (const juce::MouseEvent& e)
{
    // The flag is cleared and the strip repainted before any early return, so a drag off the
    // button does not leave it drawn as pressed.
    const bool wasPressed = pressed;
    pressed = false;
    repaint();

    // A release further than the slop from the press is a drag, not a click.
    if (juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) > clickSlopPixels)
        return;

    const auto state = hub.looper->getState();
    const bool busy = state == State::waiting || state == State::recording;

    // The main button needs both press and release inside it. The other buttons look only at the
    // release point, which the slop check has already tied to within about 6 pixels of the press.
    if (wasPressed && layout.mainButton.contains (e.position))
    {
        hub.looperButton();
    }
    else if (inClearButton (e.position) && state != State::empty)
    {
        hub.looperClear();
    }
    else
    {
        bool hit = false;
        for (size_t k = 0; k < layout.barButtons.size() && !hit; ++k)
        {
            if (!layout.barButtons[k].contains (e.position))
                continue;
            hit = true;
            // The length cannot change while a recording is waiting or running. paint() dims the
            // bar buttons under the same condition, so the two must be kept in step.
            if (busy)
                return;
            hub.setLooperBars (barCounts[k]);
        }
        if (!hit)
            return;
    }
    // Records the state the click has just led to, without waiting for the next outside call.
    refresh();
}

void LooperStrip::paint (juce::Graphics& g)
{
    const auto state = hub.looper->getState();
    const bool busy = state == State::waiting || state == State::recording;

    for (size_t k = 0; k < layout.barButtons.size(); ++k)
    {
        const auto area = layout.barButtons[k];
        const bool selected = barCounts[k] == hub.looperBars;
        g.setColour (selected ? Theme::green : Theme::surface);
        g.fillRoundedRectangle (area, 5.0f);
        g.setColour (selected ? juce::Colour (0xFF000000) : Theme::textMuted);
        g.setFont (Theme::font (11.0f, 4));
        g.drawText (juce::String (barCounts[k]), area, juce::Justification::centred, false);
        // The veil goes over the finished button, number included, so the selected length stays
        // readable while it is locked.
        if (busy)
        {
            g.setColour (Theme::panel.withAlpha ((juce::uint8) 0x99));
            g.fillRoundedRectangle (area, 5.0f);
        }
    }

    const auto colour = stateColour (state);
    auto button = layout.mainButton;
    // Takes 1.2 pixels off each side, so the pressed disc shrinks from 34 to 31.6 pixels across.
    // Hit tests keep using the full size.
    if (pressed)
        button = button.reduced (1.2f);

    {
        juce::Graphics::ScopedSaveState save (g);
        // The layer fades disc, outline and symbol together as one picture; fading each colour
        // would let the disc show through the symbol. It must be ended below under the same
        // condition, before the saved state is restored.
        if (state == State::waiting)
            g.beginTransparencyLayer (0.6f);

        g.setColour (colour);
        g.fillEllipse (button);
        g.setColour (juce::Colour (0xFF000000));
        g.drawEllipse (button.reduced (0.75f), 1.5f);

        const auto centre = button.getCentre();
        // A box of fixed size around the button's centre. The dot of the empty state sits in its
        // middle: 4.5 plus half of 6 is 7.5, half the box.
        const juce::Rectangle<float> box (centre.x - 7.5f, centre.y - 7.5f, 15.0f, 15.0f);
        const auto symbolColour = busy ? juce::Colours::white : juce::Colour (0xBF000000);
        switch (state)
        {
            case State::empty:
                g.setColour (symbolColour);
                g.drawEllipse (box.getX() + 1.0f, box.getY() + 1.0f, 13.0f, 13.0f, 2.0f);
                g.fillEllipse (box.getX() + 4.5f, box.getY() + 4.5f, 6.0f, 6.0f);
                break;
            case State::waiting:
            case State::recording:
                Theme::drawIcon (g, 7, box, symbolColour, 1.6f);
                break;
            case State::playing:
                Theme::drawIcon (g, 6, box, symbolColour, 1.6f);
                break;
            case State::stopped:
                Theme::drawIcon (g, 5, box.translated (1.0f, 0.0f), symbolColour, 1.6f);
                break;
        }

        if (state == State::waiting)
            g.endTransparencyLayer();
    }

    // With no loop there is nothing to clear, so the button is faint in the very state in which
    // mouseUp ignores it.
    const float fade = state == State::empty ? 0.3f : 1.0f;
    const auto clear = layout.clearButton;
    g.setColour (Theme::textDim.withMultipliedAlpha (fade));
    g.fillEllipse (clear);
    juce::Path cross;
    cross.startNewSubPath (clear.getX() + 5.0f, clear.getY() + 5.0f);
    cross.lineTo (clear.getRight() - 5.0f, clear.getBottom() - 5.0f);
    cross.startNewSubPath (clear.getRight() - 5.0f, clear.getY() + 5.0f);
    cross.lineTo (clear.getX() + 5.0f, clear.getBottom() - 5.0f);
    g.setColour (Theme::panel.withMultipliedAlpha (fade));
    g.strokePath (cross, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (Theme::surface);
    g.fillRoundedRectangle (layout.progressBar, 2.0f);
    // A negative progress leaves the track bare, and one above 1 is cut so the bar cannot run past
    // it. At 0.25 a track 200 wide is filled for 50 pixels.
    if (auto progress = hub.looper->progress(); progress >= 0.0)
    {
        progress = std::min (progress, 1.0);
        if (progress > 0.0)
        {
            g.setColour (colour);
            g.fillRoundedRectangle (layout.progressBar.withWidth (layout.progressBar.getWidth() * (float) progress),
                                    2.0f);
        }
    }

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (9.0f, 4));
    Theme::drawSpacedText (g, juce::String (juce::CharPointer_UTF8 ("Looper \xc2\xb7 bars")).toUpperCase(),
                           layout.captionRow, juce::Justification::centredLeft, 1.17f);
}
} // namespace ProUI
