/*
 * Shows a question mark on a disc and, when clicked, opens the help page for the current topic.
 * The address is put together at click time, so a changed topic takes effect without further work.
 */
#include "ui/theme/HelpButton.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"
#include "ui/theme/SiteUrl.h"
#include "ui/theme/WebPageOpener.h"

HelpButton::HelpButton (const juce::String& initialTopic)
{
    setTopic (initialTopic);
}

void HelpButton::setTopic (const juce::String& newTopic)
{
    topic = newTopic;
    setTooltip ("Open help for this screen on " + siteHost());
}

juce::URL HelpButton::helpPage() const
{
    return juce::URL (siteUrl + "/" + topic);
}

void HelpButton::clicked()
{
    openWebPage (helpPage());
}

void HelpButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = pressInset (getLocalBounds().toFloat(), down);
    // The disc keeps its 22-pixel size in any bounds and takes only its centre from the pressed
    // area.
    const auto circle = juce::Rectangle<float> (22.0f, 22.0f).withCentre (area.getCentre());

    g.setColour (Theme::withAlpha (juce::Colours::white, highlighted ? 0.16f : 0.08f));
    g.fillEllipse (circle);

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (14.0f, 2));
    g.drawText ("?", circle, juce::Justification::centred, false);
}
