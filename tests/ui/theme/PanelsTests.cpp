/*
 * Checks how components become panels and how panels are drawn. A component registers by being
 * given a radius; from then on, changes to its place, size, visibility or life call one global
 * hook, and the collector turns the visible panels below a root into rectangles in root
 * coordinates. The shadow painter takes such rectangles. The drawing tests probe pixels of the
 * fill, rim, backdrop and shadows, and the last one compares the shadows with JUCE's own blur.
 */
#include "ComponentProbe.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Panels.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::paintInto;
using tarnwick::test::paintOnto;

// Counts notifications for the life of a test and leaves the hook empty afterwards.
struct PanelChangeCounter
{
    PanelChangeCounter()
    {
        // The hook holds a pointer to this object, so a counter must not be copied or moved while
        // in use. There is one hook for the whole program: a second counter would take over from
        // the first, and the end of either would silence both.
        Theme::onPanelsChanged = [this] { ++count; };
    }
    // Without this the hook would outlive the counter, and a panel changing in a later test would
    // write to a dead object.
    ~PanelChangeCounter() { Theme::onPanelsChanged = nullptr; }

    int count = 0;
};

// Half the width limits the horizontal radius and half the height the vertical one: min (16, 10) =
// 10 and min (16, 150) = 16.
TEST (Panels, CardCornersAreClampedPerAxis)
{
    // A 20 × 300 panel with radius 16: corners 10 wide and 16 tall.
    const auto outline = Theme::cardOutline ({0, 0, 20, 300}, 16.0f);
    // The iterator overwrites its coordinates with each step, so an element has to be checked
    // before moving on. The outline starts at the lower end of the top left corner.
    juce::Path::Iterator it (outline);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.elementType, juce::Path::Iterator::startNewSubPath);
    EXPECT_FLOAT_EQ (it.x1, 0.0f);
    EXPECT_FLOAT_EQ (it.y1, 16.0f);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.elementType, juce::Path::Iterator::cubicTo);
    EXPECT_FLOAT_EQ (it.x1, 0.0f); // first control point (x, y + 0.45 rY)
    EXPECT_FLOAT_EQ (it.y1, 0.45f * 16.0f);
    EXPECT_FLOAT_EQ (it.x2, 0.45f * 10.0f); // second control point (x + 0.45 rX, y)
    EXPECT_FLOAT_EQ (it.y2, 0.0f);
    EXPECT_FLOAT_EQ (it.x3, 10.0f); // end (x + rX, y)
    EXPECT_FLOAT_EQ (it.y3, 0.0f);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.elementType, juce::Path::Iterator::lineTo);
    EXPECT_FLOAT_EQ (it.x1, 10.0f); // w − rX: the top edge has no straight part
    EXPECT_EQ (outline.getBounds(), juce::Rectangle<float> (0, 0, 20, 300));
}

TEST (Panels, RegistrationNotifiesOnlyWhenTheRadiusReallyChanges)
{
    PanelChangeCounter counter;
    juce::Component panel;

    // The steps run on one panel and build on each other, and the count is a running total. 12.005
    // is compared with the stored 12 and does not replace it; a radius of zero or less means that
    // the component is no panel.
    const struct
    {
        float radius;
        int expectedCount;
        float expectedRadius;
        bool expectedProperty;
    } steps[] = {
        {12.0f, 1, 12.0f, true},   // becomes a panel
        {12.0f, 1, 12.0f, true},   // every paint repeats it: nothing
        {12.005f, 1, 12.0f, true}, // below the 0.01 threshold: nothing
        {14.0f, 2, 14.0f, true},   // a real change
        {0.0f, 3, 0.0f, false},    // unregisters
        {0.0f, 3, 0.0f, false},    // again: nothing
        {-4.0f, 3, 0.0f, false},   // still not a panel: nothing
        {8.0f, 4, 8.0f, true},     // registers again
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        Theme::setPanelRadius (panel, steps[i].radius);
        EXPECT_EQ (counter.count, steps[i].expectedCount) << "step " << i;
        EXPECT_FLOAT_EQ (Theme::panelRadius (panel), steps[i].expectedRadius) << "step " << i;
        // The key has to disappear on unregistering, not stay behind with a radius of 0.
        EXPECT_EQ (panel.getProperties().contains ("tarnwickPanelRadius"), steps[i].expectedProperty) << "step " << i;
    }
}

TEST (Panels, MovingResizingHidingOrDeletingAPanelNotifies)
{
    PanelChangeCounter counter;
    juce::Component parent;
    // On the heap, so that the panel can be deleted while the counter is still there to hear it.
    auto panel = std::make_unique<juce::Component>();
    parent.addAndMakeVisible (*panel);
    Theme::setPanelRadius (*panel, 10.0f);
    // Adding the component to its parent came before registration and is not counted; the single
    // notification is the registration itself.
    ASSERT_EQ (counter.count, 1);

    panel->setBounds (10, 10, 100, 50);
    // Position and size change in one call and give one notification, not two.
    EXPECT_EQ (counter.count, 2) << "moved and resized";
    panel->setSize (120, 50);
    EXPECT_EQ (counter.count, 3) << "resized";
    panel->setVisible (false);
    EXPECT_EQ (counter.count, 4) << "hidden";
    parent.removeChildComponent (panel.get());
    // The panel is already hidden and still reports that it leaves its parent.
    EXPECT_EQ (counter.count, 5) << "taken out of its parent";
    panel.reset();
    EXPECT_EQ (counter.count, 6) << "deleted";
}

TEST (Panels, ComponentsThatAreNotPanelsNeverNotify)
{
    PanelChangeCounter counter;
    juce::Component plain;
    plain.setBounds (0, 0, 40, 40);
    plain.setTopLeftPosition (5, 5);
    plain.setVisible (true);

    juce::Component former;
    Theme::setPanelRadius (former, 6.0f);
    Theme::setPanelRadius (former, 0.0f);
    // Registering and unregistering notify once each. Keeping the total here separates those two
    // from anything the later change of bounds might add.
    const int afterUnregistering = counter.count;
    former.setBounds (0, 0, 30, 30);

    EXPECT_EQ (afterUnregistering, 2);
    EXPECT_EQ (counter.count, afterUnregistering) << "the watcher is detached on unregistering";
}

TEST (Panels, RegistrationWorksWithNobodyListening)
{
    // Both the registration and the change of bounds below would notify, so each has to cope with
    // an empty hook.
    Theme::onPanelsChanged = nullptr;
    juce::Component panel;
    Theme::setPanelRadius (panel, 9.0f);
    panel.setBounds (0, 0, 10, 10);
    EXPECT_FLOAT_EQ (Theme::panelRadius (panel), 9.0f);
}

TEST (Panels, CollectingWalksVisiblePanelsInPreOrderInRootCoordinates)
{
    // The root is not made visible, and JUCE components start out invisible, so the walk must not
    // depend on the visibility of the root itself.
    juce::Component root, outer, inner, plainGroup, nested, hiddenParent, hiddenChild, second;
    root.setBounds (0, 0, 800, 600);

    root.addAndMakeVisible (outer);
    outer.setBounds (10, 20, 300, 200);
    Theme::setPanelRadius (outer, 12.0f);

    outer.addAndMakeVisible (inner); // a panel inside a panel follows its parent
    inner.setBounds (5, 6, 50, 40);
    Theme::setPanelRadius (inner, 4.0f);

    root.addAndMakeVisible (plainGroup); // not a panel itself, but its child is
    plainGroup.setBounds (400, 0, 300, 300);
    plainGroup.addAndMakeVisible (nested);
    nested.setBounds (7, 8, 90, 30);
    Theme::setPanelRadius (nested, 6.5f);

    root.addChildComponent (hiddenParent); // invisible: its visible panel child is skipped
    hiddenParent.setBounds (0, 300, 100, 100);
    hiddenParent.addAndMakeVisible (hiddenChild);
    hiddenChild.setBounds (0, 0, 50, 50);
    Theme::setPanelRadius (hiddenChild, 8.0f);

    root.addAndMakeVisible (second);
    second.setBounds (20, 500, 200, 60);
    Theme::setPanelRadius (second, 14.0f);

    // Offsets add up along the parents: inner is at 10 + 5 and 20 + 6, nested at 400 + 7 and 0 + 8
    // through a parent that is no panel. The vectors are compared in order, so a parent comes
    // before its children and siblings follow in the order they were added.
    const std::vector<Theme::PanelRect> expected = {
        {10, 20, 300, 200, 12},
        {15, 26, 50, 40, 4},
        {407, 8, 90, 30, 6.5f},
        {20, 500, 200, 60, 14},
    };
    EXPECT_EQ (Theme::collectPanels (root), expected);
}

TEST (Panels, PanelFillAndRimHaveTheirColours)
{
    const auto image = paintInto (200, 100, [] (juce::Graphics& g) { Theme::drawPanel (g, {0, 0, 200, 100}, 12.0f); });

    EXPECT_EQ (image.getPixelAt (100, 50), Theme::panel) << "fill";
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner left empty";

    // The rim runs from opaque black at the top to a faint white at the bottom.
    const auto top = image.getPixelAt (100, 1);
    const auto bottom = image.getPixelAt (100, 98);
    EXPECT_TRUE (coloursNear (top, juce::Colours::black, 24)) << top.toDisplayString (true);
    EXPECT_GT (bottom.getBrightness(), Theme::panel.getBrightness()) << bottom.toDisplayString (true);
    EXPECT_LT (bottom.getRed(), 0x40) << "only a faint white";
}

TEST (Panels, BackdropRunsFromTopThroughRedToBottomWithASheen)
{
    const auto image = paintInto (10, 300, [] (juce::Graphics& g) { Theme::drawBackdrop (g, {0, 0, 10, 300}); });

    // At the top the sheen (white at 0x1F) lies over backdropTop.
    const auto expectedTop = Theme::backdropTop.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0x1F));
    // The sheen is strongest in the first row, so the expected colour is the blend of both layers
    // and not the plain top colour.
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 0), expectedTop, 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 150), Theme::backdrop, 3)) << "middle stops";
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 299), Theme::backdropBottom, 4));
    // The first stretch of the gradient ends at 0.33 × 300 = 99, so row 80 is 80/99 of the way to
    // the middle colour. It also lies below row 75, a quarter of the height, where the sheen has
    // ended.
    EXPECT_TRUE (
        coloursNear (image.getPixelAt (5, 80), Theme::backdropTop.interpolatedWith (Theme::backdrop, 80.0f / 99.0f), 4))
        << "sheen gone below a quarter";
}

TEST (Panels, ShadowsFallAroundAndBelowEachPanel)
{
    const auto image = paintOnto (juce::Colours::white, 200, 200,
                                  [] (juce::Graphics& g) {
                                      Theme::drawPanelShadows (g, {{50, 50, 100, 100, 10}});
                                  });

    // The panel covers rows 50 to 149, so both samples lie about 5 pixels outside it. Without the
    // downward offset the one below could not be the darker of the two.
    const auto below = image.getPixelAt (100, 155);
    const auto above = image.getPixelAt (100, 45);
    const auto farAway = image.getPixelAt (5, 5);
    // Exact white: at 45 pixels from the panel the blur must have ended completely.
    EXPECT_EQ (farAway, juce::Colours::white);
    EXPECT_LT (below.getBrightness(), 0.95f);
    EXPECT_LT (below.getBrightness(), above.getBrightness()) << "offset 4 pixels downwards";
}
} // namespace

namespace
{
TEST (Panels, LargePanelShadowsMatchTheWholeCardBlur)
{
    // The stretched shadow of a large panel against the framework's blur of the whole card, at both scales.
    struct Case
    {
        Theme::PanelRect panel;
        float scale;
    };
    // The cases cover flat, tall and small panels as well as a radius of 200 that exceeds half the
    // height of 300 and is clamped. Each panel keeps clear of the image edges.
    const Case cases[] = {
        {{18, 16, 700, 56, 16}, 1.0f},  {{18, 82, 700, 400, 16}, 1.0f}, {{30, 40, 600, 300, 200}, 1.0f},
        {{20, 30, 400, 150, 12}, 2.0f}, {{10, 10, 150, 500, 8}, 1.0f},  {{40, 20, 90, 60, 10}, 1.0f},
    };
    for (const auto& c : cases)
    {
        const int width = 760, height = 560;
        const auto paintWith = [&] (const std::function<void (juce::Graphics&)>& shadows)
        {
            // The image grows with the scale while the panels keep their logical coordinates, so
            // at scale 2 the shadows are drawn on 1520 × 1120 pixels. It has no alpha channel,
            // which is why three channels are compared below.
            juce::Image image (juce::Image::RGB, (int) ((float) width * c.scale), (int) ((float) height * c.scale),
                               true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            g.fillAll (juce::Colours::white);
            shadows (g);
            return image;
        };
        const auto stretched = paintWith ([&] (juce::Graphics& g) { Theme::drawPanelShadows (g, {c.panel}); });
        const auto whole = paintWith (
            [&] (juce::Graphics& g)
            {
                // The reference must use the same strength, radius and offset as the panel
                // shadows, and the same card outline, so that any difference comes from the
                // stretching alone.
                juce::DropShadow (Theme::withAlpha (juce::Colours::black, 0.45f), 14, {0, 4})
                    .drawForPath (
                        g, Theme::cardOutline ({c.panel.x, c.panel.y, c.panel.width, c.panel.height}, c.panel.radius));
            });

        int largestDifference = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
            {
                const auto a = stretched.getPixelAt (x, y), b = whole.getPixelAt (x, y);
                // The worst single channel of the whole image counts, not an average, so a thin
                // seam where the shadow is stretched would show up.
                largestDifference =
                    std::max ({largestDifference, std::abs (a.getRed() - b.getRed()),
                               std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue())});
            }
        EXPECT_LE (largestDifference, 2) << c.panel.width << " x " << c.panel.height << " at scale " << c.scale;
    }
}
} // namespace
