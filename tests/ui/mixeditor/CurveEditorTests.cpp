// The transition curve editor: what each gesture does to the curve and when it reports it.
#include "ui/mixeditor/CurveEditor.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace
{
const juce::ModifierKeys alt (juce::ModifierKeys::altModifier);

/** A 200 × 56 editor (50 px of gain scale) that counts and keeps its reports. */
struct EditorRig
{
    explicit EditorRig (std::vector<GainCurve::Point> points = {{0.0, 1.0}, {1.0, 1.0}})
    {
        // Less the two 3 px margins, the height leaves 50 px for gains 0 to 1, so gain 0.5 lies at
        // y = 3 + 0.5 * 50 = 28. Across, 0.1 of the curve is 20 px.
        editor.setSize (200, 56);
        editor.setCurve (GainCurve (std::move (points)));
        // Connected after setCurve, so reports holds only what the test itself causes.
        editor.onChange = [this] (const GainCurve& curve) { reports.push_back (curve); };
    }

    juce::Point<float> at (double x, double gain) const { return editor.pixelOf (x, gain); }

    // The last argument tells the editor whether the mouse has moved since the press; it is false
    // when both positions are equal, as in a click.
    juce::MouseEvent event (juce::Point<float> position, juce::Point<float> down, juce::ModifierKeys mods = {},
                            int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, now,
                                 down, now, clicks, position != down);
    }

    // The drag jumps to its end in one step, so limits such as a neighbour's x have to hold
    // without positions in between. All three events keep the same press position.
    void dragFromTo (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {})
    {
        editor.mouseDown (event (from, from, mods));
        editor.mouseDrag (event (to, from, mods));
        editor.mouseUp (event (to, from, mods));
    }

    // Delivers the double-click alone, without the presses and releases that come before it from a
    // real mouse.
    void doubleClick (juce::Point<float> position) { editor.mouseDoubleClick (event (position, position, {}, 2)); }

    // The finished curve; while a drag is under way its changes are in the editor's dragCurve and
    // don't show here.
    std::vector<GainCurve::Point> points() const { return editor.curve.points; }

    CurveEditor editor {juce::Colours::orange};
    std::vector<GainCurve> reports;
};
} // namespace

TEST (CurveEditor, MapsPixelsToCurveSpaceWithThreePixelMarginsAtTopAndBottom)
{
    EditorRig r;
    EXPECT_EQ (r.at (0.0, 1.0), juce::Point<float> (0.0f, 3.0f));
    EXPECT_EQ (r.at (1.0, 0.0), juce::Point<float> (200.0f, 53.0f));
    // Backwards through the same mapping: x = 50 / 200 = 0.25 and gain = (53 - 28) / 50 = 0.5.
    const auto back = r.editor.curvePointAt ({50.0f, 28.0f});
    EXPECT_DOUBLE_EQ (back.x, 0.25);
    EXPECT_DOUBLE_EQ (back.y, 0.5);
    EXPECT_DOUBLE_EQ (r.editor.curvePointAt ({-20.0f, 60.0f}).x, -0.1); // not clipped
}

TEST (CurveEditor, GesturesEditTheCurveAndReportOncePerFinishedGesture)
{
    // Two inner points between the fixed ends, so that one inner point has the other as its
    // neighbour.
    const std::vector<GainCurve::Point> shaped {{0.0, 1.0}, {0.3, 0.5}, {0.6, 0.2}, {1.0, 1.0}};

    struct Case
    {
        const char* name;
        std::vector<GainCurve::Point> start;
        std::function<void (EditorRig&)> gesture;
        std::vector<GainCurve::Point> expected;
        // How many times onChange is expected to be called during the whole gesture.
        size_t reports;
    };

    // Positions are given in curve units and turned into pixels by the rig. The Alt-click cases
    // send a press without a release, so a removal and its report have to come from mouseDown.
    // Their hits lie close to a point: (0.32, 0.5) is 0.02 from an inner one and (0.05, 0.95)
    // about 0.07 from the first. The miss at (0.8, 0.3) is about 0.22 from the nearest point. The
    // double-click at (0.35, 0.45) is about 0.07 from a point, inside the 0.12 limit.
    const std::vector<Case> cases {
        {"a click changes and reports nothing", shaped,
         [] (EditorRig& r)
         {
             const auto p = r.at (0.3, 0.5);
             r.editor.mouseDown (r.event (p, p));
             r.editor.mouseUp (r.event (p, p));
         },
         shaped, 0},
        {"a dragged point stops at its neighbour's x",
         shaped,
         [] (EditorRig& r) { r.dragFromTo (r.at (0.3, 0.5), r.at (0.9, 0.7)); },
         {{0.0, 1.0}, {0.6, 0.7}, {0.6, 0.2}, {1.0, 1.0}},
         1},
        {"the first point changes its gain only",
         shaped,
         [] (EditorRig& r) { r.dragFromTo (r.at (0.0, 1.0), r.at (0.4, 0.5)); },
         {{0.0, 0.5}, {0.3, 0.5}, {0.6, 0.2}, {1.0, 1.0}},
         1},
        {"the last point changes its gain only, clamped to 0",
         shaped,
         [] (EditorRig& r) { r.dragFromTo (r.at (1.0, 1.0), r.at (0.5, -0.5)); },
         {{0.0, 1.0}, {0.3, 0.5}, {0.6, 0.2}, {1.0, 0.0}},
         1},
        {"a drag on the line grows a point there",
         {{0.0, 1.0}, {1.0, 1.0}},
         [] (EditorRig& r) { r.dragFromTo (r.at (0.5, 1.0), r.at (0.5, 0.4)); },
         {{0.0, 1.0}, {0.5, 0.4}, {1.0, 1.0}},
         1},
        {"Alt-click on an inner point removes it",
         shaped,
         [] (EditorRig& r) { r.editor.mouseDown (r.event (r.at (0.32, 0.5), r.at (0.32, 0.5), alt)); },
         {{0.0, 1.0}, {0.6, 0.2}, {1.0, 1.0}},
         1},
        {"Alt-click near an end point reports the curve unchanged", shaped,
         [] (EditorRig& r) { r.editor.mouseDown (r.event (r.at (0.05, 0.95), r.at (0.05, 0.95), alt)); }, shaped, 1},
        {"Alt-click away from every point does nothing", shaped,
         [] (EditorRig& r) { r.editor.mouseDown (r.event (r.at (0.8, 0.3), r.at (0.8, 0.3), alt)); }, shaped, 0},
        {"Alt-drag does nothing", shaped,
         [] (EditorRig& r)
         {
             // The press misses every point and the drag then ends exactly on one, which must be
             // neither removed nor moved.
             const auto from = r.at (0.8, 0.3);
             r.editor.mouseDown (r.event (from, from, alt));
             r.editor.mouseDrag (r.event (r.at (0.3, 0.5), from, alt));
             r.editor.mouseUp (r.event (r.at (0.3, 0.5), from, alt));
         },
         shaped, 0},
        {"a double-click within 0.12 of a point adds nothing", shaped,
         [] (EditorRig& r) { r.doubleClick (r.at (0.35, 0.45)); }, shaped, 0},
        {"a double-click at the left edge adds a point just inside",
         {{0.0, 1.0}, {1.0, 1.0}},
         [] (EditorRig& r) { r.doubleClick (r.at (0.0, 0.5)); },
         {{0.0, 1.0}, {0.0001, 0.5}, {1.0, 1.0}},
         1},
        {"a double-click at the right edge adds a point just inside",
         {{0.0, 1.0}, {1.0, 1.0}},
         [] (EditorRig& r) { r.doubleClick (r.at (1.0, 0.25)); },
         {{0.0, 1.0}, {0.9999, 0.25}, {1.0, 1.0}},
         1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorRig r (c.start);
        c.gesture (r);
        const auto points = r.points();
        // Ends the test on a mismatch, because the loop below indexes both vectors by the same
        // count.
        ASSERT_EQ (points.size(), c.expected.size());

        for (size_t i = 0; i < points.size(); ++i)
        {
            // Gesture positions pass through float pixels, so exact equality can't be expected.
            // The tolerance is still a hundred times smaller than the 0.0001 by which edge points
            // are moved inside.
            EXPECT_NEAR (points[i].x, c.expected[i].x, 1e-6) << i;
            EXPECT_NEAR (points[i].gain, c.expected[i].gain, 1e-6) << i;
        }

        ASSERT_EQ (r.reports.size(), c.reports);
        if (c.reports > 0)
        {
            // The report carries the same curve the editor now holds, not an earlier step of the
            // drag.
            EXPECT_EQ (r.reports.back(), r.editor.curve);
        }
        // No gesture, finished or ignored, may leave a working copy behind, since setCurve is
        // ignored while a drag has one.
        EXPECT_FALSE (r.editor.dragCurve.has_value());
        EXPECT_FALSE (r.editor.dragIndex.has_value());
    }
}

TEST (CurveEditor, SetCurveIsIgnoredDuringADragAndNeverReports)
{
    EditorRig r;
    // On the flat line halfway between the two end points, so the drag adds a new point at index
    // 1.
    const auto from = r.at (0.5, 1.0);
    r.editor.mouseDown (r.event (from, from));
    r.editor.mouseDrag (r.event (r.at (0.5, 0.2), from));
    ASSERT_TRUE (r.editor.dragCurve.has_value());
    EXPECT_EQ (r.editor.dragIndex, 1);

    r.editor.setCurve (GainCurve ({{0.0, 0.0}, {1.0, 0.0}}));
    // Still the two starting points: neither the refused curve nor the point being dragged has
    // reached the finished curve.
    EXPECT_EQ (r.points(), (std::vector<GainCurve::Point> {{0.0, 1.0}, {1.0, 1.0}}));
    r.editor.mouseUp (r.event (r.at (0.5, 0.2), from));
    ASSERT_EQ (r.reports.size(), 1u);
    // The release takes over the working copy with its added point, untouched by the setCurve call
    // in between.
    EXPECT_EQ (r.points().size(), 3u);

    // With the drag over, the same call is accepted, and the report count stays at one because
    // setCurve doesn't call onChange.
    r.editor.setCurve (GainCurve ({{0.0, 0.0}, {1.0, 0.0}}));
    EXPECT_EQ (r.points(), (std::vector<GainCurve::Point> {{0.0, 0.0}, {1.0, 0.0}}));
    EXPECT_EQ (r.reports.size(), 1u);
}

TEST (CurveEditor, APressDropsALeftoverWorkingCopyWithoutReportingIt)
{
    EditorRig r;
    const auto from = r.at (0.5, 1.0);
    r.editor.mouseDown (r.event (from, from));
    r.editor.mouseDrag (r.event (r.at (0.5, 0.2), from));
    r.editor.mouseDown (r.event (from, from)); // the release never came
    EXPECT_FALSE (r.editor.dragCurve.has_value());
    // This release follows a press without a drag, so there is nothing to take over and the curve
    // keeps its two points.
    r.editor.mouseUp (r.event (from, from));
    EXPECT_TRUE (r.reports.empty());
    EXPECT_EQ (r.points().size(), 2u);
}

TEST (CurveEditor, PaintsPointsOnlyWhileHoveredOrDragging)
{
    EditorRig r ({{0.0, 1.0}, {0.5, 0.0}, {1.0, 1.0}});
    const auto paintAt = [&r] (juce::Point<float> p)
    {
        juce::Image image (juce::Image::ARGB, 200, 56, true);
        {
            // The inner scope ends the drawing before the pixel is read.
            juce::Graphics g (image);
            r.editor.paint (g);
        }
        return image.getPixelAt ((int) p.x, (int) p.y);
    };
    // The point lies at pixel (100, 53), so this reads row 55, the last of the image. It is near
    // enough to be covered by the point's dot but clear of the line, which runs upwards on both
    // sides.
    const auto beside = r.at (0.5, 0.0).translated (0.0f, 2.5f); // below the V of the line
    // The limits of 40 and 200 leave room for a faint background and soft edges, while telling a
    // drawn point from none.
    EXPECT_LT (paintAt (beside).getAlpha(), 40);
    r.editor.mouseEnter (r.event ({}, {}));
    EXPECT_TRUE (r.editor.hovered);
    EXPECT_GT (paintAt (beside).getAlpha(), 200);
    r.editor.mouseExit (r.event ({}, {}));
    EXPECT_FALSE (r.editor.hovered);
}

TEST (CurveEditor, ItsTextsNameTheModifierWhoseClickDeletesAPoint)
{
    EXPECT_EQ (EditorRig().editor.getTooltip(),
               juce::String::fromUTF8 (
                   "Drag to shape \xc2\xb7 double-click to add a point \xc2\xb7 Alt+click a point to delete it"));
    EXPECT_EQ (CurveEditor::gestureHint(),
               juce::String::fromUTF8 ("Drag points \xc2\xb7 double-click to add \xc2\xb7 Alt+click to delete"));

    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        size_t pointsLeft;
    };
    const Case cases[] = {
        {"Alt", alt, 2},
        {"Ctrl", juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), 3},
        {"Shift", juce::ModifierKeys (juce::ModifierKeys::shiftModifier), 3},
        {"none", {}, 3},
    };
    for (const auto& c : cases)
    {
        // A new editor for each modifier, so a deletion in one case can't change the count in the
        // next.
        EditorRig r ({{0.0, 1.0}, {0.5, 0.0}, {1.0, 1.0}});
        const auto point = r.at (0.5, 0.0);
        r.editor.mouseDown (r.event (point, point, c.mods));
        r.editor.mouseUp (r.event (point, point, c.mods));
        EXPECT_EQ (r.points().size(), c.pointsLeft) << c.name;
    }
}
