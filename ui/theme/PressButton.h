// The base of the program's own buttons (chrome, help, icon, round, pad buttons and screen tabs):
// a framework button with no name and the pointing-hand cursor, and the pressed look they share.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PressButton : public juce::Button
{
public:
    PressButton();

    /** While the button is down its drawing shrinks by 3.5 % of the area's width on the left and on
        the right and by 3.5 % of its height at the top and at the bottom. */
    static juce::Rectangle<float> pressInset (juce::Rectangle<float> area, bool down) noexcept;

    /** The share of the width and height taken from each side while pressed. */
    static constexpr float pressInsetFraction = 0.035f;

    /** A glow around `shape`: a drop shadow in `colour` blurred over `radius` pixels, faded out over the last
        `fadeWidth` pixels before the edges of `bounds`, so that the component's clip never cuts it off with a
        hard straight edge. Pixels on the edges of `bounds` get none of it. */
    static void drawGlowInside (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius,
                                juce::Rectangle<int> bounds, float fadeWidth);

    /** The mask drawGlowInside clips the glow with: alpha 255 away from the edges, falling smoothly to 0 on
        the outermost pixels over `fadeWidth` pixels. */
    static juce::Image edgeFadeMask (int width, int height, float fadeWidth);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PressButton)
};
