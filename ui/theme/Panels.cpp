#include "ui/theme/Panels.h"

#include "ui/theme/Palette.h"

#include <cmath>

namespace Theme
{
std::function<void()> onPanelsChanged;

namespace
{
void notifyPanelsChanged()
{
    if (onPanelsChanged)
        onPanelsChanged();
}

// Tells the root when a registered panel moves, resizes, shows, hides, changes parent or goes away.
// One stateless instance serves every panel for the whole process.
class PanelWatcher final : public juce::ComponentListener
{
public:
    void componentMovedOrResized (juce::Component&, bool, bool) override { notifyPanelsChanged(); }
    void componentVisibilityChanged (juce::Component&) override { notifyPanelsChanged(); }
    void componentParentHierarchyChanged (juce::Component&) override { notifyPanelsChanged(); }

    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        notifyPanelsChanged();
    }
};

PanelWatcher& panelWatcher()
{
    static PanelWatcher watcher;
    return watcher;
}
} // namespace

const juce::Identifier& panelRadiusProperty()
{
    static const juce::Identifier identifier {"tarnwickPanelRadius"};
    return identifier;
}

juce::Path cardOutline (juce::Rectangle<float> area, float radius)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float rX = std::min (w / 2.0f, radius);
    const float rY = std::min (h / 2.0f, radius);
    constexpr float k = 0.45f;

    juce::Path path;
    path.startNewSubPath (x, y + rY);
    path.cubicTo (x, y + k * rY, x + k * rX, y, x + rX, y);
    path.lineTo (x + w - rX, y);
    path.cubicTo (x + w - k * rX, y, x + w, y + k * rY, x + w, y + rY);
    path.lineTo (x + w, y + h - rY);
    path.cubicTo (x + w, y + h - k * rY, x + w - k * rX, y + h, x + w - rX, y + h);
    path.lineTo (x + rX, y + h);
    path.cubicTo (x + k * rX, y + h, x, y + h - k * rY, x, y + h - rY);
    path.closeSubPath();
    return path;
}

float panelRadius (const juce::Component& component)
{
    return static_cast<float> (
        static_cast<double> (component.getProperties().getWithDefault (panelRadiusProperty(), 0.0)));
}

void setPanelRadius (juce::Component& component, float radius)
{
    const float current = panelRadius (component);

    // A component that is not a panel stays one that is not, whatever non-positive radius it sets.
    if (std::abs (current - radius) < 0.01f || (current <= 0.0f && radius <= 0.0f))
        return;

    if (current <= 0.0f)
        component.addComponentListener (&panelWatcher());

    if (radius > 0.0f)
    {
        component.getProperties().set (panelRadiusProperty(), radius);
    }
    else
    {
        component.getProperties().remove (panelRadiusProperty());
        component.removeComponentListener (&panelWatcher());
    }

    notifyPanelsChanged();
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float radius)
{
    g.setColour (panel);
    g.fillPath (cardOutline (area, radius));

    juce::Path rim;
    rim.addRoundedRectangle (area.getX() + 0.75f, area.getY() + 0.75f, std::max (area.getWidth() - 1.5f, 0.0f),
                             std::max (area.getHeight() - 1.5f, 0.0f), std::max (radius - 0.75f, 0.0f));

    if (g.getClipBounds().isEmpty() || rim.isEmpty())
        return;

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black, area.getY(),
                                                       withAlpha (juce::Colours::white, 0.12f), area.getBottom()));
    g.strokePath (rim, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered));
}

void paintPanel (juce::Graphics& g, juce::Component& component, float radius)
{
    setPanelRadius (component, radius);
    drawPanel (g, component.getLocalBounds().toFloat(), radius);
}

namespace
{
void collectPanelsBelow (const juce::Component& root, const juce::Component& parent, std::vector<PanelRect>& panels)
{
    for (auto* child : parent.getChildren())
    {
        if (!child->isVisible())
            continue;

        if (const float radius = panelRadius (*child); radius > 0.0f)
        {
            const auto bounds = root.getLocalArea (child, child->getLocalBounds()).toFloat();
            panels.push_back ({bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), radius});
        }

        collectPanelsBelow (root, *child, panels);
    }
}
} // namespace

std::vector<PanelRect> collectPanels (const juce::Component& root)
{
    std::vector<PanelRect> panels;
    collectPanelsBelow (root, root, panels);
    return panels;
}

void drawPanelShadows (juce::Graphics& g, const std::vector<PanelRect>& panels)
{
    const juce::DropShadow shadow (withAlpha (juce::Colours::black, 0.45f), 14, {0, 4});

    for (const auto& p : panels)
        shadow.drawForPath (g, cardOutline ({p.x, p.y, p.width, p.height}, p.radius));
}

void drawBackdrop (juce::Graphics& g, juce::Rectangle<float> area)
{
    auto gradient = juce::ColourGradient::vertical (backdropTop, area.getY(), backdropBottom, area.getBottom());
    gradient.addColour (0.33, backdrop);
    gradient.addColour (0.66, backdrop);
    g.setGradientFill (gradient);
    g.fillRect (area);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x1F)),
                                                       area.getY(), juce::Colours::transparentWhite,
                                                       area.getY() + area.getHeight() * 0.25f));
    g.fillRect (area);
}
} // namespace Theme
