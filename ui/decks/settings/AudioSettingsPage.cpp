/*
 * Shows the audio outputs and headphone settings and applies the user's choices to the engine's
 * device manager and to LiveDecks. rebuildOutputs is the centre: it refills both lists from what
 * the manager and engine report, and it runs at construction, on each device change message and
 * after each action that may alter the devices. The lists therefore show what is really open, not
 * what was asked for. List entries map to devices and channel pairs through arrays that must be
 * filled in step with the items. LiveDecks may be absent, so each use checks its instance first.
 */
#include "ui/decks/settings/AudioSettingsPage.h"

#include "app/AppState.h"
#include "app/EnvironmentVariable.h"
#include "app/WarningBox.h"
#include "app/settings/SettingsWindow.h"
#include "platform/QuietAudioProbing.h"
#include "platform/SilentOutput.h"
#include "ui/decks/LiveDecks.h"
#include "ui/theme/Theme.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>

namespace
{
constexpr int maxOutputs = 8;
// Counted from zero, so this is output 3; outputs 1 and 2 carry the speakers.
constexpr int firstHeadphoneChannel = 2;

/** The one device dialog; it deletes itself when the user closes it, and closeDeviceDialog deletes it
    before the engine whose device manager it shows goes. */
juce::Component::SafePointer<juce::DialogWindow>& deviceDialog()
{
    // The safe pointer turns null when the dialog is deleted, so a closed dialog is never reached
    // through it.
    static juce::Component::SafePointer<juce::DialogWindow> dialog;
    return dialog;
}
} // namespace

AudioSection::AudioSection (AppState& appState)
    : state (appState)
    , engine (appState.engine)
{
    speakers.onChange = [this] { switchOutput(); };
    // Opening the list triggers the device scan, so a device plugged in since then can appear.
    speakers.onOpen = [this] { lookForDevices(); };
    // Held in a replaceable function, which lookForDevices calls to obtain a fresh set of device
    // types.
    findSystemDeviceTypes = [this] (juce::OwnedArray<juce::AudioIODeviceType>& types)
    { engine.getDeviceManager().createAudioDeviceTypes (types); };
    headphones.onChange = [this] { setHeadphoneOutput(); };

    level.setSliderStyle (juce::Slider::LinearHorizontal);
    level.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // An interval of 0 makes the slider continuous.
    level.setRange (0.0, 1.0, 0.0);
    level.setColour (juce::Slider::trackColourId, Theme::accent);
    level.setColour (juce::Slider::backgroundColourId, juce::Colour (0x1FFFFFFF));
    level.setColour (juce::Slider::thumbColourId, juce::Colour (0xFFFFFFFF));
    level.onValueChange = [this] { levelChanged(); };

    previewSwitch.onClick = [this] { previewSwitchClicked(); };
    deviceButton.onClick = [this] { showDeviceDialog(); };
    // The dialog opens from a later message, once construction is over; the safe pointer covers a
    // page deleted before that message arrives.
    if (environmentVariable ("TARNWICK_DEMO_AUDIO_DIALOG") == "1")
        juce::MessageManager::callAsync (
            [safeThis = juce::Component::SafePointer<AudioSection> (this)]
            {
                if (auto* page = safeThis.getComponent())
                    page->showDeviceDialog();
            });

    addRow ("Speakers (master)", &speakers, 240, 44);
    addRow ("Headphones (cue)", &headphones, 240, 44);
    addRow ("Headphone level", &level, 200, 44);
    addRow ("Preview library tracks in headphones only", &previewSwitch, 60, 44);
    addControl (&deviceButton, 36, 230);
    addParagraph (juce::String::fromUTF8 (
        "Use outputs 3\xe2\x80\x93"
        "4 of a DJ interface (or any device with four or more outputs) for headphones, so you can pre-listen "
        "without the audience hearing. The speakers play on outputs 1\xe2\x80\x93"
        "2."));

    engine.getDeviceManager().addChangeListener (this);
    rebuildOutputs();
    // Comes after the rows are added, because the height is taken from the content.
    setSize (pageWidth, contentHeight (pageWidth));
}

AudioSection::~AudioSection()
{
    // The device manager belongs to the engine and outlives the page; a listener left behind would
    // be called after its deletion.
    engine.getDeviceManager().removeChangeListener (this);
}

// Also catches changes made in the device dialog, which works on the same manager.
void AudioSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildOutputs();
}

// Refills the lists without notifications, since a notified selection would call switchOutput or
// setHeadphoneOutput and come back here.
void AudioSection::rebuildOutputs()
{
    auto& manager = engine.getDeviceManager();

    speakers.clear (juce::dontSendNotification);
    outputNames.clear();
    outputTypes.clear();

    const auto addDevicesOf = [this] (const juce::AudioIODeviceType& type)
    {
        for (const auto& name : type.getDeviceNames (false))
        {
            outputNames.add (name);
            outputTypes.add (type.getTypeName());
        }
    };
    auto* currentType = manager.getCurrentDeviceTypeObject();
    if (currentType != nullptr)
        addDevicesOf (*currentType);
    // On the silent output, a device found since the start is offered beside it.
    if (currentType != nullptr && currentType->getTypeName() == tarnwick::silentOutput::typeName)
        for (auto* type : manager.getAvailableDeviceTypes())
            if (type != currentType)
                addDevicesOf (*type);

    // Item ids are the array index plus 1, because a combo box uses 0 for no selection. An unnamed
    // device gets no item but keeps its place in the arrays, so later ids still match.
    for (int index = 0; index < outputNames.size(); ++index)
        if (outputNames[index].isNotEmpty())
            speakers.addItem (outputNames[index], index + 1);

    const auto setup = manager.getAudioDeviceSetup();
    const auto current = outputNames.indexOf (setup.outputDeviceName); // the current type's devices come first
    if (current >= 0 && manager.getCurrentAudioDevice() != nullptr)
        speakers.setSelectedId (current + 1, juce::dontSendNotification);

    headphones.clear (juce::dontSendNotification);
    // pairs runs parallel to the headphone items and holds the first channel of each pair; -1 at
    // index 0 stands for "Off".
    pairs.clear();
    headphones.addItem ("Off", 1);
    pairs.add (-1);

    // The device's own outputs number the pairs; only pairs whose both outputs are switched on can carry the
    // cue (another would snap back to "Off").
    auto* device = manager.getCurrentAudioDevice();
    const auto channels = device != nullptr ? device->getOutputChannelNames().size() : 0;
    const auto active = device != nullptr ? device->getActiveOutputChannels() : juce::BigInteger();

    if (channels > 3)
    {
        // With 8 active outputs, first takes 2, 4 and 6, shown as "Outputs 3–4", "5–6" and "7–8".
        // The bound on first + 1 drops an unpaired last output.
        for (int first = firstHeadphoneChannel; first + 1 < channels; first += 2)
        {
            if (!active[first] || !active[first + 1])
                continue;
            headphones.addItem ("Outputs " + juce::String (first + 1) + juce::String::fromUTF8 ("\xe2\x80\x93") +
                                    juce::String (first + 2),
                                pairs.size() + 1);
            // Added after the item, whose id used the size before this: with just "Off" present
            // the id is 2, which maps back to index 1.
            pairs.add (first);
        }
    }
    else
    {
        headphones.addSectionHeading ("This output has " + juce::String (channels) + " channels");
    }

    const auto currentPair = engine.hasHeadphoneOutput() ? engine.getHeadphonePair() : -1;
    // A pair that is not in the list gives -1, which is raised to 0 and selects "Off".
    const auto selected = juce::jmax (0, pairs.indexOf (currentPair));
    headphones.setSelectedId (selected + 1, juce::dontSendNotification);

    if (auto* live = LiveDecks::instance())
    {
        level.setValue (live->cueVolume, juce::dontSendNotification);
        previewSwitch.setToggleState (live->previewInHeadphones, juce::dontSendNotification);
    }

    previewSwitch.setEnabled (engine.hasHeadphoneOutput());
    repaint();
}

// Stops playback, opens the chosen device and, if that fails, returns to the previous one. The
// lists are rebuilt either way, so a refused choice does not stay selected.
void AudioSection::switchOutput()
{
    // No selection gives id 0 and so index -1, which the check below rejects.
    const auto index = speakers.getSelectedId() - 1;
    if (!juce::isPositiveAndBelow (index, outputNames.size()))
        return;

    for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
        engine.getDeck (deck).pause();
    state.preview.stop();

    auto& manager = engine.getDeviceManager();
    // Setup, type and whether a device was open are noted before anything changes, because
    // switching the type alters the manager's setup.
    const auto previous = manager.getAudioDeviceSetup();
    const auto previousType = manager.getCurrentAudioDeviceType();
    const auto hadDevice = manager.getCurrentAudioDevice() != nullptr;
    if (outputTypes[index] != previousType)
        manager.setCurrentAudioDeviceType (outputTypes[index], true); // a device found since the start

    auto setup = previous;
    setup.outputDeviceName = outputNames[index];
    // With the default channels in use the manager would ignore the set chosen below.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    // Requests the first eight outputs and not just the speakers' two, since rebuildOutputs offers
    // a headphone pair only when both its channels are active.
    setup.outputChannels.setRange (0, maxOutputs, true);

    if (const auto error = manager.setAudioDeviceSetup (setup, true); error.isNotEmpty())
    {
        showWarningBox (switchFailedTitle, error);

        // Back to the device that worked, so that the decks keep an output; the device file is only ever
        // written with what the manager really opened, never with the device that refused.
        if (manager.getCurrentAudioDeviceType() != previousType)
            manager.setCurrentAudioDeviceType (previousType, true);
        // If nothing was open before, there is no working device to go back to.
        if (hadDevice)
            manager.setAudioDeviceSetup (previous, false);
    }

    if (manager.getCurrentAudioDevice() != nullptr)
        engine.saveDeviceState();

    if (auto* live = LiveDecks::instance())
        live->outputDeviceChanged();

    rebuildOutputs();
}

// Scans the known device types again. On the silent output it also creates the system's types
// afresh and hands the manager those it lacks, provided they have an output.
void AudioSection::lookForDevices()
{
    auto& manager = engine.getDeviceManager();
    for (auto* type : manager.getAvailableDeviceTypes())
        type->scanForDevices();

    if (manager.getCurrentAudioDeviceType() == tarnwick::silentOutput::typeName && findSystemDeviceTypes)
    {
        juce::OwnedArray<juce::AudioIODeviceType> systemTypes;
        findSystemDeviceTypes (systemTypes);
        // Runs backwards because removeAndReturn shifts the entries after the removed one.
        for (int index = systemTypes.size(); --index >= 0;)
        {
            auto* type = systemTypes[index];
            // Compared by type name, as the fresh objects are never the same pointers; this keeps
            // a type from being added twice.
            const auto known =
                std::any_of (manager.getAvailableDeviceTypes().begin(), manager.getAvailableDeviceTypes().end(),
                             [type] (auto* other) { return other->getTypeName() == type->getTypeName(); });
            if (known)
                continue;
            // A device type must be scanned before its device names can be read.
            type->scanForDevices();
            // Ownership passes to the manager here; types left in the array are deleted with it.
            if (!type->getDeviceNames (false).isEmpty())
                manager.addAudioDeviceType (
                    std::unique_ptr<juce::AudioIODeviceType> (systemTypes.removeAndReturn (index)));
        }
    }
    // A framework ALSA type that went puts the library's printing handler back.
    tarnwick::platform::quietenAudioProbing();
    rebuildOutputs();
}

void AudioSection::setHeadphoneOutput()
{
    const auto index = headphones.getSelectedId() - 1;
    if (!juce::isPositiveAndBelow (index, pairs.size()))
        return;

    // "Off" passes -1 as the channel.
    if (auto* live = LiveDecks::instance())
        live->setCueChannel (pairs[index]);

    // Shows the pair the engine now reports, which may differ from the one picked.
    rebuildOutputs();
}

void AudioSection::levelChanged()
{
    if (auto* live = LiveDecks::instance())
        live->setHeadphoneVolume (level.getValue());
}

void AudioSection::previewSwitchClicked()
{
    if (auto* live = LiveDecks::instance())
    {
        // Set before the routing is updated and the settings are saved, so that both can see the
        // new choice.
        live->previewInHeadphones = previewSwitch.getToggleState();
        live->updatePreviewRouting();
        live->saveSettings();
    }
}

// Keeps to one dialog: if it is already open, it comes to the front instead.
void AudioSection::showDeviceDialog()
{
    if (auto* open = deviceDialog().getComponent())
    {
        open->toFront (true);
        return;
    }

    // Offers no inputs and no MIDI, asks for 2 to 8 outputs and lists the channels as stereo
    // pairs.
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (engine.getDeviceManager(), 0, 0, 2,
                                                                          maxOutputs, false, false, true, false);
    selector->setItemHeight (24);
    selector->setSize (520, 420);

    juce::DialogWindow::LaunchOptions options;
    // The dialog takes over the selector and deletes it with itself.
    options.content.setOwned (selector.release());
    options.dialogTitle = "Audio device";
    options.dialogBackgroundColour = Theme::panel;
    options.useNativeTitleBar = true;
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = false;
    // Returns at once while the dialog stays open; the stored pointer is what later calls find it
    // by.
    deviceDialog() = options.launchAsync();
}

namespace AudioSettings
{
void registerSection()
{
    // The page is built when the settings window calls this function, not at registration.
    SettingsWindow::registerSection ({"General", "Audio", 0, [] (AppState& app) -> std::unique_ptr<juce::Component> {
                                          return std::make_unique<AudioSection> (app);
                                      }});
}

// Null when no dialog is open.
juce::Component* openDeviceDialog()
{
    return deviceDialog().getComponent();
}

// Deletes at once rather than asking the window to close, so the selector no longer refers to the
// device manager on return. With no dialog open it does nothing.
void closeDeviceDialog()
{
    // A modal window may be deleted at any time; the modal manager forgets it.
    delete deviceDialog().getComponent();
    deviceDialog() = nullptr;
}
} // namespace AudioSettings
