// The root component: where the top bar and the screens go, which screen shows, the application-wide
// shortcuts, files dropped on the window, the cached backdrop and the delayed demonstration settings window.
#include "app/settings/SettingsWindow.h"
#include "app/shell/RootComponent.h"
#include "app/shell/support/ShellRig.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using tarnwick::test::pumpUntil;
using tarnwick::test::ShellRig;

namespace
{
/** Paints the whole root once at scale 1, as a window repaint would. */
void paintRootOnce (RootComponent& root)
{
    (void) root.createComponentSnapshot (root.getLocalBounds(), true, 1.0f);
}

// Returns the index of the one visible screen, -1 when none is visible, or 99 when there is more
// than one, so that a single comparison also catches two screens shown at once.
int visibleScreen (RootComponent& root)
{
    int shown = -1;
    for (int index = 0; index < 3; ++index)
        if (root.getScreen (index)->isVisible())
            shown = shown == -1 ? index : 99; // two visible screens would be a fault of its own
    return shown;
}

TEST (RootLayout, TopBarAndScreensFollowTheWindowAndNeverGoNegative)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> topBar, screens;
    };
    // For 1440 by 900 the bar is 1440 - 2 * 18 = 1404 wide and 56 high from y = 16. The screens
    // start 10 below it at 82 and end 18 above the bottom, which leaves 900 - 82 - 18 = 800. At a
    // height of 95 that lower limit is 77, so the screens start there with no height.
    const Case cases[] = {
        {1440, 900, {18, 16, 1404, 56}, {18, 82, 1404, 800}},
        {980, 600, {18, 16, 944, 56}, {18, 82, 944, 500}},
        {36, 900, {18, 16, 0, 56}, {18, 82, 0, 800}},      // no width left
        {1440, 34, {18, 16, 1404, 0}, {18, 16, 1404, 0}},  // no height left
        {1440, 95, {18, 16, 1404, 56}, {18, 77, 1404, 0}}, // the gap shrinks to what is left
        {20, 10, {18, 16, 0, 0}, {18, 16, 0, 0}},
    };
    for (const auto& c : cases)
    {
        const auto layout = RootComponent::layoutFor (c.width, c.height);
        EXPECT_EQ (layout.topBar, c.topBar) << c.width << " x " << c.height;
        EXPECT_EQ (layout.screens, c.screens) << c.width << " x " << c.height;
    }
}

// Hidden screens are placed as well, so switching to one needs no new layout.
TEST (RootComponent, StartsAt1440By900WithTheTopBarAndEveryScreenPlaced)
{
    ShellRig rig;
    auto& root = rig.create();
    EXPECT_EQ (root.getBounds(), juce::Rectangle<int> (0, 0, 1440, 900));
    EXPECT_EQ (root.getTopBar().getBounds(), juce::Rectangle<int> (18, 16, 1404, 56));
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ (root.getScreen (index)->getBounds(), juce::Rectangle<int> (18, 82, 1404, 800));
    EXPECT_EQ (visibleScreen (root), 0) << "the library is the first screen";
    EXPECT_TRUE (root.getTopBar().tab (0).selected);
    // Creating the root connects the state's request for the settings window to a handler.
    EXPECT_TRUE (root.getAppState().onOpenSettings != nullptr);
}

TEST (RootComponent, ShowsTheScreenTheStateNamesWithItsTabAndHelpTopic)
{
    ShellRig rig;
    // The variable has to be set before the root and its state are created, because it decides the
    // first screen.
    rig.environment.set ("TARNWICK_SCREEN", "decks");
    auto& root = rig.create();
    auto& state = root.getAppState();
    EXPECT_EQ (visibleScreen (root), 2) << "TARNWICK_SCREEN picks the first screen";

    struct Case
    {
        int screen;
        bool findMusic;
        int shown;
        const char* topic;
    };
    // Find music changes the help topic but not the screen, as it belongs to the library. Screen 5
    // does not exist: no screen is visible, no tab is selected and the help falls back to
    // "getting-started".
    const Case cases[] = {
        {1, false, 1, "mix-editor"}, {0, false, 0, "library"},          {0, true, 0, "find-music"},
        {2, false, 2, "live-decks"}, {5, false, -1, "getting-started"},
    };
    for (const auto& c : cases)
    {
        state.screen = c.screen;
        state.findMusicShown = c.findMusic;
        // The fields are set directly, so the change has to be announced. The message arrives
        // asynchronously, which is why the result is waited for.
        state.sendChangeMessage();
        ASSERT_TRUE (pumpUntil (
            [&] { return visibleScreen (root) == c.shown && root.getTopBar().getHelpButton().topic == c.topic; }))
            << c.screen;
        for (int index = 0; index < 3; ++index)
            EXPECT_EQ (root.getTopBar().tab (index).selected, index == c.screen) << c.screen;
        EXPECT_EQ (root.getTopBar().getHelpButton().topic, c.topic);
    }
}

TEST (RootComponent, ApplicationShortcutsNeedCtrlAndIgnoreShiftAndAlt)
{
    ShellRig rig;
    auto& root = rig.create();
    auto& state = root.getAppState();
    int settingsRequests = 0;
    // Replaces the handler that the root installed, so a request is counted and no window opens.
    state.onOpenSettings = [&] { ++settingsRequests; };

    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        juce::KeyPress key;
        bool consumed;
        int screenAfter;
        int settingsAfter;
    };
    // The rows run one after another on the same state, so the expected values carry over: the two
    // Ctrl+comma rows bring the count to 1 and then 2, and the rows after them leave it there.
    // Ctrl+Shift+3 carries the character "#", so the key code must decide and not the text.
    const Case cases[] = {
        {juce::KeyPress ('2', ctrl, '2'), true, 1, 0},       {juce::KeyPress ('3', ctrl | shift, '#'), true, 2, 0},
        {juce::KeyPress ('1', ctrl | alt, '1'), true, 0, 0}, {juce::KeyPress ('2', {}, '2'), false, 0, 0},
        {juce::KeyPress ('3', shift, '#'), false, 0, 0},     {juce::KeyPress ('4', ctrl, '4'), false, 0, 0},
        {juce::KeyPress (',', ctrl, ','), true, 0, 1},       {juce::KeyPress (',', ctrl | shift, ','), true, 0, 2},
        {juce::KeyPress (',', {}, ','), false, 0, 2},        {juce::KeyPress ('S', ctrl, 's'), false, 0, 2},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (root.keyPressed (c.key), c.consumed) << c.key.getTextDescription();
        EXPECT_EQ (state.screen, c.screenAfter) << c.key.getTextDescription();
        EXPECT_EQ (settingsRequests, c.settingsAfter) << c.key.getTextDescription();
    }

    state.onOpenSettings = nullptr;
    // The shortcut must check for an empty handler, since calling an empty std::function throws.
    EXPECT_TRUE (root.keyPressed (juce::KeyPress (',', ctrl, ','))) << "consumed even with nobody to open settings";

    ASSERT_EQ (state.importChooser, nullptr);
    EXPECT_TRUE (root.keyPressed (juce::KeyPress ('O', ctrl, 'o')));
    EXPECT_NE (state.importChooser, nullptr) << "Ctrl+O opens the import chooser";
    // Dropping the chooser here closes it before the rig is taken down.
    state.importChooser.reset();
}

TEST (RootComponent, FilesDroppedAnywhereAreImportedAndTheScreenStays)
{
    ShellRig rig;
    auto& root = rig.create();
    auto& state = root.getAppState();
    // Starts away from the library, so that an import which switched the screen would be noticed
    // at the end.
    state.setScreen (AppState::liveDecksScreen);

    const auto music = rig.data.folder().getChildFile ("dropped");
    ASSERT_TRUE (music.createDirectory());
    juce::AudioBuffer<float> click (2, 4410);
    // A new AudioBuffer holds uninitialised memory, so it is cleared before the single click is
    // set. 4410 samples at 44100 Hz make a tenth of a second.
    click.clear();
    click.setSample (0, 0, 0.5f);
    ASSERT_TRUE (tarnwick::test::writeAudioFile (music.getChildFile ("one.wav"), click, 44100.0));
    ASSERT_TRUE (tarnwick::test::writeAudioFile (music.getChildFile ("two.wav"), click, 44100.0));
    ASSERT_TRUE (music.getChildFile ("notes.txt").replaceWithText ("not music"));

    EXPECT_TRUE (root.isInterestedInFileDrag ({}));
    // The drop points differ on purpose: (700, 30) lies on the top bar and (5, 5) in the margin
    // outside the bar and the screens.
    root.filesDropped (
        {music.getChildFile ("one.wav").getFullPathName(), music.getChildFile ("notes.txt").getFullPathName()}, 700,
        30);
    EXPECT_EQ (state.library.tracks.size(), 1u) << "the text file is left out";
    // The folder holds one.wav, already imported, and two.wav, so the count goes from 1 to 2.
    // Folders are searched in the background, hence the wait, while the single file above was
    // there as soon as the call returned.
    root.filesDropped ({music.getFullPathName()}, 5, 5);
    EXPECT_TRUE (pumpUntil ([&state] { return !state.library.searchingFolders(); }));
    EXPECT_EQ (state.library.tracks.size(), 2u) << "a folder brings what is new in it";
    EXPECT_EQ (state.screen, AppState::liveDecksScreen);
}

// Compares render counts before and after each kind of change. A paint can find that panels have
// moved, render the backdrop again and ask for one follow-up repaint.
TEST (RootComponent, BackdropIsRenderedOnceAndAgainOnlyWhenThePanelsOrTheSizeChange)
{
    ShellRig rig;
    auto& root = rig.create();
    // The first paints register the panels (each registers from its own paint).
    paintRootOnce (root);
    paintRootOnce (root);
    // The starting count is taken after the follow-up of the first paints, so that the later
    // checks compare against a backdrop at rest.
    ASSERT_TRUE (pumpUntil ([&] { return root.followUpRepaintCount() == 1; }));
    const int settled = root.backdropRenderCount();

    paintRootOnce (root);
    paintRootOnce (root);
    EXPECT_EQ (root.backdropRenderCount(), settled) << "a plain repaint draws the cached image only";

    // Moves the top edge of the visible screen by 40 pixels and leaves the size of the root alone,
    // so the panels are the sole reason to render again.
    root.getScreen (0)->setBounds (root.getScreen (0)->getBounds().withTrimmedTop (40));
    paintRootOnce (root);
    EXPECT_EQ (root.backdropRenderCount(), settled + 1) << "a panel moved";
    ASSERT_TRUE (pumpUntil ([&] { return root.followUpRepaintCount() == 2; })) << "one more repaint follows";
    paintRootOnce (root);
    EXPECT_EQ (root.backdropRenderCount(), settled + 1);

    root.setSize (1200, 800);
    paintRootOnce (root);
    paintRootOnce (root);
    // The new size and the panels that move with it cost one render together, and the second paint
    // adds none.
    EXPECT_EQ (root.backdropRenderCount(), settled + 2) << "a new size, with the panels moved with it";

    const auto image = root.createComponentSnapshot ({0, 0, 1200, 800}, true, 1.0f);
    // x = 4 lies in the 18-pixel margin beside the bar and the screens, so both samples show the
    // bare backdrop, near its top and bottom edges.
    const auto top = image.getPixelAt (4, 2), bottom = image.getPixelAt (4, 797);
    EXPECT_GT (top.getRed(), 200) << "the light top of the red backdrop";
    EXPECT_LT (bottom.getRed(), top.getRed()) << "darker towards the bottom";
    EXPECT_LT (bottom.getGreen(), 40);
}

// The first part lets the delayed opening happen; the second destroys the root while the delay is
// still running and checks that nothing opens afterwards.
TEST (RootComponent, DemoSettingsOpenAfterStartAndNeverForARootThatIsGone)
{
    {
        ShellRig rig;
        rig.environment.set ("TARNWICK_DEMO_SETTINGS", "MIDI:bottom");
        auto& root = rig.create();
        EXPECT_EQ (SettingsWindow::current(), nullptr) << "not at once";
        ASSERT_TRUE (pumpUntil ([] { return SettingsWindow::current() != nullptr; }));
        ASSERT_NE (SettingsWindow::instance, nullptr);
        EXPECT_EQ (SettingsWindow::instance->getTabs().selected, 1) << "the MIDI tab";
        // The sheet is a child of the root, which lets it go together with the root when the rig
        // leaves this block.
        EXPECT_EQ (SettingsWindow::current()->getParentComponent(), &root);
    }
    EXPECT_EQ (SettingsWindow::current(), nullptr) << "the root closes an open sheet";

    ShellRig rig;
    rig.environment.set ("TARNWICK_DEMO_SETTINGS", "General");
    rig.create();
    // Destroys the root with its delayed opening still pending, while the rest of the rig stays
    // alive.
    rig.root.reset();
    // A timer of the same delay started afterwards fires after the root's would have.
    bool later = false;
    juce::Timer::callAfterDelay (RootComponent::demoSettingsDelayMs, [&later] { later = true; });
    // Without this wait the last check would pass simply because the delay had not run out yet.
    ASSERT_TRUE (pumpUntil ([&] { return later; }));
    EXPECT_EQ (SettingsWindow::current(), nullptr);
}
} // namespace
