/*
 * Turns mouse gestures into edits of a gain curve and draws the result. Positions go from pixels
 * to curve units through curvePointAt and back through pixelOf, so picking, inserting and painting
 * share one mapping. A drag edits dragCurve and leaves curve untouched until mouseUp takes it
 * over, while Alt+click and double-click edit curve at once. Each of the three paths ends in
 * report, which hands the whole curve to onChange. Everything paint shows comes from dragCurve if
 * it is set, else from curve.
 */
#include "ui/mixeditor/CurveEditor.h"

#include <algorithm>

using namespace tarnwick;

namespace
{
// Gain 1 lies this many pixels below the top edge and gain 0 as many above the bottom, so the line
// isn't cut there. Both mapping functions must use the same value.
constexpr float verticalMargin = 3.0f;
constexpr int curveSamples = 60;
} // namespace

juce::String CurveEditor::gestureHint()
{
    return juce::String::fromUTF8 ("Drag points \xc2\xb7 double-click to add \xc2\xb7 Alt+click to delete");
}

CurveEditor::CurveEditor (juce::Colour colourToUse)
    : colour (colourToUse)
{
    // Alt is the modifier mouseDown checks for a delete.
    setTooltip (juce::String::fromUTF8 (
        "Drag to shape \xc2\xb7 double-click to add a point \xc2\xb7 Alt+click a point to delete it"));
}

CurveEditor::~CurveEditor() = default;

void CurveEditor::setCurve (const GainCurve& newCurve)
{
    // A refresh of the owner during a drag must not snap the dragged point back.
    if (dragCurve.has_value())
        return;

    curve = newCurve;
    repaint();
}

// Gain grows upwards while pixels grow downwards, hence the 1 minus. In a 200 × 46 editor the
// usable height is 40, so pixel (50, 13) gives x 0.25 and gain 1 - 10 / 40 = 0.75. The lower
// bounds of 1 prevent a division by zero before the component has a size.
juce::Point<double> CurveEditor::curvePointAt (juce::Point<float> pixel) const
{
    const auto width = std::max (getWidth(), 1);
    const auto height = std::max ((float) getHeight() - 2.0f * verticalMargin, 1.0f);
    return {(double) pixel.x / width, 1.0 - ((double) pixel.y - verticalMargin) / height};
}

juce::Point<float> CurveEditor::pixelOf (double x, double gain) const
{
    return {(float) (getWidth() * x),
            (float) (((float) getHeight() - 2.0f * verticalMargin) * (1.0 - gain)) + verticalMargin};
}

void CurveEditor::report()
{
    if (onChange)
        onChange (curve);
}

void CurveEditor::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void CurveEditor::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    // A working copy left over from an interrupted drag is dropped unreported.
    dragIndex.reset();
    dragCurve.reset();

    if (!e.mods.isAltDown())
        return;

    auto edited = curve;
    const auto at = curvePointAt (e.position);
    const auto found = edited.nearestPoint (at.x, at.y, deleteRadius);

    if (!found.has_value())
        return;

    edited.removeInnerPoint (*found); // the end points stay, so the curve spans the whole transition
    curve = std::move (edited);
    repaint();
    report();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isAltDown() || e.getDistanceFromDragStart() < 1)
        return;

    auto edited = dragCurve.value_or (curve);

    if (!dragIndex.has_value())
    {
        // Picks from where the button went down, not from the present position, so a quick first
        // movement still takes the point that was aimed at. Later events keep the same index.
        const auto down = curvePointAt (e.mouseDownPosition);

        if (const auto found = edited.nearestPoint (down.x, down.y, dragRadius))
            dragIndex = *found;
        else
            dragIndex = edited.insertTransitionPoint (down.x, std::nullopt); // grows a point out of the line
    }

    const auto at = curvePointAt (e.position);
    edited.moveTransitionPoint (*dragIndex, at.x, at.y);
    dragCurve = std::move (edited);
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent&)
{
    dragIndex.reset();

    if (!dragCurve.has_value())
        return;

    // The working copy is taken over and cleared before report runs. If onChange leads back to
    // setCurve, that call would be ignored while dragCurve was still set.
    curve = std::move (*dragCurve);
    dragCurve.reset();
    repaint();
    report();
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto at = curvePointAt (e.position);

    // A double-click this close to an existing point adds nothing, which avoids two points almost
    // on top of each other.
    if (curve.nearestPoint (at.x, at.y, doubleClickRadius).has_value())
        return;

    curve.insertTransitionPoint (at.x, at.y);
    repaint();
    report();
}

void CurveEditor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (hovered ? 23 : 13)));
    g.fillRoundedRectangle (bounds, 4.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0F));
    g.fillRect (0.0f, bounds.getHeight() * 0.5f, bounds.getWidth(), 1.0f);

    // The line is drawn as 60 straight pieces between 61 samples, so the loop includes the last
    // index to reach x = 1.
    const auto& shown = dragCurve.has_value() ? *dragCurve : curve;
    juce::Path line;

    for (int i = 0; i <= curveSamples; ++i)
    {
        const auto x = (double) i / curveSamples;
        const auto point = pixelOf (x, shown.valueAt (x));

        if (i == 0)
            line.startNewSubPath (point);
        else
            line.lineTo (point);
    }

    g.setColour (colour);
    g.strokePath (line, juce::PathStrokeType (1.6f));

    // The handles show under the pointer, and also throughout a drag, whatever the hover flag says
    // by then.
    if (!hovered && !dragIndex.has_value())
        return;

    for (int i = 0; i < (int) shown.points.size(); ++i)
    {
        const auto& point = shown.points[(size_t) i];
        const auto dragged = dragIndex.has_value() && *dragIndex == i;
        const auto radius = dragged ? 4.5f : 3.5f;
        g.setColour (dragged ? juce::Colours::white : colour);
        g.fillEllipse (
            juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (pixelOf (point.x, point.gain)));
    }
}
