/*
 * Lays the owned sheet out inside a viewport, keeping it at least leastHeight tall, and lets the
 * viewport scroll the excess.
 */
#include "ui/theme/ScrollingSheet.h"

ScrollingSheet::ScrollingSheet (std::unique_ptr<juce::Component> sheetToOwn, int leastContentHeight)
    : content (std::move (sheetToOwn))
    , leastHeight (leastContentHeight)
{
    jassert (content != nullptr);
    viewport.setViewedComponent (content.get(), false);
    viewport.setScrollBarsShown (true, false); // vertical only, and only when needed
    viewport.setScrollBarThickness (10);
    addAndMakeVisible (viewport);
    // Comes last because it triggers resized(), which lays out the viewport and the content.
    setSize (content->getWidth(), content->getHeight());
}

ScrollingSheet::~ScrollingSheet()
{
    viewport.setViewedComponent (nullptr, false);
}

void ScrollingSheet::resized()
{
    viewport.setBounds (getLocalBounds());
    const auto scrolls = isScrolling();
    const auto width = getWidth() - (scrolls ? viewport.getScrollBarThickness() : 0);
    // With a least height of 400, a height of 300 gives a 400-pixel sheet, narrowed by 10 for the
    // scroll bar.
    content->setSize (std::max (width, 0), std::max (getHeight(), leastHeight));
}
