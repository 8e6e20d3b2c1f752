// Writes pictures of the settings window's MIDI tab for a person to look at: without a controller, with a
// controller on fake devices holding a few bindings, and with a row learning. Each at the top of the tab
// (controllers and the first deck rows) and at its end (the mapping page).
// Run it under a display (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "midi/FakeMidiDevices.h"
#include "midi/MidiController.h"
#include "midi/pages/MidiSettings.h"
#include "platform/virtual/VirtualAudioDevice.h"

namespace
{
using namespace tarnwick::midi;
using namespace tarnwick::test;

/** The settings sheet with a small margin around it. */
bool writeSheet (juce::Component& window, const juce::String& name)
{
    if (SettingsWindow::instance == nullptr)
        return false;
    return writePng (settingsSheetIn (snapshotOf (window)), name);
}

bool shootTab (juce::Component& window, AppState& app, const juce::String& name)
{
    SettingsWindow::show (window, app, "MIDI");
    runPostedMessages();
    bool ok = writeSheet (window, name + "-top");
    SettingsWindow::show (window, app, "MIDI:bottom");
    runPostedMessages();
    ok = writeSheet (window, name + "-bottom") && ok;
    return ok;
}

void learn (MidiController& controller, const Action& action, const Message& message)
{
    controller.toggleLearn (action);
    controller.handleMessage (message, "in-1");
}
} // namespace

int main()
{
    const tarnwick::test::ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;

    const tarnwick::test::ScopedDataFolder data ("tarnwick-midi-shots");

    bool ok = true;
    {
        AppState app (std::make_unique<tarnwick::VirtualAudioDeviceType>());
        MidiSettings::registerSections();
        Backdrop window;
        window.setSize (1440, 900);

        MidiController* running = nullptr;
        const MidiSettings::ScopedControllerLookup lookup {[&running] { return running; }};
        ok = shootTab (window, app, "midi-no-controller") && ok;

        tarnwick::test::FakeMidiSystem devices;
        devices.addInput ("Pad One", "in-1");
        devices.addInput ("Deck Two", "in-2");
        {
            MidiController controller (app.settings(), devices.makeDevices());
            controller.clearAll();
            running = &controller;

            learn (controller, {ActionType::play, 0, 0}, {ControlKind::note, 0, 36, 127});
            learn (controller, {ActionType::cue, 0, 0}, {ControlKind::note, 0, 37, 127});
            learn (controller, {ActionType::pitch, 0, 0}, {ControlKind::pitchBend, 0, 0, 9000});
            controller.setInvert ({ActionType::pitch, 0, 0}, true);
            learn (controller, {ActionType::jog, 0, 0}, {ControlKind::cc, 1, 16, 65});
            learn (controller, {ActionType::crossfader, 0, 0}, {ControlKind::cc, 0, 7, 64});
            controller.handleMessage ({ControlKind::cc, 0, 7, 100}, "in-1");
            ok = shootTab (window, app, "midi-bindings") && ok;

            // Learning starts with the tab open: showing the tab again would end it.
            SettingsWindow::show (window, app, "MIDI");
            controller.toggleLearn ({ActionType::sync, 0, 0});
            runPostedMessages();
            ok = writeSheet (window, "midi-learning") && ok;

            SettingsWindow::close();
            controller.clearAll();
            running = nullptr;
        }
        SettingsWindow::close();
    }
    return ok ? 0 : 1;
}
