/*
 * Paints one rounded panel; being non-opaque, it lets the backdrop show at the corners.
 */
#include "app/shell/EmptyScreen.h"

#include "ui/theme/Panels.h"

EmptyScreen::EmptyScreen()
{
    setOpaque (false);
}

void EmptyScreen::paint (juce::Graphics& g)
{
    Theme::paintPanel (g, *this, panelRadius);
}
