// The cached static drawing of a component: rendered once per size, pixel scale and place between display
// pixels, and drawn so that it looks as the drawing itself would, also under a fractional scale and offset.
#include "ComponentProbe.h"
#include "ui/theme/PanelBackgroundCache.h"

#include <gtest/gtest.h>

namespace
{
using tarnwick::test::coloursNear;

/** A component whose whole paint is a cached drawing with sharp and anti-aliased edges. */
struct CachedCard final : juce::Component
{
    static void drawCard (juce::Graphics& g, juce::Rectangle<float> bounds)
    {
        g.setColour (juce::Colour (0xFF20222A));
        g.fillRoundedRectangle (bounds.reduced (2.0f), 9.0f);
        g.setColour (juce::Colours::orange);
        g.fillEllipse (bounds.reduced (14.0f));
        g.setColour (juce::Colours::white);
        g.drawLine (4.0f, 7.5f, bounds.getRight() - 4.0f, 7.5f, 1.0f);
    }

    void paint (juce::Graphics& g) override
    {
        cache.draw (g, *this, [this] (juce::Graphics& cg) { drawCard (cg, getLocalBounds().toFloat()); });
    }

    PanelBackgroundCache cache;
};

/** `component` painted into an image of `width` × `height` through a context that scales it by `scale` and
    moves it by `offset`. */
juce::Image paintTransformed (juce::Component& component, int width, int height, float scale, juce::Point<float> offset,
                              const std::function<void (juce::Graphics&)>& draw = nullptr)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.addTransform (juce::AffineTransform::scale (scale).translated (offset));
    if (draw)
        draw (g);
    else
        component.paintEntireComponent (g, false);
    return image;
}

int pixelsApart (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int apart = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            apart += coloursNear (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) ? 0 : 1;
    return apart;
}

TEST (PanelBackgroundCache, RendersOnceAndAgainWhenTheSizeOrThePixelScaleChanges)
{
    CachedCard card;
    card.setSize (80, 60);
    const auto paintAt = [&card] (float scale) { paintTransformed (card, 200, 150, scale, {}); };

    paintAt (1.0f);
    paintAt (1.0f);
    EXPECT_EQ (card.cache.renderCount(), 1);
    paintAt (0.9f); // below 1 too: the image is made at the display's own scale
    EXPECT_EQ (card.cache.renderCount(), 2);
    EXPECT_FLOAT_EQ (card.cache.scale(), 0.9f);
    paintAt (0.905f); // within 0.01: the same image
    EXPECT_EQ (card.cache.renderCount(), 2);
    paintAt (2.0f);
    EXPECT_EQ (card.cache.renderCount(), 3);
    card.setSize (81, 60);
    paintAt (2.0f);
    EXPECT_EQ (card.cache.renderCount(), 4);
    card.cache.clear();
    paintAt (2.0f);
    EXPECT_EQ (card.cache.renderCount(), 5);
}

TEST (PanelBackgroundCache, OffTheDesktopItLandsWhereTheDrawingWouldUnderAnyScaleAndOffset)
{
    struct Case
    {
        float scale;
        juce::Point<float> offset;
    };
    for (const auto& c :
         {Case {1.0f, {}}, Case {0.9355f, {0.25f, 0.7f}}, Case {1.3f, {3.5f, 0.125f}}, Case {2.0f, {1.0f, 2.0f}}})
    {
        CachedCard card;
        card.setSize (120, 90);
        const auto cached = paintTransformed (card, 260, 200, c.scale, c.offset);
        const auto direct = paintTransformed (card, 260, 200, c.scale, c.offset,
                                              [] (juce::Graphics& g) {
                                                  CachedCard::drawCard (g, {0.0f, 0.0f, 120.0f, 90.0f});
                                              });
        // Without a window the display's grid is unknown and the image may be resampled: the same shapes in
        // the same places, edges within a pixel.
        const auto orange = [] (const juce::Image& image)
        {
            juce::Image mask (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (coloursNear (image.getPixelAt (x, y), juce::Colours::orange, 10))
                        mask.setPixelAt (x, y, juce::Colours::white);
            return tarnwick::test::inkBounds (mask);
        };
        const auto cachedOrange = orange (cached), directOrange = orange (direct);
        EXPECT_LE (std::abs (cachedOrange.getX() - directOrange.getX()), 1) << c.scale;
        EXPECT_LE (std::abs (cachedOrange.getRight() - directOrange.getRight()), 1) << c.scale;
        EXPECT_LE (std::abs (cachedOrange.getY() - directOrange.getY()), 1) << c.scale;
        EXPECT_LE (std::abs (cachedOrange.getBottom() - directOrange.getBottom()), 1) << c.scale;
        if (c.scale == 1.0f || c.scale == 2.0f)
        {
            // Whole pixels: the image is copied, a 256th of a pixel from the drawing (a resampled one differs in
            // hundreds of pixels).
            EXPECT_LE (pixelsApart (cached, direct, 3), 8) << c.scale;
        }
    }
}

TEST (PanelBackgroundCache, OnAWindowItFollowsTheDisplaysPixelGrid)
{
    juce::Component window;
    window.setSize (300, 200);
    CachedCard card;
    card.setSize (120, 90);
    window.addAndMakeVisible (card);
    window.addToDesktop (0);
    ASSERT_NE (window.getPeer(), nullptr);

    card.setTransform (juce::AffineTransform::scale (0.9355f).translated (10.25f, 20.5f));
    EXPECT_NEAR (PanelBackgroundCache::pixelPhaseOf (card).x, 0.25f, 1e-4f);
    EXPECT_NEAR (PanelBackgroundCache::pixelPhaseOf (card).y, 0.5f, 1e-4f);

    const auto paintWindow = [&window] { return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f); };
    const auto placed = paintWindow();
    paintWindow();
    EXPECT_EQ (card.cache.renderCount(), 1);

    // A whole pixel further keeps the image; half a pixel further makes it again.
    card.setTransform (juce::AffineTransform::scale (0.9355f).translated (11.25f, 23.5f));
    paintWindow();
    EXPECT_EQ (card.cache.renderCount(), 1);
    card.setTransform (juce::AffineTransform::scale (0.9355f).translated (11.75f, 23.5f));
    paintWindow();
    EXPECT_EQ (card.cache.renderCount(), 2);

    // On the grid the image is copied, not resampled: the drawing itself, give or take a 256th of a pixel.
    card.setTransform (juce::AffineTransform::scale (0.9355f).translated (10.25f, 20.5f));
    const auto again = paintWindow();
    juce::Image direct (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (direct);
        g.addTransform (card.getTransform());
        CachedCard::drawCard (g, {0.0f, 0.0f, 120.0f, 90.0f});
    }
    EXPECT_EQ (pixelsApart (placed, again, 0), 0);
    EXPECT_LE (pixelsApart (again, direct, 3), 8);
    window.removeFromDesktop();
}
} // namespace
