/*
 * Configures a single-line text editor, then draws a rounded fill beneath the framework's own
 * painting and a focus ring above it, both chosen from the focus state at paint time.
 */
#include "app/settings/SettingsTextField.h"

#include "ui/theme/Theme.h"

SettingsTextField::SettingsTextField (const juce::String& placeholder)
{
    setMultiLine (false);
    setPasswordCharacter (0);
    setFont (Theme::font (14.0f, Theme::regularWeight));
    setIndents (8, 0);
    setJustification (juce::Justification::centredLeft);
    setTextToShowWhenEmpty (placeholder, Theme::textDim);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
}

void SettingsTextField::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (isFocused() ? 0.10f : 0.07f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    juce::TextEditor::paint (g); // the look-and-feel's background, empty with ours
}

void SettingsTextField::paintOverChildren (juce::Graphics& g)
{
    juce::TextEditor::paintOverChildren (g);

    if (isFocused())
    {
        g.setColour (Theme::accent);
        // The 2 px stroke is centred on its path, so the 1 px inset keeps its outer half inside
        // the component instead of being clipped away.
        g.drawRoundedRectangle ({1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f}, 5.0f, 2.0f);
    }
}
