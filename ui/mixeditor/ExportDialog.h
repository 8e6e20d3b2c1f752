// The sheet in which the user exports a mix: the mix, the format, the sample rate and four switches
// (normalise, tracklist files, SoundCloud upload page, stems), the save dialog, the export on a thread of
// its own with its progress, and a one-line result. ExportSheetOverlay dims the window and holds one dialog;
// ExportSheetOverlay::show is how the mix editor opens it. The dialog reads the library through the mix
// editor's controller, and only on the message thread: the export thread sees a snapshot taken before it
// starts, and owns, with the dialog, everything it uses, so that closing the dialog never waits long for it: an
// export held in a read that never returns (a drive that stopped answering) is left to end by itself.
#pragma once

#include "export/BackgroundExport.h"
#include "export/ExportJob.h"
#include "export/MixExporter.h"
#include "platform/WorkerStop.h"
#include "ui/mixeditor/MixEditorController.h"
#include "ui/theme/HelpButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ExportDialog final : public juce::Component, private juce::Timer
{
public:
    using Job = tarnwick::ExportJob;

    static constexpr int width = 480;
    static constexpr int heightWithoutStems = 464;
    static constexpr int heightWithStems = 508;
    static constexpr int pollIntervalMs = 66;
    /** How long closing the dialog waits for a cancelled export to end: one that notices the cancel between its
        blocks ends well within it, and the window is not held longer by one held in a read. */
    static constexpr int cancelPatienceMs = 250;

    /** The snapshot of the mix that an export works on. Message thread: it reads the library. */
    static Job makeJob (MixEditorController& controller, const tarnwick::Mix& mix);

    /** Exports the controller's current mix without any window; `owner` runs it and prints the report line.
        Returns at once. Message thread. */
    static void exportInBackground (MixEditorController& controller, const juce::File& target,
                                    const tarnwick::MixExporter::Options& options, bool withStems,
                                    tarnwick::BackgroundExport& owner);

    /** A switch painted as a pill with a sliding knob. */
    class Switch final : public juce::ToggleButton
    {
    public:
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    explicit ExportDialog (MixEditorController& controller);
    /** Stops the poll and asks a running export to stop, waiting for it at most cancelPatienceMs (the export checks
        between blocks); one held in a read ends by itself, its files with it. */
    ~ExportDialog() override;

    /** The Export button: opens the save dialog for the chosen mix and format. */
    void start();
    /** Snapshots the chosen mix, takes the options and switch states from the controls, starts the export. */
    void beginExport (const juce::File& target);
    /** Enabled states, the stems switch and the size, the Cancel caption. */
    void updateControls();
    /** Closes the enclosing overlay later, on the message thread. */
    void close();

    /** From the start of an export until the poll has taken its result. */
    bool isExporting() const { return run != nullptr; }
    /** Where the save dialog starts: the chosen mix's name (or "Mix") made a legal file name, with the chosen
        format's extension, in the user's music folder. Empty without a chosen mix. */
    juce::File proposedTarget() const;
    /** The mix's name made a file name by the project's naming rules, without leading dots (which would hide
        the file), "Mix" when nothing is left, with the extension. */
    static juce::String exportFileNameFor (const juce::String& mixName, const juce::String& extension);

    // --- Seams: the desktop services the dialog reaches; tests replace them ------------------------------
    /** Launches the save dialog and calls back with the confirmed file (empty when cancelled). */
    std::function<void (juce::FileChooser&, std::function<void (const juce::File&)>)> chooseTarget;
    /** Asks whether the named files may be replaced; calls back with the answer. */
    std::function<void (const juce::String& question, std::function<void (bool)>)> confirmReplace;
    /** Puts text on the system clipboard. */
    std::function<void (const juce::String&)> copyToClipboard;
    /** Milliseconds on a steadily rising clock, on which an export's reads that bring nothing for the drive's
        patience are told; the high-resolution counter by default. */
    std::function<double()> now;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // --- State, readable by the screen's tests -----------------------------------------------------------
    MixEditorController& controller;
    juce::String selectedMixId;
    juce::ComboBox mixBox, formatBox, rateBox;
    Switch normaliseSwitch, tracklistSwitch, soundCloudSwitch, stemsSwitch;
    HelpButton helpButton {"export-a-mix"};
    juce::TextButton cancelButton {"Cancel"};
    juce::TextButton exportButton {juce::String::fromUTF8 ("Export\xe2\x80\xa6")};
    std::unique_ptr<juce::FileChooser> chooser;

    /** The result line, or while an export waits on a file whose drive doesn't answer, the sentence that says so. */
    juce::String statusText() const { return status; }
    bool statusIsAnError() const { return statusIsError; }
    /** 0..1 while exporting, −1 otherwise. */
    double currentProgress() const;
    juce::Rectangle<int> getRowsArea() const { return rowsArea; }
    juce::Rectangle<int> getStatusArea() const { return statusArea; }

private:
    struct Run;
    static void exportOnItsThread (Run& run, const std::atomic<bool>& stopping);
    void timerCallback() override;
    /** The format chosen in the format box. */
    int chosenFormat() const;
    void confirmAndBegin (const juce::File& confirmed, int format);

    // Message thread
    Job job; // the snapshot of the last export begun, for the result line's extras
    juce::File target;
    tarnwick::MixExporter::Options options;
    std::shared_ptr<Run> run; // the export under way, shared with its thread
    std::optional<tarnwick::MixExporter::Result> result;
    juce::String status;
    bool statusIsError = false;

    juce::Rectangle<int> rowsArea, statusArea;
    tarnwick::platform::ThreadsOfTheirOwn exportThreads {"the export dialog's export", cancelPatienceMs};

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExportDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportDialog)
};

/** The dimmed full-window layer that shows one export dialog, centred; Escape closes the dialog, and no key
    reaches what lies behind. */
class ExportSheetOverlay final : public juce::Component, private juce::ComponentListener
{
public:
    explicit ExportSheetOverlay (MixEditorController& controller);
    ~ExportSheetOverlay() override;

    /** Shows a new overlay with a new dialog over the window content that holds anyComponent; returns it. */
    static ExportSheetOverlay& show (MixEditorController& controller, juce::Component& anyComponent);

    ExportDialog dialog;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    void followParent();

    juce::Component::SafePointer<juce::Component> watchedParent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportSheetOverlay)
};
