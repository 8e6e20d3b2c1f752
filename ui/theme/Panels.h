// Panels: the dark rounded cards every screen lays out on the red backdrop. A panel paints its card
// and registers itself through a component property; the root finds the registered panels and
// draws one soft shadow under each, so panels never paint outside their own bounds.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace Theme
{
/** One registered panel found by `collectPanels`, in the root's coordinates. */
struct PanelRect
{
    float x = 0, y = 0, width = 0, height = 0, radius = 0;

    bool operator== (const PanelRect&) const = default;
};

/** Name of the component property that holds a panel's corner radius (present only while > 0). */
const juce::Identifier& panelRadiusProperty();

/** Called whenever the panel layout may have changed (a panel registered, unregistered, moved,
    resized, shown, hidden, reparented or deleted). Set and cleared only by the root; message thread. */
extern std::function<void()> onPanelsChanged;

/** The rounded card outline shared by panels, their shadows and fader caps: corners clamped per
    axis to half the width and height, Bézier corners with control points at 0.45 of the radius. */
juce::Path cardOutline (juce::Rectangle<float> area, float radius);

/** Registers the component as a panel with that corner radius, or unregisters it when the radius is 0
    or less. A change smaller than 0.01 is ignored, so calling this from every paint costs nothing. */
void setPanelRadius (juce::Component& component, float radius);

/** The component's registered radius, 0 when it is not a panel. */
float panelRadius (const juce::Component& component);

/** Paints one panel card: the fill and a 1.5-pixel rim that fades from black at the top to a faint
    white at the bottom. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float radius);

/** `setPanelRadius` and `drawPanel` over the whole component; called from a panel's paint. */
void paintPanel (juce::Graphics& g, juce::Component& component, float radius);

/** Every visible panel below the root in pre-order (a panel inside a panel follows its parent). */
std::vector<PanelRect> collectPanels (const juce::Component& root);

/** One drop shadow per panel, in list order. */
void drawPanelShadows (juce::Graphics& g, const std::vector<PanelRect>& panels);

/** The window's red gradient with a light sheen over its top quarter. */
void drawBackdrop (juce::Graphics& g, juce::Rectangle<float> area);
} // namespace Theme
