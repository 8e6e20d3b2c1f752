// The live decks screen: its layout numbers at several sizes and with and without the pad strip, the
// refresh that stops while the screen is hidden, keyboard focus after showing and after a click beside the
// mixer, keys typed into the search field, the start-up loads and the smoke run on the test's own schedule.
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "ui/decks/support/ScreenRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
struct ScreenLayoutCase
{
    int width, height;
    bool strip;
    juce::Rectangle<int> sidePanel, waveforms;
    std::optional<juce::Rectangle<int>> padStrip;
    float scale;
    juce::Point<float> offset;
};

bool screenTestsHaveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** Puts the screen into a window of its own on the display and waits until it shows. */
bool showOnDesktop (LiveDecksScreen& screen)
{
    screen.setBounds (0, 0, 1404, 800);
    screen.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    screen.setVisible (true);
    return pumpUntil ([&screen] { return screen.isShowing(); });
}
} // namespace

TEST (LiveDecksScreenLayout, PlacesPanelsAndScalesTheDeckAreaForEachSize)
{
    const float scale1124 = 1124.0f / 1240.0f;
    const std::vector<ScreenLayoutCase> cases {
        // 1404 × 800 with the strip: 594 px left below it from y = 206.
        {1404,
         800,
         true,
         {0, 0, 270, 800},
         {280, 0, 1124, 132},
         juce::Rectangle<int> {280, 142, 1124, 54},
         scale1124,
         {280.0f, 206.0f + (594.0f - 610.0f * scale1124) / 2.0f}},
        // The same without: 658 px left from y = 142.
        {1404,
         800,
         false,
         {0, 0, 270, 800},
         {280, 0, 1124, 132},
         std::nullopt,
         scale1124,
         {280.0f, 142.0f + (658.0f - 610.0f * scale1124) / 2.0f}},
        // A large screen stops at 1.3 and centres the deck area.
        {2400,
         1400,
         true,
         {0, 0, 270, 1400},
         {280, 0, 2120, 132},
         juce::Rectangle<int> {280, 142, 2120, 54},
         1.3f,
         {(2120.0f - 1612.0f) / 2.0f + 280.0f, (1194.0f - 793.0f) / 2.0f + 206.0f}},
        // Low screens hold the waveforms at 80 px; the deck area then shrinks with the height.
        {1404,
         600,
         false,
         {0, 0, 270, 600},
         {280, 0, 1124, 80},
         std::nullopt,
         510.0f / 610.0f,
         {280.0f + (1124.0f - 1240.0f * (510.0f / 610.0f)) / 2.0f, 90.0f}},
        // Lower than 80 px: the waveforms take the whole height.
        {1404, 60, false, {0, 0, 270, 60}, {280, 0, 1124, 60}, std::nullopt, 0.0f, {280.0f + 562.0f, 60.0f}},
        // 270 px or less: the side panel takes all, the column is empty and the scale 0.
        {270, 800, false, {0, 0, 270, 800}, {270, 0, 0, 132}, std::nullopt, 0.0f, {270.0f, 142.0f + 329.0f}},
        {200,
         800,
         true,
         {0, 0, 200, 800},
         {200, 0, 0, 132},
         juce::Rectangle<int> {200, 142, 0, 54},
         0.0f,
         {200.0f, 206.0f + 297.0f}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.strip ? " with strip" : ""));
        const auto layout = LiveDecksScreen::layoutFor (c.width, c.height, c.strip);
        EXPECT_EQ (layout.sidePanel, c.sidePanel);
        EXPECT_EQ (layout.waveforms, c.waveforms);
        EXPECT_EQ (layout.padStrip, c.padStrip);
        EXPECT_NEAR (layout.deckScale, c.scale, 1.0e-5f);
        EXPECT_NEAR (layout.deckOffset.x, c.offset.x, 1.0e-3f);
        EXPECT_NEAR (layout.deckOffset.y, c.offset.y, 1.0e-3f);
    }
}

TEST (LiveDecksScreenLayout, PadStripLaysOutAtOnceAndAnEmptyPointerTakesItAway)
{
    ScreenRig screens;
    auto& screen = screens.build();
    screen.setSize (1404, 800);

    EXPECT_EQ (screen.getSidePanel().getBounds(), juce::Rectangle<int> (0, 0, 270, 800));
    EXPECT_EQ (screen.getWaveforms().getBounds(), juce::Rectangle<int> (280, 0, 1124, 132));
    EXPECT_EQ (screen.getDeckArea().getBounds(), juce::Rectangle<int> (0, 0, 1240, 610));
    EXPECT_EQ (screen.getDeckPanel (0).getBounds(), juce::Rectangle<int> (0, 0, 480, 610));
    EXPECT_EQ (screen.getMixer().getBounds(), juce::Rectangle<int> (490, 0, 260, 610));
    EXPECT_EQ (screen.getDeckPanel (1).getBounds(), juce::Rectangle<int> (760, 0, 480, 610));
    EXPECT_EQ (screen.getDeckArea().getTransform(), LiveDecksScreen::layoutFor (1404, 800, false).deckTransform());

    auto strip = std::make_unique<juce::Component>();
    juce::Component::SafePointer<juce::Component> stripWatch (strip.get());
    screen.setPadStrip (std::move (strip));
    ASSERT_NE (screen.getPadStrip(), nullptr);
    EXPECT_EQ (screen.getPadStrip()->getParentComponent(), &screen);
    EXPECT_TRUE (screen.getPadStrip()->isVisible());
    EXPECT_EQ (screen.getPadStrip()->getBounds(), juce::Rectangle<int> (280, 142, 1124, 54));
    EXPECT_EQ (screen.getDeckArea().getTransform(), LiveDecksScreen::layoutFor (1404, 800, true).deckTransform());

    screen.setPadStrip (nullptr);
    EXPECT_EQ (stripWatch.getComponent(), nullptr); // the old strip is deleted
    EXPECT_EQ (screen.getPadStrip(), nullptr);
    EXPECT_EQ (screen.getDeckArea().getTransform(), LiveDecksScreen::layoutFor (1404, 800, false).deckTransform());

    // A screen too narrow for the deck area hides it rather than scale it to nothing.
    screen.setSize (250, 800);
    EXPECT_FALSE (screen.getDeckArea().isVisible());
    screen.setSize (1404, 800);
    EXPECT_TRUE (screen.getDeckArea().isVisible());
}

TEST (LiveDecksScreenRefresh, AHiddenScreenRefreshesNoChildAndAShownOneRefreshesThemAll)
{
    if (!screenTestsHaveDisplay())
        GTEST_SKIP() << "needs a display";

    ScreenRig screens;
    auto& screen = screens.build();
    auto& live = screen.getLiveDecks();
    screen.setSize (1404, 800);

    live.decks[0].eqHigh = 0.7;
    live.crossfader = -0.4;
    screen.timerCallback();
    EXPECT_EQ (screen.tickCount(), 1); // the count runs on, hidden or not
    EXPECT_DOUBLE_EQ (screen.getMixer().channel (0).high.value, 0.0);
    EXPECT_DOUBLE_EQ (screen.getMixer().crossfaderControl().value, 0.0);

    ASSERT_TRUE (showOnDesktop (screen));
    screen.timerCallback();
    EXPECT_DOUBLE_EQ (screen.getMixer().channel (0).high.value, 0.7);
    EXPECT_DOUBLE_EQ (screen.getMixer().crossfaderControl().value, -0.4);

    screen.setVisible (false);
    live.decks[0].eqHigh = -0.2;
    screen.timerCallback();
    EXPECT_DOUBLE_EQ (screen.getMixer().channel (0).high.value, 0.7);
}

TEST (LiveDecksScreenFocus, TakesFocusWhenShownAndOnAClickBesideTheMixerThenFPlaysDeckA)
{
    if (!screenTestsHaveDisplay())
        GTEST_SKIP() << "needs a display";

    ScreenRig screens;
    screens.rig.addTrack ("focusA", "Focus A", 128.0, 0.1);
    auto& screen = screens.build();
    auto& live = screen.getLiveDecks();
    ASSERT_TRUE (live.loadTrackNow ("focusA", 0, false));
    ASSERT_TRUE (screens.rig.waitUntilDecoded (0));
    screens.rig.render();

    ASSERT_TRUE (showOnDesktop (screen));
    EXPECT_TRUE (pumpUntil ([&screen] { return screen.hasKeyboardFocus (false); }));

    // The search field takes what is typed into it: the screen never sees the key.
    screen.getSidePanel().setTab ("library");
    auto& search = screen.getSidePanel().searchField();
    search.editor.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&search] { return search.editor.hasKeyboardFocus (false); }));
    ASSERT_NE (screen.getPeer(), nullptr);
    screen.getPeer()->handleKeyPress (juce::KeyPress ('f', {}, 'f'));
    EXPECT_EQ (search.editor.getText(), "f");
    EXPECT_FALSE (live.decks[0].playing);

    // A press in the gap between deck A and the mixer lands on the screen itself.
    const auto gap = juce::Point<float> (485.0f, 300.0f).transformedBy (screen.getDeckArea().getTransform());
    EXPECT_EQ (screen.getComponentAt (gap.roundToInt()), &screen);
    screen.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), gap, {}, {},
                                        juce::MouseInputSource::defaultOrientation,
                                        juce::MouseInputSource::defaultRotation, 0.0f, 0.0f, &screen, &screen,
                                        juce::Time::getCurrentTime(), gap, juce::Time::getCurrentTime(), 1, false));
    EXPECT_TRUE (screen.hasKeyboardFocus (false));

    screen.getPeer()->handleKeyPress (juce::KeyPress ('F', juce::ModifierKeys::shiftModifier, 'F'));
    EXPECT_TRUE (live.decks[0].playing);
    EXPECT_EQ (search.editor.getText(), "f");

    // Hidden and shown again (a screen switch), the focus comes back after the switch.
    search.editor.grabKeyboardFocus();
    screen.setVisible (false);
    screen.setVisible (true);
    EXPECT_TRUE (pumpUntil ([&screen] { return screen.hasKeyboardFocus (false); }));
}

TEST (LiveDecksScreenStartup, LoadVariablesLoadRelativePathsFromTheWorkingFolderAndEmptyLoadsNothing)
{
    ScreenRig screens;
    screens.rig.addTrack ("startA", "Start A", 128.0, 0.1);
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    fixtureFolder().setAsCurrentWorkingDirectory();

    ScopedEnvironment environment;
    environment.set ("TARNWICK_LOAD_A", "startA.wav").set ("TARNWICK_LOAD_B", "");
    auto& screen = screens.build();
    previousFolder.setAsCurrentWorkingDirectory();

    EXPECT_EQ (screen.getLiveDecks().decks[0].trackId, "startA");
    EXPECT_TRUE (screen.getLiveDecks().decks[1].trackId.isEmpty());
    EXPECT_TRUE (screens.rig.errors.isEmpty());
}

TEST (LiveDecksScreenSmoke, OnlyTheExactValueOneSchedulesTheRun)
{
    for (const auto* value : {"11", "1 ", " 1", "0", "", "true"})
    {
        SCOPED_TRACE (std::string ("TARNWICK_SMOKE=\"") + value + "\"");
        ScopedEnvironment environment ("TARNWICK_SMOKE", juce::String (value));
        ScreenRig screens;
        screens.build();
        EXPECT_TRUE (screens.scheduled.empty());
    }
}

TEST (LiveDecksScreenSmoke, StartsBothDecksSyncsBAndReportsOneLine)
{
    ScopedEnvironment environment ("TARNWICK_SMOKE", juce::String ("1"));
    ScreenRig screens;
    screens.rig.addTrack ("smokeA", "Smoke A", 128.0, 0.25);
    screens.rig.addTrack ("smokeB", "Smoke B", 124.0, 0.4);
    auto& screen = screens.build();
    auto& live = screen.getLiveDecks();
    ASSERT_TRUE (live.loadTrackNow ("smokeA", 0, false));
    ASSERT_TRUE (live.loadTrackNow ("smokeB", 1, false));
    ASSERT_TRUE (screens.rig.waitUntilDecoded (0));
    ASSERT_TRUE (screens.rig.waitUntilDecoded (1));
    screens.rig.render();

    ASSERT_EQ (screens.scheduled.size(), 1u);
    EXPECT_EQ (screens.scheduled.front().delayMs, 2500);
    screens.runNextScheduled();
    EXPECT_TRUE (live.decks[0].playing);
    EXPECT_TRUE (live.decks[1].playing);
    screens.rig.render (26); // 0.3 s

    ASSERT_EQ (screens.scheduled.size(), 1u);
    EXPECT_EQ (screens.scheduled.front().delayMs, 300);
    screens.runNextScheduled();
    EXPECT_TRUE (live.decks[1].synced);
    screens.rig.render (172); // 2 s

    ASSERT_EQ (screens.scheduled.size(), 1u);
    EXPECT_EQ (screens.scheduled.front().delayMs, 2000);
    screens.runNextScheduled();
    EXPECT_TRUE (screens.scheduled.empty());
    ASSERT_EQ (screens.smokeLines.size(), 1);

    const auto line = screens.smokeLines[0];
    EXPECT_TRUE (line.startsWith ("SMOKE a=")) << line;
    EXPECT_TRUE (line.endsWith ("\n"));
    EXPECT_TRUE (line.contains (" playing=1 b=")) << line;
    EXPECT_TRUE (line.contains (" rate=1.0323 synced=1 bpmA=128.00 bpmB=128.00")) << line;
    const auto aSeconds = line.fromFirstOccurrenceOf ("a=", false, false).upToFirstOccurrenceOf ("s", false, false);
    EXPECT_NEAR (aSeconds.getDoubleValue(), 0.25 + 198 * DecksRig::blockSeconds, 0.02);
}

TEST (LiveDecksScreenSmoke, AScreenDestroyedWithStepsPendingIgnoresThem)
{
    ScopedEnvironment environment ("TARNWICK_SMOKE", juce::String ("1"));
    ScreenRig screens;
    screens.rig.addTrack ("goneA", "Gone A", 128.0);
    screens.build();
    ASSERT_TRUE (screens.screen->getLiveDecks().loadTrackNow ("goneA", 0, false));
    ASSERT_TRUE (screens.rig.waitUntilDecoded (0));
    screens.runNextScheduled(); // the decks start; the sync step is pending

    screens.screen.reset();
    EXPECT_TRUE (screens.runNextScheduled());
    EXPECT_TRUE (screens.scheduled.empty()); // the sync step did nothing and scheduled no report
    EXPECT_TRUE (screens.smokeLines.isEmpty());

    // Destroyed before the first step too.
    ScreenRig early;
    early.build();
    early.screen.reset();
    EXPECT_TRUE (early.runNextScheduled());
    EXPECT_TRUE (early.scheduled.empty());
}
