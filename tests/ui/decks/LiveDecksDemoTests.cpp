// The decks screen's scripted demonstration, headless: how switch values read, the texts of its lines, the
// beat arithmetic it reports, and the script itself on the screen rig with its switches, output, schedule and
// clock in the test's hands — off without a trigger, waiting for analyses, the start steps' effects and EQ,
// the log's pace, MIDI events through a mapping, the tap in front of the master hook, and delayed steps that
// outlive their screen.
#include "midi/MappingJson.h"
#include "ui/decks/DeckDemoRules.h"
#include "ui/decks/support/ScreenRig.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// Keeps the order of the lines, so callers can check the first, second and later matches by index.
juce::StringArray demoLinesStartingWith (const juce::StringArray& lines, const juce::String& start)
{
    juce::StringArray found;
    for (const auto& line : lines)
        if (line.startsWith (start))
            found.add (line);
    return found;
}

/** Ticks the screen at the present time, then steps the shared clock. */
void demoTickAndAdvance (ScreenRig& screens, double ms)
{
    screens.screen->timerCallback();
    screens.rig.clock.advance (ms);
}

/** Runs every scheduled step, those scheduled meanwhile included, in order; how many ran. */
int runAllDemoSteps (ScreenRig& screens)
{
    // Ends only when nothing is left in the schedule, so a step that kept scheduling itself would
    // loop here forever.
    int count = 0;
    while (screens.runNextScheduled())
        ++count;
    return count;
}
} // namespace

//==============================================================================
// Value rules

TEST (DeckDemoValues, NumbersIntegersAndExactlyOneReadTheLeadingText)
{
    // One text is read three ways. The number and the integer take what they can from the start of
    // the text, while the flag wants the whole text to be "1".
    struct Case
    {
        const char* text;
        double number;
        int integer;
        bool one;
    };
    // Blanks around the digit still read as 1 but fail the exact test, so "1 " does not count as
    // one. Integers drop the fraction ("2.75s" gives 2) and stop at the largest int, 2147483647,
    // instead of wrapping. Text without a leading number gives 0.
    for (const auto& c : {Case {"1", 1.0, 1, true}, Case {"1 ", 1.0, 1, false}, Case {" 1", 1.0, 1, false},
                          Case {"11", 11.0, 11, false}, Case {"2.75s", 2.75, 2, false}, Case {"-1", -1.0, -1, false},
                          Case {"+0.3", 0.3, 0, false}, Case {"abc", 0.0, 0, false}, Case {"", 0.0, 0, false},
                          Case {".5", 0.5, 0, false}, Case {"bar", 0.0, 0, false},
                          Case {"99999999999", 99999999999.0, 2147483647, false}})
    {
        SCOPED_TRACE (c.text);
        EXPECT_DOUBLE_EQ (deckdemo::leadingNumber (c.text), c.number);
        EXPECT_EQ (deckdemo::leadingInteger (c.text), c.integer);
        EXPECT_EQ (deckdemo::isExactlyOne (c.text), c.one);
    }
}

TEST (DeckDemoValues, ListsSplitAtEveryCommaWithoutTrimming)
{
    // The blank after the comma stays in the item. That matters below, where " reverb" is no
    // effect name.
    EXPECT_EQ (deckdemo::splitList ("echo, reverb"), juce::StringArray ("echo", " reverb"));
    // Empty items are kept, also after the last comma, so this text gives four items. Empty text
    // likewise gives one empty item, not an empty list.
    EXPECT_EQ (deckdemo::splitList ("a,,b,"), juce::StringArray ("a", "", "b", ""));
    EXPECT_EQ (deckdemo::splitList (""), juce::StringArray (""));

    // Effects count from 1 so that 0 can mean "no such effect". The deck's effectOn array counts
    // from 0, so echo is number 1 but slot 0.
    EXPECT_EQ (deckdemo::effectNumber ("echo"), 1);
    EXPECT_EQ (deckdemo::effectNumber ("reverb"), 2);
    EXPECT_EQ (deckdemo::effectNumber ("crush"), 3);
    for (const auto* other : {" reverb", "Echo", "echo ", "", "delay"})
        EXPECT_EQ (deckdemo::effectNumber (other), 0) << other;

    // Three or five items are refused as a whole; nothing is filled in or cut off.
    EXPECT_FALSE (deckdemo::eqKnobs ("-1,0,0").has_value());
    EXPECT_FALSE (deckdemo::eqKnobs ("-1,0,0,0.3,1").has_value());
    const auto knobs = deckdemo::eqKnobs ("-1,0,0,0.3");
    // Stops the test here if there is no value, since reading an empty optional is undefined
    // behaviour.
    ASSERT_TRUE (knobs.has_value());
    EXPECT_EQ (*knobs, (std::array<double, 4> {-1.0, 0.0, 0.0, 0.3}));
}

TEST (DeckDemoValues, MidiEventsNeedFourPartsAndAChannelAndNumberInRange)
{
    using midi::ControlKind;
    // An expected nullopt means that the item is refused.
    struct Case
    {
        const char* item;
        std::optional<midi::Message> expected;
    };
    // Channels run from 0 to 15 and numbers from 0 to 127, and anything outside is refused. A
    // value that is too large is clamped instead: cc 300 becomes 127. Pitch bend keeps its 14-bit
    // range up to 16383, and "pad" is read as a note. A part that is empty or not a number refuses
    // the item rather than counting as 0.
    for (const auto& c :
         {Case {"note:0:36:127", midi::Message {ControlKind::note, 0, 36, 127}},
          Case {"note:0:36:0", midi::Message {ControlKind::note, 0, 36, 0}},
          Case {"cc:15:7:64", midi::Message {ControlKind::cc, 15, 7, 64}},
          Case {"pb:1:0:16383", midi::Message {ControlKind::pitchBend, 1, 0, 16383}},
          Case {"pad:2:127:1", midi::Message {ControlKind::note, 2, 127, 1}},
          Case {"cc:0:7:300", midi::Message {ControlKind::cc, 0, 7, 127}}, Case {"note:16:36:127", std::nullopt},
          Case {"note:-1:36:127", std::nullopt}, Case {"note:0:128:127", std::nullopt},
          Case {"note:x:36:127", std::nullopt}, Case {"note::36:127", std::nullopt}, Case {"note:0:36", std::nullopt},
          Case {"note:0:36:1:2", std::nullopt}, Case {"", std::nullopt}})
    {
        SCOPED_TRACE (c.item);
        EXPECT_EQ (deckdemo::parseMidiEvent (c.item), c.expected);
    }
}

TEST (DeckDemoValues, KeySequencesShiftTheCharacterAfterACaret)
{
    // Six characters give five keys, since the caret is used up by the "d" after it. The angle
    // brackets stand for the arrow keys.
    const auto keys = deckdemo::scriptedKeys ("^d?<>a");
    // Asserted because the checks below index the list.
    ASSERT_EQ (keys.size(), 5u);
    // Letters have upper-case key codes with or without shift, as the plain "a" at the end shows.
    // The typed character stays lower case even for the shifted key.
    EXPECT_EQ (keys[0].keyCode, 'D');
    EXPECT_TRUE (keys[0].shift);
    EXPECT_EQ (keys[0].character, (juce::juce_wchar) 'd');
    EXPECT_EQ (keys[1].keyCode, '?');
    EXPECT_FALSE (keys[1].shift);
    EXPECT_EQ (keys[2].keyCode, juce::KeyPress::leftKey);
    EXPECT_EQ (keys[3].keyCode, juce::KeyPress::rightKey);
    EXPECT_EQ (keys[4].keyCode, 'A');
    EXPECT_FALSE (keys[4].shift);
    // A caret with nothing after it makes no key.
    EXPECT_TRUE (deckdemo::scriptedKeys ("^").empty());
}

//==============================================================================
// Beat arithmetic

TEST (DeckDemoBeats, BarPhaseIsTheFractionOfTheBarSinceTheFirstBeat)
{
    const BeatGrid grid {120.0, 0.5}; // 2 s bars
    // One second past the first beat at 0.5 is half of a 2 s bar.
    EXPECT_DOUBLE_EQ (deckdemo::barPhase (Deck::Snapshot {1.5, 0, 1.0}, grid), 0.5);
    // Half a second before the first beat is -0.25 of a bar, which wraps to 0.75 so that the phase
    // stays in 0 to 1.
    EXPECT_DOUBLE_EQ (deckdemo::barPhase (Deck::Snapshot {0.0, 0, 1.0}, grid), 0.75) << "before the first beat";
    // A missing position or a missing grid gives -1, which cannot be mistaken for a phase.
    EXPECT_DOUBLE_EQ (deckdemo::barPhase (std::nullopt, grid), -1.0) << "not playing";
    EXPECT_DOUBLE_EQ (deckdemo::barPhase (Deck::Snapshot {1.5, 0, 1.0}, std::nullopt), -1.0);
}

TEST (DeckDemoBeats, PhaseOffsetCarriesBothDecksToTheLaterClockAndWrapsIntoHalfABeat)
{
    const BeatGrid grid {120.0, 0.0}; // 0.5 s beats
    // Positions are seconds in the track and clocks are samples at 44100 per second, so a clock
    // difference of 44100 is one second of playing.
    struct Case
    {
        double positionA;
        juce::int64 clockA;
        double positionB;
        juce::int64 clockB;
        double rateA, rateB, expectedMs;
    };
    // In the fourth row A sits on a beat and B is 0.8 of a beat into its own. The raw -0.8 wraps
    // to 0.2, and 0.2 * 500 ms is 100. In the fifth, A moves on to 11.0, a whole beat past B's
    // 10.5, which counts as 0. In the last, 0.03 s of track at rate 1.5 takes 20 ms to play.
    for (const auto& c :
         {Case {10.0, 44100, 10.0, 44100, 1.0, 1.0, 0.0}, Case {10.02, 44100, 10.0, 44100, 1.0, 1.0, 20.0},
          Case {10.0, 44100, 10.02, 44100, 1.0, 1.0, -20.0},
          Case {10.0, 44100, 10.4, 44100, 1.0, 1.0, 100.0},   // 0.8 beat behind is 0.2 ahead
          Case {10.0, 0, 10.5, 44100, 1.0, 1.0, 0.0},         // A carried a second forward
          Case {10.0, 44100, 10.03, 44100, 1.5, 1.0, -20.0}}) // ms of A's playing time
    {
        SCOPED_TRACE (c.expectedMs);
        // Position, clock and rate form the deck's snapshot; the grid comes with it because each
        // deck could have its own.
        const deckdemo::PhaseSource a {{c.positionA, c.clockA, c.rateA}, grid};
        const deckdemo::PhaseSource b {{c.positionB, c.clockB, c.rateB}, grid};
        EXPECT_NEAR (deckdemo::phaseOffsetMs (a, b, 44100.0), c.expectedMs, 1e-6);
    }
}

//==============================================================================
// Line texts

TEST (DeckDemoTexts, NumbersKeepTheirFixedDecimals)
{
    EXPECT_EQ (deckdemo::fixed (1.5, 3), "1.500");
    EXPECT_EQ (deckdemo::fixed (2.0, 1), "2.0");
    EXPECT_EQ (deckdemo::fixed (-1.0, 3), "-1.000");
    // Zero gets a plus sign, so every signed number starts with a sign.
    EXPECT_EQ (deckdemo::signedFixed (0.0, 2), "+0.00");
    EXPECT_EQ (deckdemo::signedFixed (3.226, 2), "+3.23");
    EXPECT_EQ (deckdemo::signedFixed (-1.5, 2), "-1.50");
}

TEST (DeckDemoTexts, TheDeckPartOfTheLogListsStemsMutesAndTheAutoMixLevels)
{
    // Stems, mutes and auto-mix gains are left at their defaults, which print as "stems 0", no
    // muted part and "lv -".
    deckdemo::DeckLogValues plain;
    plain.letter = "A";
    plain.position = 1.5;
    plain.playing = true;
    plain.rate = 1.0323;
    plain.pitchPercent = 3.2;
    plain.bpm = 128.0;
    plain.level = 0.25f;
    plain.loopWraps = 2;
    plain.keyLock = true;
    EXPECT_EQ (deckdemo::deckLogText (plain),
               " A pos 1.500 play 1 rate 1.0323 pitch 3.20% bpm 128.00 lvl 0.25 wraps 2 stems 0 lv - key 1 |");

    // Copies the plain values, so only the fields set below differ from the first text.
    auto split = plain;
    split.letter = "B";
    split.playing = false;
    split.keyLock = false;
    split.stems = {Stem::vocals, Stem::drums, Stem::bass, Stem::other};
    split.muted = {Stem::vocals, Stem::bass};
    // Six gains are given, but the text shows four because the deck has four stems.
    split.autoStemGains = std::array<double, 6> {1.0, 0.5, 0.0, 0.25, 1.0, 1.0};
    EXPECT_EQ (deckdemo::deckLogText (split),
               " B pos 1.500 play 0 rate 1.0323 pitch 3.20% bpm 128.00 lvl 0.25 wraps 2 stems 4 "
               "(vocals,drums,bass,other) muted vocals bass lv 1.00,0.50,0.00,0.25 key 0 |");

    auto six = split;
    // Without mutes the word "muted" goes too, and the stem list is followed directly by the
    // levels.
    six.muted.clear();
    six.stems = {Stem::vocals, Stem::drums, Stem::bass, Stem::other, Stem::guitar, Stem::piano};
    EXPECT_TRUE (deckdemo::deckLogText (six).contains (
        " stems 6 (vocals,drums,bass,other,guitar,piano) lv 1.00,0.50,0.00,0.25,1.00,1.00 key 0 |"));

    auto unsplitWithGains = plain;
    // Gains can be present without any stems. The levels are then printed instead of the dash.
    unsplitWithGains.autoStemGains = std::array<double, 6> {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    EXPECT_TRUE (deckdemo::deckLogText (unsplitWithGains).contains (" stems 0 lv 1.00,1.00,1.00,1.00 key 1 |"))
        << "four levels for fewer than five stems";
}

TEST (DeckDemoTexts, MidiAndKeysLinesShowTheirValues)
{
    using midi::ControlKind;
    // Channels are stored from 0 and shown from 1, so 0 reads "ch 1" and 15 reads "ch 16". A note
    // with value 0 reads "off". The middle dot is two UTF-8 bytes, which is why the expected text
    // goes through fromUTF8.
    EXPECT_EQ (deckdemo::midiLineText ({ControlKind::note, 0, 36, 127}, "Play / Pause"),
               juce::String::fromUTF8 ("[midi] Note 36 \xc2\xb7 ch 1 on -> Play / Pause"));
    EXPECT_EQ (deckdemo::midiLineText ({ControlKind::note, 0, 36, 0}, "unmapped"),
               juce::String::fromUTF8 ("[midi] Note 36 \xc2\xb7 ch 1 off -> unmapped"));
    EXPECT_EQ (deckdemo::midiLineText ({ControlKind::cc, 15, 7, 64}, "Volume"),
               juce::String::fromUTF8 ("[midi] CC 7 \xc2\xb7 ch 16 = 64 -> Volume"));

    deckdemo::KeysLineValues values;
    // Text that looks like format specifiers must come out unchanged, which shows that it is not
    // used as a format string.
    values.text = "%s%n";
    values.aPlaying = true;
    // The four flags print as digits in order, here 1001.
    values.aMuted = {true, false, false, true};
    values.bSynced = true;
    values.bPitchPercent = -2.5;
    values.bCue = true;
    values.crossfader = -0.5;
    values.overlay = true;
    EXPECT_EQ (deckdemo::keysLineText (values), "[keys] '%s%n': A playing 1 muted 1001 cue 0 | B playing 0 synced 1 "
                                                "pitch -2.50% cue 1 | xfade -0.5 | overlay 1");
}

//==============================================================================
// The script on the screen

TEST (LiveDecksDemo, WithoutATriggerItIsOffAtTheFirstTickAndReadsNothingElse)
{
    ScreenRig screens;
    // Neither switch is a trigger. They are set to show that they have no effect on their own and
    // are not even read.
    screens.demoSwitches["TARNWICK_DEMO_PLAY"] = "AB";
    screens.demoSwitches["TARNWICK_DEMO_SKIP"] = "8";
    auto& screen = screens.build();
    // The phase is 0 until the first tick, which decides whether the script runs.
    EXPECT_EQ (screen.getDemoPhase(), 0);

    for (int tick = 0; tick < 5; ++tick)
        demoTickAndAdvance (screens, 500.0);

    // -1 is the off state. It has to last, so several ticks are run before the check.
    EXPECT_EQ (screen.getDemoPhase(), -1);
    // The exact size together with the names below proves that each trigger was read once: the
    // later ticks asked for nothing.
    EXPECT_EQ (screens.switchesRead.size(), 11) << screens.switchesRead.joinIntoString (", ");
    for (const auto& name :
         {"TARNWICK_DEMO_DECKS", "TARNWICK_DEMO_LOAD_A", "TARNWICK_DEMO_LOAD_B", "TARNWICK_DEMO_AUTOMIX",
          "TARNWICK_DEMO_TAB", "TARNWICK_DEMO_MIDI_MAP", "TARNWICK_DEMO_MIDI_EVENTS", "TARNWICK_DEMO_MIDI_LEARN",
          "TARNWICK_DEMO_LOG", "TARNWICK_DEMO_QUIT", "TARNWICK_DEMO_TAP"})
        EXPECT_TRUE (screens.switchesRead.contains (name)) << name;
    EXPECT_TRUE (screens.demoLines.isEmpty());
    EXPECT_TRUE (screens.scheduled.empty());
    EXPECT_FALSE (screen.getLiveDecks().decks[0].playing);
}

TEST (LiveDecksDemo, TheSetUpWaitsWhileAnalysesRunAndTheLogPrintsEightLinesInFiveSeconds)
{
    ScreenRig screens;
    // The log switch is both a trigger and the log's length in seconds.
    screens.demoSwitches["TARNWICK_DEMO_LOG"] = "5";
    auto& screen = screens.build();
    auto& library = screens.rig.app().library;

    // Set by hand, so no real analysis has to run and the test decides when the wait ends.
    library.analysesRunning = 1;
    demoTickAndAdvance (screens, 16.0);
    demoTickAndAdvance (screens, 16.0);
    EXPECT_EQ (screen.getDemoPhase(), 1) << "waiting for the analyses";

    library.analysesRunning = 0;
    screens.switchesRead.clear();
    // Runs well past the five seconds, so that a log that failed to stop would show up as extra
    // lines.
    for (int tick = 0; tick < 8 * 60; ++tick) // 7.68 s of 16 ms ticks
        demoTickAndAdvance (screens, 16.0);

    EXPECT_EQ (screen.getDemoPhase(), 3);
    const auto logLines = demoLinesStartingWith (screens.demoLines, "[decks] t ");
    EXPECT_EQ (logLines.size(), screens.demoLines.size()) << "nothing but the log";
    // One line every half second from 1.0 to 4.5 makes eight; a line at 5.0 would be the ninth.
    // Asserted, since the first line is indexed below.
    ASSERT_EQ (logLines.size(), 8) << screens.demoLines.joinIntoString ("");
    for (int line = 0; line < logLines.size(); ++line)
    {
        // The prefix "[decks] t " is ten characters long, so the rest starts with the seconds.
        const auto seconds = logLines[line].substring (10).getDoubleValue();
        // The tolerance covers the 16 ms ticks and the single decimal that is printed.
        EXPECT_NEAR (seconds, 1.0 + 0.5 * line, 0.12) << logLines[line];
    }
    EXPECT_TRUE (logLines[0].startsWith ("[decks] t 1.0 | A pos 0.000 play 0 rate 1.0000 pitch 0.00% bpm 0.00 lvl "))
        << logLines[0];
    // The line ends with deck B's part, so this checks B's key lock and the line break.
    EXPECT_TRUE (logLines[0].endsWith (" key 1 |\n")) << logLines[0];
    EXPECT_FALSE (logLines[0].contains (" phase ")) << "no deck plays";
    EXPECT_FALSE (logLines[0].contains (" automix "));
    EXPECT_TRUE (screens.scheduled.empty()) << "no timed step was asked for";
}

TEST (LiveDecksDemo, TheStartStepsSwitchOnlyExactEffectItemsAndTakeOnlyAFourItemEq)
{
    // The first two members are switch texts; the other two are what deck A must show after the
    // start steps.
    struct Case
    {
        const char* fx;
        const char* eq;
        std::array<bool, 3> effects;
        std::array<double, 4> knobs; // low, mid, high, filter
    };
    // In the second row " reverb" keeps its blank and is skipped while echo still switches on, and
    // the three-item EQ leaves all knobs at 0. In the third, "Echo" fails on its capital letter.
    for (const auto& c : {Case {"echo,reverb", "-1,0,0,0.3", {true, true, false}, {-1.0, 0.0, 0.0, 0.3}},
                          Case {"echo, reverb", "-1,0,0", {true, false, false}, {0.0, 0.0, 0.0, 0.0}},
                          Case {"crush,Echo", "0.5,0.25,-0.5,0", {false, false, true}, {0.5, 0.25, -0.5, 0.0}}})
    {
        SCOPED_TRACE (juce::String (c.fx) + " / " + c.eq);
        ScreenRig screens;
        // Starts the script; the effect, EQ and crossfader switches are not triggers.
        screens.demoSwitches["TARNWICK_DEMO_LOG"] = "2";
        screens.demoSwitches["TARNWICK_DEMO_FX"] = c.fx;
        screens.demoSwitches["TARNWICK_DEMO_FX_AMOUNT"] = "0.8";
        screens.demoSwitches["TARNWICK_DEMO_EQ"] = c.eq;
        screens.demoSwitches["TARNWICK_DEMO_XFADE"] = "0.4";
        auto& screen = screens.build();
        // 70 ticks of 16 ms are 1.12 s, enough for the script to get through its start steps to
        // phase 3.
        for (int tick = 0; tick < 70; ++tick)
            demoTickAndAdvance (screens, 16.0);
        ASSERT_EQ (screen.getDemoPhase(), 3);

        const auto& deckA = screen.getLiveDecks().decks[0];
        for (size_t effect = 0; effect < 3; ++effect)
        {
            EXPECT_EQ (deckA.effectOn[effect], c.effects[effect]) << effect;
            // The amount goes to all three effects, including those that stay off.
            EXPECT_DOUBLE_EQ (deckA.effectAmount[effect], 0.8);
        }
        EXPECT_DOUBLE_EQ (deckA.eqLow, c.knobs[0]);
        EXPECT_DOUBLE_EQ (deckA.eqMid, c.knobs[1]);
        EXPECT_DOUBLE_EQ (deckA.eqHigh, c.knobs[2]);
        EXPECT_DOUBLE_EQ (deckA.filter, c.knobs[3]);
        EXPECT_DOUBLE_EQ (screen.getLiveDecks().crossfader, 0.4);
        // The crossfader has to reach the engine as well as the screen's own value.
        EXPECT_DOUBLE_EQ (screens.rig.app().engine.getCrossfader(), 0.4);
    }
}

TEST (LiveDecksDemo, MidiEventsGoThroughTheImportedMappingAndALearnedBinding)
{
    ScreenRig screens;
    // Written with the mapping's own toJson, so the import reads the same format that the export
    // produces later.
    const auto mappingFile = fixtureFolder().getChildFile ("demo-mapping.json");
    midi::Mapping mapping;
    mapping.name = "Demo pads";
    // Binds note 36 on channel 0 to play on the first deck. It is the only binding in the file;
    // the second one has to be learned.
    mapping.add ({{midi::ControlKind::note, 0, 36}, {midi::ActionType::play, 0, 0}});
    ASSERT_TRUE (mappingFile.replaceWithText (mapping.toJson()));
    const auto exportFile = fixtureFolder().getChildFile ("demo-export.json");

    screens.demoSwitches["TARNWICK_DEMO_MIDI_MAP"] = mappingFile.getFullPathName();
    // Names the action to learn, sync on the second deck. It is bound to whichever control moves
    // first.
    screens.demoSwitches["TARNWICK_DEMO_MIDI_LEARN"] = R"({"sync": {"deck": 1}})";
    // The first event is the one learned, so it must come before the others. The note on channel
    // 16 is out of range and "bad" has too few parts, so both are dropped. Four of the six events
    // leave a line.
    screens.demoSwitches["TARNWICK_DEMO_MIDI_EVENTS"] =
        "cc:3:21:90,note:0:36:127,note:0:36:0,note:16:36:127,cc:3:21:10,bad";
    screens.demoSwitches["TARNWICK_DEMO_MIDI_EXPORT"] = exportFile.getFullPathName();
    auto& screen = screens.build();
    for (int tick = 0; tick < 70; ++tick)
        demoTickAndAdvance (screens, 16.0);

    // The rig holds delayed steps back until the test runs them, so the delay is checked as a
    // number and no time has to pass.
    ASSERT_EQ (screens.scheduled.size(), 1u);
    EXPECT_EQ (screens.scheduled.front().delayMs, 800);
    screens.runNextScheduled();

    const auto midiLines = demoLinesStartingWith (screens.demoLines, "[midi] ");
    // One import line, four events and one export line.
    ASSERT_EQ (midiLines.size(), 6) << screens.demoLines.joinIntoString ("");
    // Counts only the binding from the file, as nothing has been learned at that point.
    EXPECT_EQ (midiLines[0], "[midi] import " + mappingFile.getFullPathName() + ": ok (1 bindings)\n");
    EXPECT_TRUE (midiLines[1].startsWith ("[midi] CC 21 ")) << midiLines[1];
    EXPECT_TRUE (midiLines[1].endsWith (" ch 4 = 90 -> Sync\n")) << "learned on the first control moved";
    EXPECT_TRUE (midiLines[2].startsWith ("[midi] Note 36 ")) << midiLines[2];
    EXPECT_TRUE (midiLines[2].endsWith (" ch 1 on -> Play / Pause\n")) << midiLines[2];
    // The note-off still names its action although its value is 0.
    EXPECT_TRUE (midiLines[3].endsWith (" ch 1 off -> Play / Pause\n")) << "a button takes any value";
    EXPECT_TRUE (midiLines[4].endsWith (" ch 4 = 10 -> Sync\n")) << midiLines[4];
    EXPECT_EQ (midiLines[5], "[midi] export " + exportFile.getFullPathName() + ": 1\n");

    auto& controller = screen.getLiveDecks().midiController();
    // Learn mode ends with the first control it binds. Were it still on, the notes that follow
    // could be bound as well.
    EXPECT_FALSE (controller.learning);
    // The imported play binding and the learned sync binding.
    EXPECT_EQ (controller.mapping.bindings.size(), 2u);

    const auto exported = exportFile.loadFileAsString();
    // The file has Windows line ends, and reading it back must cope with them.
    EXPECT_TRUE (exported.contains ("\r\n"));
    const auto reread = midi::Mapping::fromJson (exported);
    ASSERT_TRUE (reread.has_value());
    // Compares the whole mapping, so the learned binding has to survive the round trip too.
    EXPECT_EQ (*reread, controller.mapping);
}

TEST (LiveDecksDemo, ABadMappingFileIsReportedAndChangesNothing)
{
    ScreenRig screens;
    const auto notAMapping = fixtureFolder().getChildFile ("not-a-mapping.json");
    // Valid JSON but an array, so it is the shape that is refused and not the syntax.
    ASSERT_TRUE (notAMapping.replaceWithText ("[1, 2, 3]"));
    screens.demoSwitches["TARNWICK_DEMO_MIDI_MAP"] = notAMapping.getFullPathName();
    screens.demoSwitches["TARNWICK_DEMO_MIDI_LEARN"] = "{\"nonsense\": 1}";
    auto& screen = screens.build();
    // One tick is enough: the import happens at once and schedules nothing first.
    screen.timerCallback();

    ASSERT_EQ (screens.demoLines.size(), 1);
    EXPECT_EQ (screens.demoLines[0], "[midi] import " + notAMapping.getFullPathName() +
                                         ": That file isn't a Tarnwick controller mapping. (0 bindings)\n");
    EXPECT_FALSE (screen.getLiveDecks().midiController().learning) << "not an action: no learn mode";
}

TEST (LiveDecksDemo, TheTapCountsInFrontOfTheHookItFoundAndPutsThatHookBack)
{
    ScreenRig screens;
    screens.demoSwitches["TARNWICK_DEMO_TAP"] = "1";
    auto& screen = screens.build();
    auto& engine = screens.rig.app().engine;

    // Shared between the test and the hook, so the counter lives as long as either of them holds
    // it.
    auto hubBlocks = std::make_shared<std::atomic<int>> (0);
    // Has to be set before the first tick, because the tap wraps the hook it finds at that moment.
    engine.setMasterHook ([hubBlocks] (const juce::AudioBuffer<float>&, juce::int64) { hubBlocks->fetch_add (1); });
    screens.rig.render (2);
    // A baseline of two blocks, which is why 12 and 15 are expected further down.
    ASSERT_EQ (hubBlocks->load(), 2);

    // Read before the tick that installs the tap, since the report names the engine time at which
    // counting began.
    const auto clockAtTap = engine.getSampleClock();
    screen.timerCallback();
    ASSERT_EQ (screens.scheduled.size(), 1u);
    EXPECT_EQ (screens.scheduled.front().delayMs, 4000);

    screens.rig.render (10);
    EXPECT_EQ (hubBlocks->load(), 12) << "the hook behind the tap keeps getting every block";

    screens.runNextScheduled();
    ASSERT_EQ (screens.demoLines.size(), 1);
    // Only the ten blocks after the tap count, not the two of the baseline. No deck plays, so the
    // peak is 0.
    EXPECT_EQ (screens.demoLines[0], "[tap] " + juce::String (10 * DecksRig::blockFrames) +
                                         " samples from engine time " + juce::String (clockAtTap) +
                                         ", peak 0.000, engine time now " + juce::String (engine.getSampleClock()) +
                                         "\n");

    screens.rig.render (3);
    EXPECT_EQ (hubBlocks->load(), 15) << "the hook is back after the report";
}

TEST (LiveDecksDemo, DelayedStepsAndTheQuitRequestDoNothingOnceTheScreenIsGone)
{
    ScreenRig screens;
    screens.rig.addTrack ("demoGoneA", "Gone A", 128.0);
    screens.rig.addTrack ("demoGoneB", "Gone B", 128.0);
    // Seconds may have a fraction: 3.5 becomes a delay of 3500 ms.
    screens.demoSwitches["TARNWICK_DEMO_QUIT"] = "3.5";
    screens.demoSwitches["TARNWICK_DEMO_DECKS"] = "1";
    screens.demoSwitches["TARNWICK_DEMO_SYNC"] = "1";
    screens.demoSwitches["TARNWICK_DEMO_HOTCUE"] = "1";
    screens.demoSwitches["TARNWICK_DEMO_TAP"] = "1";
    screens.build();
    // Sync and hot cue are scheduled by later phases of the script, so a single tick would not be
    // enough.
    for (int tick = 0; tick < 70; ++tick)
        demoTickAndAdvance (screens, 16.0);

    ASSERT_EQ (screens.scheduled.size(), 4u); // quit, tap report, sync, hot cue
    EXPECT_EQ (screens.scheduled[0].delayMs, 3500);
    screens.demoLines.clear(); // the log's lines so far
    // Destroys the screen while four steps still wait. They must notice this and not touch it.
    screens.screen.reset();
    // All four still run, and the count also shows that none of them scheduled a further step.
    EXPECT_EQ (runAllDemoSteps (screens), 4);
    EXPECT_EQ (screens.quitRequests, 0);
    EXPECT_TRUE (screens.demoLines.isEmpty());

    // With the screen there, the same quit step asks once.
    ScreenRig staying;
    staying.demoSwitches["TARNWICK_DEMO_QUIT"] = "3";
    staying.build().timerCallback();
    ASSERT_EQ (staying.scheduled.size(), 1u);
    EXPECT_EQ (staying.scheduled.front().delayMs, 3000);
    staying.runNextScheduled();
    EXPECT_EQ (staying.quitRequests, 1);
}

TEST (LiveDecksDemo, TheAutoMixStepBuildsItsMixShapesItsTransitionsAndLaterEditsTheVocalDots)
{
    ScreenRig screens;
    // Four tracks at 120 to 123 BPM for a mix of three, so one is left over for the manual load.
    for (int index = 0; index < 4; ++index)
        screens.rig.addTrack ("demoAuto" + juce::String (index), "Auto " + juce::String (index), 120.0 + index, 0.0,
                              20.0);
    // Has no tempo, so it does not count as analysed and must not get into the mix.
    screens.rig.addTrack ("demoAutoQuiet", "Quiet", std::nullopt);
    screens.demoSwitches["TARNWICK_DEMO_AUTOMIX"] = "3";
    screens.demoSwitches["TARNWICK_DEMO_PRESET"] = "echoOut";
    screens.demoSwitches["TARNWICK_DEMO_BARS"] = "2";
    screens.demoSwitches["TARNWICK_DEMO_FOLLOW"] = "1";
    screens.demoSwitches["TARNWICK_DEMO_EDIT_DOTS"] = "2.5";
    screens.demoSwitches["TARNWICK_DEMO_MANUAL_LOAD"] = "1";
    screens.demoSwitches["TARNWICK_DEMO_LOG"] = "0";
    auto& screen = screens.build();
    auto& library = screens.rig.app().library;
    screen.timerCallback();

    ASSERT_EQ (library.mixes.size(), 1u);
    // The id is kept because the mix is looked up again after the delayed step has changed it.
    const auto mixId = library.mixes.front().id;
    const auto* mix = library.findMix (mixId);
    EXPECT_EQ (mix->name, "Netlabel Night");
    ASSERT_EQ (mix->entries.size(), 3u);
    // The preset and the two bars apply to every entry, not just the first.
    for (const auto& entry : mix->entries)
    {
        EXPECT_NE (entry.trackId, "demoAuto3") << "the first three analysed tracks";
        EXPECT_EQ (entry.transition.preset, TransitionPreset::echoOut);
        EXPECT_EQ (entry.transition.bars, 2);
    }
    EXPECT_TRUE (mix->followTempo);
    EXPECT_EQ (screens.rig.app().currentMixId, mixId);
    ASSERT_TRUE (screen.getLiveDecks().autoMix.has_value());
    EXPECT_EQ (screen.getLiveDecks().autoMix->mixId, mixId);

    // At least two, because other lines may follow. The two that matter come first.
    ASSERT_GE (screens.demoLines.size(), 2) << screens.demoLines.joinIntoString ("");
    EXPECT_TRUE (screens.demoLines[0].startsWith ("[decks] auto-mix \"Netlabel Night\" 3 tracks at "))
        << screens.demoLines[0];
    EXPECT_TRUE (screens.demoLines[0].endsWith (" BPM\n"));
    // The track left out of the mix is the one loaded by hand.
    EXPECT_EQ (screens.demoLines[1], "[decks] manual load \"Auto 3\" onto B\n");

    ASSERT_EQ (screens.scheduled.size(), 1u);
    EXPECT_EQ (screens.scheduled.front().delayMs, 2500);
    // A curve on another stem is put in before the step runs. If the step replaced the whole map
    // instead of setting the vocals, this curve would be lost.
    library.findMix (mixId)->entries.front().stemAutomation[Stem::drums] = GainCurve ({{4.0, 0.5}});
    screens.runNextScheduled();
    const auto& edited = library.findMix (mixId)->entries.front().stemAutomation;
    ASSERT_EQ (edited.size(), 2u) << "the drums curve stays";
    // A single point with gain 0 replaces whatever the vocals had.
    EXPECT_EQ (edited.at (Stem::vocals).points, (std::vector<GainCurve::Point> {{0.0, 0.0}}));
    EXPECT_EQ (screens.demoLines.strings.getLast(), "[decks] edited the first track's vocal dots to 0\n");
}
