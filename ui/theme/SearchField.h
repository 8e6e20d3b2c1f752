// A one-line search field with a magnifier that reports the whole text on every edit; Escape empties
// it. It draws no background of its own, so the panel behind it shows through.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SearchField final : public juce::Component
{
public:
    explicit SearchField (const juce::String& placeholder);

    juce::TextEditor editor;
    std::function<void (const juce::String&)> onChange; // called with the whole text

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void escapePressed();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchField)
};
