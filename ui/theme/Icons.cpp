/*
 * Turns an icon number into a vector shape and paints it in a given area. iconPath builds the
 * shape in grid units, and drawIcon scales and centres it, then fills or strokes it as
 * isFilledIcon decides. A new icon needs a case in iconPath and, if it is to be solid, a place in
 * isFilledIcon. A number without a case yields an empty path, and nothing is drawn.
 */
#include "ui/theme/Icons.h"

#include <cmath>

namespace Theme
{
namespace
{
// Starts its own sub-path, so the line does not join on to whatever the path held before.
void addLine (juce::Path& path, float x1, float y1, float x2, float y2)
{
    path.startNewSubPath (x1, y1);
    path.lineTo (x2, y2);
}

// The list must hold at least one point, because the first is read unconditionally. Closing joins
// the last point to the first, which gives that corner a joint instead of two line ends.
void addPolyline (juce::Path& path, std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    auto point = points.begin();
    path.startNewSubPath (*point);

    for (++point; point != points.end(); ++point)
        path.lineTo (*point);

    if (closed)
        path.closeSubPath();
}

// Short radial lines around the grid centre, one every 45° starting at +x.
void addTicks (juce::Path& path, float innerRadius, float outerRadius)
{
    for (int k = 0; k < 8; ++k)
    {
        // Since y grows downwards the angles run clockwise: k = 2 is 90° and points down.
        const float angle = juce::degreesToRadians (45.0f * static_cast<float> (k));
        const float c = std::cos (angle), s = std::sin (angle);
        addLine (path, 12.0f + innerRadius * c, 12.0f + innerRadius * s, 12.0f + outerRadius * c,
                 12.0f + outerRadius * s);
    }
}

void addSparkle (juce::Path& path, float cx, float cy)
{
    addLine (path, cx - 1.5f, cy, cx + 1.5f, cy);
    addLine (path, cx, cy - 1.5f, cx, cy + 1.5f);
}
} // namespace

juce::Path iconPath (int icon)
{
    juce::Path p;

    switch (icon)
    {
        case Icon::plus:
            addLine (p, 12, 5, 12, 19);
            addLine (p, 5, 12, 19, 12);
            break;
        case Icon::trayDown:
            p.addRoundedRectangle (4.0f, 9.0f, 16.0f, 11.0f, 2.0f);
            addLine (p, 12, 3, 12, 14);
            addPolyline (p, {{8.5f, 10.5f}, {12, 14}, {15.5f, 10.5f}});
            break;
        case Icon::library:
            addLine (p, 4, 7, 15, 7);
            addLine (p, 4, 12, 15, 12);
            addLine (p, 4, 17, 11, 17);
            addLine (p, 18, 5, 18, 17);
            p.addEllipse (14.5f, 15.5f, 4.0f, 4.0f);
            break;
        case Icon::clip:
            p.addRoundedRectangle (6.0f, 6.0f, 12.0f, 12.0f, 1.5f);
            addLine (p, 2, 9, 2, 15);
            addLine (p, 22, 9, 22, 15);
            break;
        case Icon::turntable:
            p.addEllipse (6.0f, 6.0f, 12.0f, 12.0f);
            addLine (p, 12, 12, 12, 8);
            addTicks (p, 8.5f, 10.5f);
            break;
        case Icon::play:
            // The corners average x = 11.7, near the grid centre, although the triangle spans 8 to
            // 19 and its box is centred on 13.5.
            addPolyline (p, {{8, 5}, {8, 19}, {19, 12}}, true);
            break;
        case Icon::pause:
            p.addRectangle (7.0f, 5.0f, 3.5f, 14.0f);
            p.addRectangle (13.5f, 5.0f, 3.5f, 14.0f);
            break;
        case Icon::stop:
            p.addRoundedRectangle (6.0f, 6.0f, 12.0f, 12.0f, 1.5f);
            break;
        case Icon::backToStart:
            // The bar ends at x = 7.5 and the triangle's tip is at 8.5, so a one-unit gap keeps
            // the filled shapes apart.
            p.addRectangle (5.0f, 5.0f, 2.5f, 14.0f);
            addPolyline (p, {{19, 5}, {19, 19}, {8.5f, 12}}, true);
            break;
        case Icon::magnifier:
            p.addEllipse (4.0f, 4.0f, 12.0f, 12.0f);
            addLine (p, 14.5f, 14.5f, 20, 20);
            break;
        case Icon::question:
            p.startNewSubPath (8.5f, 9.0f);
            p.cubicTo (8.5f, 4.5f, 15.5f, 4.5f, 15.5f, 9.0f);
            // Both control points and the end are placed so that the hook arrives at (12, 15)
            // going straight down, in line with the dot below.
            p.cubicTo (15.5f, 12.0f, 12.0f, 12.0f, 12.0f, 15.0f);
            p.addEllipse (11.0f, 18.0f, 2.0f, 2.0f);
            break;
        case Icon::globe:
            p.addEllipse (3.0f, 3.0f, 18.0f, 18.0f);
            // The narrow ellipse shares its top and bottom points with the outer circle, so it
            // reads as a meridian.
            p.addEllipse (8.0f, 3.0f, 8.0f, 18.0f);
            addLine (p, 3, 12, 21, 12);
            break;
        case Icon::notes:
            // The stems end at the middle height of the note heads, y = 17 and y = 15, half a unit
            // inside their right edges.
            addPolyline (p, {{9, 17}, {9, 5}, {19, 3}, {19, 15}});
            p.addEllipse (4.5f, 15.0f, 5.0f, 4.0f);
            p.addEllipse (14.5f, 13.0f, 5.0f, 4.0f);
            break;
        case Icon::wand:
            addLine (p, 4, 20, 15, 9);
            addSparkle (p, 18, 4);
            addSparkle (p, 20, 9);
            addSparkle (p, 13, 3);
            break;
        case Icon::stems:
            p.addRoundedRectangle (4.0f, 4.0f, 16.0f, 16.0f, 2.0f);
            addLine (p, 12, 4, 12, 20);
            addLine (p, 4, 12, 20, 12);
            break;
        case Icon::speaker:
            addPolyline (p, {{4, 9}, {8, 9}, {12, 5}, {12, 19}, {8, 15}, {4, 15}}, true);
            p.startNewSubPath (15.0f, 9.0f);
            // A quadratic curve gets only halfway to its control point, so the two waves peak at x
            // = 16 and x = 20.
            p.quadraticTo (17.0f, 12.0f, 15.0f, 15.0f);
            p.startNewSubPath (18.0f, 6.5f);
            p.quadraticTo (22.0f, 12.0f, 18.0f, 17.5f);
            break;
        case Icon::chevronsUpDown:
            // The two chevrons mirror each other about y = 12.
            addPolyline (p, {{8, 9.5f}, {12, 5.5f}, {16, 9.5f}});
            addPolyline (p, {{8, 14.5f}, {12, 18.5f}, {16, 14.5f}});
            break;
        case Icon::arrowDown:
            addLine (p, 12, 4, 12, 20);
            addPolyline (p, {{6, 14}, {12, 20}, {18, 14}});
            break;
        case Icon::warning:
            addPolyline (p, {{12, 3}, {22, 20}, {2, 20}}, true);
            addLine (p, 12, 9, 12, 14);
            p.addEllipse (11.2f, 16.2f, 1.6f, 1.6f);
            break;
        case Icon::tick:
            addPolyline (p, {{5, 12.5f}, {10, 17.5f}, {19, 7}});
            break;
        case Icon::ring:
            p.addEllipse (4.0f, 4.0f, 16.0f, 16.0f);
            break;
        case Icon::bin:
            addLine (p, 4, 6, 20, 6);
            addPolyline (p, {{9, 6}, {9, 3.5f}, {15, 3.5f}, {15, 6}});
            // Left open at the top, where the lid line at y = 6 already closes the shape.
            addPolyline (p, {{6, 6}, {7, 20}, {17, 20}, {18, 6}});
            break;
        case Icon::headphones:
            p.startNewSubPath (4.0f, 15.0f);
            // The band peaks at y = 5.25, well below its control points at 2, and its ends run
            // into the ear pads, which start at y = 13.
            p.cubicTo (4.0f, 2.0f, 20.0f, 2.0f, 20.0f, 15.0f);
            p.addRoundedRectangle (3.0f, 13.0f, 4.0f, 7.0f, 1.5f);
            p.addRoundedRectangle (17.0f, 13.0f, 4.0f, 7.0f, 1.5f);
            break;
        case Icon::gear:
            p.addEllipse (8.0f, 8.0f, 8.0f, 8.0f);
            addTicks (p, 6.0f, 9.5f);
            break;
        case Icon::padlock:
            p.addRoundedRectangle (5.0f, 11.0f, 14.0f, 10.0f, 2.0f);
            p.startNewSubPath (8.0f, 11.0f);
            // The shackle starts and ends on the body's top edge at y = 11 and rises to y = 5.
            p.cubicTo (8.0f, 3.0f, 16.0f, 3.0f, 16.0f, 11.0f);
            break;
        case Icon::dot:
            p.addEllipse (5.0f, 5.0f, 14.0f, 14.0f);
            break;
        case Icon::link:
            // A corner radius of half the height makes round ends, and the two links overlap
            // between x = 11 and x = 13.
            p.addRoundedRectangle (3.0f, 9.0f, 10.0f, 6.0f, 3.0f);
            p.addRoundedRectangle (11.0f, 9.0f, 10.0f, 6.0f, 3.0f);
            break;
        case Icon::waveform:
        {
            constexpr float heights[] = {4, 10, 16, 8, 14, 6, 3};

            // The count must match the array. Bars stand at x = 3 to 21 and are centred on y = 12,
            // so the height 16 runs from 4 to 20.
            for (int i = 0; i < 7; ++i)
            {
                const float x = 3.0f + 3.0f * static_cast<float> (i);
                addLine (p, x, 12.0f - heights[i] / 2.0f, x, 12.0f + heights[i] / 2.0f);
            }
            break;
        }
        case Icon::arrowRight:
            addLine (p, 4, 12, 20, 12);
            addPolyline (p, {{14, 6}, {20, 12}, {14, 18}});
            break;
        default:
            break;
    }

    return p;
}

bool isFilledIcon (int icon) noexcept
{
    // Filling is also what tells some shapes apart: dot and ring are both plain circles.
    return icon == Icon::play || icon == Icon::pause || icon == Icon::stop || icon == Icon::backToStart ||
           icon == Icon::dot;
}

void drawIcon (juce::Graphics& g, int icon, juce::Rectangle<float> area, juce::Colour colour, float strokeScale)
{
    auto path = iconPath (icon);

    // Returns before the colour is set, so an unknown number leaves the graphics state as it was.
    if (path.isEmpty())
        return;

    // A 48 by 30 area gives 30 / 24 = 1.25, and the grid's origin moves to (9, 0).
    const float scale = std::min (area.getWidth(), area.getHeight()) / 24.0f;
    // Scaling comes first, so the translation is in pixels of the target and is not scaled itself.
    path.applyTransform (juce::AffineTransform::scale (scale).translated (area.getCentreX() - 12.0f * scale,
                                                                          area.getCentreY() - 12.0f * scale));
    g.setColour (colour);

    // The outline is stroked after scaling, so its width is in pixels. At scale 0.5 the 0.45 is
    // raised to 1 before strokeScale multiplies it; at scale 2 and strokeScale 1.6 the line is
    // 2.88 wide.
    if (isFilledIcon (icon))
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (std::max (0.9f * scale, 1.0f) * strokeScale,
                                                  juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace Theme
