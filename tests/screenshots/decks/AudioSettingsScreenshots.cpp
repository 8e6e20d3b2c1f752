// Writes pictures of the settings window's "Audio" page with the live decks running, on a virtual device
// with eight outputs and the headphones on outputs 3–4, and on one with two outputs. Run it under a display
// (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/decks/LiveDecks.h"

namespace
{
using namespace tarnwick::test;

bool writeSheet (juce::Component& window, const juce::String& name)
{
    return writePng (settingsSheetIn (snapshotOf (window)), name);
}

bool shoot (int outputs, int headphonePair, const juce::String& name)
{
    const ScopedDataFolder data ("tarnwick-audio-shots");

    bool ok = true;
    {
        AppState app (std::make_unique<tarnwick::VirtualAudioDeviceType> (outputs));
        LiveDecks live (app, {}, std::make_unique<tarnwick::midi::NoMidiDevices>());
        live.setCueChannel (headphonePair);
        live.setHeadphoneVolume (0.65);

        Backdrop window;
        window.setSize (1440, 900);
        SettingsWindow::show (window, app, "General");
        ok = writeSheet (window, name);
        SettingsWindow::close();
    }
    return ok;
}
} // namespace

int main()
{
    const tarnwick::test::ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;

    bool ok = shoot (8, 2, "audio-page-8-outputs");
    ok = shoot (2, -1, "audio-page-2-outputs") && ok;
    return ok ? 0 : 1;
}
