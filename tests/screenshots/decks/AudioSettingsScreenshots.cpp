// Writes pictures of the settings window's "Audio" page with the live decks running, on a virtual device
// with eight outputs and the headphones on outputs 3–4, on one with two outputs, and on the program's silent
// output of a machine without a sound card, with its speakers list open. Run it under a display (xvfb-run);
// the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "app/shell/ProgramAudioDevice.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/decks/LiveDecks.h"
#include "ui/decks/settings/AudioSettingsPage.h"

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
AudioSection* audioSectionIn (juce::Component& component)
{
    if (auto* section = dynamic_cast<AudioSection*> (&component))
        return section;
    for (auto* child : component.getChildren())
        if (auto* section = audioSectionIn (*child))
            return section;
    return nullptr;
}

/** The items of a list as its open popup draws them, with the look and feel's own menu drawing. */
juce::Image listOf (juce::ComboBox& box)
{
    auto& lookAndFeel = box.getLookAndFeel();
    constexpr int width = 320, itemHeight = 26;
    const int count = box.getNumItems();
    juce::Image image (juce::Image::ARGB, width, juce::jmax (1, count) * itemHeight + 8, true);
    juce::Graphics g (image);
    lookAndFeel.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());
    for (int index = 0; index < count; ++index)
    {
        const juce::Rectangle<int> area (0, 4 + index * itemHeight, width, itemHeight);
        lookAndFeel.drawPopupMenuItem (g, area, false, true, false, box.getSelectedItemIndex() == index, false,
                                       box.getItemText (index), {}, nullptr, nullptr);
    }
    return image;
}

/** The page on the silent output, then its speakers list as the user sees it open. */
bool shootWithoutSoundCard (const juce::String& name)
{
    const ScopedDataFolder data ("tarnwick-audio-shots");

    bool ok = true;
    {
        AppState app (std::make_unique<SilentOutputDeviceType>());
        LiveDecks live (app, {}, std::make_unique<tarnwick::midi::NoMidiDevices>());

        Backdrop window;
        window.setSize (1440, 900);
        SettingsWindow::show (window, app, "General");
        ok = writeSheet (window, name);

        auto* section = audioSectionIn (window);
        ok = section != nullptr && ok;
        if (section != nullptr)
            ok = writePng (listOf (section->speakers), name + "-list") && ok;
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
            bool ok = shoot (8, 2, "audio-page-8-outputs");
            ok = shoot (2, -1, "audio-page-2-outputs") && ok;
            return shootWithoutSoundCard ("audio-page-no-sound-card") && ok;
        });
}
