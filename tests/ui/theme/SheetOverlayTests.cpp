/*
 * Puts a SheetOverlay into plain components and checks how it lays out, paints and guards the
 * window under it. The overlay attaches itself to the top-level ancestor of the component it is
 * given, owns the sheet, follows the window's size and swallows keys and clicks. It remembers the
 * size the sheet asked for apart from the size it could give, so a shrunken sheet can grow back.
 * Later tests cover the kept card drawing and the area the card hides.
 */
#include "ComponentProbe.h"
#include "ui/theme/SheetOverlay.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using tarnwick::test::coloursNear;
using tarnwick::test::mouseEventAt;
using tarnwick::test::paintOnto;
using tarnwick::test::render;

// Paints itself white so that the veil over it can be measured, and counts the clicks it gets.
class Underlay final : public juce::Component
{
public:
    int clicks = 0;
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
};

// The size set here is the size the sheet asks for. The overlay reads it when it takes the sheet
// over, so it has to be set first.
std::unique_ptr<juce::Component> sheetOfSize (int width, int height)
{
    auto sheet = std::make_unique<juce::Component>();
    sheet->setSize (width, height);
    return sheet;
}

// The expected bounds are relative to the overlay. As that fills the window from its origin, they
// are window coordinates too.
struct LayoutCase
{
    int windowWidth, windowHeight, sheetWidth, sheetHeight;
    juce::Rectangle<int> expected;
};

TEST (SheetOverlay, LaysTheSheetOutCentredNearTheTopWithinTheWindowMargins)
{
    // The width is at most W - 40 and the height at most H - 60, neither below 0. The sheet is
    // centred across, and its top lies at a third of the free height, kept between 20 and 120. For
    // 800 by 600 with a 600 by 300 sheet: x = 200 / 2 = 100 and y = 300 / 3 = 100.
    const LayoutCase cases[] = {
        {1000, 700, 600, 720, {200, 20, 600, 640}},  // too tall: shrunk to H − 60, y limited to 20
        {1000, 900, 600, 500, {200, 120, 600, 500}}, // (900 − 500) / 3 = 133, limited to 120
        {800, 600, 600, 300, {100, 100, 600, 300}},  // a third of the free height
        {500, 400, 600, 300, {20, 33, 460, 300}},    // too wide: shrunk to W − 40
        {1001, 701, 601, 101, {200, 120, 601, 101}}, // whole-pixel halves: 500 − 300
        {1440, 900, 600, 840, {420, 20, 600, 840}},  // exactly H − 60
        {30, 40, 600, 300, {15, 20, 0, 0}},          // a window smaller than the margins
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.windowWidth) + "x" + juce::String (c.windowHeight));
        EXPECT_EQ (SheetOverlay::sheetBounds ({c.windowWidth, c.windowHeight}, {c.sheetWidth, c.sheetHeight}),
                   c.expected);

        // Checks the same numbers on a live overlay, which must already be laid out when its
        // constructor returns.
        juce::Component window;
        window.setSize (c.windowWidth, c.windowHeight);
        SheetOverlay overlay (window, sheetOfSize (c.sheetWidth, c.sheetHeight));
        EXPECT_EQ (overlay.getBounds(), window.getLocalBounds());
        EXPECT_EQ (overlay.getSheet().getBounds(), c.expected);
    }
}

TEST (SheetOverlay, CoversTheTopLevelAncestorOnTopOfItsChildren)
{
    juce::Component window;
    juce::Component panel, inner, sibling;
    window.setSize (1000, 700);
    window.addAndMakeVisible (panel);
    panel.addAndMakeVisible (inner);
    window.addAndMakeVisible (sibling);

    // Gets a component two levels down, yet must cover the whole window and not just the panel
    // around it.
    SheetOverlay overlay (inner, sheetOfSize (600, 400));

    EXPECT_EQ (overlay.getParentComponent(), &window);
    // JUCE paints children in order, so the last index is the one in front.
    EXPECT_EQ (window.getIndexOfChildComponent (&overlay), window.getNumChildComponents() - 1);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getSheet().getParentComponent(), &overlay);
    EXPECT_TRUE (overlay.getSheet().isVisible());
    EXPECT_TRUE (overlay.getWantsKeyboardFocus());
}

TEST (SheetOverlay, PlainEscapeDismissesAndEveryKeyIsConsumed)
{
    // Escape counts only without modifiers. The other keys are listed because they too must be
    // consumed.
    const struct
    {
        juce::KeyPress key;
        bool dismisses;
    } cases[] = {
        {juce::KeyPress (juce::KeyPress::escapeKey), true},
        {juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false},
        {juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false},
        {juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false},
        {juce::KeyPress ('a'), false},
        {juce::KeyPress (juce::KeyPress::returnKey), false},
        {juce::KeyPress (juce::KeyPress::spaceKey), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription().toStdString());
        juce::Component window;
        window.setSize (800, 600);
        SheetOverlay overlay (window, sheetOfSize (400, 300));
        int dismissals = 0;
        overlay.onDismiss = [&] { ++dismissals; };

        // Returning true ends the key's journey. With false JUCE would offer it to the parent
        // components, and the window behind the sheet could react to it.
        EXPECT_TRUE (overlay.keyPressed (c.key));
        EXPECT_EQ (dismissals, c.dismisses ? 1 : 0);
    }
}

TEST (SheetOverlay, EscapeWithoutACallbackIsConsumedAndTheOverlayStays)
{
    juce::Component window;
    window.setSize (800, 600);
    SheetOverlay overlay (window, sheetOfSize (400, 300));

    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (overlay.getParentComponent(), &window);
    EXPECT_TRUE (overlay.isVisible());
}

TEST (SheetOverlay, DismissCallbackMayDeleteTheOverlay)
{
    juce::Component window;
    window.setSize (800, 600);
    auto overlay = std::make_unique<SheetOverlay> (window, sheetOfSize (400, 300));
    // A SafePointer turns null when its component is deleted, so it can show that the sheet died
    // with its overlay.
    juce::Component::SafePointer<juce::Component> sheet (&overlay->getSheet());
    auto* raw = overlay.get();
    // The callback destroys the overlay while its keyPressed() is still running, so that method
    // must not touch a member after calling onDismiss. The raw pointer is needed to make the call
    // and dangles once it has returned.
    raw->onDismiss = [&] { overlay.reset(); };

    EXPECT_TRUE (raw->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (overlay, nullptr);
    EXPECT_EQ (sheet.getComponent(), nullptr); // the sheet went with it
    EXPECT_EQ (window.getNumChildComponents(), 0);
    window.setSize (900, 700); // no listener left behind
}

TEST (SheetOverlay, ClicksOnTheVeilNeitherDismissNorReachWhatLiesUnderneath)
{
    juce::Component window;
    Underlay underlay;
    window.setSize (800, 600);
    window.setVisible (true); // hit-testing skips invisible components
    window.addAndMakeVisible (underlay);
    underlay.setBounds (window.getLocalBounds());

    SheetOverlay overlay (window, sheetOfSize (400, 300));
    int dismissals = 0;
    overlay.onDismiss = [&] { ++dismissals; };

    // The sheet lies at (200, 100) and is 400 by 300, so this point is on the veil to its left.
    const juce::Point<int> veil (30, 500);
    EXPECT_EQ (window.getComponentAt (veil), &overlay);
    // The hit test above shows that the overlay would get the click. Calling its handlers directly
    // then shows that they do not pass it on.
    overlay.mouseDown (mouseEventAt (overlay, veil.toFloat(), veil.toFloat()));
    overlay.mouseUp (mouseEventAt (overlay, veil.toFloat(), veil.toFloat()));

    EXPECT_EQ (dismissals, 0);
    EXPECT_EQ (underlay.clicks, 0);
    EXPECT_EQ (overlay.getParentComponent(), &window);
}

TEST (SheetOverlay, FollowsTheWindowWhenItIsResizedAndTheSheetGrowsBackToTheSizeItAskedFor)
{
    juce::Component window;
    window.setSize (1000, 700);
    SheetOverlay overlay (window, sheetOfSize (600, 720));
    EXPECT_EQ (overlay.getSheet().getBounds(), juce::Rectangle<int> (200, 20, 600, 640));

    // The steps run one after another on the same overlay, so each starts from the layout the
    // previous one left. A size lost while shrinking to 440 would show in the later steps.
    const struct
    {
        int windowWidth, windowHeight;
        juce::Rectangle<int> expected;
    } steps[] = {
        {1400, 1000, {400, 93, 600, 720}}, // room again: the full 720, (1000 − 720) / 3 down
        {700, 500, {50, 20, 600, 440}},    // shrunk to H − 60
        {1000, 700, {200, 20, 600, 640}},  // and back
        {1440, 900, {420, 60, 600, 720}},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.windowWidth) + "x" + juce::String (step.windowHeight));
        window.setSize (step.windowWidth, step.windowHeight);
        EXPECT_EQ (overlay.getBounds(), window.getLocalBounds());
        EXPECT_EQ (overlay.getSheet().getBounds(), step.expected);
        // Laying out resizes the sheet just as its owner could. The overlay has to tell its own
        // resizing from a request, or the shrunken size would replace 600 by 720.
        EXPECT_EQ (overlay.getRequestedSheetSize(), juce::Point<int> (600, 720))
            << "the overlay's shrinking asks nothing";
    }
}

TEST (SheetOverlay, ASheetResizedByItsOwnerAsksForTheNewSize)
{
    juce::Component window;
    window.setSize (700, 500);
    SheetOverlay overlay (window, sheetOfSize (600, 720));

    // This time the resize comes from outside the overlay, so it counts as a new request. In a
    // window of 700 by 500 it gives x = 200 / 2 = 100 and y = 200 / 3 = 66.
    overlay.getSheet().setSize (500, 300);
    EXPECT_EQ (overlay.getRequestedSheetSize(), juce::Point<int> (500, 300));
    EXPECT_EQ (overlay.getSheet().getBounds(), juce::Rectangle<int> (100, 66, 500, 300)) << "laid out again at once";

    window.setSize (1400, 1000);
    // A third of the free height would be 700 / 3 = 233, so the limit of 120 applies.
    EXPECT_EQ (overlay.getSheet().getBounds(), juce::Rectangle<int> (450, 120, 500, 300));
}

TEST (SheetOverlay, SurvivesItsTopLevelBeingDeletedFirst)
{
    auto window = std::make_unique<juce::Component>();
    window->setSize (800, 600);
    auto overlay = std::make_unique<SheetOverlay> (*window, sheetOfSize (400, 300));
    int dismissals = 0;
    overlay->onDismiss = [&] { ++dismissals; };

    // A JUCE component detaches its children when it is deleted but does not delete them, so the
    // overlay lives on without a parent.
    window.reset();
    EXPECT_EQ (overlay->getParentComponent(), nullptr);
    // Resizing and Escape must work without a window to refer to.
    overlay->setSize (500, 400);
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (dismissals, 1);
    // The destructor runs with the window already gone, so it must not try to unregister from it.
    overlay.reset();
}

TEST (SheetOverlay, PaintsADarkVeilAndAPanelCardBehindTheSheet)
{
    juce::Component window;
    Underlay underlay;
    window.setSize (800, 600);
    window.addAndMakeVisible (underlay);
    underlay.setBounds (window.getLocalBounds());
    SheetOverlay overlay (window, sheetOfSize (400, 300));

    const auto image = render (window);
    // The veil is black at alpha 0x73, which is 115 of 255 or about 45%. White under it comes out
    // near 140 per channel.
    const auto veiled = juce::Colours::white.overlaidWith (juce::Colour (0x73000000));
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 590), veiled, 2))
        << image.getPixelAt (5, 590).toDisplayString (true);

    const auto sheetBounds = overlay.getSheet().getBounds();
    EXPECT_TRUE (coloursNear (image.getPixelAt (sheetBounds.getCentreX(), sheetBounds.getCentreY()), Theme::panel, 1));
    // The shadow darkens the veil just below the card.
    const auto belowCard = image.getPixelAt (sheetBounds.getCentreX(), sheetBounds.getBottom() + 8);
    // Compared with the plain veil and not with a fixed colour, so the shadow's exact strength may
    // change as long as it stays visible.
    EXPECT_LT (belowCard.getBrightness(), veiled.getBrightness() - 0.05f);
}
} // namespace

// Blurring a shadow is costly, so the overlay keeps the drawn card and renders it again only for
// another sheet size or display scale. The test reads cardRenderCount() after each step.
TEST (SheetOverlay, BlursTheCardsShadowOncePerSizeNotOnEveryRepaint)
{
    juce::Component window;
    window.setSize (1000, 700);
    SheetOverlay overlay (window, sheetOfSize (600, 400));
    juce::Image image (juce::Image::ARGB, 1400, 1000, true);
    const auto paintWindow = [&] (juce::Rectangle<int> area, float scale)
    {
        juce::Graphics g (image);
        // The transform comes before the clip, so the area is given in window coordinates at any
        // scale.
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (area);
        window.paintEntireComponent (g, true);
    };

    // The counts are running totals, not renders per step, and the steps build on each other.
    // Moving or inserting one changes the numbers after it.
    const struct
    {
        const char* what;
        std::function<void()> change;
        int renders;
    } steps[] = {
        {"the first paint", [&] { paintWindow (window.getLocalBounds(), 1.0f); }, 1},
        {"the whole window again", [&] { paintWindow (window.getLocalBounds(), 1.0f); }, 1},
        {"a strip under the sheet's bottom edge",
         [&] {
             // The sheet ends at y = 500, so this strip holds only the shadow below it. Painting a
             // part must use the kept drawing as well.
             paintWindow ({0, 500, 1000, 60}, 1.0f);
         },
         1},
        {"the window resized, the sheet's size kept",
         [&]
         {
             // The sheet moves from (200, 100) to (300, 120) but stays 600 by 400, so the drawing
             // can be reused at the new place.
             window.setSize (1200, 800);
             paintWindow (window.getLocalBounds(), 1.0f);
         },
         1},
        {"the sheet asking for another size",
         [&]
         {
             overlay.getSheet().setSize (500, 300);
             paintWindow (window.getLocalBounds(), 1.0f);
         },
         2},
        {"a display of another scale", [&] { paintWindow (window.getLocalBounds(), 1.5f); }, 3},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        EXPECT_EQ (overlay.cardRenderCount(), step.renders);
    }

    // The kept drawing still shows the shadow below the card, over the veil.
    const auto shown = render (window);
    // After the steps the window is 1200 by 800 and the sheet covers (350, 120) to (850, 420). The
    // first point is thus 12 pixels below the card, where the shadow adds to the veil's alpha, and
    // the second is on the plain veil.
    EXPECT_GT (shown.getPixelAt (500, overlay.getSheet().getBottom() + 12).getAlpha(),
               shown.getPixelAt (20, 20).getAlpha());
    EXPECT_EQ (shown.getPixelAt (500, overlay.getSheet().getY() + 50), Theme::panel);
}

TEST (SheetOverlay, ReportsWhatTheOpaqueCardLeavesVisibleOfAnAreaUnderneath)
{
    juce::Component window, panel;
    window.setSize (1000, 700);
    window.addAndMakeVisible (panel);
    panel.setBounds (100, 50, 800, 600);
    SheetOverlay overlay (window, sheetOfSize (600, 400)); // the sheet at (200, 100) in the window

    // In the panel's coordinates the card starts at (200 - 100, 100 - 50) = (100, 50). The last
    // area has 2 rows above the card and 8 inside it. Of its 40 columns the first 14 belong to the
    // rounded corner and count as visible, so 26 * 8 = 208 of 400 pixels are hidden and 192
    // remain.
    const struct
    {
        juce::Rectangle<int> area; // in the panel
        juce::Rectangle<int> visibleBounds;
        int visiblePixels;
    } cases[] = {
        {{0, 100, 800, 40}, {0, 100, 800, 40}, (800 - 600) * 40}, // a row across the card
        {{200, 200, 100, 100}, {}, 0},                            // wholly behind it
        {{0, 580, 800, 20}, {0, 580, 800, 20}, 800 * 20},         // below it
        {{100, 48, 40, 10}, {100, 48, 40, 10}, 40 * 10 - 26 * 8}, // over its rounded corner
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString());
        const auto parts = overlay.partsNotHiddenByCard (panel, c.area);
        // The bounds can equal the whole area although its middle is hidden, as for the row across
        // the card, so the pixels are counted too.
        EXPECT_EQ (parts.getBounds(), c.visibleBounds);
        int pixels = 0;
        // Adding up the areas gives the right total only if the parts do not overlap.
        for (const auto& part : parts)
            pixels += part.getWidth() * part.getHeight();
        EXPECT_EQ (pixels, c.visiblePixels);
    }

    // What it calls hidden looks the same over white and over black; the pixels just outside do not.
    const auto over = [&] (juce::Colour colour)
    { return paintOnto (colour, 1000, 700, [&] (juce::Graphics& g) { window.paintEntireComponent (g, true); }); };
    const auto onWhite = over (juce::Colours::white), onBlack = over (juce::Colours::black);
    const auto sheet = overlay.getSheet().getBounds();
    // Two overlapping strips form a cross that leaves out a 14 by 14 square at each corner, the
    // same part the corner case above counts as visible.
    juce::RectangleList<int> hidden (sheet.reduced (14, 0));
    hidden.add (sheet.reduced (0, 14));
    int differing = 0;
    for (const auto& part : hidden)
        for (int y = part.getY(); y < part.getBottom(); ++y)
            for (int x = part.getX(); x < part.getRight(); ++x)
                differing += onWhite.getPixelAt (x, y) != onBlack.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
    // Just outside the card only the translucent veil and shadow cover the backdrop, so its colour
    // must show through. This also proves that the two backdrops really differ.
    EXPECT_NE (onWhite.getPixelAt (sheet.getX() - 1, sheet.getCentreY()),
               onBlack.getPixelAt (sheet.getX() - 1, sheet.getCentreY()));
    EXPECT_NE (onWhite.getPixelAt (sheet.getX() + 2, sheet.getY() + 2),
               onBlack.getPixelAt (sheet.getX() + 2, sheet.getY() + 2)); // in the rounded corner
}
