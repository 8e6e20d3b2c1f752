// Repaints a component that shows track artwork whenever the artwork cache reports a picture decoded,
// which happens on a worker some time after the first paint asked for it. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ArtworkArrivals final : private juce::ChangeListener
{
public:
    explicit ArtworkArrivals (juce::Component& componentToRepaint);
    ~ArtworkArrivals() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::Component& component;

    JUCE_DECLARE_NON_COPYABLE (ArtworkArrivals)
};
