// The audio page on virtual devices of 2, 5 and 8 outputs and on one that refuses to open.
#include "app/WarningBox.h"
#include "audio/DeckEngine.h"
#include "model/DataFolder.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/MessagePump.h"
#include "ui/decks/settings/AudioSettingsPage.h"
#include "ui/decks/support/DecksRig.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int index = 0; index < box.getNumItems(); ++index)
        items.add (box.getItemText (index));
    return items;
}

juce::String dash (int from, int to)
{
    // Outputs are named from 1, while a pair is stored as the zero-based index of its first
    // output: dash (3, 4) goes with pair 2. The non-ASCII bytes go through fromUTF8 because a
    // juce::String built from a plain literal expects ASCII.
    return "Outputs " + juce::String (from) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (to);
}

void choose (juce::ComboBox& box, const juce::String& text)
{
    // The synchronous notification runs the page's change handler before this returns. A text that
    // isn't listed changes nothing, which is left to the caller's next check to notice.
    for (int index = 0; index < box.getNumItems(); ++index)
        if (box.getItemText (index) == text)
            box.setSelectedId (box.getItemId (index), juce::sendNotificationSync);
}
} // namespace

TEST (AudioSettingsPage, ListsTheOutputsAndThePairsOfTheDevice)
{
    struct Case
    {
        int outputs, pair;
        juce::StringArray pairs;
        juce::String selected;
        bool previewSwitchEnabled; // exactly when the engine has a headphone output
    };
    // Outputs 1 and 2 are not offered in these cases. With 5 outputs the fifth has no partner, so
    // one pair is left. Pair 3 would be outputs 4 and 5: the engine accepts it as a headphone
    // output, hence the enabled switch, but the list has no entry for it and shows "Off".
    const Case cases[] = {
        {2, -1, {"Off"}, "Off", false},
        {5, 2, {"Off", dash (3, 4)}, dash (3, 4), true},
        {8, 2, {"Off", dash (3, 4), dash (5, 6), dash (7, 8)}, dash (3, 4), true},
        {8, 3, {"Off", dash (3, 4), dash (5, 6), dash (7, 8)}, "Off", true}, // an odd pair is none of them
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.outputs);
        DecksRig rig (c.outputs);
        rig.start();
        rig.app().engine.setHeadphonePair (c.pair);
        AudioSection page (rig.app());

        EXPECT_EQ (page.speakers.getText(), VirtualAudioDeviceType::deviceNameFor (c.outputs));
        EXPECT_TRUE (page.outputNames.contains (VirtualAudioDeviceType::refusingDeviceName));
        EXPECT_EQ (itemsOf (page.headphones), c.pairs);
        EXPECT_EQ (page.headphones.getText(), c.selected);
        EXPECT_EQ (page.previewSwitch.isEnabled(), c.previewSwitchEnabled);
        EXPECT_EQ (page.getWidth(), AudioSection::pageWidth);
        EXPECT_GT (page.getHeight(), 5 * 36);
    }
}

TEST (AudioSettingsPage, ThePairsFollowTheDevicesOutputsNotHowManyAreSwitchedOn)
{
    DecksRig rig (8);
    rig.start();
    auto& manager = rig.app().engine.getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    // With the default flag left on, the manager would choose the channels itself and ignore the
    // mask below.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 8, true);
    setup.outputChannels.setRange (2, 2, false); // outputs 3 and 4 switched off
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");

    AudioSection page (rig.app());
    juce::StringArray expected ("Off");
    expected.add (dash (5, 6));
    expected.add (dash (7, 8));
    // The labels keep the device's own numbering. Counting the six active channels instead would
    // present outputs 5 and 6 as 3 and 4.
    EXPECT_EQ (itemsOf (page.headphones), expected);
    choose (page.headphones, dash (7, 8));
    // Output 7 has index 6 on the device, though it is only the fifth active channel.
    EXPECT_EQ (rig.app().engine.getHeadphonePair(), 6);
    EXPECT_EQ (page.headphones.getText(), dash (7, 8)) << "the choice holds";
}

TEST (AudioSettingsPage, ATwoOutputDeviceShowsItsChannelCountUnderOff)
{
    DecksRig rig (2);
    rig.start();
    AudioSection page (rig.app());
    // The heading is not an item; the popup shows it below "Off".
    auto& menu = *page.headphones.getRootMenu();
    juce::StringArray texts;
    // The iterator walks the menu's headings as well, which itemsOf leaves out.
    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        texts.add (item.getItem().text);
    EXPECT_EQ (texts, juce::StringArray ({"Off", "This output has 2 channels"}));
}

TEST (AudioSettingsPage, HeadphonesLevelAndPreviewGoToTheDecks)
{
    DecksRig rig (8);
    auto& live = rig.start();
    AudioSection page (rig.app());

    choose (page.headphones, dash (5, 6));
    EXPECT_EQ (rig.app().engine.getHeadphonePair(), 4);
    EXPECT_EQ (rig.app().settings().getIntValue ("decks.cueChannel"), 4);
    EXPECT_TRUE (page.previewSwitch.isEnabled());

    page.level.setValue (0.3, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (live.cueVolume, 0.3);

    // The state is changed silently and the handler then called by hand, so it runs once, at once,
    // with the new state already in place.
    page.previewSwitch.setToggleState (false, juce::dontSendNotification);
    page.previewSwitchClicked();
    EXPECT_FALSE (live.previewInHeadphones);
    EXPECT_FALSE (rig.app().settings().getBoolValue ("decks.previewInHeadphones", true));
}

TEST (AudioSettingsPage, SpeakersOnTwoOutputsEndTheCuesAndPutThePreviewOnTheMaster)
{
    DecksRig rig (4);
    auto& tone = rig.addTrack ("tone", "Tone", std::nullopt, 0.0, 6.0);
    auto& live = rig.start();
    // The pair has to be chosen first: without a headphone output the cue would not come on and
    // the assertion below would stop the test.
    live.setCueChannel (2);
    live.toggleHeadphoneCue (0);
    ASSERT_TRUE (live.cueOn[0]);
    ASSERT_TRUE (live.previewInHeadphones);
    AudioSection page (rig.app());

    choose (page.speakers, VirtualAudioDeviceType::deviceNameFor (2));
    EXPECT_EQ (rig.device().getName(), VirtualAudioDeviceType::deviceNameFor (2));
    EXPECT_FALSE (live.cueOn[0]);
    EXPECT_FALSE (rig.app().engine.isCued (0));
    EXPECT_FALSE (rig.app().engine.hasHeadphoneOutput());
    EXPECT_EQ (itemsOf (page.headphones), juce::StringArray ("Off"));
    EXPECT_FALSE (page.previewSwitch.isEnabled());
    // The file is read without pumping messages, so the choice has to be saved by the time choose
    // returns.
    EXPECT_TRUE (dataFolder().getChildFile ("audio-device.xml").loadFileAsString().contains ("Virtual 2 outputs"));

    // The switch stopped the preview; played again, it sounds on the master.
    rig.app().preview.play ("tone", juce::File (tone.path), 0.0);
    // The virtual device plays only the blocks rendered by hand, so each pass renders one and
    // looks for a level above 0.01 on the first output, which belongs to the master.
    EXPECT_TRUE (pumpUntil (
        [&rig]
        {
            rig.render();
            return rig.device().lastOutput().getMagnitude (0, 0, rig.device().lastBlockFrames()) > 0.01f;
        },
        5000));
}

TEST (AudioSettingsPage, ARefusingDeviceSaysSoKeepsTheDecksPausedAndNeverReachesTheDeviceFile)
{
    juce::StringArray boxes;
    // Collects what would be shown as warning boxes. It writes to boxes by reference, so it is
    // declared after it and destroyed before it.
    ScopedWarningBoxHandler recorder ([&boxes] (const juce::String& title, const juce::String& message)
                                      { boxes.add (title + ": " + message); });
    DecksRig rig (4);
    rig.addTrack ("song", "Song", 120.0);
    auto& live = rig.start();
    ASSERT_TRUE (rig.loadAndSettle ("song", 0));
    live.togglePlay (0);
    rig.render (2);
    ASSERT_TRUE (rig.deck (0).isPlaying());
    AudioSection page (rig.app());
    choose (page.speakers, VirtualAudioDeviceType::deviceNameFor (8)); // a chosen device, in the device file
    // This toggle starts the deck only because the switch to 8 outputs paused it; a deck still
    // playing would be stopped here and fail the assertion.
    live.togglePlay (0);
    rig.render (2);
    ASSERT_TRUE (rig.deck (0).isPlaying());

    choose (page.speakers, VirtualAudioDeviceType::refusingDeviceName);
    EXPECT_EQ (boxes, juce::StringArray (AudioSection::switchFailedTitle + ": " + VirtualAudioDevice::refusalMessage));

    // Back on the device that worked, the deck paused.
    rig.render (2);
    EXPECT_FALSE (rig.deck (0).isPlaying());
    EXPECT_EQ (rig.device().getName(), VirtualAudioDeviceType::deviceNameFor (8));
    EXPECT_EQ (page.speakers.getText(), VirtualAudioDeviceType::deviceNameFor (8));

    // The device file still names the device that worked, and the next start opens it.
    pumpUntil ([] { return false; }, 50); // the engine's own save on the manager's change message
    const auto stored = dataFolder().getChildFile ("audio-device.xml").loadFileAsString();
    EXPECT_FALSE (stored.contains (VirtualAudioDeviceType::refusingDeviceName));
    // This engine is given a 2-output type, so the 8 outputs it opens can only come from the
    // stored file.
    DeckEngine next (std::make_unique<VirtualAudioDeviceType> (2));
    ASSERT_NE (next.getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (next.getDeviceManager().getCurrentAudioDevice()->getName(), VirtualAudioDeviceType::deviceNameFor (8));
}
