/*
 * Computes the panel's rectangles in one pass from top to bottom, without touching a component.
 * Heights and vertical positions are constants, so the width moves parts only sideways: the keys
 * and buttons hang off the centre line cx, while the header, stems row and pitch column hang off
 * 16 px side margins. The deck side, the pad count and the plug-in slot each change one row and
 * leave the others where they are.
 */
#include "ui/decks/DeckPanelLayout.h"

DeckPanelLayout deckPanelLayout (int width, bool isDeckB, int padCount, bool pluginSlotFilled)
{
    using R = juce::Rectangle<int>;
    DeckPanelLayout layout;
    const int w = width;
    const int cx = w / 2;

    layout.header = {16, 16, w - 32, 40};

    // The count is clamped, so a caller can get fewer pads than it asked for and must go by
    // pads.size(). Five or six pads shrink to 58 px: at width 480, six start at 240 - 174 = 66,
    // four at 240 - 120 = 120.
    const int n = juce::jlimit (0, DeckPanelLayout::maxPads, padCount);
    const int padWidth = n > 4 ? 58 : 60;
    const int padX0 = cx - (n * padWidth) / 2;
    for (int i = 0; i < n; ++i)
        layout.pads.push_back ({padX0 + i * padWidth, 66, padWidth, 54});

    layout.stemsRow = {16, 122, w - 32, 14};

    // The pitch column stands on the side facing the mixer; its items are 48 wide and centred in it.
    const int columnWidth = std::max (0, std::min (48, w - 32));
    const int columnX = isDeckB ? 16 : w - 16 - columnWidth;
    const int itemX = columnX + (columnWidth - 48) / 2;
    layout.pitchColumn = {columnX, 146, columnWidth, 228};
    layout.pitchLabel = {itemX, 158, 48, 14};
    layout.pitchFader = {itemX + 7, 176, 34, 150};
    layout.pitchReadout = {itemX, 330, 48, 14};
    layout.rangeKey = {itemX + 7, 344, 34, 16};

    // The jog wheel takes what the column and a 14 px gap towards it leave of the row.
    auto rest = R (16, 146, std::max (0, w - 32), DeckPanelLayout::jogSize);
    const int columnTaken = std::min (48, rest.getWidth());
    if (isDeckB)
    {
        rest.removeFromLeft (columnTaken);
        rest.removeFromLeft (std::min (14, rest.getWidth()));
    }
    else
    {
        rest.removeFromRight (columnTaken);
        rest.removeFromRight (std::min (14, rest.getWidth()));
    }
    // At width 480 deck A has 386 px left from x = 16, which puts the wheel at 16 + 79 = 95; deck
    // B's rest starts at 78, which gives 157.
    layout.jogWheel = {rest.getX() + (rest.getWidth() - DeckPanelLayout::jogSize) / 2, 146, DeckPanelLayout::jogSize,
                       DeckPanelLayout::jogSize};

    for (int k = 0; k < 5; ++k)
        layout.loopKeys[(size_t) k] = {cx - 142 + 31 * k, 384, 26, 22};
    for (int s = 0; s < 4; ++s)
        layout.hotCueKeys[(size_t) s] = {cx + 24 + 31 * s, 384, 26, 22};
    layout.loopLabel = {cx - 152, 410, 170, 12};
    layout.hotCueLabel = {cx + 14, 410, 139, 12};

    // Both starts keep the row about centred: 293 px without the slot, 403 px with it.
    const int x0 = pluginSlotFilled ? cx - 201 : cx - 149;
    for (int e = 0; e < 3; ++e)
    {
        layout.effectKeys[(size_t) e] = {x0 + 64 * e, 432, 58, 22};
        layout.amountBars[(size_t) e] = {x0 + 64 * e, 456, 58, 12};
    }
    for (int k = 0; k < 4; ++k)
        layout.echoKeys[(size_t) k] = {x0 + 196 + 25 * k, 432, 22, 22};
    if (pluginSlotFilled)
        layout.pluginSlot = {x0 + 299, 432, DeckPanelLayout::pluginSlotWidth, DeckPanelLayout::pluginSlotHeight};
    layout.effectsLabel = {16, 472, w - 32, 12};

    for (int i = 0; i < 6; ++i)
    {
        // Label and button share the centre cx - 175 + 70 * i. Labels are wider than the 70 px
        // step, so neighbouring label boxes overlap by 18 px.
        layout.buttonLabels[(size_t) i] = {cx - 219 + 70 * i, 490, 88, 12};
        layout.transportButtons[(size_t) i] = {cx - 199 + 70 * i, 506, 48, 48};
    }

    return layout;
}
