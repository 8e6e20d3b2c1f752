// Writes pictures of the settings window's MIDI tab for a person to look at: without a controller, with a
// controller on fake devices holding a few bindings, and with a row learning. Each at the top of the tab
// (controllers and the first deck rows) and at its end (the mapping page).
// Run it under a display (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "app/AppState.h"
#include "app/settings/SettingsWindow.h"
#include "midi/FakeMidiDevices.h"
#include "midi/MidiController.h"
#include "midi/pages/MidiSettings.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/theme/TarnwickLookAndFeel.h"
#include "ui/theme/Theme.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
using namespace tarnwick::midi;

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

/** The settings sheet with a small margin around it. */
bool writeSheet (juce::Component& window, const juce::String& name)
{
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    if (SettingsWindow::instance == nullptr)
        return false;
    const auto sheet = SettingsWindow::instance->getBoundsInParent().expanded (16).getIntersection (image.getBounds());
    return writePng (image.getClippedImage (sheet), name);
}

/** Runs the posted messages (the controller's change broadcasts) so the pages show the latest state. */
void runPostedMessages()
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    while (!*reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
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
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwickLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    if (!shotFolder().createDirectory())
        return 1;

    const auto data = juce::File::createTempFile ("tarnwick-midi-shots");
    data.createDirectory();
    setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);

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
    data.deleteRecursively();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return ok ? 0 : 1;
}
