// The one-line text field of the settings pages and the find-music panels: a faint rounded fill,
// a placeholder while empty and an accent focus ring. Owners use the framework's text operations
// and its text-change callback.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SettingsTextField final : public juce::TextEditor
{
public:
    explicit SettingsTextField (const juce::String& placeholder);

    /** Whether the field or one of its children has the keyboard focus. */
    bool isFocused() const { return hasKeyboardFocus (true); }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsTextField)
};
