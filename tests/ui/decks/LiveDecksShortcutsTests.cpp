// The live decks' one-key shortcuts on a screen with two six-stem tracks loaded: one table of keys with
// what each must change (and what must stay), the hot-cue keys, the crossfader's arrows, and the overlay:
// its toggle, its rows and its box.
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "ui/decks/support/ScreenRig.h"
#include "ui/theme/ComponentProbe.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** A screen with a six-stem track on each deck, both paused a few seconds in. */
struct ShortcutScreen
{
    // Puts both tracks and their stems into the library before the screen is built and the decks
    // are loaded. Each track gets all six stems, so every pad that the keys can reach has a stem
    // behind it.
    ShortcutScreen()
    {
        addStemsOfOwnAudio (screens.rig.addTrack ("keysA", "Keys A", 120.0, 0.1),
                            {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other});
        addStemsOfOwnAudio (screens.rig.addTrack ("keysB", "Keys B", 126.0, 0.2),
                            {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other});
        screens.build().setSize (1404, 800);
        for (const auto& [id, deck] : {std::pair {"keysA", 0}, std::pair {"keysB", 1}})
        {
            // EXPECT and not ASSERT, because a fatal assertion returns from its function and
            // cannot be used in a constructor.
            EXPECT_TRUE (live().loadTrackNow (id, deck, false));
            EXPECT_TRUE (screens.rig.waitUntilDecoded (deck));
        }
        // One block before the seeks, so that anything the loads left waiting for the audio
        // callback is applied first.
        screens.rig.render();
        // Well clear of the start, so that a backward nudge of 0.144 s is not cut short at zero.
        live().seekClamped (0, 3.0);
        live().seekClamped (1, 4.0);
        settle();
    }

    LiveDecksScreen& screen() { return *screens.screen; }
    LiveDecks& live() { return screens.screen->getLiveDecks(); }

    /** A tick of the decks and one audio block, so that held moves and commands reach the decks. */
    void settle()
    {
        // The tick sends moves the controller has held back, the block applies them, and the
        // second tick lets the controller's records catch up with the decks. Without the block, a
        // deck's position would still be the one from before the key.
        screens.rig.clock.advance (20.0);
        live().timerCallback();
        screens.rig.render();
        live().timerCallback();
    }

    ScreenRig screens;
};

// Uses one value as both key code and text, with no modifier set. A '!' made here is a key press
// that arrives as the shifted character itself, without the Shift flag, whereas shiftedKey makes
// the digit with the flag.
juce::KeyPress plainKey (int code)
{
    return juce::KeyPress (code, {}, (juce::juce_wchar) code);
}

// The text is passed separately because it may or may not be the shifted character: the cases
// below use '5' with '%' but '6' with '6', and both must work.
juce::KeyPress shiftedKey (int code, juce::juce_wchar text)
{
    return juce::KeyPress (code, juce::ModifierKeys::shiftModifier, text);
}

/** What the keys may change, copied before and after each key. */
struct ShortcutSnapshot
{
    std::array<LiveDecks::DeckState, LiveDecks::numDecks> decks;
    // Taken from the audio decks and not from DeckState, so a move counts only once a block has
    // applied it.
    std::array<double, LiveDecks::numDecks> positions {};
    double crossfader = 0.0;
    bool overlay = false;
};

struct ShortcutCase
{
    const char* name;
    juce::KeyPress key;
    // The expected return value of keyPressed. JUCE offers a key to the parent component when this
    // is false, so a wrong true would swallow a shortcut that belongs to the parents.
    bool handled;
    /** Checks the change the key made; empty: nothing may have changed. */
    std::function<void (const ShortcutSnapshot& before, const ShortcutSnapshot& after)> check;
};

using SnapshotCheck = std::function<void (const ShortcutSnapshot&, const ShortcutSnapshot&)>;

// Expects exactly one of the twelve pads to change. The deck and pad are captured by value, since
// the returned check runs long after this call has ended.
SnapshotCheck stemFlips (int deck, int pad)
{
    return [deck, pad] (const ShortcutSnapshot& before, const ShortcutSnapshot& after)
    {
        for (int d = 0; d < 2; ++d)
            for (int p = 0; p < 6; ++p)
            {
                const bool flips = d == deck && p == pad;
                // The != inverts the old state for the one pad that flips and keeps it for the
                // others. If pad 0 was muted, true != true expects it unmuted; an untouched muted
                // pad gives false != true and stays muted. A pad can therefore be struck again by
                // a later case without a reset.
                EXPECT_EQ (after.decks[(size_t) d].stemMuted[(size_t) p],
                           flips != before.decks[(size_t) d].stemMuted[(size_t) p])
                    << "deck " << d << " pad " << p;
            }
    };
}

// Compares with the state before the key instead of a fixed one, so the same check serves for
// starting and for stopping.
SnapshotCheck playFlips (int deck)
{
    return [deck] (const ShortcutSnapshot& before, const ShortcutSnapshot& after)
    {
        EXPECT_NE (after.decks[(size_t) deck].playing, before.decks[(size_t) deck].playing);
        EXPECT_EQ (after.decks[(size_t) (1 - deck)].playing, before.decks[(size_t) (1 - deck)].playing);
    };
}

// Works only because the test clears both status texts before each key; otherwise a message from
// an earlier case would satisfy or spoil it.
SnapshotCheck statusOnlyOn (int deck)
{
    return [deck] (const ShortcutSnapshot&, const ShortcutSnapshot& after)
    {
        EXPECT_FALSE (after.decks[(size_t) deck].status.isEmpty());
        EXPECT_TRUE (after.decks[(size_t) (1 - deck)].status.isEmpty());
    };
}

// The length must read 4 after switching off as well, so the key that ends the loop leaves the
// chosen length alone.
SnapshotCheck loopFlips (int deck)
{
    return [deck] (const ShortcutSnapshot& before, const ShortcutSnapshot& after)
    {
        EXPECT_NE (after.decks[(size_t) deck].loopOn, before.decks[(size_t) deck].loopOn);
        EXPECT_EQ (after.decks[(size_t) deck].loopBeats, 4);
        EXPECT_EQ (after.decks[(size_t) (1 - deck)].loopOn, before.decks[(size_t) (1 - deck)].loopOn);
    };
}

// Positive seconds are forward. The deck must be paused, because a playing deck would also advance
// by the block rendered in settle.
SnapshotCheck movesBy (int deck, double seconds)
{
    return [deck, seconds] (const ShortcutSnapshot& before, const ShortcutSnapshot& after)
    {
        EXPECT_NEAR (after.positions[(size_t) deck] - before.positions[(size_t) deck], seconds, 0.002);
        EXPECT_NEAR (after.positions[(size_t) (1 - deck)], before.positions[(size_t) (1 - deck)], 0.002);
    };
}

} // namespace

// All cases run in order on one fixture, and the changes of each key stay in place for the next.
// Keys go straight to keyPressed, so neither a window nor the keyboard focus is needed.
TEST (LiveDecksShortcuts, EachKeyDoesItsOneOperationOrIsLeftToTheParents)
{
    ShortcutScreen fixture;
    auto& live = fixture.live();
    auto& screen = fixture.screen();

    const auto snapshot = [&]
    {
        ShortcutSnapshot shot;
        // A copy of both records, so that the snapshot from before the key does not change along
        // with the live decks.
        shot.decks = live.decks;
        for (int deck = 0; deck < 2; ++deck)
            shot.positions[(size_t) deck] = fixture.screens.rig.deck (deck).position();
        shot.crossfader = live.crossfader;
        shot.overlay = screen.isShowingShortcuts();
        return shot;
    };

    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    // Order matters here. The four play keys for deck A (f, F and Space twice) and the two for
    // deck B (j and J) leave both decks paused again, as the nudge cases below require. A
    // transport case added or removed on its own would leave a deck running and break their
    // distances.
    const std::vector<ShortcutCase> cases {
        // Stem pads: the shifted characters, and the digits with Shift.
        {"! (Shift+1 as its character)", plainKey ('!'), true, stemFlips (0, 0)},
        {"Shift+1 as the digit", shiftedKey ('1', '1'), true, stemFlips (0, 0)},
        {"^", plainKey ('^'), true, stemFlips (0, 5)},
        {"Shift+5", shiftedKey ('5', '%'), true, stemFlips (0, 4)},
        {"Shift+6", shiftedKey ('6', '6'), true, stemFlips (0, 5)},
        {"&", plainKey ('&'), true, stemFlips (1, 0)},
        {"Shift+-", shiftedKey ('-', '-'), true, stemFlips (1, 4)},
        {"Shift+=", shiftedKey ('=', '='), true, stemFlips (1, 5)},
        {"_", plainKey ('_'), true, stemFlips (1, 4)},
        {"+", plainKey ('+'), true, stemFlips (1, 5)},
        // The fifth and sixth keys of each hand mean nothing without Shift.
        {"5", plainKey ('5'), false, {}},
        {"6", plainKey ('6'), false, {}},
        {"-", plainKey ('-'), false, {}},
        {"=", plainKey ('='), false, {}},
        // Ctrl and Alt combinations, Shift+Space and a bare Escape belong to the parents.
        {"Ctrl+F", juce::KeyPress ('F', ctrl, 0), false, {}},
        {"Alt+J", juce::KeyPress ('J', juce::ModifierKeys::altModifier, 'j'), false, {}},
        {"Ctrl+1", juce::KeyPress ('1', ctrl, 0), false, {}},
        {"Shift+Space", shiftedKey (juce::KeyPress::spaceKey, ' '), false, {}},
        {"Escape, overlay hidden", plainKey (juce::KeyPress::escapeKey), false, {}},
        {"Q", plainKey ('q'), false, {}},
        // Transport: f and F alike; Space only ever plays deck A.
        {"f", plainKey ('f'), true, playFlips (0)},
        {"F", shiftedKey ('F', 'F'), true, playFlips (0)},
        {"Space", plainKey (juce::KeyPress::spaceKey), true, playFlips (0)},
        {"Space again", plainKey (juce::KeyPress::spaceKey), true, playFlips (0)},
        {"j", plainKey ('j'), true, playFlips (1)},
        {"J", plainKey ('J'), true, playFlips (1)},
        // Paused decks: the nudge keys scrub by 12 × 0.012 s.
        {"z", plainKey ('z'), true, movesBy (0, -0.144)},
        {"x", plainKey ('x'), true, movesBy (0, 0.144)},
        {",", plainKey (','), true, movesBy (1, -0.144)},
        {".", plainKey ('.'), true, movesBy (1, 0.144)},
        {"g", plainKey ('g'), true, loopFlips (0)},
        {"G again", plainKey ('G'), true, loopFlips (0)},
        {"h", plainKey ('h'), true, loopFlips (1)},
        {"Shift+D sets the cue", shiftedKey ('D', 'D'), true, statusOnlyOn (0)},
        {"Shift+K sets the cue", shiftedKey ('K', 'K'), true, statusOnlyOn (1)},
        {"c without headphones says so", plainKey ('c'), true, statusOnlyOn (0)},
        {"/ without headphones says so", plainKey ('/'), true, statusOnlyOn (1)},
        {"s", plainKey ('s'), true,
         [] (const ShortcutSnapshot&, const ShortcutSnapshot& after) { EXPECT_TRUE (after.decks[0].synced); }},
        {"l", plainKey ('l'), true,
         [] (const ShortcutSnapshot&, const ShortcutSnapshot& after) { EXPECT_TRUE (after.decks[1].synced); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The status text outlasts the key that caused it, so it is cleared to tie any message
        // found afterwards to this key.
        for (auto& deck : live.decks)
            deck.status.clear();
        const auto before = snapshot();
        EXPECT_EQ (screen.keyPressed (c.key), c.handled);
        fixture.settle();
        const auto after = snapshot();

        // A handled key is judged by its own check alone. Keys without a check are the ones left
        // to the parents, and for those the comparisons below must find nothing changed.
        if (c.check)
        {
            c.check (before, after);
            continue;
        }
        for (int deck = 0; deck < 2; ++deck)
        {
            EXPECT_EQ (after.decks[(size_t) deck].playing, before.decks[(size_t) deck].playing);
            EXPECT_EQ (after.decks[(size_t) deck].stemMuted, before.decks[(size_t) deck].stemMuted);
            EXPECT_EQ (after.decks[(size_t) deck].hotCues, before.decks[(size_t) deck].hotCues);
            EXPECT_TRUE (after.decks[(size_t) deck].status.isEmpty());
        }
        EXPECT_EQ (after.crossfader, before.crossfader);
        EXPECT_EQ (after.overlay, before.overlay);
    }
}

TEST (LiveDecksShortcuts, PlayOnNextKeysArmAStoppedDeckForTheBeatOrTheBar)
{
    ShortcutScreen fixture;
    auto& live = fixture.live();
    auto& screen = fixture.screen();
    // Deck B runs while deck A stays stopped, which is the setup in which V arms deck A.
    live.togglePlay (1);
    fixture.settle();

    EXPECT_TRUE (screen.keyPressed (plainKey ('v')));
    EXPECT_TRUE (live.decks[0].playOnNextArmed);
    EXPECT_FALSE (live.decks[0].playOnNextBar);
    // The Shift flag makes the difference, not the capital letter: V without the flag cancels the
    // start that v armed, and V with the flag then arms for the bar.
    EXPECT_TRUE (screen.keyPressed (plainKey ('V'))); // again: cancelled
    EXPECT_FALSE (live.decks[0].playOnNextArmed);
    EXPECT_TRUE (screen.keyPressed (shiftedKey ('V', 'V')));
    EXPECT_TRUE (live.decks[0].playOnNextArmed);
    EXPECT_TRUE (live.decks[0].playOnNextBar);

    live.togglePlay (0); // cancels the armed start
    live.togglePlay (1);
    // The first toggle on deck A was used up by cancelling its armed start, so only this one
    // starts it. The roles are now swapped, with deck A playing and deck B stopped for Shift+M.
    live.togglePlay (0);
    fixture.settle();
    EXPECT_TRUE (screen.keyPressed (shiftedKey ('M', 'M')));
    EXPECT_TRUE (live.decks[1].playOnNextArmed);
    EXPECT_TRUE (live.decks[1].playOnNextBar);
    EXPECT_FALSE (live.decks[0].playOnNextArmed);
}

TEST (LiveDecksShortcuts, DigitSetsAHotCueThenJumpsToIt)
{
    ShortcutScreen fixture;
    auto& live = fixture.live();
    auto& screen = fixture.screen();

    for (const auto& [digit, deck] : {std::pair {'1', 0}, std::pair {'7', 1}})
    {
        SCOPED_TRACE (juce::String::charToString (digit));
        // The first press sets a cue only while the slot is empty; with a cue already there it
        // would jump instead.
        ASSERT_FALSE (live.decks[(size_t) deck].hotCues[0].has_value());
        const auto otherCues = live.decks[(size_t) (1 - deck)].hotCues;
        // Noted before the key, because the cue is set from where the deck stands at that moment.
        const auto setAt = fixture.screens.rig.deck (deck).position();

        EXPECT_TRUE (screen.keyPressed (plainKey (digit)));
        ASSERT_TRUE (live.decks[(size_t) deck].hotCues[0].has_value());
        const auto cue = *live.decks[(size_t) deck].hotCues[0];
        // Moving to the nearest beat shifts the cue by at most half a beat, which is 0.25 s at 120
        // BPM and about 0.24 s at 126, so 0.5 s covers both decks.
        EXPECT_NEAR (cue, setAt, 60.0 / 120.0); // on the nearest beat
        EXPECT_EQ (live.decks[(size_t) (1 - deck)].hotCues, otherCues);

        // Takes the deck away from the cue, as otherwise the jump back could not be told from
        // standing still.
        live.seekClamped (deck, 8.0);
        fixture.settle();
        EXPECT_TRUE (screen.keyPressed (plainKey (digit)));
        fixture.settle();
        EXPECT_NEAR (fixture.screens.rig.deck (deck).position(), cue, 0.002);
        // The second press only jumps; it must not set the cue again at the 8 s position.
        EXPECT_EQ (live.decks[(size_t) deck].hotCues[0], cue);
    }

    EXPECT_TRUE (screen.keyPressed (plainKey ('4')));
    EXPECT_TRUE (live.decks[0].hotCues[3].has_value());
    // 0 follows 9 on the keyboard and is deck B's fourth cue key, counted from 7.
    EXPECT_TRUE (screen.keyPressed (plainKey ('0')));
    EXPECT_TRUE (live.decks[1].hotCues[3].has_value());
}

TEST (LiveDecksShortcuts, ArrowsMoveTheCrossfaderWithinItsRangeAndDownCentresIt)
{
    ShortcutScreen fixture;
    auto& live = fixture.live();
    auto& screen = fixture.screen();
    auto& engine = fixture.screens.rig.app().engine;

    // An arrow moves the crossfader by 0.1, so from 0.95 it would reach 1.05 and is held at 1.0.
    // The step back to 0.9 then shows that the excess was not remembered.
    live.setCrossfader (0.95);
    EXPECT_TRUE (screen.keyPressed (plainKey (juce::KeyPress::rightKey)));
    EXPECT_DOUBLE_EQ (live.crossfader, 1.0);
    EXPECT_DOUBLE_EQ (engine.getCrossfader(), 1.0);
    // Shift does not change what the arrow does, and at the end of the travel the key still counts
    // as handled.
    EXPECT_TRUE (screen.keyPressed (shiftedKey (juce::KeyPress::rightKey, 0)));
    EXPECT_DOUBLE_EQ (live.crossfader, 1.0);

    EXPECT_TRUE (screen.keyPressed (plainKey (juce::KeyPress::leftKey)));
    EXPECT_NEAR (live.crossfader, 0.9, 1.0e-12);
    EXPECT_TRUE (screen.keyPressed (plainKey (juce::KeyPress::downKey)));
    EXPECT_DOUBLE_EQ (live.crossfader, 0.0);
    EXPECT_DOUBLE_EQ (engine.getCrossfader(), 0.0);

    // Ten steps lead from the centre to the end, and the last two push against it.
    for (int press = 0; press < 12; ++press)
        screen.keyPressed (plainKey (juce::KeyPress::leftKey));
    EXPECT_DOUBLE_EQ (live.crossfader, -1.0);
    EXPECT_DOUBLE_EQ (engine.getCrossfader(), -1.0);
}

TEST (LiveDecksShortcuts, QuestionMarkTogglesTheOverlayEscapeHidesItAndDeckKeysStillWork)
{
    ShortcutScreen fixture;
    auto& live = fixture.live();
    auto& screen = fixture.screen();

    // The same key code without Shift is deck B's headphone cue key. With Shift and the text '?'
    // it toggles the overlay, as does a '?' that arrives as the key itself.
    EXPECT_TRUE (screen.keyPressed (shiftedKey ('/', '?')));
    EXPECT_TRUE (screen.isShowingShortcuts());
    EXPECT_TRUE (screen.keyPressed (shiftedKey ('/', '?')));
    EXPECT_FALSE (screen.isShowingShortcuts());
    EXPECT_TRUE (screen.keyPressed (plainKey ('?')));
    EXPECT_TRUE (screen.isShowingShortcuts());

    // Deck keys act while the overlay is up and do not close it.
    EXPECT_TRUE (screen.keyPressed (plainKey ('f')));
    EXPECT_TRUE (screen.keyPressed (shiftedKey ('1', '!')));
    EXPECT_TRUE (live.decks[0].playing);
    EXPECT_TRUE (live.decks[0].stemMuted[0]);
    EXPECT_TRUE (screen.isShowingShortcuts());

    // The overlay is only painted: the deck panels under it still take the mouse.
    const auto middle = juce::Point<int> (1404 / 2, 800 / 2);
    // Across, (702 - 280) / (1124 / 1240) is about 466 in the deck area's own coordinates, so the
    // point lies on deck A's 480 px wide panel and not in the gap after it, where the screen
    // itself would be found.
    EXPECT_NE (screen.getComponentAt (middle), &screen);

    EXPECT_TRUE (screen.keyPressed (plainKey (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (screen.isShowingShortcuts());
    // With the overlay gone, Escape is no longer consumed and passes to the parents.
    EXPECT_FALSE (screen.keyPressed (plainKey (juce::KeyPress::escapeKey)));
}

TEST (LiveDecksShortcuts, OverlayListsFourteenRowsInABoxCentredOnTheScreen)
{
    const auto& table = LiveDecksScreen::shortcutTable();
    ASSERT_EQ (table.size(), 14u);
    EXPECT_EQ (table[0].first, "F  /  J");
    EXPECT_EQ (table[0].second, "Play or pause deck A / B (Space also plays deck A)");
    EXPECT_EQ (table[2].first, "Shift D  /  Shift K");
    EXPECT_EQ (table[7].first, "Z X  /  , .");
    EXPECT_EQ (table[8].first, "C  /  /");
    EXPECT_EQ (table[10].first, "Shift 1-6  /  Shift 7 8 9 0 - =");
    EXPECT_EQ (table[10].second, "Mute or unmute stem pads 1-6");
    EXPECT_EQ (table[11].first, "Left / Right");
    EXPECT_EQ (table[13], (LiveDecksScreen::ShortcutRow {"?", "Show or hide these shortcuts"}));

    // The box measures 640 by 460 and is centred: (1404 - 640) / 2 = 382 and (500 - 460) / 2 = 20.
    EXPECT_EQ (LiveDecksScreen::shortcutBoxFor (1404.0f, 500.0f),
               juce::Rectangle<float> (382.0f, 20.0f, 640.0f, 460.0f));
    // The box neither shrinks nor stops at the top edge. On a screen 400 high, (400 - 460) / 2
    // puts it at -30, cut off equally above and below.
    EXPECT_EQ (LiveDecksScreen::shortcutBoxFor (800.0f, 400.0f).getY(), -30.0f);

    // Painted: the screen dims everywhere and the box shows the panel's fill.
    ShortcutScreen fixture;
    auto& screen = fixture.screen();
    // At this size the box spans x 382 to 1022 and y 20 to 480. The sample points at x 1200 and x
    // 100 therefore lie to its right and left, and the last two lie just inside opposite corners.
    screen.setSize (1404, 500);
    // Painted once without and once with the overlay, so any difference at the same pixel comes
    // from the overlay alone.
    const auto hidden = render (screen);
    screen.keyPressed (plainKey ('?'));
    const auto shown = render (screen);
    const auto dimmed = [] (juce::Colour under, juce::Colour over)
    { return over.getBrightness() < under.getBrightness(); };
    EXPECT_TRUE (dimmed (hidden.getPixelAt (1200, 300), shown.getPixelAt (1200, 300)));
    EXPECT_TRUE (dimmed (hidden.getPixelAt (100, 300), shown.getPixelAt (100, 300)));
    // Inside the box, left of the text column and below the rows: the panel's own fill, the same everywhere.
    EXPECT_TRUE (coloursNear (shown.getPixelAt (390, 470), shown.getPixelAt (1010, 30), 4));
}
