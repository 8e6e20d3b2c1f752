// The mix editor screen on a fixture library: the layout around the timeline at two sizes and without the
// browser, the empty state and its "New mix" button, Space for playback, a stale selection, the two AppState
// callbacks, and the demonstration script: switched off, building its mix, drawing, playing with its log,
// handing the mix to the decks, exporting (FLAC with side files, AAC) and opening the export sheet.
#include "support/MessagePump.h"
#include "support/RealTimePacing.h"
#include "support/ScopedEnvironment.h"
#include "ui/mixeditor/ExportDialog.h"
#include "ui/mixeditor/MixEditorScreen.h"
#include "ui/mixeditor/support/MixEditorRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Three 12 s click tracks; "Mix 1" holds them when `withMix`. The screen runs on the rig's clock. */
struct ScreenRig
{
    // The library is filled before rig.start(), and the screen is built last, on the running app.
    // Its callbacks capture `this`, so a ScreenRig must stay where it was constructed.
    explicit ScreenRig (bool withMix = true)
    {
        // At 120 BPM a bar lasts 2 s, so each 12 s track is 6 bars long.
        for (const char* id : {"s0", "s1", "s2"})
            rig.addTrack (id, 120.0, 12.0);
        if (withMix)
            rig.addMix ("mix-1", "Mix 1", {{"e0", "s0"}, {"e1", "s1"}, {"e2", "s2"}});
        rig.start();
        screen = std::make_unique<MixEditorScreen> (rig.app(), [this] { return rig.clock.now(); });
        // The script's output is collected in a string, so tests can compare its lines.
        screen->printDemoLines = [this] (const juce::String& text) { printed << text; };
        screen->setSize (1200, 700);
    }

    MixEditorController& editor() { return screen->controller; }

    // Members are destroyed in reverse order: the screen goes first, while the text it prints into
    // and the rig whose app and clock it uses still exist.
    MixEditorRig rig;
    juce::String printed;
    std::unique_ptr<MixEditorScreen> screen;
};

// The press carries the character ' ' besides the key code, because a juce::TextEditor inserts the
// text character. With the code alone the name editor would have nothing to type.
juce::KeyPress spaceKey (juce::ModifierKeys modifiers = {})
{
    return juce::KeyPress (juce::KeyPress::spaceKey, modifiers, ' ');
}
} // namespace

// Below the height the transition inspector needs, it scrolls: every curve row keeps its full size.
TEST (MixEditorScreen, TheTransitionInspectorScrollsInsteadOfCuttingItsCurveRows)
{
    ScreenRig screenRig;
    auto& screen = *screenRig.screen;
    // The heights run from far too low to roomy, so the checks hold whether or not the content
    // needs scrolling.
    for (const auto height : {300, 600, 700, 1000})
    {
        SCOPED_TRACE (height);
        screen.setSize (1200, height);
        screen.refresh();
        const auto& inspector = screen.transitionInspector;
        const auto content = inspector.contentHeight();
        // Together these two say that the inspector is at least as high as its content and as the
        // visible column: it is neither cut short nor leaves a gap below.
        EXPECT_GE (inspector.getHeight(), content);
        EXPECT_GE (inspector.getHeight(), height);
        const auto scrolls = content > height;
        // The column is 250 px wide. When the content is higher than the screen, the scroll bar
        // takes its thickness from that width; otherwise the inspector keeps all of it.
        EXPECT_EQ (inspector.getWidth(), 250 - (scrolls ? screen.transitionScroller.getScrollBarThickness() : 0));
        for (size_t row = 0; row < 4; ++row) // every stem count shows these four
        {
            const auto& editor = *inspector.outgoingEditors[row];
            EXPECT_GT (editor.getHeight(), 20) << "row " << row;
            // A row may lie below the visible part, but it must end inside the inspector, or
            // scrolling could not reach it.
            EXPECT_LE (editor.getBottom(), inspector.getHeight()) << "row " << row;
        }
    }
}

TEST (MixEditorScreen, LaysThePanelsOutAroundTheTimeline)
{
    // Across, 230 + 10 + 700 + 10 + 250 makes 1200. Down, at height 700 the timeline runs from 68
    // to 500 and the browser from 510 to 700; at 300 they run from 68 to 170 and from 180 to 300,
    // so the browser shrinks from 190 to 120 and the 10 px gap stays.
    const struct
    {
        int height;
        juce::Rectangle<int> browser, timeline;
    } cases[] {
        {700, {240, 510, 700, 190}, {240, 68, 700, 432}},
        {300, {240, 180, 700, 120}, {240, 68, 700, 102}},
    };

    ScreenRig screenRig;
    auto& screen = *screenRig.screen;
    for (const auto& layout : cases)
    {
        SCOPED_TRACE (layout.height);
        screen.setSize (1200, layout.height);
        EXPECT_EQ (screen.tracklist.getBounds(), juce::Rectangle<int> (0, 0, 230, layout.height));
        EXPECT_EQ (screen.transitionScroller.getBounds(), juce::Rectangle<int> (950, 0, 250, layout.height));
        // Both inspectors use the same column on the right; the selection decides which one is
        // visible.
        EXPECT_EQ (screen.stemInspector.getBounds(), screen.transitionScroller.getBounds());
        EXPECT_EQ (screen.toolbar.getBounds(), juce::Rectangle<int> (240, 0, 700, 58));
        EXPECT_EQ (screen.browser.getBounds(), layout.browser);
        EXPECT_EQ (screen.timeline.getBounds(), layout.timeline);
    }

    // Without the browser the timeline takes the whole middle column below the toolbar.
    screen.setSize (1200, 700);
    // The flag is written directly, so refresh() has to apply it. The timeline then reaches the
    // bottom edge: 700 − 68 = 632.
    screen.controller.showBrowser = false;
    screen.refresh();
    EXPECT_FALSE (screen.browser.isVisible());
    EXPECT_EQ (screen.timeline.getBounds(), juce::Rectangle<int> (240, 68, 700, 632));
}

TEST (MixEditorScreen, EmptyLibraryShowsOnlyTheNewMixButtonUntilAMixExists)
{
    // The three tracks are in the library here; what is absent is a mix.
    ScreenRig screenRig (false);
    auto& screen = *screenRig.screen;
    EXPECT_TRUE (screen.newMixButton.isVisible());
    for (juce::Component* panel :
         std::initializer_list<juce::Component*> {&screen.tracklist, &screen.toolbar, &screen.timeline, &screen.browser,
                                                  &screen.transitionInspector, &screen.stemInspector})
        EXPECT_FALSE (panel->isVisible());
    // The button is centred on x = 600, half the width of 1200. The integer division matters for
    // an odd width: b = 101 gives x = 550.
    const auto b = screen.newMixButton.idealWidth() + 10;
    EXPECT_EQ (screen.newMixButton.getBounds(), juce::Rectangle<int> (600 - b / 2, 408, b, 34));

    // triggerClick() posts its click as a message, so the mix appears only once the message loop
    // has run.
    screen.newMixButton.triggerClick();
    pumpUntil ([&] { return screen.controller.currentMix() != nullptr; });
    screen.refresh();

    // An ASSERT, because the next line dereferences the mix and a timeout above would leave it
    // null.
    ASSERT_NE (screen.controller.currentMix(), nullptr);
    EXPECT_EQ (screen.controller.currentMix()->name, "Mix 1");
    EXPECT_FALSE (screen.newMixButton.isVisible());
    for (juce::Component* panel : std::initializer_list<juce::Component*> {
             &screen.tracklist, &screen.toolbar, &screen.timeline, &screen.browser, &screen.transitionInspector})
        EXPECT_TRUE (panel->isVisible());
    // No entry is selected in the new mix, so the transition inspector has the right-hand column.
    EXPECT_FALSE (screen.stemInspector.isVisible());
}

TEST (MixEditorScreen, AHiddenEditorCatchesUpWithTheLibraryOnlyWhenShown)
{
    ScreenRig screenRig;
    auto& screen = *screenRig.screen;
    auto& library = screenRig.rig.app().library;
    // Visibility is set explicitly, so that the hiding and showing below are real changes of
    // state.
    screen.setVisible (true);
    ASSERT_NE (screen.controller.currentMix(), nullptr);
    const auto mixId = screen.controller.currentMix()->id;
    // The height of the row list stands for the number of rows it was last built with.
    const auto threeRows = screen.tracklist.rows.getHeight();

    screen.setVisible (false);
    library.addTracksToMix (mixId, {"s0"});
    // Pending messages are delivered first. Without this the unchanged height would prove nothing,
    // since the news of the added track might still be waiting.
    pumpPending();
    EXPECT_EQ (screen.tracklist.rows.getHeight(), threeRows) << "rebuilt while hidden";

    screen.setVisible (true);
    // There is no pumping in between: becoming visible rebuilds the list within the call itself.
    EXPECT_GT (screen.tracklist.rows.getHeight(), threeRows) << "not rebuilt when shown";

    library.addTracksToMix (mixId, {"s1"});
    // Read after the track is added but before messages run, so this is still the height for four
    // rows. The fifth row comes with the message pumped next.
    const auto fourRows = screen.tracklist.rows.getHeight();
    pumpPending();
    EXPECT_GT (screen.tracklist.rows.getHeight(), fourRows) << "a shown editor follows at once";
}

TEST (MixEditorScreen, SpaceTogglesPlaybackOnlyWithoutModifiersAndTypesInTheNameEditor)
{
    ScreenRig screenRig;
    auto& screen = *screenRig.screen;

    // The result says whether the screen consumed the key. False leaves Shift+Space to other
    // components.
    EXPECT_FALSE (screen.keyPressed (spaceKey (juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (screen.controller.playing);

    EXPECT_TRUE (screen.keyPressed (spaceKey()));
    EXPECT_TRUE (screen.controller.playing);
    EXPECT_FALSE (screen.keyPressed (juce::KeyPress ('a')));

    // The name editor consumes Space itself, so the screen never sees it.
    auto& nameEditor = screen.toolbar.nameEditor;
    // The text is set without notification, so that this preparation does not count as an edit.
    // The caret goes to the end because the space is inserted where it stands.
    nameEditor.setText ("Mix", juce::dontSendNotification);
    nameEditor.moveCaretToEnd();
    EXPECT_TRUE (nameEditor.keyPressed (spaceKey()));
    EXPECT_EQ (nameEditor.getText(), "Mix ");
    // Still playing: the space typed into the name did not reach the toggle.
    EXPECT_TRUE (screen.controller.playing);

    EXPECT_TRUE (screen.keyPressed (spaceKey()));
    EXPECT_FALSE (screen.controller.playing);
}

TEST (MixEditorScreen, DropsASelectionOfARemovedEntry)
{
    ScreenRig screenRig;
    auto& screen = *screenRig.screen;
    // Selecting an entry swaps the inspectors at once, without a refresh() from the test.
    screen.controller.selectEntry ("e1");
    EXPECT_TRUE (screen.stemInspector.isVisible());
    EXPECT_FALSE (screen.transitionInspector.isVisible());

    screen.controller.removeEntry ("e1");
    // The selection is kept as an entry id, which now names nothing. After refresh() it is empty,
    // and the column falls back to the transition inspector.
    screen.refresh();
    EXPECT_TRUE (screen.controller.selectedEntry.isEmpty());
    EXPECT_TRUE (screen.transitionInspector.isVisible());
    EXPECT_FALSE (screen.stemInspector.isVisible());
}

TEST (MixEditorScreen, InstallsAndClearsTheAppStateCallbacks)
{
    ScreenRig screenRig;
    auto& app = screenRig.rig.app();
    // The screen's constructor has already installed both callbacks.
    ASSERT_TRUE (app.onExportMix != nullptr);
    ASSERT_TRUE (app.onStopMixPlayback != nullptr);

    app.onStopMixPlayback(); // nothing plays: nothing happens
    screenRig.screen->controller.playFrom (1.0);
    ASSERT_TRUE (screenRig.screen->controller.playing);
    app.onStopMixPlayback();
    EXPECT_FALSE (screenRig.screen->controller.playing);

    // The callbacks act on the screen, so they must go with it: the app outlives it and could
    // otherwise call into a destroyed object.
    screenRig.screen.reset();
    EXPECT_TRUE (app.onExportMix == nullptr);
    EXPECT_TRUE (app.onStopMixPlayback == nullptr);
}

TEST (MixEditorScreen, DemonstrationStaysOffWithoutAPositiveMixCount)
{
    // Zero, text without a number, a negative number and an empty value all leave the script
    // switched off.
    for (const char* value : {"0", "abc", "-3", ""})
    {
        SCOPED_TRACE (value);
        // The variable is set before the screen is built and lasts until the end of this round.
        ScopedEnvironment environment ("TARNWICK_DEMO_MIX", juce::String (value));
        ScreenRig screenRig;
        screenRig.screen->runDemoHooks();
        // A switched-off script is left at step 100 by its first call, and has printed nothing.
        EXPECT_EQ (screenRig.screen->demoStep, 100);
        EXPECT_TRUE (screenRig.printed.isEmpty());
    }
}

TEST (MixEditorScreen, DemonstrationBuildsTheMixAndPrintsItsSummary)
{
    // ZOOM 0 and −5 are ignored, 60 is clamped to the slider's 40.
    const struct
    {
        // The value is passed as text, the way the environment delivers it. A result of 14 shows
        // that it was ignored.
        const char* zoom;
        double pixelsPerBar;
    } cases[] {{"0", 14.0}, {"-5", 14.0}, {"60", 40.0}};

    for (const auto& zoomCase : cases)
    {
        SCOPED_TRACE (zoomCase.zoom);
        ScopedEnvironment environment ("TARNWICK_DEMO_MIX", juce::String ("1"));
        // The index in "track:2" counts from zero: it selects entries[2], the third and last
        // track.
        environment.set ("TARNWICK_DEMO_ZOOM", zoomCase.zoom).set ("TARNWICK_DEMO_SELECT", "track:2");
        // The rig has tracks but no mix, so the mix found below is the one the script made.
        ScreenRig screenRig (false);
        auto& screen = *screenRig.screen;
        screen.runDemoHooks();
        // One call goes through the whole building stage and ends at step 2. The checks below need
        // no further calls.
        ASSERT_EQ (screen.demoStep, 2);

        const auto* mix = screen.controller.currentMix();
        ASSERT_NE (mix, nullptr);
        EXPECT_EQ (mix->name, "Netlabel Night");
        EXPECT_EQ (mix->entries.size(), 3u);
        EXPECT_EQ (screen.controller.pixelsPerBar, zoomCase.pixelsPerBar);
        EXPECT_EQ (screen.controller.selectedEntry, mix->entries[2].id);
        EXPECT_TRUE (screenRig.printed.startsWith ("[mix] \"Netlabel Night\" master 120.0 BPM follow=0, 3 tracks"))
            << screenRig.printed;
        EXPECT_TRUE (screenRig.printed.contains ("[mix]   transition 1 "));
    }
}

// The demonstration's tracks are too short for its transitions' stored lengths: the inspector shows the cut one.
TEST (MixEditorScreen, TheDemonstrationMixsInspectorShowsTheLengthTheTimelineDraws)
{
    ScopedEnvironment environment ("TARNWICK_DEMO_MIX", juce::String ("1"));
    ScreenRig screenRig (false);
    auto& screen = *screenRig.screen;
    screen.runDemoHooks();
    ASSERT_EQ (screen.demoStep, 2);
    screen.refresh();

    const auto* mix = screen.controller.currentMix();
    ASSERT_NE (mix, nullptr);
    // The timeline holds the transitions as they are laid out, while the entries keep the lengths
    // as stored.
    const auto timeline = screen.controller.currentTimeline();
    ASSERT_GE (timeline.transitions.size(), 1u);
    // This guards the test's premise. If the tracks were long enough for the stored length, both
    // numbers would agree and the last check could not tell which one the inspector shows.
    ASSERT_NE (timeline.transitions[0].bars, mix->entries[0].transition.bars) << "the fixture cuts the transition";
    ASSERT_TRUE (screen.transitionInspector.isVisible());
    // The box uses the number of bars as the item id, so the id can be compared with the length
    // directly.
    EXPECT_EQ (screen.transitionInspector.lengthBox.getSelectedId(), timeline.transitions[0].bars);
}

// The script's steps follow the wall clock: runs alone, in the normal build only.
TEST (MixEditorScreenPaced, DemonstrationScriptDrawsPlaysLogsAndExports)
{
    TARNWICK_SKIP_IF_SANITIZED();
    const auto exportTarget = fixtureFolder().getChildFile ("demo export").getChildFile ("Netlabel.flac");
    // The folder is made here, before the script is given a target inside it.
    ASSERT_TRUE (exportTarget.getParentDirectory().createDirectory());
    ScopedEnvironment environment ("TARNWICK_DEMO_MIX", juce::String ("1"));
    environment.set ("TARNWICK_DEMO_DRAG", "1")
        .set ("TARNWICK_DEMO_GRID", "1:0:0.05")
        .set ("TARNWICK_DEMO_AUTOMATION", "0")
        .set ("TARNWICK_DEMO_DOTS", "1")
        .set ("TARNWICK_DEMO_PLAY", "t0")
        .set ("TARNWICK_DEMO_LOG", "3")
        .set ("TARNWICK_DEMO_EXPORT", exportTarget.getFullPathName());

    // Built by hand, because the 6 bars of ScreenRig's tracks end long before the curve points at
    // +20 to +28 bars.
    MixEditorRig rig;
    for (const char* id : {"d0", "d1", "d2"})
        rig.addTrack (id, 120.0, 90.0); // 45 bars each: room for every gesture
    rig.start();
    MixEditorScreen screen (rig.app(), [&rig] { return rig.clock.now(); });
    juce::String printed;
    screen.printDemoLines = [&printed] (const juce::String& text) { printed << text; };
    screen.setSize (1440, 900);

    screen.runDemoHooks();
    ASSERT_EQ (screen.demoStep, 2);
    // The trailing newline is trimmed first; otherwise the last element would be empty, and the
    // gesture line is looked up as the last one.
    const auto lines = juce::StringArray::fromLines (printed.trimEnd());

    // The lane clicks go through the canvas's mouse handling, which places them on its own grid; what is checked
    // here is that each line reports the model as stored. The drums curve is written directly: its values are
    // golden (1 at +20, 0 from +24 to +27.75, 1 at +28).
    const auto automation = lines[0];
    EXPECT_TRUE (automation.startsWith ("[automation] lanes 4 (stems 4), saved 4: +4.0 filter ")) << automation;
    // What follows the first ": " is split at the bars into eight readings.
    EXPECT_EQ (juce::StringArray::fromTokens (automation.fromFirstOccurrenceOf (": ", false, false), "|", "").size(),
               8);

    const auto dotsLine = lines[1];
    ASSERT_TRUE (dotsLine.startsWith ("DOTS ")) << dotsLine;
    // Five characters are dropped, the length of "DOTS ".
    const auto dotItems = juce::StringArray::fromTokens (dotsLine.substring (5), "|", "");
    ASSERT_EQ (dotItems.size(), 6);
    // The readings follow from the curve's points. +18 lies before the first point and takes its
    // value 1; +22 is halfway from 1 at +20 to 0 at +24, hence 0.50; +26 lies on the stretch at 0;
    // +30 lies after the last point and keeps its 1.
    const char* drums[] {"bar+18 drums 1.00 ", "bar+22 drums 0.50 ", "bar+24 drums 0.00 ",
                         "bar+26 drums 0.00 ", "bar+28 drums 1.00 ", "bar+30 drums 1.00 "};
    // Each item is compared by its beginning alone, so whatever follows the drums value is left
    // open.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (dotItems[i].trim().startsWith (drums[i])) << dotItems[i];

    const auto& secondEntry = screen.controller.currentMix()->entries[1];
    // An ASSERT, because at() below throws for a stem without a curve.
    ASSERT_EQ (secondEntry.stemAutomation.count (Stem::other), 1u);
    // The expected text is built from the stored points, in the order they are kept. The printed
    // line is thus checked against the model and not against fixed click positions.
    juce::String otherPoints;
    for (const auto& point : secondEntry.stemAutomation.at (Stem::other).points)
        otherPoints << "(" << juce::String::formatted ("%.2f, %.2f", point.x, point.gain) << ") ";
    EXPECT_EQ (secondEntry.stemAutomation.at (Stem::other).points.size(), 2u);
    EXPECT_EQ (lines[2],
               "[dots] other drawn by clicks: " + otherPoints + "; vocals dot drawn 1, after alt-click deleted");
    // With its single dot deleted, the vocals curve leaves the map altogether; no empty curve
    // stays behind.
    EXPECT_EQ (secondEntry.stemAutomation.count (Stem::vocals), 0u);

    EXPECT_TRUE (lines[3].startsWith ("[mix] \"Netlabel Night\" master 120.0 BPM follow=0, 3 tracks")) << lines[3];
    // The newline in front makes sure that "[grid] " begins a line.
    EXPECT_TRUE (printed.contains ("\n[grid] ")) << printed;
    const auto gesture = lines[lines.size() - 1];
    ASSERT_TRUE (gesture.startsWith ("[gesture] ")) << gesture;
    // The line ends in the form "position X s (expected Y)". X and Y are compared as text, so they
    // must agree to the last printed digit.
    const auto position = gesture.fromLastOccurrenceOf ("position ", false, false);
    EXPECT_EQ (position.upToFirstOccurrenceOf (" s", false, false),
               position.fromFirstOccurrenceOf ("(expected ", false, false).upToFirstOccurrenceOf (")", false, false));

    // The play log: a line every half second of the clock while the mix plays, for three seconds.
    ASSERT_TRUE (screen.controller.playing);
    // Cleared, so that the lines counted below come from the play log and not from the building
    // stage.
    printed.clear();
    // Twelve ticks of half a second make 6 s, twice the log's length. A log that failed to end
    // after 3 s could therefore exceed the upper limit of seven lines.
    for (int tick = 0; tick < 12; ++tick)
    {
        // Audio is rendered first, then the clock moves, then the script looks at both: each log
        // line needs something that was heard.
        ASSERT_TRUE (rig.play (screen.controller.player, 40));
        rig.clock.advance (500.0);
        screen.runDemoHooks();
    }
    // Besides the heard lines, the log says once that the mix plays.
    auto heard = juce::StringArray::fromLines (printed.trimEnd());
    const auto saidItPlays = heard.indexOf ("[mix] playback playing");
    EXPECT_GE (saidItPlays, 0) << printed;
    // This line is taken out, so that the count and the checks of the form apply to the heard
    // lines alone.
    heard.remove (saidItPlays);
    EXPECT_GE (heard.size(), 4);
    EXPECT_LE (heard.size(), 7);
    for (const auto& line : heard)
    {
        EXPECT_TRUE (line.startsWith ("[mix] heard ")) << line;
        EXPECT_TRUE (line.contains (" renderer: [")) << line;
        EXPECT_TRUE (line.contains (" limiter ")) << line;
    }

    // The export runs in the background, so the files are looked for only after it has finished,
    // with at most a minute to wait.
    ASSERT_TRUE (screen.backgroundExport.waitUntilFinished (60000));
    EXPECT_TRUE (exportTarget.existsAsFile());
    // The side files take the audio file's name and folder and differ in the extension.
    EXPECT_TRUE (exportTarget.withFileExtension ("cue").existsAsFile());
    EXPECT_TRUE (exportTarget.withFileExtension ("txt").existsAsFile());
}

TEST (MixEditorScreen, DemonstrationHandsTheMixToTheDecksExportsAacAndOpensTheSheet)
{
    // The capital letters in the extension are part of the test: the format must still come out as
    // MPEG-4.
    const auto exportTarget = fixtureFolder().getChildFile ("demo aac").getChildFile ("mix.M4A");
    ASSERT_TRUE (exportTarget.getParentDirectory().createDirectory());
    ScopedEnvironment environment ("TARNWICK_DEMO_MIX", juce::String ("2"));
    environment.set ("TARNWICK_DEMO_PLAY", "0")
        .set ("TARNWICK_DEMO_AUTOMIX_AFTER", "0.05")
        .set ("TARNWICK_DEMO_EXPORT", exportTarget.getFullPathName())
        .set ("TARNWICK_DEMO_SHOW_EXPORT", "1");

    ScreenRig screenRig (false);
    auto& screen = *screenRig.screen;
    juce::String handedOver;
    // The decks' automatic mix stops the editor's playback through the AppState callback, as the decks do.
    screen.startAutoMixOnDecks = [&] (const juce::String& mixId)
    {
        handedOver = mixId;
        // Without this call the editor would play on, and the line checked below could not say
        // "after 0".
        screenRig.rig.app().onStopMixPlayback();
        return true;
    };

    screen.runDemoHooks();
    ASSERT_EQ (screen.demoStep, 2);
    EXPECT_EQ (screen.controller.currentMix()->entries.size(), 2u); // MIX=2: at most two tracks
    EXPECT_TRUE (screen.controller.playing);

    // The hand-over is due a moment after playback starts, so the message loop must run until the
    // script has reported it.
    ASSERT_TRUE (pumpUntil ([&] { return screenRig.printed.contains ("auto-mix"); }));
    EXPECT_TRUE (
        screenRig.printed.contains ("[mix] auto-mix started on the decks: Mix editor playing before 1, after 0\n"));
    EXPECT_EQ (handedOver, screen.controller.currentMix()->id);

    ASSERT_TRUE (screen.backgroundExport.waitUntilFinished (60000));
    ASSERT_TRUE (exportTarget.existsAsFile());
    juce::FileInputStream head (exportTarget);
    // An MPEG-4 file begins with a box: four bytes of size, then four of type. Bytes 4 to 7 of the
    // first box are therefore "ftyp".
    char box[8] {};
    ASSERT_EQ (head.read (box, 8), 8);
    EXPECT_EQ (juce::String (box + 4, 4), "ftyp"); // an MPEG-4 file

    // The sheet is an overlay added as a direct child of the screen, so it is recognised by its
    // type among the children.
    const auto sheetIsOpen = [&]
    {
        for (auto* child : screen.getChildren())
            if (dynamic_cast<ExportSheetOverlay*> (child) != nullptr)
                return true;
        return false;
    };
    // The end of the export alone does not open the sheet; the script does so in a later step,
    // which needs the message loop.
    EXPECT_FALSE (sheetIsOpen());
    EXPECT_TRUE (pumpUntil (sheetIsOpen));
}
