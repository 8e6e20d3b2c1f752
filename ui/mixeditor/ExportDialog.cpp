/*
 * Lets the user pick a mix and its settings, renders it to a file on a worker thread and reports
 * the outcome, inside a sheet laid over the window. An export goes through start, confirmAndBegin
 * and beginExport, with two asynchronous questions on the way, and each step checks again that the
 * dialog or the mix still exists. From there the worker and the dialog meet only in a shared Run:
 * the worker fills it and sets finished last, and timerCallback polls it on the message thread.
 * The overlay holds the dialog as a member, so closing the sheet destroys the dialog, whose
 * destructor stops the worker.
 */
#include "ui/mixeditor/ExportDialog.h"

#include "audio/ReadsUnderWay.h"
#include "export/SideFileTexts.h"
#include "model/Analytics.h"
#include "model/FileNaming.h"
#include "model/FileReads.h"
#include "platform/RevealFile.h"
#include "platform/UserFolders.h"
#include "platform/WorkerStop.h"
#include "stems/StemFiles.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WebPageOpener.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace tarnwick;

namespace
{
constexpr int exportDialogInset = 24;
constexpr int titleStripHeight = 42;
// Both heights give rows of 44 pixels, 308 / 7 with the stems row and 264 / 6 without, so showing
// that row doesn't shift the others. Change the two together.
constexpr int rowsHeightWithStems = 308;
constexpr int rowsHeightWithoutStems = 264;
constexpr int buttonStripHeight = 30;

const juce::String soundCloudUploadPage = "https://soundcloud.com/upload";

const juce::String& middleDot()
{
    static const juce::String text = juce::String::fromUTF8 (" \xc2\xb7 ");
    return text;
}

// The order is that of the rows in resized: three boxes, then the switches. The stems label must
// stay last, because without stems paint simply stops after six.
juce::StringArray rowLabels()
{
    // The minus sign and "14 LUFS" are separate literals because a hex escape takes in every hex
    // digit that follows: joined, \x92 and 14 would be read as one escape.
    return {"Mix",
            "Format",
            "Sample rate",
            juce::String::fromUTF8 ("Normalise to \xe2\x88\x92"
                                    "14 LUFS"),
            "Include tracklist (.cue and .txt)",
            "Then open SoundCloud upload",
            juce::String::fromUTF8 ("Also export each track\xe2\x80\x99s stems")};
}

// Asks per track whether stem files are present and stops at the first track that has some.
bool jobHasStems (const ExportDialog::Job& job)
{
    return std::any_of (job.stems.begin(), job.stems.end(),
                        [] (const auto& pair) { return !presentStems (pair.first).empty(); });
}
} // namespace

//==============================================================================================================
namespace
{
/** The library measures the mix's tracks whose stored length may be a guess, now that their files may be there;
    the export measures them for itself meanwhile. */
void measureTheTracksOf (tarnwick::Library& library, const Mix* mix)
{
    if (mix != nullptr)
        for (const auto& entry : mix->entries)
            library.measureLengthIfDue (entry.trackId);
}
} // namespace

// Besides building the job it asks the library to measure lengths, so it isn't a pure query.
// updateControls calls it as well, each time it needs to know whether the mix has stems.
ExportDialog::Job ExportDialog::makeJob (MixEditorController& controller, const Mix& mix)
{
    measureTheTracksOf (controller.library, &mix);
    return makeExportJob (controller.library, mix);
}

// Exports the controller's current mix, not a choice made in a dialog, and leaves the running
// export to the given owner. The mix may be null here: the measuring skips it and start receives
// the null pointer.
void ExportDialog::exportInBackground (MixEditorController& controller, const juce::File& target,
                                       const MixExporter::Options& options, bool withStems, BackgroundExport& owner)
{
    measureTheTracksOf (controller.library, controller.currentMix());
    owner.start (controller.library, controller.currentMix(), target, options, withStems);
}

//==============================================================================================================
void ExportDialog::Switch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto on = getToggleState();
    // The knob's centre sits 11 px from the pill's end, which is the pill's corner radius. With a
    // knob radius of 9 this leaves an even 2 px rim.
    const auto pill = juce::Rectangle<float> (38.0f, 22.0f).withCentre (getLocalBounds().toFloat().getCentre());
    const float opacity = isEnabled() ? 1.0f : 0.5f;

    g.setColour (
        (on ? Theme::accent : juce::Colours::white.withAlpha ((juce::uint8) 0x26)).withMultipliedAlpha (opacity));
    g.fillRoundedRectangle (pill, 11.0f);

    const auto knobX = on ? pill.getRight() - 11.0f : pill.getX() + 11.0f;
    g.setColour (juce::Colours::white.withMultipliedAlpha (opacity));
    g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre ({knobX, pill.getCentreY()}));
}

//==============================================================================================================
/** What one export shares with its thread: the snapshot and settings it works on, and what it hands back. Freed by
    whichever of the two lets go last. */
struct ExportDialog::Run
{
    Job job;
    juce::File target;
    MixExporter::Options options;
    bool writeTracklist = true;
    bool copyStems = false;

    // These are read by the dialog while the worker runs, so they are atomic and need no lock.
    std::atomic<double> progress {0.0};
    std::atomic<bool> finished {false};
    ReadsUnderWay reads;

    std::mutex lock; // guards the three below, written by the export's thread before it sets finished
    std::optional<MixExporter::Result> result;
    // -1 means that no stems were copied because none were asked for or the export failed earlier;
    // 0 or more is what the copying returned.
    int stemsCopied = -1;
    juce::String error;
};

// Fills the boxes and switches before updateControls runs, which reads the selection to decide on
// the stems row. The dialogs, the clipboard and the clock are called through function members, so
// the export steps don't depend on how a question is put to the user.
ExportDialog::ExportDialog (MixEditorController& editorController)
    : controller (editorController)
{
    if (const auto* mix = controller.currentMix())
        selectedMixId = mix->id;

    chooseTarget = [] (juce::FileChooser& fileChooser, std::function<void (const juce::File&)> onChosen)
    {
        // A cancelled chooser passes on an empty file, which start takes as the end of the
        // attempt.
        fileChooser.launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                     juce::FileBrowserComponent::warnAboutOverwriting,
                                 [onChosen] (const juce::FileChooser& done) { onChosen (done.getResult()); });
    };
    confirmReplace = [] (const juce::String& question, std::function<void (bool)> onAnswer)
    {
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, "Replace files?", question, "Replace", "Cancel", nullptr,
            juce::ModalCallbackFunction::create ([onAnswer] (int answer) { onAnswer (answer != 0); }));
    };
    copyToClipboard = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    now = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // Mixes in library order; the item id is the position + 1.
    int position = 0;
    for (const auto& mix : controller.library.mixes)
    {
        // Ids start at 1 because a ComboBox uses 0 for "nothing selected".
        mixBox.addItem (mix.name + " (" + juce::String ((int) mix.entries.size()) + " tracks)", ++position);
        if (mix.id == selectedMixId)
            mixBox.setSelectedId (position, juce::dontSendNotification);
    }
    mixBox.onChange = [this]
    {
        // With nothing selected the id is 0 and the index -1, so the range check leaves the
        // earlier choice in place.
        const auto index = mixBox.getSelectedId() - 1;
        if (index >= 0 && index < (int) controller.library.mixes.size())
            selectedMixId = controller.library.mixes[(size_t) index].id;
        updateControls();
    };

    for (size_t i = 0; i < MixExporter::formats().size(); ++i)
        formatBox.addItem (MixExporter::formatLabel (MixExporter::formats()[i]), (int) i + 1);
    formatBox.setSelectedId (1, juce::dontSendNotification);
    rateBox.addItem ("44.1 kHz", 1);
    rateBox.addItem ("48 kHz", 2);
    rateBox.setSelectedId (1, juce::dontSendNotification);

    for (auto* box : {&mixBox, &formatBox, &rateBox})
        addAndMakeVisible (*box);

    normaliseSwitch.setToggleState (true, juce::dontSendNotification);
    tracklistSwitch.setToggleState (true, juce::dontSendNotification);
    soundCloudSwitch.setTooltip ("When the export is done, open SoundCloud's upload page, show the file and copy a "
                                 "description with the tracklist");
    for (auto* toggle : {&normaliseSwitch, &tracklistSwitch, &soundCloudSwitch})
        addAndMakeVisible (*toggle);
    // Starts hidden, which matches the height set below. updateControls resizes only when the
    // visibility changes, so the two must agree at the outset.
    addChildComponent (stemsSwitch);

    addAndMakeVisible (helpButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (exportButton);
    exportButton.setColour (juce::TextButton::buttonColourId, Theme::accent);
    cancelButton.onClick = [this] { close(); };
    exportButton.onClick = [this] { start(); };

    setSize (width, heightWithoutStems);
    updateControls();
}

// The worker's function captures the shared Run and the stop flag but not the dialog, so Run stays
// valid for the thread even when the dialog lets go of it first.
ExportDialog::~ExportDialog()
{
    stopTimer();
    (void) exportThreads.stopAll();
}

// -1 stands for "no export", which differs from an export still at 0; paint draws the progress
// only from 0 upwards.
double ExportDialog::currentProgress() const
{
    return run != nullptr ? run->progress.load() : -1.0;
}

//==============================================================================================================
int ExportDialog::chosenFormat() const
{
    const auto& list = MixExporter::formats();
    // With nothing selected, the index of -1 becomes 0 and the first format is used. The list must
    // not be empty, or the upper bound would fall below the lower one.
    const auto index = std::clamp (formatBox.getSelectedId() - 1, 0, (int) list.size() - 1);
    return list[(size_t) index];
}

// Leading dots and spaces are cut, since a name that starts with a dot is a hidden file on
// Unix-like systems. If the stem is "..Demo" at that point it becomes "Demo", and one of dots
// alone ends up empty and is replaced by "Mix".
juce::String ExportDialog::exportFileNameFor (const juce::String& mixName, const juce::String& extension)
{
    auto stem = fileNameStemFromText (mixName).trimCharactersAtStart (". ").trim();
    if (stem.isEmpty())
        stem = "Mix";
    return fileNameWithin (stem, {}, extension);
}

// Gives an empty file when the mix is gone, and falls back to the working directory when there is
// no music folder.
juce::File ExportDialog::proposedTarget() const
{
    const auto* mix = controller.library.findMix (selectedMixId);
    if (mix == nullptr)
        return {};

    const auto fileName = exportFileNameFor (mix->name, MixExporter::extensionFor (chosenFormat()));
    const auto folder = platform::userMusicFolder();
    return folder == juce::File() ? juce::File::getCurrentWorkingDirectory().getChildFile (fileName)
                                  : folder.getChildFile (fileName);
}

void ExportDialog::start()
{
    if (controller.library.findMix (selectedMixId) == nullptr)
        return;

    const auto format = chosenFormat();
    // The chooser is a member because it has to outlive this call: JUCE delivers the answer later,
    // and destroying the chooser would end the dialog.
    chooser =
        std::make_unique<juce::FileChooser> ("Export mix", proposedTarget(), "*." + MixExporter::extensionFor (format));
    chooseTarget (*chooser,
                  [weakThis = juce::WeakReference<ExportDialog> (this), format] (const juce::File& confirmed)
                  {
                      // The sheet can be closed while the save dialog is open, so the weak
                      // reference is tested before use.
                      if (weakThis != nullptr && confirmed != juce::File())
                          weakThis->confirmAndBegin (confirmed, format);
                  });
}

// Gathers the names that would be overwritten without the save dialog having asked. If the user
// typed "Set.aif" and the format's extension is "wav", the file checked is "Set.wav", and with the
// tracklist on also "Set.cue" and "Set.txt". A single question then covers all that exist.
void ExportDialog::confirmAndBegin (const juce::File& confirmed, int format)
{
    const auto finalFile = confirmed.withFileExtension (MixExporter::extensionFor (format));

    // The save dialog warned about the file the user typed; the files written beside or instead of it get
    // their own question.
    juce::StringArray existing;
    // When the extension was already right, the save dialog has asked about this very file, and a
    // second question would only repeat it.
    if (finalFile != confirmed && finalFile.existsAsFile())
        existing.add (finalFile.getFileName());
    if (tracklistSwitch.getToggleState())
        for (const auto* extension : {".cue", ".txt"})
            if (const auto side = finalFile.withFileExtension (extension); side.existsAsFile())
                existing.add (side.getFileName());

    if (existing.isEmpty())
    {
        beginExport (finalFile);
        return;
    }

    const auto question =
        (existing.size() == 1 ? existing[0] + " already exists" : existing.joinIntoString (", ") + " already exist") +
        " in " + finalFile.getParentDirectory().getFullPathName() + ". Replace?";
    confirmReplace (question,
                    [weakThis = juce::WeakReference<ExportDialog> (this), finalFile] (bool replace)
                    {
                        if (weakThis != nullptr && replace)
                            weakThis->beginExport (finalFile);
                    });
}

// The mix is looked up again because time has passed since the button was pressed, and a second
// export is refused while one runs. Settings are read from the controls here, on the message
// thread, since the worker must not touch components.
void ExportDialog::beginExport (const juce::File& exportTarget)
{
    const auto* mix = controller.library.findMix (selectedMixId);
    if (mix == nullptr || isExporting())
        return;

    job = makeJob (controller, *mix);
    target = exportTarget;
    options = {};
    options.format = chosenFormat();
    // An id of 0, for no selection, is raised to 1 and so means 44.1 kHz; only id 2 gives 48 kHz.
    options.sampleRate = std::clamp (rateBox.getSelectedId(), 1, 2) == 1 ? 44100.0 : 48000.0;
    options.normalise = normaliseSwitch.getToggleState();
    options.withSideFiles = tracklistSwitch.getToggleState();

    auto next = std::make_shared<Run>();
    next->job = job;
    next->target = target;
    next->options = options;
    next->writeTracklist = options.withSideFiles;
    // The visibility counts too: stems are copied only when the row is offered for this mix and
    // switched on.
    next->copyStems = stemsSwitch.isVisible() && stemsSwitch.getToggleState();

    // The last outcome is cleared first. An old status text would keep paint from drawing the
    // progress, and an old result would leave the button on "Done".
    result.reset();
    status.clear();
    statusIsError = false;
    run = next;
    if (!exportThreads.start ("Tarnwick export",
                              [next, stopping = exportThreads.stopFlag()] { exportOnItsThread (*next, *stopping); }))
    {
        // A thread that can't start is treated as an export that finished with an error, so the
        // next timer tick reports it the same way as other failures. No lock is needed, as no
        // other thread holds this Run.
        next->error = "Couldn't start the export";
        next->finished = true;
    }

    startTimer (pollIntervalMs);
    updateControls();
}

// Works through the stages in order: measure the lengths still due, render, write the side files,
// copy the stems. The side files and stems depend on a rendered mix, so each stage is skipped once
// the result is empty. It uses only what Run holds, never the dialog.
void ExportDialog::exportOnItsThread (Run& run, const std::atomic<bool>& stopping)
{
    // Every read of this thread moves the count the dialog watches, and so does every block rendered.
    const FileReadWatch reads (run.reads.counter());
    const auto shouldStop = [&stopping] { return stopping.load(); };
    auto& job = run.job;
    measureLengthsStillDue (job, shouldStop, &run.reads);
    juce::String exportError;
    auto exported = MixExporter::run (
        job.timeline, job.trackFiles, run.target, run.options,
        [&run] (double fraction)
        {
            run.progress = fraction;
            run.reads.goesOn();
        },
        shouldStop, exportError, &run.reads);

    if (exported.has_value() && run.writeTracklist &&
        !MixExporter::writeSideFiles (run.target, job.mixName, job.items, job.timeline.entryStartSeconds()))
    {
        exported.reset(); // the audio is written, but the export as asked for is not
        exportError =
            "Saved " + run.target.getFileName() + ", but couldn't write the CUE sheet and tracklist beside it";
    }

    int copied = -1;
    if (exported.has_value() && run.copyStems)
        copied = copyTrackStems (job.stems, run.target, shouldStop);

    {
        const std::scoped_lock hold (run.lock);
        run.stemsCopied = copied;
        run.result = std::move (exported);
        run.error = exportError;
    }
    // Must come after the results are stored. The timer takes the outcome on the first tick that
    // sees this flag and then lets go of Run, so results stored later would be lost.
    run.finished = true;
}

// While the export runs, each tick refreshes the status line; the first tick after it has finished
// collects the outcome and stops the timer.
void ExportDialog::timerCallback()
{
    if (run == nullptr)
    {
        stopTimer();
        return;
    }

    if (!run->finished)
    {
        // Instead of a progress that stands still, which file waits and why; once the mix is written, only files of
        // the data folder are read (the stems copied).
        const auto waitedOn = run->progress < 1.0 ? run->reads.fileNotAnswering (now()) : std::optional<juce::File>();
        const auto waiting =
            waitedOn.has_value() ? driveNotAnsweringText (waitedOn->getFullPathName().quoted()) : juce::String();
        // Once the drive answers, the waiting text is empty again and clears the status, which
        // brings the progress bar back, because paint shows the bar only with an empty status.
        if (waiting != status)
        {
            status = waiting;
            statusIsError = waiting.isNotEmpty();
        }
        repaint (statusArea);
        return;
    }

    stopTimer();
    // Clearing the member ends the running state before updateControls is called below, while the
    // local pointer keeps the results alive until they have been read.
    const auto done = std::exchange (run, nullptr);
    int copied = -1;
    juce::String error;
    {
        const std::scoped_lock hold (done->lock);
        result = done->result;
        copied = done->stemsCopied;
        error = done->error;
    }

    if (result.has_value())
    {
        // A silent mix has no finite loudness, so it gets a word in place of a number.
        const auto loudness = std::isfinite (result->measuredLufs)
                                  ? juce::String (result->measuredLufs, 1) + " LUFS before normalising"
                                  : juce::String ("silent");
        status = "Saved " + result->file.getFileName() + middleDot() + formatMinutesSeconds (result->seconds) +
                 middleDot() + loudness;
        // The count is left out at -1. A count of 1 reads "stems of 1 track" and any other, 0
        // included, takes the plural.
        if (copied >= 0)
            status << middleDot() << "stems of " << copied << (copied == 1 ? " track" : " tracks");
        statusIsError = false;

        juce::NamedValueSet parameters;
        // The parameters are the lower-case extension without its dot (".WAV" becomes "wav") and
        // two flags. The mix's name and the file's path are not among them.
        parameters.set ("format", result->file.getFileExtension().trimCharactersAtStart (".").toLowerCase());
        parameters.set ("stems", copied >= 0);
        parameters.set ("soundcloud", soundCloudSwitch.getToggleState());
        Analytics::send ("mix_export", parameters);

        platform::revealFile (result->file);

        if (soundCloudSwitch.getToggleState())
        {
            // The description comes back as UTF-8 bytes. Passing them through fromUTF8 keeps
            // accented titles intact, which a plain conversion from char text would not.
            copyToClipboard (juce::String::fromUTF8 (
                soundCloudDescription (job.mixName.toStdString(), job.items, job.timeline.entryStartSeconds())
                    .c_str()));
            openWebPage (juce::URL (soundCloudUploadPage));
            status << middleDot() << "SoundCloud is open: drag the file in and paste the copied description";
        }
    }
    else
    {
        status = error;
        statusIsError = true;
    }

    updateControls();
}

//==============================================================================================================
void ExportDialog::updateControls()
{
    const auto running = isExporting();
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &mixBox, &formatBox, &rateBox, &normaliseSwitch, &tracklistSwitch, &soundCloudSwitch, &stemsSwitch})
        control->setEnabled (!running);

    const auto* mix = controller.library.findMix (selectedMixId);
    const auto anyStems = mix != nullptr && jobHasStems (makeJob (controller, *mix));
    if (anyStems != stemsSwitch.isVisible())
    {
        stemsSwitch.setVisible (anyStems);
        // A hidden switch is also turned off, so a choice made for one mix doesn't carry over to
        // another that has stems.
        if (!anyStems)
            stemsSwitch.setToggleState (false, juce::dontSendNotification);
        // setSize keeps the top left corner in place, so the centre is noted first and restored
        // afterwards. The sheet then grows and shrinks evenly above and below.
        const auto centre = getBounds().getCentre();
        setSize (width, anyStems ? heightWithStems : heightWithoutStems);
        if (getParentComponent() != nullptr)
            setCentrePosition (centre);
        resized();
    }

    exportButton.setEnabled (mix != nullptr && !mix->entries.empty() && !running);

    // Both captions lead to close. "Done" appears only with a result, so after a failure the
    // button still reads "Cancel".
    const juce::String caption = result.has_value() ? "Done" : "Cancel";
    if (cancelButton.getButtonText() != caption)
    {
        cancelButton.setButtonText (caption);
        cancelButton.repaint();
    }
    repaint();
}

// The deletion is put off to a later message because this usually runs inside the click of a
// button that belongs to the sheet, and that button would be destroyed during its own callback.
// The safe pointer turns null if the sheet goes first, so a second call deletes nothing twice.
// Without an overlay as parent nothing happens.
void ExportDialog::close()
{
    if (auto* overlay = dynamic_cast<ExportSheetOverlay*> (getParentComponent()))
        juce::MessageManager::callAsync (
            [safeOverlay = juce::Component::SafePointer<ExportSheetOverlay> (overlay)]
            {
                if (safeOverlay != nullptr)
                    delete safeOverlay.getComponent();
            });
}

//==============================================================================================================
void ExportDialog::resized()
{
    auto inner = getLocalBounds().reduced (exportDialogInset);
    const auto withStems = stemsSwitch.isVisible();
    const auto buttons = inner.removeFromBottom (std::min (buttonStripHeight, inner.getHeight()));
    inner = getLocalBounds().reduced (exportDialogInset);
    inner.removeFromTop (std::min (titleStripHeight, inner.getHeight()));

    rowsArea =
        inner.removeFromTop (std::min (inner.getHeight(), withStems ? rowsHeightWithStems : rowsHeightWithoutStems));
    const int rowCount = withStems ? 7 : 6;
    const int rowHeight = rowsArea.getHeight() / rowCount;
    const auto row = [&] (int index)
    { return rowsArea.withY (rowsArea.getY() + index * rowHeight).withHeight (rowHeight); };

    const int boxWidths[] {250, 170, 170};
    juce::ComboBox* boxes[] {&mixBox, &formatBox, &rateBox};
    for (int i = 0; i < 3; ++i)
    {
        // A box gets narrower if the rows can't hold its full width, leaving 10 px on either side.
        // In a 44 px row it is 30 px high and starts 7 px down.
        const auto boxWidth = std::min (boxWidths[i], rowsArea.getWidth() - 20);
        const auto r = row (i);
        boxes[i]->setBounds (r.getRight() - 10 - boxWidth, r.getY() + 7, boxWidth, rowHeight - 14);
    }

    Switch* switches[] {&normaliseSwitch, &tracklistSwitch, &soundCloudSwitch, &stemsSwitch};
    // The switches follow the three boxes, in rows 3 to 6. Without stems the last one is placed
    // just below the rows, where it isn't seen because it is hidden.
    for (int i = 0; i < 4; ++i)
    {
        const auto r = row (3 + i);
        switches[i]->setBounds (r.getRight() - 14 - 40, r.getY() + (rowHeight - 24) / 2, 40, 24);
    }

    inner.removeFromTop (std::min (12, inner.getHeight()));
    statusArea = inner.removeFromTop (std::min (36, inner.getHeight())).withWidth (getWidth() - 2 * exportDialogInset);

    helpButton.setBounds (buttons.getX(), buttons.getY(), 30, 30);
    exportButton.setBounds (buttons.getRight() - 96, buttons.getY(), 96, buttons.getHeight());
    cancelButton.setBounds (exportButton.getX() - 10 - 84, buttons.getY(), 84, buttons.getHeight());
}

void ExportDialog::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (Theme::panel);
    g.fillRoundedRectangle (bounds, 14.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1F));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 14.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (20.0f, 2));
    g.drawText ("Export mix", juce::Rectangle<int> (24, 24, getWidth() - 48, 26), juce::Justification::centredLeft,
                true);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0D));
    g.fillRoundedRectangle (rowsArea.toFloat(), 8.0f);

    const auto withStems = stemsSwitch.isVisible();
    const int rowCount = withStems ? 7 : 6;
    // Must match the row arithmetic in resized, or the labels drift away from their controls.
    const int rowHeight = rowsArea.getHeight() / rowCount;
    const auto labels = rowLabels();
    g.setFont (Theme::font (14.0f));
    for (int i = 0; i < rowCount; ++i)
    {
        const auto r = rowsArea.withY (rowsArea.getY() + i * rowHeight).withHeight (rowHeight).reduced (14, 0);
        if (i > 0)
        {
            g.setColour (Theme::hairline);
            g.fillRect (r.withHeight (1));
        }
        g.setColour (juce::Colours::white);
        g.drawText (labels[i], r, juce::Justification::centredLeft, true);
    }

    const auto* mix = controller.library.findMix (selectedMixId);
    if (mix == nullptr || mix->entries.empty())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.0f));
        g.drawText (mix == nullptr ? "Create a mix first." : "This mix has no tracks yet.", statusArea,
                    juce::Justification::centredLeft, true);
    }

    // While the export waits on a file whose drive doesn't answer, the status line says so in place of the progress.
    if (const auto fraction = currentProgress(); fraction >= 0.0 && status.isEmpty())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f));
        // The percentage is cut, not rounded, so 0.999 reads 99% and 100% appears only at the full
        // fraction.
        g.drawText (juce::String::fromUTF8 ("Rendering\xe2\x80\xa6 ") + juce::String ((int) (fraction * 100.0)) + "%",
                    statusArea.withHeight (std::min (16, statusArea.getHeight())), juce::Justification::centredLeft,
                    true);
        const auto bar = statusArea.toFloat().withTrimmedTop (16.0f).withHeight (
            std::min (6.0f, std::max (0.0f, (float) statusArea.getHeight() - 16.0f)));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
        g.fillRoundedRectangle (bar, 3.0f);
        g.setColour (Theme::orange);
        // The clamp keeps the bar inside its track if the fraction strays outside 0..1.
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * (float) std::clamp (fraction, 0.0, 1.0)), 3.0f);
        return;
    }

    const auto text = statusText();
    if (text.isEmpty())
        return;
    const auto isError = statusIsAnError();
    const auto colour = isError ? Theme::red : Theme::green;
    // The icon is centred in a 16 px column and the text begins 6 px after it. Long messages may
    // wrap to a second line.
    const auto iconColumn = statusArea.toFloat().withWidth (16.0f);
    Theme::drawIcon (g, isError ? Theme::Icon::warning : Theme::Icon::tick,
                     juce::Rectangle<float> (14.0f, 14.0f).withCentre (iconColumn.getCentre()), colour, 1.8f);
    g.setColour (colour);
    g.setFont (Theme::font (12.0f));
    g.drawFittedText (text, statusArea.withTrimmedLeft (16 + 6), juce::Justification::centredLeft, 2);
}

//==============================================================================================================
ExportSheetOverlay::ExportSheetOverlay (MixEditorController& controller)
    : dialog (controller)
{
    addAndMakeVisible (dialog);
    setWantsKeyboardFocus (true);
}

ExportSheetOverlay::~ExportSheetOverlay()
{
    if (watchedParent != nullptr)
        watchedParent->removeComponentListener (this);
}

// Prefers the window's content component as host, so the sheet covers the content and not the
// window's own frame. The overlay is attached and visible before it asks for the focus, since JUCE
// gives the focus only to a component that is showing. The returned reference is valid only until
// the sheet closes.
ExportSheetOverlay& ExportSheetOverlay::show (MixEditorController& controller, juce::Component& anyComponent)
{
    auto* top = anyComponent.getTopLevelComponent();
    juce::Component* host = top;
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (top);
        window != nullptr && window->getContentComponent() != nullptr)
        host = window->getContentComponent();

    auto* overlay = new ExportSheetOverlay (controller); // owned by the host; deleted by ExportDialog::close
    host->addAndMakeVisible (overlay);
    overlay->toFront (false);
    overlay->setBounds (host->getLocalBounds());
    overlay->grabKeyboardFocus();
    return *overlay;
}

void ExportSheetOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
}

// Runs whenever the overlay changes size and puts the dialog back in the middle.
void ExportSheetOverlay::resized()
{
    dialog.setTopLeftPosition (getWidth() / 2 - dialog.getWidth() / 2, getHeight() / 2 - dialog.getHeight() / 2);
}

// Reports each key as handled, even those it ignores, because JUCE passes an unhandled key on to
// the parent and the screen behind would react to it. Escape closes only without Shift, Ctrl or
// Alt.
bool ExportSheetOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
        dialog.close();
    return true;
}

// Moves the listener from the old parent to the new one. JUCE also calls this when a component
// further up is moved to another parent; removing before adding keeps it to one registration.
void ExportSheetOverlay::parentHierarchyChanged()
{
    if (watchedParent != nullptr)
        watchedParent->removeComponentListener (this);
    watchedParent = getParentComponent();
    if (watchedParent != nullptr)
        watchedParent->addComponentListener (this);
}

void ExportSheetOverlay::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Bounds are relative to the parent, so a parent that only moves needs no answer.
    if (wasResized)
        followParent();
}

void ExportSheetOverlay::componentBeingDeleted (juce::Component& component)
{
    // The window goes away with the sheet still open: the sheet goes with it (cancelling an export).
    component.removeComponentListener (this);
    // Cleared before the deletion, so that the destructor doesn't try to unregister from a
    // component that is already being destroyed. The deletion has to happen here because a JUCE
    // component doesn't delete its children.
    watchedParent = nullptr;
    delete this;
}

void ExportSheetOverlay::followParent()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}
