/*
 * Moves the controller's mapping to and from JSON files and clears it. Import and export each open
 * a chooser, whose result reaches importChosen or exportChosen through a completion. Import then
 * leaves the message thread to read the file and comes back to importRead, which hands the bytes
 * to the controller; export writes directly. Two guards cover a page that closes meanwhile: a
 * SafePointer in the completions and the shared alive flag for the read. A controller broadcast
 * leads to refresh, which enables the buttons.
 */
#include "midi/pages/MappingSection.h"

#include "app/WarningBox.h"
#include "midi/MidiController.h"
#include "platform/UserFolders.h"

#include <algorithm>

namespace
{
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromLeft (std::min (amount, area.getWidth()));
}
} // namespace

// Help, import and export are cut from the left, and clear takes up to 90 of what remains at the
// right edge. In a strip of 480 × 40 the band runs from y = 6 to 34, with help at x = 0, import at
// 36, export at 184 and clear at 390. In a narrow strip the later buttons shrink first, down to
// nothing.
MappingSection::StripLayout MappingSection::stripLayoutFor (int width, int height)
{
    StripLayout layout;
    auto band = juce::Rectangle<int> (0, 6, std::max (0, width), std::max (0, height - 12));
    layout.help = takeLeft (band, 28);
    takeLeft (band, 8);
    layout.import = takeLeft (band, 140);
    takeLeft (band, 8);
    layout.exportButton = takeLeft (band, 140);
    layout.clear = band.removeFromRight (std::min (90, band.getWidth()));
    return layout;
}

juce::String MappingSection::proposedExportName (const juce::StringArray& deviceNames)
{
    // A device name may hold "/" or ":", which must not turn the proposal into a path.
    auto base = juce::File::createLegalFileName (deviceNames.isEmpty() ? juce::String() : deviceNames[0]).trim();
    // Covers both no device and a name with nothing left after the illegal characters and outer
    // spaces are gone.
    if (base.isEmpty())
        base = "Tarnwick";
    // The second pass works on the whole name: createLegalFileName shortens one that is too long
    // but keeps its .json ending.
    return juce::File::createLegalFileName (base + " mapping.json");
}

juce::File MappingSection::exportStartFolder()
{
    const auto documents = tarnwick::platform::userDocumentsFolder();
    if (documents != juce::File() && documents.isDirectory())
        return documents;
    return tarnwick::platform::userHomeFolder();
}

MappingSection::MappingSection()
{
    auto ownedStrip = std::make_unique<juce::Component>();
    // The plain pointer stays valid after ownership moves to the form below, and resized needs it.
    strip = ownedStrip.get();
    for (juce::Component* button : {(juce::Component*) &helpButton, (juce::Component*) &importButton,
                                    (juce::Component*) &exportButton, (juce::Component*) &clearButton})
        strip->addAndMakeVisible (button);

    importButton.onClick = [this] { importMapping(); };
    exportButton.onClick = [this] { exportMapping(); };
    clearButton.onClick = []
    {
        if (auto* controller = MidiSettings::runningController())
            controller->clearAll();
    };

    addControl (strip, 40, 0);
    own (std::move (ownedStrip));
    addParagraph ("Mappings are JSON files, so a mapping exported on one computer imports on another.");

    if (auto* controller = MidiSettings::runningController())
        controller->addChangeListener (this);
    // A broadcast tells only of later changes, so the buttons get their first state here.
    refresh();
    // Setting the size runs resized, which uses the strip, so the strip must exist by now.
    setSize (pageWidth, contentHeight (pageWidth));
}

MappingSection::~MappingSection()
{
    alive->store (false); // a read still under way finds the page gone
    if (auto* controller = MidiSettings::runningController())
        controller->removeChangeListener (this);
    // The strip is destroyed by the form; take the buttons out before they go.
    strip->removeAllChildren();
}

void MappingSection::refresh()
{
    const auto* controller = MidiSettings::runningController();
    const bool hasBindings = controller != nullptr && !controller->mapping.bindings.empty();
    exportButton.setEnabled (hasBindings);
    clearButton.setEnabled (hasBindings);
    importButton.setEnabled (true);
}

void MappingSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// The SafePointer turns null when the page is deleted, so a chooser that finishes later has
// nothing to call.
std::function<void (const juce::File&)> MappingSection::importCompletion()
{
    return [page = juce::Component::SafePointer<MappingSection> (this)] (const juce::File& file)
    {
        if (page != nullptr)
            page->importChosen (file);
    };
}

std::function<void (const juce::File&)> MappingSection::exportCompletion()
{
    return [page = juce::Component::SafePointer<MappingSection> (this)] (const juce::File& file)
    {
        if (page != nullptr)
            page->exportChosen (file);
    };
}

void MappingSection::importMapping()
{
    // launchAsync returns at once, so the chooser is kept in a member to live on until the user
    // has finished. Opening another one replaces it.
    chooser = std::make_unique<juce::FileChooser> ("Import a controller mapping", juce::File(), "*.json");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [done = importCompletion()] (const juce::FileChooser& finished)
                          { done (finished.getResult()); });
}

void MappingSection::exportMapping()
{
    const auto* controller = MidiSettings::runningController();
    if (controller == nullptr)
        return;

    const auto folder = exportStartFolder();
    const auto name = proposedExportName (controller->connectedDeviceNames());
    // Without a start folder the chooser gets an empty File, and the proposed name isn't offered.
    chooser = std::make_unique<juce::FileChooser> (
        "Export the controller mapping", folder == juce::File() ? juce::File() : folder.getChildFile (name), "*.json");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::warnAboutOverwriting,
                          [done = exportCompletion()] (const juce::FileChooser& finished)
                          { done (finished.getResult()); });
}

void MappingSection::importChosen (const juce::File& file)
{
    // An empty File means that the chooser was cancelled.
    if (file == juce::File() || MidiSettings::runningController() == nullptr)
        return;

    // The job has its own copies of the file and the flag, so it can outlast the page. The page
    // pointer is only carried along on the worker thread and is not used there.
    mappingReads.start ("Tarnwick mapping read",
                        [file, flag = alive, page = this]
                        {
                            if (!file.existsAsFile())
                                return; // a folder, or gone since it was chosen: nothing to say
                            // The capture reads the file here on the worker thread, before the
                            // message is posted. The flag is tested on the message thread, where
                            // the page is also destroyed, so the page can't go between the test
                            // and the call.
                            juce::MessageManager::callAsync (
                                [bytes = MidiController::readMappingFile (file), flag, page]
                                {
                                    if (flag->load())
                                        page->importRead (bytes);
                                });
                        });
}

void MappingSection::importRead (const std::optional<juce::MemoryBlock>& fileBytes)
{
    // Asked again, because the controller may have gone while the file was being read.
    auto* controller = MidiSettings::runningController();
    if (controller == nullptr)
        return;

    // A failed read is passed on too; an empty error text means that the import worked.
    const auto error = controller->importMapping (fileBytes);
    if (error.isNotEmpty())
        showWarningBox ("Couldn't read that mapping", error);
}

void MappingSection::exportChosen (const juce::File& file)
{
    const auto* controller = MidiSettings::runningController();
    if (controller == nullptr || file.getFullPathName().isEmpty())
        return;

    if (!controller->exportMapping (file))
        showWarningBox ("Couldn't save the mapping", file.getFullPathName());
}

void MappingSection::resized()
{
    // The form goes first so that the strip has its new size. The button bounds are relative to
    // the strip, their parent.
    SettingsForm::resized();
    const auto layout = stripLayoutFor (strip->getWidth(), strip->getHeight());
    helpButton.setBounds (layout.help);
    importButton.setBounds (layout.import);
    exportButton.setBounds (layout.exportButton);
    clearButton.setBounds (layout.clear);
}
