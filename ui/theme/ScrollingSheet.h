// Holds a sheet that may be taller than the window has room for, for the sheet overlay to show: given less
// height than the sheet can lay itself out in, the sheet keeps that least height and scrolls vertically.
// Asks for the sheet's own size when it is built. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ScrollingSheet final : public juce::Component
{
public:
    /** `leastContentHeight`: the smallest height the sheet still lays out in without overlaps. */
    ScrollingSheet (std::unique_ptr<juce::Component> sheetToOwn, int leastContentHeight);
    ~ScrollingSheet() override;

    juce::Component& getContent() noexcept { return *content; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    /** True while the sheet is taller than the room it has. */
    bool isScrolling() const noexcept { return getHeight() < leastHeight; }

    void resized() override;

private:
    std::unique_ptr<juce::Component> content;
    juce::Viewport viewport;
    int leastHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollingSheet)
};
