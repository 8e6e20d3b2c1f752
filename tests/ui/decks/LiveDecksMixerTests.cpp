// The controller's life cycle, the mixer values it pushes to the decks, and where the library preview plays.
#include "support/MessagePump.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

// Builds a LiveDecks controller on a DecksRig, changes its records or the app state, and reads the
// result back from the audio decks, the engine or the rendered output channels. A written field
// reaches the audio side only through a push such as applyMixer or updatePreviewRouting, so each
// test makes that call before it checks. Commands posted to a deck wait for the next rendered
// block, which is why playback is checked after a render.
TEST (LiveDecksLifecycle, RegistersItselfServesLoadToDeckAndLetsGoWithoutStoppingTheDecks)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.1);
    auto& app = rig.createState();
    EXPECT_EQ (LiveDecks::instance(), nullptr);
    EXPECT_FALSE (app.onLoadToDeck);

    {
        auto live = std::make_unique<LiveDecks> (app, LiveDecks::Clock {}, makeNoMidiDevices());
        EXPECT_EQ (LiveDecks::instance(), live.get());
        EXPECT_TRUE (live->isTimerRunning());
        EXPECT_EQ (app.engine.getCrossfader(), 0.0);

        app.onLoadToDeck ("song", 1);
        EXPECT_EQ (live->decks[1].trackId, "song");
        EXPECT_EQ (app.screen, AppState::liveDecksScreen);
        ASSERT_TRUE (rig.waitUntilDecoded (1));
        live->togglePlay (1);
    }

    EXPECT_EQ (LiveDecks::instance(), nullptr);
    EXPECT_FALSE (app.onLoadToDeck);
    // The play command posted in the block above is applied only now, with the controller already
    // destroyed, so a playing deck shows that its destructor left the deck alone.
    rig.render (2);
    EXPECT_TRUE (rig.deck (1).isPlaying());
}

TEST (LiveDecksMixer, ApplyMixerPushesEveryKnobAndSwitchToTheDeck)
{
    DecksRig rig;
    auto& live = rig.start();
    auto& state = live.decks[1];
    auto& effects = rig.deck (1).getEffects();

    EXPECT_FLOAT_EQ (rig.deck (1).getChannelStrip().getVolume(), 0.85f); // the fresh record, pushed at start
    EXPECT_FLOAT_EQ (effects.getEffectAmount (DeckEffects::Effect::echo), 0.5f);

    state.eqLow = -0.5;
    state.eqMid = 2.0; // knobs beyond their travel stop at the end
    state.eqHigh = 0.25;
    state.filter = -1.5;
    state.volume = 0.4;
    state.keyLock = false;
    // The three slots are echo, reverb and crush, in that order, here and in effectAmount.
    state.effectOn = {true, false, true};
    state.effectAmount = {0.2, 0.7, 1.6};
    state.echoBeats = 0.5;
    live.applyMixer (1);

    // Cut and boost have different spans: -0.5 gives -13 dB, half of 26, while 0.25 gives 1.5 dB,
    // a quarter of the 6 dB that the mid knob reaches when 2.0 is held at 1.0.
    EXPECT_FLOAT_EQ (effects.getEqDecibels (DeckEffects::low), -13.0f);
    EXPECT_FLOAT_EQ (effects.getEqDecibels (DeckEffects::mid), 6.0f);
    EXPECT_FLOAT_EQ (effects.getEqDecibels (DeckEffects::high), 1.5f);
    EXPECT_FLOAT_EQ (effects.getFilterKnob(), -1.0f);
    EXPECT_FLOAT_EQ (rig.deck (1).getChannelStrip().getVolume(), 0.4f);
    EXPECT_FALSE (rig.deck (1).isKeyLockOn());
    EXPECT_TRUE (effects.isEffectOn (DeckEffects::Effect::echo));
    EXPECT_FALSE (effects.isEffectOn (DeckEffects::Effect::reverb));
    EXPECT_TRUE (effects.isEffectOn (DeckEffects::Effect::crush));
    EXPECT_FLOAT_EQ (effects.getEffectAmount (DeckEffects::Effect::echo), 0.2f);
    EXPECT_FLOAT_EQ (effects.getEffectAmount (DeckEffects::Effect::reverb), 0.7f);
    EXPECT_FLOAT_EQ (effects.getEffectAmount (DeckEffects::Effect::crush), 1.0f);
    EXPECT_FLOAT_EQ (effects.getEchoBeats(), 0.5f);

    // Deck A was not touched.
    EXPECT_FLOAT_EQ (rig.deck (0).getChannelStrip().getVolume(), 0.85f);
    EXPECT_TRUE (rig.deck (0).isKeyLockOn());
}

TEST (LiveDecksMixer, ThePreviewPlaysInTheHeadphonesOnlyWhenThereAreSomeAndTheUserWantsIt)
{
    // Four outputs: channels 0 and 1 carry the master, which leaves 2 and 3 for the headphones.
    DecksRig rig (4);
    auto& preview = rig.addTrack ("preview", "Preview", std::nullopt, 0.0, 6.0); // a steady tone
    // Has to be stored before createDecks, because the controller picks its headphone pair from
    // the settings as it is built.
    rig.createState().settings().setValue ("decks.cueChannel", 2);
    auto& live = rig.createDecks();
    ASSERT_TRUE (rig.app().engine.hasHeadphoneOutput());
    rig.app().preview.play ("preview", juce::File (preview.path), 0.0);

    // Peak of one block on a device output, read right after the block.
    auto loudestOn = [&rig] (int channel)
    { return rig.device().lastOutput().getMagnitude (channel, 0, rig.device().lastBlockFrames()); };
    auto heardOn = [&] (int channel)
    {
        return pumpUntil (
            [&]
            {
                rig.render();
                return loudestOn (channel) > 0.01f;
            });
    };

    ASSERT_TRUE (heardOn (2)) << "the preview never reached the headphones";
    // Reads the very block in which channel 2 was heard, so silence here means the preview went to
    // the headphones alone.
    EXPECT_LT (loudestOn (0), 1.0e-6f);
    EXPECT_LT (loudestOn (1), 1.0e-6f);

    live.previewInHeadphones = false;
    live.updatePreviewRouting();
    EXPECT_TRUE (heardOn (0));

    live.previewInHeadphones = true;
    rig.app().engine.setHeadphonePair (-1); // no headphones: the master it is
    live.updatePreviewRouting();
    EXPECT_TRUE (heardOn (0));
}
