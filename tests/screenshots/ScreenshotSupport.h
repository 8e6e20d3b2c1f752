// Shared pieces of the screenshot programs: the folder the PNGs go to (TARNWICK_SHOTS, else
// /tmp/tarnwick-shots), a throw-away data folder, the main window's backdrop to open sheets over, snapshots of a
// window, of a component on the backdrop and of the settings sheet in it, a pump for the messages posted so far, and
// the pixel probes.
#pragma once

#include "app/settings/SettingsWindow.h"
#include "ui/theme/TarnwickLookAndFeel.h"
#include "ui/theme/Theme.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace tarnwick::test
{
inline juce::File shotFolder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("TARNWICK_SHOTS", "/tmp/tarnwick-shots"));
}

/** JUCE and the house look for the whole program; the look is taken off again before it goes. */
class ScreenshotSession
{
public:
    ScreenshotSession() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScreenshotSession() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** Makes the shot folder; false when it cannot be made. */
    bool makeShotFolder() const { return shotFolder().createDirectory().wasOk(); }

private:
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickLookAndFeel lookAndFeel;
};

/** The whole main of a screenshot program: the session, the shot folder, then `shoot`, whose word on whether every
    picture was written (and looked right) is the exit status. */
inline int runScreenshots (const std::function<bool()>& shoot)
{
    const ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;
    return shoot() ? 0 : 1;
}

/** A fresh data folder for one application state, set as TARNWICK_DATA, and deleted again at the end. */
class ScopedDataFolder
{
public:
    explicit ScopedDataFolder (const juce::String& prefix)
        : folder (juce::File::createTempFile (prefix))
    {
        folder.createDirectory();
        setenv ("TARNWICK_DATA", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedDataFolder() { folder.deleteRecursively(); }

    const juce::File folder;
};

/** The main window's backdrop, for a sheet to open over. */
class Backdrop final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { Theme::drawBackdrop (g, getLocalBounds().toFloat()); }
};

/** Writes `name`.png into the shot folder, replacing an older one, and says on stdout whether it did. */
inline bool writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = shotFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    const bool written = stream.openedOk() && png.writeImageToStream (image, stream);
    std::printf ("%s %s\n", written ? "wrote" : "COULDN'T WRITE", file.getFullPathName().toRawUTF8());
    return written;
}

/** The whole window at full size. */
inline juce::Image snapshotOf (juce::Component& window)
{
    return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
}

/** A snapshot of the component on the window's backdrop, `margin` pixels in from each edge, as the screen shows it;
    the component keeps its size and leaves the backdrop again. */
inline juce::Image snapshotOnBackdrop (juce::Component& component, int margin)
{
    Backdrop backdrop;
    backdrop.setSize (component.getWidth() + 2 * margin, component.getHeight() + 2 * margin);
    backdrop.addAndMakeVisible (component);
    component.setTopLeftPosition (margin, margin);
    auto image = snapshotOf (backdrop);
    backdrop.removeChildComponent (&component);
    return image;
}

/** The open settings sheet with a small margin around it, cut from a snapshot of its window; the whole
    snapshot when no sheet is open. */
inline juce::Image settingsSheetIn (const juce::Image& windowImage)
{
    if (SettingsWindow::instance == nullptr)
        return windowImage;

    return windowImage.getClippedImage (
        SettingsWindow::instance->getBoundsInParent().expanded (16).getIntersection (windowImage.getBounds()));
}

/** Runs the messages posted so far (change broadcasts and the like) so the pages show the latest state. */
inline void runPostedMessages()
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    while (!*reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
/** The number of pixel probes that failed so far; a program that checks its pictures ends non-zero unless it is 0. */
inline int failedProbes = 0;

/** A pixel probe: prints the ones that fail and counts them. */
inline void check (bool condition, const char* what)
{
    if (!condition)
    {
        std::printf ("PROBE FAILED: %s\n", what);
        ++failedProbes;
    }
}

/** Two colours the same to within `tolerance` on each of red, green and blue. */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace tarnwick::test
