/*
 * Paints a tray with an arrow, a heading and a hint, and places an import button below them, all
 * measured from the component's centre.
 */
#include "ui/library/EmptyLibrary.h"

#include "ui/theme/Theme.h"

EmptyLibrary::EmptyLibrary (AppState& state)
    : importButton ("Import", Theme::Icon::plus, juce::Colour (0xFFEBEBEB))
{
    importButton.setTooltip ("Add music files or folders to the library");
    // The state is captured by reference and must outlive the button.
    importButton.onClick = [&state] { state.chooseImport(); };
    addAndMakeVisible (importButton);
}

void EmptyLibrary::resized()
{
    const auto iw = importButton.idealWidth();
    // The hint's box ends 48 pixels below the centre, so a top edge at 64 keeps the button clear
    // of it.
    importButton.setBounds (getWidth() / 2 - iw / 2, getHeight() / 2 + 64, iw, 32);
}

void EmptyLibrary::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto cx = (float) getWidth() * 0.5f, cy = (float) getHeight() * 0.5f;

    // A tray, with the arrow of icon 17 dropping into it from above.
    g.setColour (Theme::coral);
    g.strokePath (Theme::cardOutline ({cx - 19.0f, cy - 75.0f, 38.0f, 24.0f}, 6.0f), juce::PathStrokeType (2.6f));
    // The arrow's box reaches 14 pixels into the tray's, which makes it look as if it drops in.
    Theme::drawIcon (g, Theme::Icon::arrowDown, {cx - 15.0f, cy - 91.0f, 30.0f, 30.0f}, Theme::coral, 1.7f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, 4));
    g.drawText ("Add your music", juce::Rectangle<float> (0.0f, cy - 32.0f, w, 30.0f), juce::Justification::centred,
                true);

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (14.0f, 0));
    const auto x = (int) cx, y = (int) cy;
    g.drawFittedText ("Drop audio files or folders here, or press Ctrl+O. BPM, key and beat grid are detected "
                      "automatically.",
                      {x - 180, y + 4, 360, 44}, juce::Justification::centredTop, 3);
}
