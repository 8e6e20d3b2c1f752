// What the controller's commands do to the decks, what its lights show, and the browse knob.
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::test;
using midi::Action;
using midi::ActionType;
using midi::Command;
using midi::Phase;

namespace
{
// Stands for a knob or fader sending its position. The rows use 0 to 1 with 0.5 as the middle, and
// the value reaches the command unscaled, so scaling and dead zones are left to handleCommand.
Command absolute (ActionType type, double value, int deck = 0, int param = 0)
{
    return {{type, deck, param}, Phase::absolute, value};
}

// A press carries no position, so its value is 0.0. The relative browse turn fits neither helper
// and is written out in its row.
Command press (ActionType type, int deck = 0, int param = 0)
{
    return {{type, deck, param}, Phase::press, 0.0};
}
} // namespace

// One rig serves the whole table, so the rows are steps of a single session. Each starts from what
// the rows above left behind, and moving or removing one can break those below it.
TEST (LiveDecksCommands, EachCommandChangesWhatItsRowSays)
{
    DecksRig rig;
    rig.addTrack ("one", "One", 120.0);
    rig.addTrack ("two", "Two", 120.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("one", 0));
    auto& a = live.decks[0];

    // For each row prepare runs first, then the command, then holds. The lambdas capture the decks
    // by reference and so read the live state at that moment, not the state when the table was
    // built.
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        Command command;
        std::function<bool()> holds;
    };
    const auto none = [] {};
    // Bipolar knobs map 0.5 to 0 and the ends to -1 and 1: 0.75 gives (0.75 - 0.5) * 2 = 0.5,
    // while 0.486 and 0.514 snap to exactly 0. Pitch also multiplies by the range: 0.52 gives 0.04
    // * 8 = 0.32 percent. The range of 8 set in the first pitch row still holds in the second.
    const Case cases[] = {
        {"EQ inside the dead zone is exactly 0", none, absolute (ActionType::eqHigh, 0.486),
         [&] { return a.eqHigh == 0.0; }},
        {"EQ at the other edge of it", none, absolute (ActionType::eqLow, 0.514), [&] { return a.eqLow == 0.0; }},
        {"EQ outside it", none, absolute (ActionType::eqMid, 0.75), [&] { return a.eqMid == 0.5; }},
        {"filter inside the dead zone", none, absolute (ActionType::filter, 0.49), [&] { return a.filter == 0.0; }},
        {"volume unscaled", none, absolute (ActionType::volume, 0.3),
         [&] { return a.volume == 0.3 && rig.deck (0).getChannelStrip().getVolume() == 0.3f; }},
        {"pitch 0.505 at range 8 is no change", [&] { a.pitchRange = 8.0; }, absolute (ActionType::pitch, 0.505),
         [&] { return a.pitchPercent == 0.0; }},
        {"pitch 0.52 at range 8", none, absolute (ActionType::pitch, 0.52),
         [&] { return std::abs (a.pitchPercent - 0.32) < 1e-9; }},
        {"crossfader 0.49 centres", none, absolute (ActionType::crossfader, 0.49),
         [&] { return live.crossfader == 0.0 && rig.app().engine.getCrossfader() == 0.0; }},
        {"crossfader 0.51 centres", [&] { live.setCrossfader (0.7); }, absolute (ActionType::crossfader, 0.51),
         [&] { return live.crossfader == 0.0; }},
        {"amount with only reverb on", [&] { live.toggleEffect (0, 2); }, absolute (ActionType::effectAmount, 0.9),
         [&] {
             // Reverb is slot 1 here, although toggleEffect takes it as number 2. The slots that
             // are off keep their starting 0.5.
             return a.effectAmount == std::array<double, 3> {0.5, 0.9, 0.5};
         }},
        {"amount with nothing on", [&] { live.toggleEffect (0, 2); }, absolute (ActionType::effectAmount, 0.2),
         [&] {
             // The second toggle switches reverb off again. With no effect on, the knob sets all
             // three amounts at once.
             return a.effectAmount == std::array<double, 3> {0.2, 0.2, 0.2};
         }},
        {"cue mix", none, absolute (ActionType::cueMix, 0.4),
         [&] { return live.cueMix == 0.4 && rig.app().settings().getDoubleValue ("decks.cueMix") == 0.4; }},
        {"key lock flips and is saved", none, press (ActionType::keyLock),
         [&] { return !a.keyLock && !rig.app().settings().getBoolValue ("decks.keyLockA", true); }},
        {"effect 0 is echo", none, press (ActionType::effect, 0, 0), [&] { return a.effectOn[0]; }},
        {"hot cue 5 is inert", none, press (ActionType::hotCue, 0, 5),
         [&] { return a.hotCues == std::array<std::optional<double>, 4> {}; }},
        {"browse down with nothing selected picks the first", [&] { rig.app().setScreen (AppState::libraryScreen); },
         Command {{ActionType::browse, 0, 0}, Phase::relative, 2.0},
         [&] { return live.browseSelection == "one" && rig.app().screen == AppState::liveDecksScreen; }},
        {"browse down again", none, press (ActionType::browseDown), [&] { return live.browseSelection == "two"; }},
        {"and it stays at the end", none, press (ActionType::browseDown),
         [&] { return live.browseSelection == "two"; }},
        {"browse up with nothing selected picks the last", [&] { live.browseSelection = {}; },
         press (ActionType::browseUp), [&] { return live.browseSelection == "two"; }},
        {"browse walks the given list",
         [&] {
             // The row above left "two" selected. In library order that is the last track and the
             // selection would stay put, but in this list "one" follows it.
             live.browseList = {"two", "one"};
         },
         press (ActionType::browseDown), [&] { return live.browseSelection == "one"; }},
        {"load with nothing selected",
         [&]
         {
             // Both are cleared so that the message checked next can come only from this load, not
             // from an earlier selection or status.
             live.browseSelection = {};
             live.decks[1].status = {};
         },
         press (ActionType::load, 1),
         [&] {
             // The message alone would not show that the load was refused, so the deck must also
             // still be without a track.
             return live.decks[1].status == "Turn the browse knob to pick a track first" &&
                    live.decks[1].trackId.isEmpty();
         }},
        {"load the browsed track", [&] { live.browseSelection = "two"; }, press (ActionType::load, 1),
         [&] { return live.decks[1].trackId == "two"; }},
        {"a deck action for a third deck is dropped", [&] { a.volume = 0.3; }, absolute (ActionType::volume, 1.0, 2),
         [&] { return a.volume == 0.3; }},
    };

    // EXPECT lets the table run on after a failed row. Because rows build on each other, look at
    // the first failure before the later ones.
    for (const auto& c : cases)
    {
        c.prepare();
        live.handleCommand (c.command);
        EXPECT_TRUE (c.holds()) << c.what;
    }
}

// commandState has three answers: true for lit, false for dark, and nullopt where there is no
// state to show.
TEST (LiveDecksCommands, LightsShowTheDecksState)
{
    DecksRig rig;
    rig.addTrack ("one", "One", 120.0);
    auto& live = rig.start();
    const Action cueA {ActionType::cue, 0, 0};
    const Action pad {ActionType::soundPad, 0, 2};

    EXPECT_EQ (live.commandState (cueA), false); // no track
    // No soundPadState callback is set yet, so the pad has no state. The same action answers true
    // further down, once the callback exists.
    EXPECT_EQ (live.commandState (pad), std::nullopt);
    EXPECT_EQ (live.commandState ({ActionType::pitch, 0, 0}), std::nullopt);
    EXPECT_EQ (live.commandState ({(ActionType) 25, 0, 0}), std::nullopt);
    EXPECT_EQ (live.commandState ({ActionType::load, 0, 0}), false);

    ASSERT_TRUE (rig.loadAndSettle ("one", 0));
    EXPECT_EQ (live.commandState (cueA), true); // loaded and stopped
    EXPECT_EQ (live.commandState ({ActionType::load, 0, 0}), true);
    live.togglePlay (0);
    EXPECT_EQ (live.commandState (cueA), false); // playing
    EXPECT_EQ (live.commandState ({ActionType::play, 0, 0}), true);

    // A loop light belongs to one length: with the 8 loop running, the button for 4 stays dark.
    live.toggleLoop (0, 8);
    EXPECT_EQ (live.commandState ({ActionType::loop, 0, 8}), true);
    EXPECT_EQ (live.commandState ({ActionType::loop, 0, 4}), false);

    // The hot cue is set on an empty slot, which lights it. Number 5 lies beyond the four slots
    // and reads as dark, not as nullopt.
    live.hotCue (0, 1);
    EXPECT_EQ (live.commandState ({ActionType::hotCue, 0, 1}), true);
    EXPECT_EQ (live.commandState ({ActionType::hotCue, 0, 5}), false);
    EXPECT_EQ (live.commandState ({ActionType::stem, 0, 1}), false); // no stems loaded

    std::vector<std::pair<int, bool>> presses;
    // Press and release must both reach the callback, as true and then false, so that its owner
    // can tell how long a pad is held.
    live.soundPadPress = [&] (int which, bool down) { presses.emplace_back (which, down); };
    live.soundPadState = [] (int which) { return std::optional<bool> (which == 2); };
    EXPECT_EQ (live.commandState (pad), true);
    live.handleCommand ({pad, Phase::press, 0.0});
    live.handleCommand ({pad, Phase::release, 0.0});
    EXPECT_EQ (presses, (std::vector<std::pair<int, bool>> {{2, true}, {2, false}}));
}

TEST (LiveDecksCommands, TheOwnedControllerHandsItsCommandsToTheDecks)
{
    DecksRig rig;
    auto& live = rig.start();
    auto& controller = live.midiController();
    // Asserted, since calling an empty std::function throws.
    ASSERT_TRUE (controller.onCommand);
    ASSERT_TRUE (controller.lightState);
    // Goes in through the controller's own hook instead of handleCommand, which tests the wiring
    // between the two. Deck 1 is used so that a lost deck number would show.
    controller.onCommand (absolute (ActionType::volume, 0.25, 1));
    EXPECT_EQ (live.decks[1].volume, 0.25);
    EXPECT_EQ (controller.lightState ({ActionType::keyLock, 1, 0}), true);
}
