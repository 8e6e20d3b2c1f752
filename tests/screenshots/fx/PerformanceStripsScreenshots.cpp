// Writes pictures of the feature hub's strips on the real decks screen at 1440 x 900: the looper strip in each
// state (empty, waiting, recording, playing, stopped, a pressed button), the sound pad strip (idle, a held pad,
// a hovered pad, a file dragged over a pad, a renamed pad) and the plug-in slot (empty, loading, active,
// bypassed, a long name), and the whole screen with a loop playing and a pad held. Run it under a display
// (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "fx/ui/LooperStrip.h"
#include "fx/ui/PluginSlot.h"
#include "fx/ui/SoundPadStrip.h"
#include "fx/ui/TarnwickPro.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/decks/LiveDecksScreen.h"

#include <cstdio>

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;
using LooperState = pro::Looper::State;

/** The part of the screen's picture that a child (however deep, however scaled) covers, with a margin. */
juce::Image cutOut (LiveDecksScreen& screen, juce::Component& child, int margin)
{
    const auto picture = snapshotOf (screen);
    const auto area = screen.getLocalArea (&child, child.getLocalBounds()).expanded (margin);
    return picture.getClippedImage (area.getIntersection (picture.getBounds()));
}

void renderBlocks (AppState& app, int blocks)
{
    auto* device = dynamic_cast<VirtualAudioDevice*> (app.engine.getDeviceManager().getCurrentAudioDevice());
    for (int block = 0; block < blocks && device != nullptr; ++block)
        device->renderBlock (512);
}

juce::MouseEvent stripMouseEvent (juce::Component& component, juce::Point<float> at)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, at, now, 1,
                             false);
}
} // namespace

int main()
{
    const ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;

    const ScopedDataFolder data ("tarnwick-strips-shots");
    {
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        LiveDecksScreen::Services services;
        services.midiDevices = std::make_unique<midi::NoMidiDevices>();
        services.featureHub = [] (AppState& state, LiveDecks& decks, LiveDecksScreen& screen)
        {
            TarnwickPro::Services hubServices;
            hubServices.output = [] (const juce::String&) {};
            hubServices.environment = [] (const char*) { return juce::String(); };
            hubServices.pluginFormats = []
            {
                auto formats = PluginHost::defaultFormats();
                formats.erase (formats.begin()); // the built-in effects only: no system folders are scanned
                return formats;
            };
            auto hub = std::make_unique<TarnwickPro> (state, decks, screen, std::move (hubServices));
            hub->stopTimer();
            return hub;
        };

        juce::Component window;
        LiveDecksScreen screen (app, std::move (services));
        screen.stopTimer();
        screen.getLiveDecks().stopTimer();
        window.setSize (1440, 900);
        window.addAndMakeVisible (screen);
        screen.setBounds (window.getLocalBounds());

        auto& hub = *TarnwickPro::instance();
        auto& looper = *hub.looper;
        auto* looperStrip = dynamic_cast<ProUI::LooperStrip*> (hub.looperStrip());
        auto* padStrip = dynamic_cast<ProUI::SoundPadStrip*> (hub.padStrip());
        auto* slotA = screen.getDeckPanel (0).getPluginSlot();
        auto* slotB = screen.getDeckPanel (1).getPluginSlot();
        check (looperStrip != nullptr && padStrip != nullptr && slotA != nullptr && slotB != nullptr,
               "strips in place");
        if (failedProbes > 0)
            return 1;

        while (hub.pluginHost->isScanning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        runPostedMessages();

        const auto shootLooper = [&] (const juce::String& name)
        {
            hub.timerCallback();
            writePng (cutOut (screen, *looperStrip, 6), "strips-looper-" + name);
        };

        // Looper: empty with 4 bars; waiting for a far beat with 2 bars; recording half of a bar; playing; stopped.
        shootLooper ("empty");
        hub.setLooperBars (2);
        looper.record (2, 120.0, app.engine.getSampleClock() + 44100 * 60);
        check (looper.getState() == LooperState::waiting, "looper waits");
        shootLooper ("waiting");
        looper.clear();

        looper.record (1, 120.0, app.engine.getSampleClock());
        while (looper.isGettingReady()) // the rendering below stands for the device: the beat waits for the buffer
            juce::Thread::yield();
        looper.poll();
        renderBlocks (app, 86); // about half of a two-second bar
        shootLooper ("recording");
        check (looper.getState() == LooperState::recording, "looper records");

        renderBlocks (app, 100);
        looper.poll();
        check (looper.getState() == LooperState::playing, "looper plays");
        renderBlocks (app, 60);
        shootLooper ("playing");

        looperStrip->mouseDown (stripMouseEvent (
            *looperStrip, ProUI::LooperStrip::layoutFor (looperStrip->getWidth()).mainButton.getCentre()));
        shootLooper ("playing-pressed");
        looperStrip->mouseUp (stripMouseEvent (
            *looperStrip, ProUI::LooperStrip::layoutFor (looperStrip->getWidth()).mainButton.getCentre()));
        check (looper.getState() == LooperState::stopped, "looper stopped by its button");
        shootLooper ("stopped");

        // Pads: idle; pad 3 held; pad 5 hovered; a file dragged over pad 2; pad 1 renamed to a long name.
        const auto layout = ProUI::SoundPadStrip::layoutFor (padStrip->getWidth(), padStrip->getHeight());
        const auto shootPads = [&] (const juce::String& name)
        {
            hub.timerCallback();
            writePng (cutOut (screen, *padStrip, 0), "strips-pads-" + name);
        };
        shootPads ("idle");
        hub.padDown (2);
        shootPads ("held");
        hub.padUp (2);
        padStrip->mouseMove (stripMouseEvent (*padStrip, layout.pads[4].getCentre()));
        shootPads ("hover");
        padStrip->mouseExit (stripMouseEvent (*padStrip, {1.0f, 1.0f}));
        const auto dragAt = layout.pads[1].getCentre().toInt();
        padStrip->fileDragMove ({"/tmp/sound.wav"}, dragAt.x, dragAt.y);
        shootPads ("drop-target");
        padStrip->fileDragExit ({});
        hub.padBank->rename (0, "A very long name for the first pad, cut");
        shootPads ("renamed");

        // Plug-in slots: both empty; deck A loading; deck A active and deck B bypassed; a long name.
        const auto shootSlots = [&] (const juce::String& name, bool settle)
        {
            if (settle)
                runPostedMessages();
            writePng (cutOut (screen, *slotA, 4), "strips-slot-a-" + name);
            writePng (cutOut (screen, *slotB, 4), "strips-slot-b-" + name);
        };
        shootSlots ("empty", true);
        const auto effects = hub.pluginHost->builtInEffects();
        hub.pluginHost->load (effects[0], 0);
        check (hub.pluginHost->isLoading (0), "deck A loads");
        shootSlots ("loading", false);
        while (hub.pluginHost->isLoading (0))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        hub.pluginHost->load (effects[3], 1, {}, nullptr, true);
        while (hub.pluginHost->isLoading (1))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        shootSlots ("active-and-bypassed", true);
        check (ProUI::PluginSlot::labelText (*hub.pluginHost, 1) == effects[3].name.toUpperCase(), "slot B label");

        // The whole screen with the loop playing and a pad held.
        looper.toggle();
        hub.padDown (4);
        hub.timerCallback();
        writePng (snapshotOf (screen), "strips-screen");
        hub.padUp (4);
    }

    std::printf ("%d probe failedProbes\n", failedProbes);
    return failedProbes == 0 ? 0 : 1;
}
