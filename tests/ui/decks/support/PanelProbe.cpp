/*
 * Builds JUCE mouse events by hand and passes them straight to a component's handlers, and paints
 * components into images off screen, so neither needs a window.
 */
#include "ui/decks/support/PanelProbe.h"

namespace tarnwick::test
{
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys::Flags button,
                          std::optional<juce::Point<float>> downPosition, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = downPosition.value_or (position);
    // The last argument marks a drag: it is true as soon as the event's position differs from
    // where the button went down.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys (button),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, down, now, clicks, position != down);
}

void clickAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys::Flags button)
{
    component.mouseDown (mouseAt (component, position, button));
    component.mouseUp (mouseAt (component, position, button));
}

juce::Image paintAtScale (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (component.getWidth() * scale),
                       juce::roundToInt (component.getHeight() * scale), true);
    juce::Graphics g (image);
    // The image above is sized to match this transform: a component 260 wide at scale 2 fills 520
    // pixels.
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}
} // namespace tarnwick::test
