// The top bar: where its controls go, what its tabs and buttons do, and the update badge with its
// once-per-version prompt.
#include "app/shell/TopBar.h"
#include "app/support/AppStateRig.h"
#include "support/TestDataFolder.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/WebPageOpener.h"

#include <gtest/gtest.h>

using tarnwick::test::AppStateRig;
using tarnwick::test::mouseEventAt;

namespace
{
// One question the bar wanted to ask. The callback is kept so that a test can play the user later,
// passing 0 for "Later" or 1 for "Download".
struct RecordedPrompt
{
    juce::String title, message;
    std::function<void (int)> answer;
};

/** A bar in a window-sized box whose update questions are recorded instead of shown. */
struct BarOnState
{
    explicit BarOnState (AppState& state)
        : bar (state)
    {
        // The replacement returns without answering, so a test can look at the state while the
        // question is still open.
        bar.showPrompt = [this] (const juce::String& title, const juce::String& message,
                                 std::function<void (int)> answer) {
            prompts.push_back ({title, message, std::move (answer)});
        };
        // The size equals the one in the first layout case, which gives the version label its room
        // of 46 or, as a badge, 146 pixels.
        bar.setBounds (0, 0, 1404, 56);
    }

    TopBar bar;
    std::vector<RecordedPrompt> prompts;
};

// The tabs with two gaps of 6 take 100 + 6 + 110 + 6 + 100 = 322 pixels; centred in 1404 they
// would start at 541, and nine to the left gives 532. From the right, a margin of 16 puts the
// export button at 1404 - 16 - 90 = 1298, and a gap of 10 puts the import button at 1298 - 10 - 80
// = 1208.
TEST (TopBarLayout, TabsAreCentredNineLeftOfTheMiddleAndTheButtonsRunFromTheRight)
{
    const auto layout = TopBar::layoutFor (1404, 56, 95, 46, {100, 110, 100}, 90, 80);
    EXPECT_EQ (layout.tabs[0], juce::Rectangle<int> (532, 10, 100, 36));
    EXPECT_EQ (layout.tabs[1], juce::Rectangle<int> (638, 10, 110, 36));
    EXPECT_EQ (layout.tabs[2], juce::Rectangle<int> (754, 10, 100, 36));
    EXPECT_EQ (layout.versionLabel, juce::Rectangle<int> (161, 22, 46, 20));
    EXPECT_EQ (layout.exportButton, juce::Rectangle<int> (1298, 11, 90, 34));
    EXPECT_EQ (layout.importButton, juce::Rectangle<int> (1208, 11, 80, 34));
    EXPECT_EQ (layout.help, juce::Rectangle<int> (1166, 10, 32, 36));
    EXPECT_EQ (layout.gear, juce::Rectangle<int> (1128, 10, 32, 36));

    // A bar narrower than its buttons: they shrink to nothing from the left, never to a negative width.
    const auto narrow = TopBar::layoutFor (150, 10, 95, 146, {100, 110, 100}, 90, 80);
    // The right margin leaves 134, so the export button still fits at 134 - 90 = 44. Its height
    // would be 10 - 22, below zero, and is held at 0.
    EXPECT_EQ (narrow.exportButton, juce::Rectangle<int> (44, 11, 90, 0));
    // From 44 a gap of 10 leaves 34, and the left margin of 16 cuts the import button to 18
    // pixels. Nothing is left for the help and gear buttons, which end with no width.
    EXPECT_EQ (narrow.importButton, juce::Rectangle<int> (16, 11, 18, 0));
    EXPECT_EQ (narrow.help.getWidth(), 0);
    EXPECT_EQ (narrow.gear, juce::Rectangle<int> (16, 10, 0, 0));
}

TEST (TopBar, TabsSwitchScreensAndButtonsCallWhateverIsInstalled)
{
    AppStateRig rig;
    tarnwick::test::TestDataFolder data;
    auto& state = rig.create();
    BarOnState top (state);

    EXPECT_EQ (top.bar.getGearButton().getTooltip(), "Settings (Ctrl+,)");
    EXPECT_EQ (top.bar.getImportButton().getTooltip(), "Add music files or folders to the library");
    EXPECT_EQ (top.bar.getExportButton().getTooltip(), "Render the open mix to an audio file");
    EXPECT_EQ (top.bar.getVersionLabel().getTooltip(), "Tarnwick 0.1.6");
    EXPECT_EQ (top.bar.getVersionLabel().getWidth(), 46);

    // In the first round no settings or export callback is installed: those two clicks must pass
    // without effect while the tab still switches the screen.
    top.bar.tab (2).triggerClick();
    top.bar.getGearButton().triggerClick();
    top.bar.getExportButton().triggerClick();
    // JUCE's triggerClick() posts a message instead of clicking at once, so the loop has to run
    // before the results are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (state.screen, AppState::liveDecksScreen);

    int settingsRequests = 0, exportRequests = 0;
    state.onOpenSettings = [&] { ++settingsRequests; };
    state.onExportMix = [&] { ++exportRequests; };
    top.bar.getGearButton().triggerClick();
    top.bar.getExportButton().triggerClick();
    top.bar.tab (1).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (settingsRequests, 1);
    EXPECT_EQ (exportRequests, 1);
    EXPECT_EQ (state.screen, AppState::mixEditorScreen);

    // updateTabs() brings the selected marks and the help topic into line with `state.screen`,
    // which the click on tab 1 has just changed.
    top.bar.updateTabs();
    EXPECT_TRUE (top.bar.tab (1).selected);
    EXPECT_FALSE (top.bar.tab (2).selected);
    EXPECT_EQ (top.bar.getHelpButton().topic, "mix-editor");
}

// The settings entry "update.asked" carries the memory from one bar to the next: it silences the
// question for the same version, never the badge.
TEST (TopBar, EachVersionIsOfferedOnceAcrossBarsOnOneSettingsFile)
{
    AppStateRig rig;
    tarnwick::test::TestDataFolder data;
    auto& state = rig.create();
    std::vector<juce::URL> opened;
    // Pages are collected here instead of being opened in a browser.
    ScopedWebPageOpener browser ([&] (const juce::URL& url) { opened.push_back (url); });

    BarOnState first (state);
    first.bar.updateFound ("9.9.9", "https://mirror.example.net/get/tarnwick", "Faster stems.\nFewer clicks.");
    auto& label = first.bar.getVersionLabel();
    EXPECT_EQ (label.getWidth(), 146) << "the badge";
    EXPECT_EQ (label.getTooltip(), "Tarnwick 9.9.9 is available (you have 0.1.6). Click to download it.");
    EXPECT_EQ (label.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    ASSERT_EQ (first.prompts.size(), 1u);
    EXPECT_EQ (first.prompts[0].title, "Tarnwick 9.9.9 is available");
    // The question names just the host taken from the download address; a blank line and the notes
    // follow when there are notes.
    EXPECT_EQ (first.prompts[0].message,
               "You have 0.1.6. Download the new version from mirror.example.net?\n\nFaster stems.\nFewer clicks.");
    // Storing it this early means that a program closed with the question still open does not ask
    // again at the next start.
    EXPECT_EQ (state.settings().getValue ("update.asked"), "9.9.9") << "stored before the answer";

    first.prompts[0].answer (0); // "Later"
    EXPECT_TRUE (opened.empty());

    // A second bar on the same state plays the next run; it shares the settings but none of the
    // first bar's own fields.
    BarOnState second (state);
    second.bar.updateFound ("9.9.9", "https://mirror.example.net/get/tarnwick", {});
    EXPECT_EQ (second.bar.getVersionLabel().getWidth(), 146) << "the badge shows on every run";
    EXPECT_TRUE (second.prompts.empty()) << "asked about once";

    // This bar had recorded no question so far, so a count of one belongs to 10.0.0 alone.
    second.bar.updateFound ("10.0.0", "https://other.example.org/dl", {});
    ASSERT_EQ (second.prompts.size(), 1u) << "a newer version is asked about again";
    EXPECT_EQ (second.prompts[0].message, "You have 0.1.6. Download the new version from other.example.org?")
        << "no blank line without notes";
    second.prompts[0].answer (1); // "Download"
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0].toString (false), "https://other.example.org/dl");
}

TEST (TopBar, OnlyAPlainClickOnTheBadgeOpensTheDownloadPage)
{
    AppStateRig rig;
    tarnwick::test::TestDataFolder data;
    auto& state = rig.create();
    std::vector<juce::URL> opened;
    ScopedWebPageOpener browser ([&] (const juce::URL& url) { opened.push_back (url); });
    BarOnState top (state);
    auto& label = top.bar.getVersionLabel();

    label.mouseUp (mouseEventAt (label, {30, 10}, {30, 10}));
    EXPECT_TRUE (opened.empty()) << "the plain version label opens nothing";

    // An empty result stands for a check that found nothing newer, and must leave the label
    // without its link.
    top.bar.onLatest (std::nullopt);
    EXPECT_EQ (label.getWidth(), 46) << "no newer version: the label stays plain";

    top.bar.onLatest (UpdateChecker::Latest {"9.9.9", "https://mirror.example.net/get", {}});
    // Both points lie inside the badge, which is 146 wide, so it is the 40 pixels of movement and
    // not leaving the label that rules the click out.
    label.mouseUp (mouseEventAt (label, {100, 10}, {60, 10}));
    EXPECT_TRUE (opened.empty()) << "pressed, dragged away and released";
    label.mouseUp (mouseEventAt (label, {100, 10}, {100, 10}));
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0].toString (false), "https://mirror.example.net/get");
}
} // namespace
