// The mix toolbar on a fixture library: the tempo stepper, the name editor, the mix menu, the transport text,
// zoom and browser toggles, and the layout of a narrow toolbar.
#include "ui/mixeditor/MixToolbar.h"
#include "ui/mixeditor/support/PanelRig.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** Mix "Mix 1" (3 entries of 12 s tracks, current) and "Warm-up" (1 entry); the toolbar 1200 × 58. */
struct ToolbarRig
{
    // With false the library stays empty and the current mix id is "", the state before a user has
    // made a mix. The toolbar is built last, so it finds the library and the current mix in place
    // and its texts can be read without a refresh() first.
    explicit ToolbarRig (bool withMixes = true)
    {
        for (const char* id : {"w0", "w1", "w2"})
            rig.addTrack (id, 120.0, 12.0);

        if (withMixes)
        {
            rig.addMix ("mix-1", "Mix 1", {{"x0", "w0"}, {"x1", "w1"}, {"x2", "w2"}});
            rig.addMix ("warm", "Warm-up", {{"y0", "w0"}});
        }

        rig.start();
        rig.app().currentMixId = withMixes ? "mix-1" : "";
        toolbar = std::make_unique<MixToolbar> (rig.controller());
        toolbar->setSize (1200, 58);
    }

    // Dereferences the current mix unchecked, so call it only on a rig built with mixes.
    Mix& current() { return *rig.controller().currentMix(); }

    // Declared before the toolbar, so it is destroyed after it: the toolbar is built on the rig's
    // controller and must not outlive it.
    MixEditorRig rig;
    std::unique_ptr<MixToolbar> toolbar;
};

// A copy of one menu item. The tests pass makeMixMenu() as a temporary, so the lines must own
// their text and action to outlive the menu.
struct MenuLine
{
    juce::String text;
    bool ticked = false;
    bool separator = false;
    std::function<void()> action;
};

std::vector<MenuLine> toolbarMenuLines (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    // Visits the top level only and does not enter submenus. Separators come out as items too, so
    // they count in the number of lines.
    juce::PopupMenu::MenuItemIterator items (menu);

    while (items.next())
    {
        const auto& item = items.getItem();
        lines.push_back ({item.text, item.isTicked, item.isSeparator, item.action});
    }

    return lines;
}
} // namespace

TEST (MixToolbar, TheStepperMovesToTheNearestHalfBpmWithinSixtyToTwoHundred)
{
    ToolbarRig r;
    const struct
    {
        double from;
        int direction;
        // Values off the grid land on a half BPM: 99.3 up is 99.8, whose nearest half is 100.0,
        // and 99.3 down is 98.8, which gives 99.0. 60.2 down would be 59.5 and is held at 60.
        double expected;
    } cases[] {{99.3, 1, 100.0}, {99.3, -1, 99.0}, {200.0, 1, 200.0}, {60.2, -1, 60.0}, {124.0, 1, 124.5}};

    for (const auto& c : cases)
    {
        r.current().masterBPM = c.from;
        // Created after the direct write to masterBPM and anew for each case, so it reports only a
        // save made by this step.
        LibrarySaveWatch watch (r.rig);
        r.toolbar->stepMasterTempo (c.direction);
        EXPECT_DOUBLE_EQ (r.current().masterBPM, c.expected) << c.from << " by " << c.direction;
        EXPECT_TRUE (watch.savedSince()) << "saved also when clamped";
    }
}

TEST (MixToolbar, TheStepperStepsUpFromItsUpperFourteenRowsAndDownBelow)
{
    ToolbarRig r;
    auto& stepper = r.toolbar->bpmStepper;
    // The rows below rest on this height: with 28 pixels the halves meet at y 14.
    ASSERT_EQ (stepper.getHeight(), 28);
    r.current().masterBPM = 120.0;

    // The steps add up, so the order of the rows matters: 120 goes to 120.5, then 121.0, then back
    // to 120.5. 13.9 still counts as upper, while 14.0 is already the lower half.
    for (const auto& [y, expected] :
         std::vector<std::pair<float, double>> {{2.0f, 120.5}, {13.9f, 121.0}, {14.0f, 120.5}})
    {
        // clicked() takes no position, so the press before it has to supply the row that decides
        // the direction.
        stepper.mouseDown (panelMouseEvent (stepper, {10.0f, y}, {10.0f, y}));
        stepper.clicked();
        EXPECT_DOUBLE_EQ (r.current().masterBPM, expected) << y;
    }
}

TEST (MixToolbar, TheNameIsTrimmedOnReturnRestoredByEscapeAndStoredOnFocusLoss)
{
    ToolbarRig r;
    auto& editor = r.toolbar->nameEditor;
    EXPECT_EQ (editor.getText(), "Mix 1");

    // Setting the text stores nothing by itself; the handler called next does that.
    editor.setText ("  Night Drive  ", juce::dontSendNotification);
    editor.onReturnKey();
    EXPECT_EQ (r.current().name, "Night Drive");

    editor.setText ("Something else", juce::dontSendNotification);
    {
        LibrarySaveWatch watch (r.rig);
        editor.onEscapeKey();
        EXPECT_EQ (editor.getText(), "Night Drive");
        EXPECT_FALSE (watch.savedSince());
    }

    editor.setText ("After Hours", juce::dontSendNotification);
    editor.onFocusLost();
    EXPECT_EQ (r.current().name, "After Hours");

    // A name that is blank after trimming is refused: the old name stays and nothing is saved.
    for (const char* empty : {"", "   "})
    {
        LibrarySaveWatch watch (r.rig);
        editor.setText (empty, juce::dontSendNotification);
        editor.onReturnKey();
        EXPECT_EQ (r.current().name, "After Hours");
        EXPECT_FALSE (watch.savedSince());
    }

    r.toolbar->refresh();
    EXPECT_EQ (editor.getText(), "After Hours");
}

TEST (MixToolbar, TheMixMenuListsEveryMixWithItsTrackCountAndSwitchesMixes)
{
    ToolbarRig r;
    auto& controller = r.rig.controller();
    // A selection and an expanded entry are set up first, so that the switch below has something
    // to clear. Both ids belong to "mix-1" and mean nothing in another mix.
    controller.selectEntry ("x1");
    controller.expanded.insert ("x0");
    int mixChanges = 0;
    controller.onMixChanged = [&mixChanges] { ++mixChanges; };

    // The lines are a snapshot: ticks and texts stay as they were here, while the actions are
    // still run after the library has changed.
    const auto lines = toolbarMenuLines (r.toolbar->makeMixMenu());
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[0].text, "Mix 1  (3 tracks)");
    EXPECT_TRUE (lines[0].ticked);
    EXPECT_EQ (lines[1].text, "Warm-up  (1 tracks)");
    EXPECT_FALSE (lines[1].ticked);
    EXPECT_TRUE (lines[2].separator);
    EXPECT_EQ (lines[3].text, "New mix");

    lines[1].action();
    EXPECT_EQ (r.rig.app().currentMixId, "warm");
    EXPECT_TRUE (controller.selectedEntry.isEmpty());
    EXPECT_TRUE (controller.expanded.empty());
    EXPECT_EQ (mixChanges, 1);

    // The number comes from the count of mixes, not from the names: with "Mix 1" and "Warm-up"
    // present the new one is "Mix 3". It also becomes the current mix.
    lines[3].action();
    EXPECT_EQ (r.rig.library().mixes.size(), 3u);
    EXPECT_EQ (r.current().name, "Mix 3");

    // A menu can outlive its toolbar, so an action has to notice that the toolbar is gone. "Mix 3"
    // is current at this point, so a switch to "mix-1" would show.
    r.toolbar.reset();
    lines[0].action(); // the toolbar is gone: nothing happens
    EXPECT_NE (r.rig.app().currentMixId, "mix-1");
}

TEST (MixToolbar, WithoutAMixPlayIsDisabledTheTimeIsZeroAndOnlyNewMixIsOffered)
{
    ToolbarRig r (false);
    EXPECT_FALSE (r.toolbar->playButton.isEnabled());
    EXPECT_EQ (r.toolbar->timeText, "0:00 / 0:00");
    // Stepping without a current mix must do nothing, and must not create a mix to hold the tempo.
    r.toolbar->stepMasterTempo (1);
    EXPECT_TRUE (r.rig.library().mixes.empty());

    const auto lines = toolbarMenuLines (r.toolbar->makeMixMenu());
    ASSERT_EQ (lines.size(), 1u); // a separator with nothing above it is left out
    EXPECT_EQ (lines[0].text, "New mix");
}

TEST (MixToolbar, WhilePlayingThePauseIconShowsAndTheTimeTextChangesOncePerSecond)
{
    ToolbarRig r;
    auto& controller = r.rig.controller();
    // The length is read from the toolbar instead of being written out, so the expected texts
    // below hold whatever the fixture's exact length is.
    const auto lengthText = r.toolbar->timeText.fromFirstOccurrenceOf (" / ", false, false);
    EXPECT_NE (lengthText, "0:00");

    controller.togglePlay();
    // Playback is toggled on the controller, and the button follows at the next transport update.
    r.toolbar->updateTransport();
    EXPECT_TRUE (r.toolbar->playButton.active);
    EXPECT_EQ (r.toolbar->playButton.icon, Theme::Icon::pause);

    // About 2.6 s of audio with a transport update every three blocks (35 ms), as the screen's timer does.
    juce::StringArray texts {r.toolbar->timeText};

    // 75 steps of 35 ms pass the marks at 1 s and 2 s but end before 3 s, hence three texts.
    for (int step = 0; step < 75; ++step)
    {
        ASSERT_TRUE (r.rig.play (3));
        r.toolbar->updateTransport();

        // Only changes are collected, so a text that jumped back would add an extra entry and fail
        // the comparison.
        if (r.toolbar->timeText != texts[texts.size() - 1])
            texts.add (r.toolbar->timeText);
    }

    const juce::StringArray expectedTexts {"0:00 / " + lengthText, "0:01 / " + lengthText, "0:02 / " + lengthText};
    EXPECT_EQ (texts, expectedTexts);

    controller.togglePlay();
    r.toolbar->updateTransport();
    EXPECT_EQ (r.toolbar->playButton.icon, Theme::Icon::play);
}

TEST (MixToolbar, ZoomAndTheBrowserToggleWriteTheControllerAndCallItsCallbacks)
{
    ToolbarRig r;
    auto& controller = r.rig.controller();
    int changes = 0, mixChanges = 0;
    controller.onChange = [&changes] { ++changes; };
    controller.onMixChanged = [&mixChanges] { ++mixChanges; };

    // The synchronous notification runs the slider's handler before setValue() returns, so the
    // controller can be checked at once.
    r.toolbar->zoomSlider.setValue (30.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (controller.pixelsPerBar, 30.0);
    EXPECT_EQ (changes, 1);

    // The browser starts out shown, so one click hides it. This goes through onMixChanged, whereas
    // zooming calls onChange.
    r.toolbar->browserToggle.onClick();
    EXPECT_FALSE (controller.showBrowser);
    EXPECT_EQ (mixChanges, 1);
    r.toolbar->refresh();
    EXPECT_FALSE (r.toolbar->browserToggle.shown);
    EXPECT_EQ (r.toolbar->browserToggle.colourFor (false), Theme::textMuted);
    EXPECT_EQ (r.toolbar->browserToggle.colourFor (true), juce::Colours::white);
    r.toolbar->browserToggle.shown = true;
    EXPECT_EQ (r.toolbar->browserToggle.colourFor (false), Theme::mint);

    // Written past the slider to show that refresh() carries the controller's value back into it.
    controller.pixelsPerBar = 8.0;
    r.toolbar->refresh();
    EXPECT_DOUBLE_EQ (r.toolbar->zoomSlider.getValue(), 8.0);
}

TEST (MixToolbar, ANarrowToolbarLeavesLaterSlotsZeroWide)
{
    ToolbarRig r;
    auto& t = *r.toolbar;
    EXPECT_EQ (t.playButton.getBounds(), juce::Rectangle<int> (12, 6, 46, 46));
    EXPECT_EQ (t.timeArea, juce::Rectangle<int> (104, 6, 124, 46));
    EXPECT_EQ (t.zoomSlider.getWidth(), 90);
    EXPECT_EQ (t.nameEditor.getWidth(), 180);
    EXPECT_EQ (t.bpmArea.getWidth(), 148);

    t.setSize (300, 58); // 276 inside: 230 for the fixed left slots, 46 for "Auto-mix"
    EXPECT_EQ (t.playButton.getBounds(), juce::Rectangle<int> (12, 6, 46, 46));
    EXPECT_EQ (t.timeArea, juce::Rectangle<int> (104, 6, 124, 46));
    // The left slots keep their full size and this one takes what remains: it starts at 12 + 230 =
    // 242 and ends at 288, the inner right edge.
    EXPECT_EQ (t.autoMixButton.getWidth(), 46);

    for (juce::Component* later : std::initializer_list<juce::Component*> {
             &t.browserToggle, &t.zoomSlider, &t.nameEditor, &t.mixMenuButton, &t.bpmStepper})
        EXPECT_EQ (later->getWidth(), 0) << later->getComponentID();

    EXPECT_EQ (t.bpmArea.getWidth(), 0);
}
