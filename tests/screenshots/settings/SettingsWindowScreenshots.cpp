// Writes pictures of the settings window over the main window's backdrop for a person to look at:
// the General tab at its top and at its end, with and without the stem models, and the MIDI tab.
// Run it under a display (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <cstdlib>

namespace
{
using namespace tarnwick::test;

/** The whole window, and the sheet with a small margin at full size for a close look. */
bool writeShot (juce::Component& window, const juce::String& name)
{
    const auto image = snapshotOf (window);
    bool ok = writePng (image, name);
    if (SettingsWindow::instance != nullptr)
        ok = writePng (settingsSheetIn (image), name + "-sheet") && ok;
    return ok;
}

/** One application state in a fresh data folder, with the model files present or not. */
bool shootWithModels (bool modelsInstalled, const juce::String& prefix)
{
    const ScopedDataFolder data ("tarnwick-settings-shots");
    unsetenv ("TARNWICK_STEM_MODEL");
    unsetenv ("TARNWICK_STEM_MODEL_6S");
    setenv ("TARNWICK_DOWNLOADS", "/home/dj/Music/Tarnwick/Downloads", 1);
    if (modelsInstalled)
    {
        // The page only asks whether the files are there; nothing is split here.
        const auto models = data.folder.getChildFile ("Models");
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
    return ok;
}
} // namespace

int main()
{
    return tarnwick::test::runScreenshots (
        []
        {
            const bool withModels = shootWithModels (true, "settings");
            return shootWithModels (false, "settings-no-models") && withModels;
        });
}
