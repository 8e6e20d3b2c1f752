#include "ui/theme/Panels.h"

#include "ui/theme/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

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

namespace
{
constexpr int shadowBlurRadius = 14;
const juce::Point<int> shadowOffset {0, 4};

/** The span from a panel's edge, past its corner and the blur's reach, beyond which its shadow no longer
    changes along that edge (the box blur runs three passes of the radius). */
int shadowCornerSpan (float cornerRadius)
{
    return static_cast<int> (std::ceil (cornerRadius)) + 3 * shadowBlurRadius + 4;
}

/** One panel's shadow. Blurring a whole window-sized card costs tens of milliseconds, yet along a straight
    edge the blurred shadow is the same at every point: so the shadow of a small card with the same corners
    is blurred and its middle rows and columns stretched to the panel's size. Identical, up to rounding. */
void drawPanelShadow (juce::Graphics& g, const PanelRect& p, juce::Colour colour)
{
    const auto outline = cardOutline ({p.x, p.y, p.width, p.height}, p.radius);
    const float cornerRadius = std::max (std::min ({p.radius, p.width / 2.0f, p.height / 2.0f}), 0.0f);
    const int span = shadowCornerSpan (cornerRadius);
    const int smallSide = 2 * span + 8;
    const bool wholePixels = p.x == std::floor (p.x) && p.y == std::floor (p.y) && p.width == std::floor (p.width) &&
                             p.height == std::floor (p.height);
    const int width = static_cast<int> (p.width), height = static_cast<int> (p.height);

    if (!wholePixels || (width <= smallSide && height <= smallSide))
    {
        const juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (outline.getBounds().getSmallestIntegerContainer().expanded (shadowBlurRadius + 1) +
                            shadowOffset);
        juce::DropShadow (colour, shadowBlurRadius, shadowOffset).drawForPath (g, outline);
        return;
    }

    const int proxyWidth = std::min (width, smallSide), proxyHeight = std::min (height, smallSide);
    const int pad = shadowBlurRadius + 1;
    juce::Image mask (juce::Image::SingleChannel, proxyWidth + 2 * pad, proxyHeight + 2 * pad, true);
    mask.setBackupEnabled (false);
    {
        juce::Graphics maskGraphics (mask);
        maskGraphics.setColour (juce::Colours::white);
        maskGraphics.fillPath (
            cardOutline ({(float) pad, (float) pad, (float) proxyWidth, (float) proxyHeight}, p.radius));
    }
    mask.getPixelData()->applySingleChannelBoxBlurEffect (shadowBlurRadius);

    // Three bands per axis: the near end as it is, the middle stretched, the far end as it is.
    const auto bands = [pad, span] (int proxySide, int side)
    {
        const int source = proxySide + 2 * pad, target = side + 2 * pad;
        if (proxySide == side)
            return std::array<std::pair<juce::Range<int>, juce::Range<int>>, 3> {
                {{{0, source}, {0, target}}, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}}};
        const int nearEnd = pad + span, farLength = source - (proxySide + pad - span);
        return std::array<std::pair<juce::Range<int>, juce::Range<int>>, 3> {
            {{{0, nearEnd}, {0, nearEnd}},
             {{nearEnd, source - farLength}, {nearEnd, target - farLength}},
             {{source - farLength, source}, {target - farLength, target}}}};
    };
    const auto columns = bands (proxyWidth, width);
    const auto rows = bands (proxyHeight, height);
    const int originX = static_cast<int> (p.x) - pad + shadowOffset.x;
    const int originY = static_cast<int> (p.y) - pad + shadowOffset.y;

    // The middle of a card stretched both ways is one flat value: a plain fill, far cheaper than stretching
    // an image over most of the window.
    const bool stretchedBothWays = proxyWidth != width && proxyHeight != height;
    const auto middleAlpha = mask.getPixelAt (mask.getWidth() / 2, mask.getHeight() / 2).getAlpha();

    g.setColour (colour);
    for (size_t row = 0; row < rows.size(); ++row)
    {
        for (size_t column = 0; column < columns.size(); ++column)
        {
            const auto& [sourceRows, targetRows] = rows[row];
            const auto& [sourceColumns, targetColumns] = columns[column];
            if (sourceRows.isEmpty() || sourceColumns.isEmpty())
                continue;
            if (stretchedBothWays && row == 1 && column == 1)
            {
                g.setColour (colour.withMultipliedAlpha (static_cast<float> (middleAlpha) / 255.0f));
                g.fillRect (originX + targetColumns.getStart(), originY + targetRows.getStart(),
                            targetColumns.getLength(), targetRows.getLength());
                g.setColour (colour);
                continue;
            }
            const juce::Rectangle<int> target (originX + targetColumns.getStart(), originY + targetRows.getStart(),
                                               targetColumns.getLength(), targetRows.getLength());
            // Drawn as a mask, an image is matched against the whole clip; clipped to its own area first, it
            // costs only the pixels it covers.
            const juce::Graphics::ScopedSaveState clipped (g);
            g.reduceClipRegion (target);
            g.drawImage (mask, target.getX(), target.getY(), target.getWidth(), target.getHeight(),
                         sourceColumns.getStart(), sourceRows.getStart(), sourceColumns.getLength(),
                         sourceRows.getLength(), true);
        }
    }
}
} // namespace

void drawPanelShadows (juce::Graphics& g, const std::vector<PanelRect>& panels)
{
    const auto colour = withAlpha (juce::Colours::black, 0.45f);

    for (const auto& p : panels)
        drawPanelShadow (g, p, colour);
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
