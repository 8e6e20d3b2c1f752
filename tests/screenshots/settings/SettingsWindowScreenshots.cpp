// Writes pictures of the settings window over the main window's backdrop for a person to look at:
// the General tab at its top and at its end, with and without the stem models, and the MIDI tab.
// Run it under a display (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "app/AppState.h"
#include "app/settings/SettingsWindow.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/theme/TarnwickLookAndFeel.h"
#include "ui/theme/Theme.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
class Backdrop final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { Theme::drawBackdrop (g, getLocalBounds().toFloat()); }
};

juce::File shotFolder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("TARNWICK_SHOTS", "/tmp/tarnwick-shots"));
}

bool writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = shotFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    const bool written = stream.openedOk() && png.writeImageToStream (image, stream);
    std::printf ("%s %s\n", written ? "wrote" : "COULDN'T WRITE", file.getFullPathName().toRawUTF8());
    return written;
}

/** The whole window, and the sheet with a small margin at full size for a close look. */
bool writeShot (juce::Component& window, const juce::String& name)
{
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    bool ok = writePng (image, name);
    if (SettingsWindow::instance != nullptr)
    {
        const auto sheet =
            SettingsWindow::instance->getBoundsInParent().expanded (16).getIntersection (image.getBounds());
        ok = writePng (image.getClippedImage (sheet), name + "-sheet") && ok;
    }
    return ok;
}

/** One application state in a fresh data folder, with the model files present or not. */
bool shootWithModels (bool modelsInstalled, const juce::String& prefix)
{
    const auto data = juce::File::createTempFile ("tarnwick-settings-shots");
    data.createDirectory();
    setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);
    unsetenv ("TARNWICK_STEM_MODEL");
    unsetenv ("TARNWICK_STEM_MODEL_6S");
    setenv ("TARNWICK_DOWNLOADS", "/home/dj/Music/Tarnwick/Downloads", 1);
    if (modelsInstalled)
    {
        // The page only asks whether the files are there; nothing is split here.
        const auto models = data.getChildFile ("Models");
        models.createDirectory();
        models.getChildFile ("htdemucs.onnx").create();
        models.getChildFile ("htdemucs_6s.onnx").create();
    }

    bool ok = true;
    {
        AppState app (std::make_unique<tarnwick::VirtualAudioDeviceType>());
        app.settings().setValue ("jamendoClientID", "3f9a1c");
        app.downloadsWatcher().setFolder (juce::File ("/home/dj/Downloads"));

        Backdrop window;
        window.setSize (1440, 900);

        SettingsWindow::show (window, app, "General");
        ok = writeShot (window, prefix + "-general-top") && ok;
        SettingsWindow::show (window, app, "General:bottom");
        ok = writeShot (window, prefix + "-general-bottom") && ok;
        if (modelsInstalled)
        {
            SettingsWindow::show (window, app, "MIDI");
            ok = writeShot (window, prefix + "-midi") && ok;
            window.setSize (1000, 600);
            SettingsWindow::show (window, app, "General");
            ok = writeShot (window, prefix + "-general-small-window") && ok;
        }
        SettingsWindow::close();
    }
    data.deleteRecursively();
    return ok;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    if (!shotFolder().createDirectory())
        return 1;

    bool ok = shootWithModels (true, "settings");
    ok = shootWithModels (false, "settings-no-models") && ok;

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return ok ? 0 : 1;
}
