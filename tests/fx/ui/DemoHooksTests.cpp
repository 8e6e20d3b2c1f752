// The demonstration hooks on a stepped clock: nothing without a switch, the status lines, the pad hold and its
// release, the looper over an analysed track, and the insert loaded after the scan with its editor and bypass.
#include "fx/ui/support/ProRig.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
constexpr double demoTickSeconds = 0.033;

/** Ticks the hub every 33 ms of the rig's clock for `seconds`, rendering a block per tick. */
void runDemoFor (ProRig& rig, double seconds, bool render = false)
{
    // Time moves in whole ticks, so a run overshoots slightly: 0.1 s takes four ticks and advances
    // the clock by 0.132 s.
    for (double elapsed = 0.0; elapsed < seconds; elapsed += demoTickSeconds)
    {
        // The blocks come before the tick, so the hooks see what the decks did in the meantime.
        if (render)
            rig.decks().render (3);
        rig.advanceAndTick (demoTickSeconds);
    }
}

// Matches keep their order, and picking lines by their start lets a test ignore the other output
// of the same run.
juce::StringArray linesStartingWith (const juce::StringArray& lines, const juce::String& start)
{
    juce::StringArray found;
    for (const auto& line : lines)
        if (line.startsWith (start))
            found.add (line);
    return found;
}

const juce::String demoPadNames = "Air horn/Siren/Laser/Riser/Noise sweep/Boom";
} // namespace

TEST (DemoHooks, withoutAnActivatingSwitchPrintNothing)
{
    ProRig rig;
    // These three switches only modify a pad hold or a plug-in load, so on their own they have
    // nothing to act on.
    rig.environment = {
        {"TARNWICK_DEMO_PAD_RELEASE", "1"}, {"TARNWICK_DEMO_PLUGIN_EDITOR", "0"}, {"TARNWICK_DEMO_PLUGIN_BYPASS", "1"}};
    rig.build();
    runDemoFor (rig, 12.0);
    EXPECT_TRUE (rig.lines.isEmpty()) << rig.lines.joinIntoString ("\n");
    // Nothing may be scheduled either, such as the release of a pad that was not held.
    EXPECT_TRUE (rig.delayed.empty());
}

TEST (DemoHooks, aLogOfThreeSecondsGivesAStatusLineEveryHalfSecond)
{
    ProRig rig;
    rig.environment = {{"TARNWICK_DEMO_PRO_LOG", "3"}};
    rig.build();
    // This tick comes before the clock moves and gives the line for t 0.0.
    rig.tick();
    runDemoFor (rig, 4.0);

    // The lines fall at about 0, 0.5, 1, 1.5, 2 and 2.5 s. The run lasts a second longer than the
    // log, so a line too many would be counted. Ticks of 33 ms miss the exact halves, which is why
    // only "t 2." is compared below.
    ASSERT_EQ (rig.lines.size(), 6) << rig.lines.joinIntoString ("\n");
    EXPECT_EQ (rig.lines[0], "t 0.0 | looper empty 0.00 len 0.000 bars 4 level 0.90 | pads held 0,0,0,0,0,0 peak 0.000 "
                             "names " +
                                 demoPadNames + " | plug-ins A '-' B '-' | deck A lvl 0.00 playing 0");
    EXPECT_TRUE (rig.lines[5].startsWith ("t 2.")) << rig.lines[5];
}

TEST (DemoHooks, holdAPadAfterOneAndAHalfSecondsAndReleaseItLater)
{
    ProRig rig;
    rig.environment = {
        {"TARNWICK_DEMO_PAD_HOLD", "2"}, {"TARNWICK_DEMO_PAD_RELEASE", "1.5"}, {"TARNWICK_DEMO_PRO_LOG", "0"}};
    rig.build();
    rig.tick();
    // 44 ticks bring the clock to 1.452 s, just short of the hold at 1.5 s; the four ticks after
    // that take it to 1.584 s.
    runDemoFor (rig, 1.45);
    EXPECT_TRUE (rig.lines.isEmpty()) << rig.lines.joinIntoString ("\n");
    EXPECT_FALSE (rig.hub().pads->isHeld (2));

    runDemoFor (rig, 0.1);
    // A log length of 0 leaves out the timed status lines, so this one line is all there is. The
    // peak is 0 because no audio block has been rendered.
    EXPECT_EQ (rig.lines, juce::StringArray ("pads held 0,0,1,0,0,0 peak 0.000 names " + demoPadNames));
    EXPECT_TRUE (rig.hub().pads->isHeld (2));
    ASSERT_EQ (rig.delayed.size(), 1u);
    // The release switch is in seconds and the delay in milliseconds: 1.5 becomes 1500.
    EXPECT_EQ (rig.delayed[0].first, 1500);

    // Runs the stored call at once, so the test does not wait for the delay.
    rig.runDelayed();
    EXPECT_FALSE (rig.hub().pads->isHeld (2));
    // The switch counts pads from 0 and the message counts from 1, so pad 2 is reported as 3.
    EXPECT_EQ (rig.lines[1], "pad 3 released");
}

TEST (DemoHooks, theLooperStartsDeckAAndArmsOnItsBeat)
{
    ProRig rig;
    rig.screens.rig.addTrack ("beat", "Beat", 120.0, 0.0, 30.0);
    rig.environment = {{"TARNWICK_DEMO_LOOPER", "4"}};
    rig.build();
    ASSERT_TRUE (rig.loadAndSettle ("beat", 0));
    EXPECT_FALSE (rig.decks().deck (0).isPlaying());

    rig.tick();
    // Blocks are rendered along with the ticks here, because the looper needs a deck that really
    // moves.
    runDemoFor (rig, 0.1, true);
    EXPECT_TRUE (rig.decks().deck (0).isPlaying());
    EXPECT_TRUE (rig.lines.isEmpty());

    runDemoFor (rig, 1.6, true);
    ASSERT_EQ (linesStartingWith (rig.lines, "looper"), juce::StringArray ("looper record 4 bar(s): waiting"));
    EXPECT_TRUE (rig.errors.isEmpty());

    // Without a log length the status lines run at least eight seconds more.
    rig.lines.clear();
    runDemoFor (rig, 9.0);
    // Eight seconds at two lines a second are 16.
    EXPECT_GE (rig.lines.size(), 16);
    EXPECT_TRUE (rig.lines[0].contains ("bars 4")) << rig.lines[0];
}

TEST (DemoHooks, anInsertLoadsAfterTheScanWithoutItsEditorAndIsBypassedLater)
{
    struct Row
    {
        const char* editor;
        const char* bypass;
        bool editorOpen;
        bool bypassed;
    };
    // The switches are compared as exact text. Only "0" keeps the editor shut and only "1"
    // bypasses, so "00" still opens it and "true" bypasses nothing.
    const Row rows[] = {{"0", "1", false, true}, {"00", "true", true, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.editor);
        // A folder per row: the insert the row before stored would otherwise be restored while the scan runs.
        TestDataFolder data;
        ProRig rig;
        // The name is found whatever its case: "PHASER" loads Phaser.
        rig.environment = {{"TARNWICK_DEMO_PLUGIN", "PHASER"},
                           {"TARNWICK_DEMO_PLUGIN_EDITOR", row.editor},
                           {"TARNWICK_DEMO_PLUGIN_BYPASS", row.bypass},
                           {"TARNWICK_DEMO_PRO_LOG", "0"}};
        rig.build();
        rig.tick();
        // Scan and load finish while the message loop runs, so the test pumps until a name appears
        // on deck A.
        ASSERT_TRUE (pumpUntil ([&rig] { return rig.hub().pluginHost->pluginName (0).isNotEmpty(); }));

        const auto scans = linesStartingWith (rig.lines, "plug-in scan (Fake, Tarnwick) done in ");
        ASSERT_EQ (scans.size(), 1) << rig.lines.joinIntoString ("\n");
        EXPECT_TRUE (scans[0].endsWith (" s: 6 effects")) << scans[0];
        const auto loaded = linesStartingWith (rig.lines, "plug-in loaded ");
        ASSERT_EQ (loaded.size(), 1);
        EXPECT_TRUE (loaded[0].startsWith ("plug-in loaded Phaser (Tarnwick) on deck A, available 6, editor "))
            << loaded[0];
        EXPECT_EQ (loaded[0].endsWith ("editor none"), !row.editorOpen) << loaded[0];
        EXPECT_EQ (rig.hub().pluginHost->editorWindow (0) != nullptr, row.editorOpen);

        // The bypass is a delayed call, so the number of calls run shows whether one was scheduled
        // at all.
        EXPECT_EQ (rig.runDelayed(), row.bypassed ? 1 : 0);
        EXPECT_EQ (rig.hub().pluginHost->isBypassed (0), row.bypassed);
        EXPECT_EQ (linesStartingWith (rig.lines, "plug-in bypassed"),
                   row.bypassed ? juce::StringArray ("plug-in bypassed 1") : juce::StringArray());
        // The second row leaves an editor window open; it is closed while the rig that owns the
        // plug-in still exists.
        rig.hub().pluginHost->closeEditor (0);
    }
}

TEST (DemoHooks, anUnknownEffectNameListsWhatThereIs)
{
    ProRig rig;
    rig.environment = {{"TARNWICK_DEMO_PLUGIN", "nosuch"}, {"TARNWICK_DEMO_PRO_LOG", "0"}};
    rig.build();
    rig.tick();
    // The opening quote in the prefix sets this line apart from the scan's own "plug-in scan"
    // line.
    ASSERT_TRUE (pumpUntil ([&rig] { return linesStartingWith (rig.lines, "plug-in \"").size() == 1; }));
    const auto line = linesStartingWith (rig.lines, "plug-in \"")[0];
    EXPECT_TRUE (line.startsWith ("plug-in \"nosuch\" not found; available: ")) << line;
    EXPECT_TRUE (line.contains ("Phaser (Tarnwick)")) << line;
    EXPECT_EQ (rig.hub().pluginHost->pluginName (0), "");
}
} // namespace tarnwick::test
