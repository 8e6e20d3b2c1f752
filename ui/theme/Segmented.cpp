/*
 * Draws equal-width segments and turns a press into a selection. mouseDown maps the position
 * through segmentAt, stores the index, repaints and then calls onChange; paint reads the same
 * items and selected fields. Code that sets selected directly gets neither the repaint nor the
 * callback.
 */
#include "ui/theme/Segmented.h"

#include "ui/theme/Fonts.h"
#include "ui/theme/Palette.h"

Segmented::Segmented (const juce::StringArray& initialItems)
    : items (initialItems)
{
}

int Segmented::segmentAt (float x) const noexcept
{
    const int count = items.size();

    // Guards the division by the width, and the limit below, whose upper end would be -1 without
    // items.
    if (count == 0 || getWidth() <= 0)
        return -1;

    // With 3 items over 300 pixels, x = 150 gives 1, while x = 300 gives 3 and is limited to 2.
    return juce::jlimit (0, count - 1,
                         static_cast<int> (x / static_cast<float> (getWidth()) * static_cast<float> (count)));
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    const int index = segmentAt (e.position.x);

    if (index < 0 || index == selected)
        return;

    // Stored before the callback, so a listener that reads selected sees the new index.
    selected = index;
    repaint();

    if (onChange)
        onChange (index);
}

void Segmented::paint (juce::Graphics& g)
{
    const float width = static_cast<float> (getWidth()), height = static_cast<float> (getHeight());
    const int count = items.size();
    const float segmentWidth = count >= 2 ? width / static_cast<float> (count) : width;

    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x14)));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 7.0f);
    g.setFont (Theme::font (15.0f, 0));

    for (int i = 0; i < count; ++i)
    {
        const float x = static_cast<float> (i) * segmentWidth;

        if (i == selected)
        {
            g.setColour (Theme::accent);
            g.fillRoundedRectangle (x + 1.5f, 1.5f, std::max (segmentWidth - 3.0f, 0.0f),
                                    std::max (height - 3.0f, 0.0f), 6.0f);
        }
        else if (i > 0 && i - 1 != selected)
        {
            // A divider stands only between two unselected segments: with 4 items and segment 1
            // selected, just the one before segment 3 is drawn.
            g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x26)));
            g.fillRect (x, 7.0f, 1.0f, height - 14.0f);
        }

        g.setColour (juce::Colours::white);
        g.drawText (items[i], juce::Rectangle<float> (x, 0.0f, segmentWidth, height), juce::Justification::centred,
                    true);
    }
}
