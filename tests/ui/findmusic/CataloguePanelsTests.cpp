// The catalogue panels: the Jamendo client id as stored, the BBC card's place, the Free Music Archive panel's
// layout for its imported titles, and its watch switch.
#include "model/DataFolder.h"
#include "model/FileReads.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/SteppedClock.h"
#include "ui/findmusic/CataloguePanels.h"
#include "ui/findmusic/support/FindMusicRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

TEST (JamendoKeyPanelTests, StoresTheTrimmedIdOnReturnAndOnFocusLossEachTimeCallingBack)
{
    FindMusicRig rig;
    JamendoKeyPanel panel (rig.app());
    int saved = 0;
    panel.onSaved = [&saved] { ++saved; };

    panel.field.setText ("  abc  ", juce::dontSendNotification);
    EXPECT_TRUE (rig.app().settings().getValue ("jamendoClientID").isEmpty()); // typing stores nothing
    panel.field.onReturnKey();
    EXPECT_EQ (rig.app().settings().getValue ("jamendoClientID"), "abc");
    EXPECT_EQ (saved, 1);
    panel.field.onFocusLost();
    EXPECT_EQ (rig.app().settings().getValue ("jamendoClientID"), "abc");
    EXPECT_EQ (saved, 2);

    panel.field.setText ("   ", juce::dontSendNotification);
    panel.field.onReturnKey();
    EXPECT_TRUE (rig.app().settings().containsKey ("jamendoClientID"));
    EXPECT_TRUE (rig.app().settings().getValue ("jamendoClientID").isEmpty());

    JamendoKeyPanel reopened (rig.app());
    EXPECT_TRUE (reopened.field.getText().isEmpty());
    panel.setSize (800, 600);
    EXPECT_EQ (panel.field.getBounds(), juce::Rectangle<int> (270, 350, 260, 28));
    EXPECT_EQ (panel.link.getBounds(), juce::Rectangle<int> (200, 320, 400, 20));
}

TEST (BBCLicencePanelTests, CentresItsCardAndKeepsItBelowTheTop)
{
    EXPECT_EQ (BBCLicencePanel::cardFor (300, 500), juce::Rectangle<int> (20, 90, 260, 320));
    EXPECT_EQ (BBCLicencePanel::cardFor (300, 320), juce::Rectangle<int> (20, 10, 260, 320));
    EXPECT_EQ (BBCLicencePanel::cardFor (1000, 700), juce::Rectangle<int> (230, 190, 540, 320));

    BBCLicencePanel panel;
    panel.setSize (300, 500);
    EXPECT_EQ (panel.agreeButton.getBounds(), juce::Rectangle<int> (30, 350, 240, 30));
    EXPECT_EQ (panel.link.getBounds(), juce::Rectangle<int> (20, 316, 260, 20));
    int accepted = 0;
    panel.onAccept = [&accepted] { ++accepted; };
    panel.agreeButton.onClick();
    EXPECT_EQ (accepted, 1);
}

TEST (FMAPanelTests, KeepsItsBlockCentredForNoneThreeAndEightImports)
{
    const int paragraph = 60;
    const auto none = FMAPanel::layoutFor (800, 700, paragraph, 0);
    const auto three = FMAPanel::layoutFor (800, 700, paragraph, 3);
    const auto eight = FMAPanel::layoutFor (800, 700, paragraph, 8);

    const int dNone = none.paragraph.getY() - 90;
    const int g = dNone + paragraph;
    EXPECT_EQ (none.tip.getY(), g + 182);
    EXPECT_TRUE (none.importedList.isEmpty());
    EXPECT_EQ (none.paragraph, juce::Rectangle<int> (170, dNone + 90, 460, paragraph + 4));
    EXPECT_EQ (none.watchSwitch, juce::Rectangle<int> (170, g + 108, 44, 26));
    EXPECT_EQ (none.changeButton, juce::Rectangle<int> (546, g + 144, 84, 24));

    const int dThree = three.paragraph.getY() - 90;
    EXPECT_EQ (dNone - dThree, 46);
    EXPECT_EQ (three.tip.getY(), dThree + paragraph + 274);
    EXPECT_EQ (three.importedList.getHeight(), 76);
    EXPECT_EQ (eight.importedList.getHeight(), 6 * 18 + 22);

    // A panel too short for its block starts 10 from the top.
    EXPECT_EQ (FMAPanel::layoutFor (800, 200, paragraph, 8).paragraph.getY(), 100);
}

TEST (FMAPanelTests, ListsTheSixNewestImportsAndTheSwitchSpringsBackForAMissingFolder)
{
    FindMusicRig rig;
    auto& watcher = rig.app().downloadsWatcher();
    const auto missing = dataFolder().getChildFile ("no such folder");
    watcher.setFolder (missing);

    FMAPanel panel (rig.app());
    panel.setSize (800, 700);
    EXPECT_FALSE (panel.watchSwitch.getToggleState());

    panel.watchSwitch.setToggleState (true, juce::dontSendNotification);
    panel.watchSwitch.onClick();
    EXPECT_TRUE (rig.app().settings().getBoolValue ("watchFolderEnabled", false));
    // The watcher looks at the folder and announces that it found none; the panel then shows the switch off again.
    EXPECT_TRUE (pumpUntil ([&] { return !watcher.running(); }));
    EXPECT_TRUE (pumpUntil ([&panel] { return !panel.watchSwitch.getToggleState(); }));

    // With the folder there, the switch stays on and imports appear newest first, six at most.
    const auto folder = dataFolder().getChildFile ("Incoming");
    ASSERT_TRUE (folder.createDirectory());
    watcher.setFolder (folder);
    panel.watchSwitch.setToggleState (true, juce::dontSendNotification);
    panel.watchSwitch.onClick();
    EXPECT_TRUE (watcher.running());
    auto marker = std::make_shared<bool> (false); // runs after the watcher's announcement
    juce::MessageManager::callAsync ([marker] { *marker = true; });
    ASSERT_TRUE (pumpUntil ([marker] { return *marker; }));
    EXPECT_TRUE (panel.watchSwitch.getToggleState());
    EXPECT_TRUE (panel.recentTitles().isEmpty());
    EXPECT_TRUE (panel.layout.importedList.isEmpty());

    // Eight files arrive and settle, once the first look has taken the folder as it was: the newest six are listed.
    ASSERT_TRUE (pumpUntil ([&watcher] { return !watcher.looking(); }));
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE (writeAudioFile (folder.getChildFile ("arrival " + juce::String (i) + ".wav"),
                                     makeSine (440.0, 0.2, 44100.0, 1, 0.2f), 44100.0));
    // Looked at twice once they are there, by the watcher's timer or these ticks.
    ASSERT_TRUE (pumpUntil (
        [&watcher]
        {
            if (!watcher.looking())
                watcher.tick();
            return watcher.recent().size() == 8;
        }));
    ASSERT_TRUE (pumpUntil ([&panel] { return panel.layout.importedList.getHeight() == 6 * 18 + 22; }));
    EXPECT_EQ (panel.recentTitles().size(), 8);
    EXPECT_EQ (panel.layout.tip.getY(), panel.layout.importedList.getBottom() + 14);
}

// A look at the folder out for the drive's patience: its answer waits in the message queue, which nothing pumps.
TEST (FMAPanelTests, TheLineBesideTheSwitchSaysWhenTheFoldersDriveDoesntAnswer)
{
    FindMusicRig rig;
    const auto folder = dataFolder().getChildFile ("Incoming");
    ASSERT_TRUE (folder.createDirectory());
    SteppedClock clock;
    DownloadsWatcher watcher (rig.app().library, rig.app().settings(), 0, [&clock] { return clock.now(); });
    watcher.setFolder (folder);
    EXPECT_EQ (FMAPanel::folderLineText (watcher),
               juce::String::fromUTF8 ("Import audio downloaded to \xe2\x80\x9cIncoming\xe2\x80\x9d"));

    watcher.setEnabled (true);
    clock.advance (driveAnswerPatienceMs);
    watcher.tick();
    EXPECT_EQ (FMAPanel::folderLineText (watcher), "The folder's drive doesn't answer");
    watcher.setEnabled (false);
    pumpPending();
}
