/*
 * Paints components into in-memory pictures and compares, measures or saves the pixels; the
 * picture from renderOnto is what inkPixels and writeShot take.
 */
#include "FormProbe.h"

namespace tarnwick::test
{
juce::Image renderOnto (juce::Component& component, juce::Colour background)
{
    // A component without a size still gives a valid picture of 1 by 1.
    juce::Image image (juce::Image::ARGB, std::max (component.getWidth(), 1), std::max (component.getHeight(), 1),
                       true);
    juce::Graphics g (image);
    g.fillAll (background);
    // The flag makes the painting ignore the component's own alpha.
    component.paintEntireComponent (g, true);
    return image;
}

bool colourNear (juce::Colour a, juce::Colour b, int tolerance)
{
    const auto near = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
    return near (a.getAlpha(), b.getAlpha()) && near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) &&
           near (a.getBlue(), b.getBlue());
}

int inkPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance)
{
    int count = 0;
    // An area reaching past the picture counts just its part inside; one wholly outside gives 0.
    const auto clipped = area.getIntersection (image.getBounds());

    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            count += colourNear (image.getPixelAt (x, y), background, tolerance) ? 0 : 1;

    return count;
}

bool writeShot (const juce::Image& image, const juce::String& name)
{
    const auto folderName = juce::SystemStats::getEnvironmentVariable ("TARNWICK_SHOTS", "/tmp/tarnwick-shots");
    const juce::File folder (folderName);

    if (!folder.createDirectory())
        return false;

    auto file = folder.getChildFile (name + ".png");
    // A file stream appends to what exists, so an older picture must go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}
} // namespace tarnwick::test
