// The red cap shared by the channel fader and the crossfader.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Theme
{
/** A rounded cap with a soft shadow, the backdrop's gradient and a white grip line across its centre
    (horizontal for vertical faders, vertical for the crossfader). */
void drawFaderCap (juce::Graphics& g, juce::Rectangle<float> area, bool horizontalGrip);
} // namespace Theme
