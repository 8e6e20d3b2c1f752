/*
 * Paints a faint white disc, twice as opaque under the mouse, and a muted gear icon, both centred
 * in the area that pressInset returns, so they stay aligned while pressed.
 */
#include "app/settings/SettingsGearButton.h"

#include "ui/theme/Theme.h"

void SettingsGearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = pressInset (getLocalBounds().toFloat(), down);
    const auto centre = area.getCentre();

    g.setColour (Theme::withAlpha (juce::Colours::white, highlighted ? 0.16f : 0.08f));
    g.fillEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (centre));

    Theme::drawIcon (g, Theme::Icon::gear, juce::Rectangle<float> (13.0f, 13.0f).withCentre (centre), Theme::textMuted,
                     1.5f);
}
