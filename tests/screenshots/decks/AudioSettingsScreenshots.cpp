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
        window.addToDesktop (0);
        window.setVisible (true);
        SettingsWindow::show (window, app, "General");
        ok = writeSheet (window, name);

        auto* section = audioSectionIn (window);
        ok = section != nullptr && ok;
        if (section != nullptr)
        {
            section->speakers.showPopup();
            juce::Component* list = nullptr;
            for (int attempt = 0; attempt < 100 && list == nullptr; ++attempt)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                for (int index = 0; index < juce::Desktop::getInstance().getNumComponents(); ++index)
                    if (auto* shown = juce::Desktop::getInstance().getComponent (index);
                        shown != &window && shown->isShowing() && shown->getHeight() > 0)
                        list = shown;
            }
            ok = list != nullptr && writePng (snapshotOf (*list), name + "-list") && ok;
            juce::PopupMenu::dismissAllActiveMenus();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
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
    ok = shootWithoutSoundCard ("audio-page-no-sound-card") && ok;
    return ok ? 0 : 1;
}
