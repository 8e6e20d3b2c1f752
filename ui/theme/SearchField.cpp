/*
 * Sets a text editor beside a painted magnifier and passes its text to onChange, both on edits and
 * when Escape clears it.
 */
#include "ui/theme/SearchField.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

SearchField::SearchField (const juce::String& placeholder)
{
    editor.setTextToShowWhenEmpty (placeholder, Theme::textDim);
    editor.setFont (Theme::font (15.0f, 0));
    editor.setIndents (2, 4);
    editor.onTextChange = [this]
    {
        if (onChange)
            onChange (editor.getText());
    };
    editor.onEscapeKey = [this] { escapePressed(); };
    addAndMakeVisible (editor);
}

void SearchField::escapePressed()
{
    editor.clear();
    repaint();

    // Reports the empty text directly, even if the field was empty already.
    if (onChange)
        onChange ({});
}

void SearchField::resized()
{
    // The 26 pixels hold the 18-pixel icon and a gap of 8.
    editor.setBounds (26, 0, std::max (getWidth() - 26, 0), getHeight());
}

void SearchField::paint (juce::Graphics& g)
{
    Theme::drawIcon (g, Theme::Icon::magnifier, {0.0f, static_cast<float> (getHeight()) / 2.0f - 9.0f, 18.0f, 18.0f},
                     Theme::textDim, 1.6f);
}
