// A row of mutually exclusive segments (tabs within a panel, small mode switches); the selected one
// is filled with the accent colour.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Segmented final : public juce::Component
{
public:
    explicit Segmented (const juce::StringArray& items);

    /** The segment under x (clamped to the ends), or −1 when there are no items. */
    int segmentAt (float x) const noexcept;

    juce::StringArray items;
    int selected = 0;
    std::function<void (int)> onChange; // called with the newly selected index

    // juce::Component
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};
