// What the library panel shows instead of the track table while the library holds no tracks: a tray
// with an arrow, "Add your music", how to add it, and an Import button that opens the system's file
// chooser. Message thread only.
#pragma once

#include "app/AppState.h"
#include "ui/theme/ChromeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EmptyLibrary final : public juce::Component
{
public:
    explicit EmptyLibrary (AppState& state);

    juce::Button& importButtonForTests() noexcept { return importButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ChromeButton importButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyLibrary)
};
