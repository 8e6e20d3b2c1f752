// A text link on the settings pages and find-music panels that opens a web address in the
// system's browser when clicked (the framework's hyperlink button, in the palette's link colour).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SettingsLink final : public juce::HyperlinkButton
{
public:
    SettingsLink (const juce::String& text, const juce::URL& url);

    /** The accent brightened by 0.35 (0xFF649DF8). */
    static juce::Colour linkColour() noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsLink)
};
