// Where every part of a deck panel sits for a given width: one pure function, so that the panel's
// resized and the tests read the same numbers. The screen gives the panel 480 × 610.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

struct DeckPanelLayout
{
    static constexpr int maxPads = 6;
    static constexpr int jogSize = 228;
    static constexpr int pluginSlotWidth = 104;
    static constexpr int pluginSlotHeight = 22;

    juce::Rectangle<int> header, stemsRow;
    std::vector<juce::Rectangle<int>> pads; // one per shown stem
    juce::Rectangle<int> pitchColumn, pitchLabel, pitchFader, pitchReadout, rangeKey;
    juce::Rectangle<int> jogWheel;
    std::array<juce::Rectangle<int>, 5> loopKeys;
    std::array<juce::Rectangle<int>, 4> hotCueKeys;
    juce::Rectangle<int> loopLabel, hotCueLabel;
    std::array<juce::Rectangle<int>, 3> effectKeys, amountBars;
    std::array<juce::Rectangle<int>, 4> echoKeys;
    juce::Rectangle<int> pluginSlot; // empty while the slot holds nothing
    juce::Rectangle<int> effectsLabel;
    std::array<juce::Rectangle<int>, 6> buttonLabels, transportButtons;
};

/** The layout of a panel `width` wide with `padCount` stem pads; deck B keeps its pitch column on the left,
    deck A on the right, both next to the mixer. The effects row moves left to make room for a filled
    plug-in slot. */
DeckPanelLayout deckPanelLayout (int width, bool isDeckB, int padCount, bool pluginSlotFilled);
