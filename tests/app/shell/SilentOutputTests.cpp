// Without a sound card the program plays on one clearly named silent output; the audio settings offer only
// it, and a device that the system finds later joins the speakers list when the list opens.
#include "app/AppState.h"
#include "app/shell/ProgramAudioDevice.h"
#include "platform/SilentOutput.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/TestDataFolder.h"
#include "ui/decks/settings/AudioSettingsPage.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace
{
juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int index = 0; index < box.getNumItems(); ++index)
        items.add (box.getItemText (index));
    return items;
}

TEST (SilentOutput, TheSpeakersListOffersTheNamedSilentOutputAndLaterDevices)
{
    test::TestDataFolder data;
    AppState app (std::make_unique<SilentOutputDeviceType>());
    auto& manager = app.engine.getDeviceManager();
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getOutputChannelNames().size(), 8) << "the decks still have outputs";

    AudioSection page (app);
    EXPECT_EQ (itemsOf (page.speakers), juce::StringArray (silentOutput::deviceName)) << "no test outputs";
    EXPECT_EQ (page.speakers.getText(), silentOutput::deviceName);

    // Nothing new: the list stays as it was.
    page.findSystemDeviceTypes = [] (juce::OwnedArray<juce::AudioIODeviceType>&) {};
    page.lookForDevices();
    EXPECT_EQ (itemsOf (page.speakers), juce::StringArray (silentOutput::deviceName));

    // A device plugged in since the start: the system's types now offer it, and choosing it opens it.
    page.findSystemDeviceTypes = [] (juce::OwnedArray<juce::AudioIODeviceType>& types)
    { types.add (new VirtualAudioDeviceType (2)); };
    page.lookForDevices();
    EXPECT_TRUE (itemsOf (page.speakers).contains (VirtualAudioDeviceType::deviceNameFor (4)))
        << itemsOf (page.speakers).joinIntoString ("|");
    EXPECT_EQ (page.speakers.getText(), silentOutput::deviceName);

    for (int index = 0; index < page.speakers.getNumItems(); ++index)
        if (page.speakers.getItemText (index) == VirtualAudioDeviceType::deviceNameFor (4))
            page.speakers.setSelectedId (page.speakers.getItemId (index), juce::sendNotificationSync);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), VirtualAudioDeviceType::deviceNameFor (4));
    EXPECT_EQ (page.speakers.getText(), VirtualAudioDeviceType::deviceNameFor (4));
}
} // namespace
