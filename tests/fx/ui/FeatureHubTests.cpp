// The feature hub inside the real decks screen: what it wires up and takes back, the MIDI sound-pad action, the
// pad rate change, the error boxes of one tick, the looper's record with its refusals, and the pad menu.
#include "fx/ui/LooperStrip.h"
#include "fx/ui/PluginSlot.h"
#include "fx/ui/SoundPadStrip.h"
#include "fx/ui/support/ProRig.h"
#include "midi/ControllerMapping.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
/** A screen built without a hub, for tests that build and destroy hubs on it themselves. */
struct BareScreen
{
    BareScreen() { screens.build().setSize (1440, 900); }
    ~BareScreen()
    {
        // The screen goes first and the message loop then gets a turn, so calls the screen left
        // queued run while the rest of the rig still stands. The members are destroyed only after
        // this body.
        screens.screen.reset();
        pumpFor (10);
    }

    LiveDecksScreen& screen() { return *screens.screen; }
    ScreenRig screens;
};

// Services for a hub that should do nothing by itself: boxes and errors are swallowed and every
// environment switch reads as empty, so no demonstration starts. The output function keeps a
// reference to the caller's lines, which must therefore outlive the hub.
TarnwickPro::Services quietHubServices (juce::StringArray& lines)
{
    TarnwickPro::Services services;
    services.output = [&lines] (const juce::String& line) { lines.add (line); };
    services.showBox = [] (const juce::String&, const juce::String&) {};
    services.showError = [] (const juce::String&) {};
    services.pluginFormats = [] { return fakeAndBuiltinFormats(); };
    services.environment = [] (const char*) { return juce::String(); };
    return services;
}
} // namespace

TEST (FeatureHub, isBuiltAndTakenBackRepeatedlyLeavingTheScreenAsItWas)
{
    BareScreen bare;
    auto& screen = bare.screen();
    auto& engine = bare.screens.rig.app().engine;
    auto& decks = screen.getLiveDecks();
    // The hub's sources are counted against this figure, so the test does not depend on how many
    // the engine already has.
    const auto sourcesBefore = engine.auxSourceCount();
    juce::StringArray lines;

    // Three rounds on the same screen, so anything one hub left behind would meet the next one.
    for (int round = 0; round < 3; ++round)
    {
        {
            // The inner scope ends the hub's life at its closing brace, so the checks after it
            // look at the screen once the hub's destructor has run.
            TarnwickPro hub (bare.screens.rig.app(), decks, screen, quietHubServices (lines));
            EXPECT_EQ (TarnwickPro::instance(), &hub);
            // The hub adds two sources to the engine and has to take both out again.
            EXPECT_EQ (engine.auxSourceCount(), sourcesBefore + 2);
            EXPECT_NE (dynamic_cast<ProUI::SoundPadStrip*> (screen.getPadStrip()), nullptr);
            EXPECT_NE (dynamic_cast<ProUI::PluginSlot*> (screen.getDeckPanel (0).getPluginSlot()), nullptr);
            EXPECT_NE (dynamic_cast<ProUI::PluginSlot*> (screen.getDeckPanel (1).getPluginSlot()), nullptr);
            EXPECT_NE (dynamic_cast<ProUI::LooperStrip*> (screen.getMixer().looperStrip()), nullptr);
            EXPECT_TRUE (decks.soundPadPress != nullptr);
            EXPECT_TRUE (decks.soundPadState != nullptr);
            EXPECT_EQ (screen.layoutFor (1440, 900, true).padStrip, screen.getPadStrip()->getBounds());
            // The hub scans for plug-ins after it is built; waiting here means that it is
            // destroyed with the scan finished.
            EXPECT_TRUE (pumpUntil ([&hub] { return !hub.pluginHost->isScanning(); }));
        }

        EXPECT_EQ (TarnwickPro::instance(), nullptr);
        EXPECT_EQ (engine.auxSourceCount(), sourcesBefore);
        EXPECT_EQ (screen.getPadStrip(), nullptr);
        EXPECT_EQ (screen.getDeckPanel (0).getPluginSlot(), nullptr);
        EXPECT_EQ (screen.getDeckPanel (1).getPluginSlot(), nullptr);
        EXPECT_EQ (screen.getMixer().looperStrip(), nullptr);
        EXPECT_TRUE (decks.soundPadPress == nullptr);
        EXPECT_TRUE (decks.soundPadState == nullptr);
    }
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
}

TEST (FeatureHub, theScreenBuildsItLastAndDestroysItFirst)
{
    ProRig rig;
    auto& screen = rig.build();
    EXPECT_EQ (rig.builtHubs, 1);
    EXPECT_EQ (screen.getFeatureHub(), TarnwickPro::instance());
    EXPECT_NE (screen.getPadStrip(), nullptr);
    // Destroying the screen has to take the hub with it, which the cleared instance pointer shows.
    rig.screens.screen.reset();
    EXPECT_EQ (TarnwickPro::instance(), nullptr);
}

TEST (FeatureHub, theMidiSoundPadActionPressesReleasesAndLightsPads)
{
    ProRig rig;
    auto& screen = rig.build();
    auto& decks = screen.getLiveDecks();
    auto& hub = rig.hub();

    // Builds the command that a mapped controller button would send, so the test goes through the
    // decks' own handling and not straight to the pads.
    const auto command = [] (int pad, bool press)
    {
        midi::Command result;
        result.action = {midi::ActionType::soundPad, 0, pad};
        result.phase = press ? midi::Phase::press : midi::Phase::release;
        return result;
    };
    // A pad without a sound refuses a press, so the checks below need one to be loaded.
    ASSERT_TRUE (hub.pads->hasSound (2));

    decks.handleCommand (command (2, true));
    EXPECT_TRUE (hub.pads->isHeld (2));
    // An answer of false means a pad that is not lit, which differs from an empty optional,
    // meaning no answer at all.
    EXPECT_EQ (decks.commandState ({midi::ActionType::soundPad, 0, 2}), std::optional<bool> (true));

    decks.handleCommand (command (2, false));
    EXPECT_FALSE (hub.pads->isHeld (2));
    EXPECT_EQ (decks.commandState ({midi::ActionType::soundPad, 0, 2}), std::optional<bool> (false));

    // Pads that do not exist never light, but always answer.
    for (int pad : {-1, 6})
    {
        decks.handleCommand (command (pad, true));
        EXPECT_EQ (decks.commandState ({midi::ActionType::soundPad, 0, pad}), std::optional<bool> (false)) << pad;
    }
}

TEST (FeatureHub, aDeviceRateChangeReloadsThePadsAtTheNewRate)
{
    ProRig rig;
    rig.build();
    auto& hub = rig.hub();
    const auto framesBefore = hub.pads->soundOf (0)->getNumSamples();
    const auto oldRate = hub.pads->getSampleRate();
    // Doubling the rate makes the expected length easy to tell: the same sound needs twice the
    // frames.
    const auto newRate = oldRate * 2.0;

    hub.pads->prepareToPlay (512, newRate);
    // The player only reports the new rate from prepareToPlay. The hub sets it and reloads the
    // pads later on the message thread, so the test pumps before it looks.
    ASSERT_TRUE (pumpUntil ([&hub, newRate] { return hub.pads->getSampleRate() == newRate; }));
    // Lengths are cut to whole frames at each rate, so doubling the old one can be slightly off.
    EXPECT_NEAR (hub.pads->soundOf (0)->getNumSamples(), framesBefore * 2, 4);
}

TEST (FeatureHub, twoErrorsInOneTickGiveTwoBoxesThePadOneFirst)
{
    ProRig rig;
    rig.build();
    auto& hub = rig.hub();
    // Both errors are set by hand before the tick, as if a pad file and a plug-in had failed since
    // the one before.
    hub.padBank->lastError = "That file couldn't be read as audio.";
    hub.pluginHost->lastError = "The plug-in couldn't be loaded.";

    rig.tick();

    EXPECT_EQ (rig.boxes, juce::StringArray ({"Sound pad: That file couldn't be read as audio.",
                                              "Plug-in: The plug-in couldn't be loaded."}));
    // The plug-in error is also printed as a line; the pad error is only shown in its box.
    EXPECT_EQ (rig.lines, juce::StringArray ({"plug-in error: The plug-in couldn't be loaded."}));
    EXPECT_TRUE (hub.padBank->lastError.isEmpty());
    EXPECT_TRUE (hub.pluginHost->lastError.isEmpty());

    // The first tick cleared both texts, so a second one must not show the boxes again.
    rig.tick();
    EXPECT_EQ (rig.boxes.size(), 2);
}

TEST (FeatureHub, theLooperRefusesWithoutAPlayingDeckAndPassesOnItsOwnRefusals)
{
    ProRig rig;
    rig.screens.rig.addTrack ("slow", "Slow", 10.0, 0.0, 30.0);
    rig.build();
    auto& hub = rig.hub();

    // No deck has a track yet, so the hub refuses by itself and the looper is not asked.
    hub.looperRecord();
    EXPECT_EQ (rig.errors, juce::StringArray ({TarnwickPro::playADeckFirstText}));

    // Eight bars at 10 BPM are 192 seconds: the looper's own limit answers.
    ASSERT_TRUE (rig.loadAndSettle ("slow", 0));
    rig.decks().deck (0).play();
    // Some blocks have to be rendered after play() so that the deck is really running when the hub
    // looks for one.
    rig.decks().render (4);
    hub.setLooperBars (8);
    hub.looperRecord();
    ASSERT_EQ (rig.errors.size(), 2);
    EXPECT_EQ (rig.errors[1], pro::Looper::tooLongText);
    EXPECT_EQ (hub.looper->getState(), pro::Looper::State::empty);

    // One bar at 10 BPM is 24 seconds, which the limit allows, so the same deck is now accepted
    // and the looper waits for its beat.
    hub.setLooperBars (1);
    hub.looperRecord();
    EXPECT_EQ (rig.errors.size(), 2);
    EXPECT_EQ (hub.looper->getState(), pro::Looper::State::waiting);
    // Pressing the button while the looper waits cancels the recording, with no error and no loop
    // left.
    hub.looperButton();
    EXPECT_EQ (hub.looper->getState(), pro::Looper::State::empty);
}

TEST (FeatureHub, thePadMenuListsSixPadsWithTheirSounds)
{
    ProRig rig;
    rig.build();
    // A fresh hub has the built-in sounds on all six pads, and the menu counts them from 1.
    EXPECT_EQ (rig.hub().padMenuItems(),
               juce::StringArray ({"Pad 1: replace Air horn", "Pad 2: replace Siren", "Pad 3: replace Laser",
                                   "Pad 4: replace Riser", "Pad 5: replace Noise sweep", "Pad 6: replace Boom"}));
}
} // namespace tarnwick::test

namespace tarnwick::test
{
TEST (FeatureHub, aRecordingOverAPlayingDeckBecomesALoopOfTheMasterInWholeBars)
{
    ProRig rig;
    rig.screens.rig.addTrack ("clicks", "Clicks", 120.0, 0.0, 30.0);
    rig.build();
    auto& hub = rig.hub();
    ASSERT_TRUE (rig.loadAndSettle ("clicks", 0));
    rig.decks().deck (0).play();
    rig.decks().render (4);

    hub.setLooperBars (1);
    hub.looperRecord();
    ASSERT_EQ (hub.looper->getState(), pro::Looper::State::waiting);
    // The recording's buffer is made ready in the background; the blocks below come as fast as the test can
    // render them, so they wait for it rather than run past the beat it would have started on.
    ASSERT_TRUE (pumpUntil ([&hub] { return !hub.looper->isGettingReady(); }));
    // One bar at 120 BPM is two seconds: about 173 blocks of 512 frames, and the wait for the beat.
    for (int block = 0; block < 400 && hub.looper->getState() != pro::Looper::State::playing; ++block)
    {
        rig.decks().render();
        rig.tick();
    }
    ASSERT_EQ (hub.looper->getState(), pro::Looper::State::playing);
    // The length comes from the tempo, four beats of 0.5 s, and not from the blocks recorded: 173
    // blocks of 512 frames would be about 2.009 s at 44.1 kHz, far outside this tolerance.
    EXPECT_NEAR (hub.looper->getLoopSeconds(), 2.0, 1.0e-9);
    ASSERT_NE (hub.looper->storedLoop(), nullptr);
    // The master hook fed it the deck's clicks: the loop is not silent.
    EXPECT_GT (hub.looper->storedLoop()->getMagnitude (0, 0, hub.looper->storedLoop()->getNumSamples()), 0.05f);
    EXPECT_TRUE (rig.errors.isEmpty());
}
} // namespace tarnwick::test
