// The main window fits the display's work area, never below its smallest size.
#include "app/MainWindowBounds.h"

#include <gtest/gtest.h>

TEST (MainWindowBounds, FitsTheWorkAreaAboveTheSmallestSizeAndIsCentred)
{
    const juce::Point<int> content {1440, 900}, smallest {980, 600};
    const juce::BorderSize<int> frame {28, 0, 0, 0};
    const struct
    {
        juce::Rectangle<int> workArea;
        juce::Rectangle<int> expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {240, 76, 1440, 928}},     // room enough: the asked size, centred
        {{0, 27, 1366, 714}, {0, 27, 1366, 714}},       // a 1366 × 768 screen less a top panel
        {{0, 0, 1024, 600}, {0, 0, 1024, 628}},         // too low for the smallest window: its smallest height
        {{1920, 0, 1280, 1024}, {1920, 48, 1280, 928}}, // a second display to the right
    };
    for (const auto& c : cases)
        EXPECT_EQ (mainWindowBounds (content, frame, c.workArea, smallest), c.expected) << c.workArea.toString();
}
