/*
 * Drives components by calling their mouse handlers directly and reads results back from software
 * images, so no window or message loop takes part. The painting helpers produce ARGB images that
 * start transparent, which lets inkBounds and inkCentroid treat alpha as ink.
 */
#include "ComponentProbe.h"

namespace tarnwick::test
{
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                               int numberOfClicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The default modifiers mean no mouse button is flagged as down. Press and event share one
    // time, and the event counts as dragged as soon as the position differs from the press point.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             now, downPosition, now, numberOfClicks, position != downPosition);
}

// Handlers run synchronously, and a repeated point still sends its own mouseDrag. With an empty
// path the release lands on the press point.
void dragThrough (juce::Component& component, juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
{
    component.mouseDown (mouseEventAt (component, from, from));
    auto last = from;

    for (const auto& point : path)
    {
        component.mouseDrag (mouseEventAt (component, point, from));
        last = point;
    }

    component.mouseUp (mouseEventAt (component, last, from));
}

juce::Image render (juce::Component& component)
{
    // A new component is 0 × 0, so callers set a size before rendering.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

juce::Image paintOnto (juce::Colour background, int width, int height,
                       const std::function<void (juce::Graphics&)>& paint)
{
    return paintInto (width, height,
                      [&] (juce::Graphics& g)
                      {
                          g.fillAll (background);
                          paint (g);
                      });
}

bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    // Taking int parameters lets the 8-bit channels be subtracted without wrapping below zero.
    const auto near = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
    return near (a.getAlpha(), b.getAlpha()) && near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) &&
           near (a.getBlue(), b.getBlue());
}

juce::Rectangle<int> inkBounds (const juce::Image& image, int minimumAlpha)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > minimumAlpha)
            {
                left = std::min (left, x);
                top = std::min (top, y);
                right = std::max (right, x);
                bottom = std::max (bottom, y);
            }

    if (right < 0)
        return {};

    // Both edges are inclusive, hence the + 1: columns 19 to 28 are 10 wide.
    return {left, top, right - left + 1, bottom - top + 1};
}

juce::Point<float> inkCentroid (const juce::Image& image)
{
    double sumX = 0, sumY = 0, total = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const double alpha = image.getPixelAt (x, y).getAlpha();
            // Half a pixel is added to weigh pixel centres, so one opaque pixel at (3, 4) gives
            // (3.5, 4.5).
            sumX += alpha * (x + 0.5);
            sumY += alpha * (y + 0.5);
            total += alpha;
        }

    // An image without ink returns (0, 0) instead of dividing by zero.
    if (total <= 0)
        return {};

    return {static_cast<float> (sumX / total), static_cast<float> (sumY / total)};
}

juce::File screenshotFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("TARNWICK_SHOTS", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : "/tmp/tarnwick-shots");
}

bool writeScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = screenshotFolder();

    if (!folder.createDirectory())
        return false;

    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an old screenshot has to go first or the
    // new PNG would land behind it.
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (!stream.openedOk())
        return false;

    return juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace tarnwick::test
