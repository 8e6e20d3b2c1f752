// The right-hand side of the library screen while "Find music" is chosen in the sidebar. The catalogue
// browser (search, results, previews, downloads) is not built yet: for now this is an empty dark panel, so
// that the sidebar's row, the screen's switching and TARNWICK_DEMO_FIND already have their place. Message
// thread only.
#pragma once

#include "app/AppState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class FindMusicView final : public juce::Component
{
public:
    explicit FindMusicView (AppState& state);

    void paint (juce::Graphics& g) override;

private:
    AppState& appState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindMusicView)
};
