// Writes pictures of the settings window's "Audio" page with the live decks running, on a virtual device
// with eight outputs and the headphones on outputs 3–4, and on one with two outputs. Run it under a display
// (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "app/AppState.h"
#include "app/settings/SettingsWindow.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/decks/LiveDecks.h"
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

class NoMidiDevices final : public tarnwick::midi::MidiDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> inputs() override { return {}; }
    juce::Array<juce::MidiDeviceInfo> outputs() override { return {}; }
    std::unique_ptr<tarnwick::midi::MidiInputPort> openInput (const juce::String&,
                                                              tarnwick::midi::MidiInputHandler&) override
    {
        return nullptr;
    }
    std::unique_ptr<tarnwick::midi::MidiOutputPort> openOutput (const juce::String&) override { return nullptr; }
    std::unique_ptr<tarnwick::midi::DeviceListWatch> watchDeviceList (std::function<void()>) override
    {
        return nullptr;
    }
};

juce::File shotFolder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("TARNWICK_SHOTS", "/tmp/tarnwick-shots"));
}

bool writeSheet (juce::Component& window, const juce::String& name)
{
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    auto shot = image;
    if (SettingsWindow::instance != nullptr)
        shot = image.getClippedImage (
            SettingsWindow::instance->getBoundsInParent().expanded (16).getIntersection (image.getBounds()));

    const auto file = shotFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    const bool written = stream.openedOk() && png.writeImageToStream (shot, stream);
    std::printf ("%s %s\n", written ? "wrote" : "COULDN'T WRITE", file.getFullPathName().toRawUTF8());
    return written;
}

bool shoot (int outputs, int headphonePair, const juce::String& name)
{
    const auto data = juce::File::createTempFile ("tarnwick-audio-shots");
    data.createDirectory();
    setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);

    bool ok = true;
    {
        AppState app (std::make_unique<tarnwick::VirtualAudioDeviceType> (outputs));
        LiveDecks live (app, {}, std::make_unique<NoMidiDevices>());
        live.setCueChannel (headphonePair);
        live.setHeadphoneVolume (0.65);

        Backdrop window;
        window.setSize (1440, 900);
        SettingsWindow::show (window, app, "General");
        ok = writeSheet (window, name);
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

    bool ok = shoot (8, 2, "audio-page-8-outputs");
    ok = shoot (2, -1, "audio-page-2-outputs") && ok;

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return ok ? 0 : 1;
}
