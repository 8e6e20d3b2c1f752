/*
 * Paints the headphone key and decides when it needs painting again. Both paths ask the isOn and
 * isAvailable callbacks afresh, so the key keeps no cue state of its own, only the look it last
 * requested a repaint for.
 */
#include "ui/decks/CueKey.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Panels.h"

namespace
{
constexpr float faceInset = 2.0f;
constexpr float cornerRadius = 6.0f;
constexpr int glowRadius = 10;
constexpr float iconSize = 14.0f;
} // namespace

bool CueKey::repaintIfChanged()
{
    const std::pair look {lit(), available()};
    // The remembered look starts empty and equals no pair, so the first call repaints whatever the
    // state.
    if (repaintedLook == look)
        return false;

    repaintedLook = look;
    repaint();
    return true;
}

juce::Colour CueKey::iconColour (bool lit, bool available)
{
    // Lit wins over unavailable: a cued key keeps its dark icon even without a headphone output.
    if (lit)
        return Theme::withAlpha (juce::Colours::black, 0.75f);

    return available ? Theme::textMuted : Theme::textDim;
}

void CueKey::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto box = pressInset (getLocalBounds().toFloat(), down);
    const auto face = box.reduced (faceInset);
    const bool on = lit();

    if (on)
    {
        // The glow goes down before the face, which then covers its middle and leaves only the
        // halo.
        juce::DropShadow (Theme::orange, glowRadius, {}).drawForPath (g, Theme::cardOutline (face, cornerRadius));
        g.setColour (Theme::orange);
    }
    else
    {
        g.setColour (Theme::surface);
    }

    g.fillRoundedRectangle (face, cornerRadius);
    Theme::drawIcon (g, Theme::Icon::headphones,
                     juce::Rectangle<float> (iconSize, iconSize).withCentre (box.getCentre()),
                     iconColour (on, available()), 1.8f);
}
