// The "Mapping" MIDI page: imports a mapping file, exports the mapping to one, and clears it. The file
// choosers run asynchronously; what they choose goes to the completions, which do nothing once the page
// is gone. A chosen file is read on a thread of its own (it may be on a drive that doesn't answer), and what it holds
// is imported once it has come back, if the page is still there. Message thread.
#pragma once

#include "app/settings/SettingsForm.h"
#include "midi/pages/MidiSettings.h"
#include "midi/pages/SmallButtons.h"
#include "platform/WorkerStop.h"
#include "ui/theme/HelpButton.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class MappingSection final : public SettingsForm, private juce::ChangeListener
{
public:
    static constexpr int pageWidth = 520;

    /** Where the strip's buttons go in a strip of width × height. */
    struct StripLayout
    {
        juce::Rectangle<int> help, import, exportButton, clear;
    };
    static StripLayout stripLayoutFor (int width, int height);

    /** "<first device> mapping.json" made legal as a file name, or "Tarnwick mapping.json" without devices. */
    static juce::String proposedExportName (const juce::StringArray& deviceNames);
    /** The user's documents folder when it exists, else the home folder; empty when neither can be found. */
    static juce::File exportStartFolder();

    MappingSection();
    ~MappingSection() override;

    /** Export and clear are enabled exactly when a controller runs and its mapping has a binding. */
    void refresh();

    /** Open the choosers; their results go to the completions below. */
    void importMapping();
    void exportMapping();

    /** What the choosers call with the first chosen file (an empty file when cancelled). They hold the page
        weakly: called after the page is gone, they do nothing. */
    std::function<void (const juce::File&)> importCompletion();
    std::function<void (const juce::File&)> exportCompletion();

    SmallButton& getImportButton() noexcept { return importButton; }
    SmallButton& getExportButton() noexcept { return exportButton; }
    SmallButton& getClearButton() noexcept { return clearButton; }
    HelpButton& getHelpButton() noexcept { return helpButton; }
    juce::Component& getStrip() noexcept { return *strip; }

    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void importChosen (const juce::File& file);
    void importRead (const std::optional<juce::MemoryBlock>& fileBytes);
    void exportChosen (const juce::File& file);

    MidiSettings::TabPresence presence;
    SmallButton importButton {juce::String::fromUTF8 ("Import mapping\xe2\x80\xa6")};
    SmallButton exportButton {juce::String::fromUTF8 ("Export mapping\xe2\x80\xa6")};
    SmallButton clearButton {"Clear all"};
    HelpButton helpButton {"midi-controllers"};
    juce::Component* strip = nullptr; // owned by the form
    std::unique_ptr<juce::FileChooser> chooser;
    // The reads of chosen files. Their jobs own what they use: nothing here waits for one.
    tarnwick::platform::ThreadsOfTheirOwn mappingReads {"the mapping page's file reads", 0};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingSection)
};
