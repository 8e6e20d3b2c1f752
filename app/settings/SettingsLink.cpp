/*
 * Sets up a hyperlink button in the theme's font; passing false to setFont keeps the size at 12.5
 * whatever the button's height.
 */
#include "app/settings/SettingsLink.h"

#include "ui/theme/Theme.h"

SettingsLink::SettingsLink (const juce::String& linkText, const juce::URL& linkUrl)
    : juce::HyperlinkButton (linkText, linkUrl)
{
    setFont (Theme::font (12.5f, Theme::regularWeight), false, juce::Justification::centredLeft);
    setColour (juce::HyperlinkButton::textColourId, linkColour());
}

juce::Colour SettingsLink::linkColour() noexcept
{
    return Theme::brighter (Theme::accent, 0.35);
}
