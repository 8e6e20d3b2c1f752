// The export dialog on a fixture library: a whole export through beginExport with its result line, the
// statistics event, the revealed file, the clipboard and the browser; a failed export; the stems switch and
// the dialog's size; a library without mixes; Escape during an export; Cancel while a track's reads never return;
// and the extension the save dialog's answer gets, with the question about files that would be replaced.
#include "model/FileNaming.h"
#include "model/FileReads.h"
#include "platform/RevealFile.h"
#include "platform/WorkerStop.h"
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/read_faults/HeldReads.h"
#include "ui/mixeditor/ExportDialog.h"
#include "ui/mixeditor/support/TimelineRig.h"
#include "ui/theme/WebPageOpener.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// The separator between the parts of the result line. Tests put it before an expected part to
// check that the part stands on its own.
const juce::String exportDot = juce::String::fromUTF8 (" \xc2\xb7 ");

/** "Mix 1": two 12 s click tracks ("x0", "x1"); "Quiet": one silent track. The desktop services record. */
struct ExportRig
{
    // Without mixes the tracks are still added, so the library isn't empty and only the choice of
    // a mix is missing.
    explicit ExportRig (bool withMixes = true)
    {
        rig.addTrack ("x0", 120.0, 12.0);
        rig.addTrack ("x1", 120.0, 12.0);
        rig.addTrack ("hush", 120.0, 6.0);
        if (withMixes)
        {
            rig.addMix ("mix-1", "Mix 1", {{"e0", "x0"}, {"e1", "x1"}});
            rig.addMix ("quiet", "Quiet", {{"q0", "hush"}});
        }
        rig.start();
        // Replaces the track's audio with silence of the same 6 s, so the file still fits the
        // length the track was added with.
        EXPECT_TRUE (writeAudioFile (juce::File (rig.track ("hush").path), makeSilence (6.0, 44100.0), 44100.0));
        rig.app().currentMixId = withMixes ? "mix-1" : "";
        EXPECT_TRUE (folder().createDirectory());
        Analytics::setSink (sink);
        // Built last, when the current mix, the export folder and the statistics sink are in
        // place.
        makeDialog();
    }

    // The sink is shared by the whole program, so it is taken out again before the next test.
    ~ExportRig() { Analytics::setSink (nullptr); }

    void makeDialog()
    {
        dialog = std::make_unique<ExportDialog> (rig.controller());
        // Keeps the test away from the system's clipboard.
        dialog->copyToClipboard = [this] (const juce::String& text) { clipboard = text; };
    }

    // Tells whether the export ended in time, not whether it succeeded: a failed one returns true
    // as well, so callers check the status line.
    bool exportTo (const juce::File& target)
    {
        dialog->beginExport (target);
        // Both conditions are needed, since the dialog counts as finished only once its progress
        // has gone back below zero too.
        return pumpUntil ([this] { return !dialog->isExporting() && dialog->currentProgress() < 0.0; }, 60000);
    }

    juce::File folder() const { return fixtureFolder().getChildFile ("exports"); }

    // The order of the members matters. The dialog is declared last and so destroyed first, while
    // the rig, the clipboard text and the two recorders it uses still exist. The lists likewise
    // outlive the objects that add to them.
    MixEditorRig rig;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    juce::String clipboard;
    juce::Array<juce::File> revealed;
    juce::Array<juce::URL> opened;
    platform::ScopedFileRevealer revealer {[this] (const juce::File& file) { revealed.add (file); }};
    ScopedWebPageOpener opener {[this] (const juce::URL& url) { opened.add (url); }};
    std::unique_ptr<ExportDialog> dialog;
};

/** Four stems as long as the fixture's 12 s tracks: stems play in place of their track, so an export holds them to
    its length. */
void makeStemFiles (const juce::String& trackId)
{
    // Silence will do, because the tests look at which tracks have stems and not at how they
    // sound.
    for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
    {
        const auto file = stemFilePath (trackId, stem);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeAudioFile (file, makeSilence (12.0, 44100.0), 44100.0, FixtureFormat::flac, 24));
    }
}
} // namespace

TEST (ExportDialog, ExportsTheMixAndReportsTheResultLine)
{
    ExportRig exportRig;
    auto& dialog = *exportRig.dialog;
    // No stem files exist yet, so the dialog has its smaller size.
    EXPECT_EQ (dialog.getHeight(), ExportDialog::heightWithoutStems);
    EXPECT_EQ (dialog.cancelButton.getButtonText(), "Cancel");
    dialog.formatBox.setSelectedId (3); // FLAC
    // Set without a notification; the export has to read the switch's state when it begins.
    dialog.soundCloudSwitch.setToggleState (true, juce::dontSendNotification);

    const auto target = exportRig.folder().getChildFile ("Mix 1.flac");
    ASSERT_TRUE (exportRig.exportTo (target));

    const auto status = dialog.statusText();
    EXPECT_FALSE (dialog.statusIsAnError());
    // The line is checked in pieces, as the measured loudness between its start and its end isn't
    // fixed here.
    EXPECT_TRUE (status.startsWith ("Saved Mix 1.flac" + exportDot)) << status;
    EXPECT_TRUE (status.contains (" LUFS before normalising")) << status;
    EXPECT_TRUE (status.endsWith (exportDot + "SoundCloud is open: drag the file in and paste the copied description"));
    EXPECT_FALSE (status.contains ("stems of"));
    EXPECT_EQ (dialog.cancelButton.getButtonText(), "Done");

    EXPECT_TRUE (target.existsAsFile());
    // The CUE sheet and the text file lie beside the audio under the same base name, here "Mix
    // 1.cue" and "Mix 1.txt".
    EXPECT_TRUE (target.withFileExtension ("cue").existsAsFile());
    EXPECT_TRUE (target.withFileExtension ("txt").existsAsFile());
    ASSERT_EQ (exportRig.revealed.size(), 1);
    EXPECT_EQ (exportRig.revealed[0], target);
    ASSERT_EQ (exportRig.opened.size(), 1);
    EXPECT_TRUE (exportRig.opened[0].toString (false).endsWith ("/upload"));
    // The copied description lists the tracks by title.
    EXPECT_TRUE (exportRig.clipboard.contains ("Title x0"));

    // One event for the whole export, although it wrote three files.
    ASSERT_EQ (exportRig.sink->events.size(), 1u);
    const auto& event = exportRig.sink->events[0];
    EXPECT_EQ (event.name, "mix_export");
    EXPECT_EQ (event.parameters["format"].toString(), "flac");
    EXPECT_FALSE ((bool) event.parameters["stems"]);
    EXPECT_TRUE ((bool) event.parameters["soundcloud"]);

    // A second export switches the caption back at once.
    dialog.beginExport (exportRig.folder().getChildFile ("again.wav"));
    EXPECT_EQ (dialog.cancelButton.getButtonText(), "Cancel");
    // The choices stay locked while an export runs.
    EXPECT_FALSE (dialog.exportButton.isEnabled());
    EXPECT_FALSE (dialog.formatBox.isEnabled());
    // Lets the second export finish before the rig goes away.
    ASSERT_TRUE (pumpUntil ([&] { return !dialog.isExporting() && dialog.currentProgress() < 0.0; }, 60000));
}

TEST (ExportDialog, ASilentMixReadsSilentAndAFailureShowsTheError)
{
    ExportRig exportRig;
    auto& dialog = *exportRig.dialog;
    // Item ids count from 1 in the order the mixes were added. The synchronous notification makes
    // the dialog take the choice before the next line.
    dialog.mixBox.setSelectedId (2, juce::sendNotificationSync); // "Quiet"
    EXPECT_EQ (dialog.selectedMixId, "quiet");
    ASSERT_TRUE (exportRig.exportTo (exportRig.folder().getChildFile ("Quiet.wav")));
    // Silence has no loudness to give, so the word stands where the LUFS figure would be.
    EXPECT_TRUE (dialog.statusText().endsWith (exportDot + "silent")) << dialog.statusText();

    // A target below a plain file can't be written.
    const auto blocker = exportRig.folder().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // Drops the event of the export that worked, so the check at the end speaks for the failed one
    // alone.
    exportRig.sink->events.clear();
    ASSERT_TRUE (exportRig.exportTo (blocker.getChildFile ("Mix.wav")));
    EXPECT_TRUE (dialog.statusIsAnError());
    EXPECT_TRUE (dialog.statusText().isNotEmpty());
    // "Done" is kept for success; after a failure the dialog can be cancelled or the export tried
    // again.
    EXPECT_EQ (dialog.cancelButton.getButtonText(), "Cancel");
    EXPECT_TRUE (dialog.exportButton.isEnabled());
    EXPECT_TRUE (exportRig.sink->events.empty());
}

TEST (ExportDialog, TheStemsSwitchAppearsForMixesWithStemsAndCountsTheCopiedTracks)
{
    ExportRig exportRig;
    // Only one of the mix's two tracks gets stems, which is enough for the switch to appear.
    makeStemFiles ("x1");
    juce::Component parent;
    parent.setSize (1000, 1000);
    auto& dialog = *exportRig.dialog;
    parent.addAndMakeVisible (dialog);
    dialog.setCentrePosition (500, 500);

    // The stem files were made after the dialog, so it has to look for them again.
    dialog.updateControls();
    EXPECT_TRUE (dialog.stemsSwitch.isVisible());
    // Centred on (500, 500): x = 500 - 480 / 2 = 260 and y = 500 - 508 / 2 = 246.
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (260, 246, 480, 508));
    EXPECT_EQ (dialog.getRowsArea(), juce::Rectangle<int> (24, 66, 432, 308));

    // A mix without stems hides the switch, turns it off and shrinks the dialog around its centre.
    dialog.stemsSwitch.setToggleState (true, juce::dontSendNotification);
    dialog.mixBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (dialog.stemsSwitch.isVisible());
    EXPECT_FALSE (dialog.stemsSwitch.getToggleState());
    // 44 px lower than before around the same centre: y = 500 - 464 / 2 = 268.
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (260, 268, 480, 464));
    EXPECT_EQ (dialog.getStatusArea(), juce::Rectangle<int> (24, 342, 432, 36));
    // The right edge is 360 + 96 = 456 and the bottom 410 + 30 = 440, both 24 px inside the 480 ×
    // 464 dialog. Cancel ends at 350, 10 px to the left.
    EXPECT_EQ (dialog.exportButton.getBounds(), juce::Rectangle<int> (360, 410, 96, 30));
    EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (266, 410, 84, 30));
    EXPECT_EQ (dialog.mixBox.getBounds(), juce::Rectangle<int> (196, 73, 250, 30));
    EXPECT_EQ (dialog.normaliseSwitch.getBounds(), juce::Rectangle<int> (402, 208, 40, 24));

    dialog.mixBox.setSelectedId (1, juce::sendNotificationSync);
    // Choosing "Quiet" turned the switch off, so it has to be set again after coming back.
    dialog.stemsSwitch.setToggleState (true, juce::dontSendNotification);
    ASSERT_TRUE (exportRig.exportTo (exportRig.folder().getChildFile ("With stems.wav")));
    // Counts the tracks whose stems were copied, not the four files of each.
    EXPECT_TRUE (dialog.statusText().endsWith (exportDot + "stems of 1 track")) << dialog.statusText();
    ASSERT_FALSE (exportRig.sink->events.empty());
    EXPECT_TRUE ((bool) exportRig.sink->events.back().parameters["stems"]);

    makeStemFiles ("x0");
    // Writes over the first export without a question, because the dialog asks in start and not in
    // beginExport.
    ASSERT_TRUE (exportRig.exportTo (exportRig.folder().getChildFile ("With stems.wav")));
    EXPECT_TRUE (dialog.statusText().endsWith (exportDot + "stems of 2 tracks")) << dialog.statusText();
    // The parent doesn't own the dialog and is destroyed before the rig, so the dialog is taken
    // out first.
    parent.removeChildComponent (&dialog);
}

TEST (ExportDialog, WithoutAMixNothingCanBeExported)
{
    ExportRig exportRig (false);
    auto& dialog = *exportRig.dialog;
    EXPECT_TRUE (dialog.selectedMixId.isEmpty());
    EXPECT_EQ (dialog.mixBox.getNumItems(), 0);
    EXPECT_FALSE (dialog.exportButton.isEnabled());

    bool asked = false;
    // Stands in for the save dialog and only notes that it would have opened.
    dialog.chooseTarget = [&] (juce::FileChooser&, std::function<void (const juce::File&)>) { asked = true; };
    dialog.start();
    // Called directly as well, because beginExport has to refuse on its own and not rely on start
    // having stopped earlier.
    dialog.beginExport (exportRig.folder().getChildFile ("nothing.wav"));
    EXPECT_FALSE (asked);
    EXPECT_FALSE (dialog.isExporting());
}

TEST (ExportDialog, EscapeDuringAnExportCancelsItAndKeepsTheOldTarget)
{
    MixEditorRig rig;
    rig.addTrack ("long", 120.0, 120.0);
    std::vector<std::pair<juce::String, juce::String>> entries;
    // Twelve entries of one 120 s track make a mix long enough to be caught in the middle of its
    // export, with a single audio file to write.
    for (int i = 0; i < 12; ++i)
        entries.emplace_back ("l" + juce::String (i), "long");
    rig.addMix ("long-mix", "Long", entries);
    rig.start();
    rig.app().currentMixId = "long-mix";

    juce::Component window;
    window.setSize (1200, 800);
    auto& overlay = ExportSheetOverlay::show (rig.controller(), window);
    EXPECT_EQ (overlay.getBounds(), window.getLocalBounds());
    // Centred in the window: (1200 - 480) / 2 = 360 and (800 - 464) / 2 = 168.
    EXPECT_EQ (overlay.dialog.getPosition(), juce::Point<int> (360, 168));
    // Closing deletes the overlay, so the plain reference can't be used to find out whether it has
    // gone.
    juce::Component::SafePointer<ExportSheetOverlay> safeOverlay (&overlay);

    const auto target = fixtureFolder().getChildFile ("Long.wav");
    // Known contents, to show afterwards that a cancelled export hasn't touched an existing file.
    ASSERT_TRUE (target.replaceWithText ("old"));
    overlay.dialog.beginExport (target);
    // Also stops waiting if the export ends early, so that the next line reports it instead of a
    // timeout.
    ASSERT_TRUE (pumpUntil ([&] { return overlay.dialog.currentProgress() > 0.0 || !overlay.dialog.isExporting(); }));
    ASSERT_TRUE (overlay.dialog.isExporting()) << "under way, to be cancelled";

    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress ('x'))); // consumed, nothing happens
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpUntil ([&] { return safeOverlay == nullptr; }));
    // The overlay may close before the export's thread has ended, so the target is compared only
    // after this wait.
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000)) << "the cancelled export ends";
    EXPECT_EQ (target.loadFileAsString(), "old");
}

// A track of the mix on a drive that stops answering holds the export in its read for good. The dialog says so, naming
// the file; Cancel closes it at once all the same, and once the read returns the export leaves nothing behind.
TEST (ExportDialog, CancelWhileATracksReadsNeverReturnClosesAtOnceAndLeavesNothing)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer's runtime owns the file reads";
    ExportRig exportRig;
    const auto share = fixtureFolder().getChildFile ("share");
    ASSERT_TRUE (share.createDirectory());
    // The track moves to a folder of its own, so that holding the reads there leaves the mix's
    // other track readable.
    const auto moved = share.getChildFile ("x1.wav");
    ASSERT_TRUE (juce::File (exportRig.rig.track ("x1").path).moveFileTo (moved));
    exportRig.rig.track ("x1").path = moved.getFullPathName();
    readfaults::add (readfaults::Fault::hangReads, share.getFullPathName().toRawUTF8());

    const auto target = exportRig.folder().getChildFile ("Held.wav");
    double clockMs = 0.0;
    // The dialog's clock stands still until the test moves it, so a slow machine can't bring up
    // the message early.
    exportRig.dialog->now = [&clockMs] { return clockMs; };
    exportRig.dialog->beginExport (target);
    // Goes on only when a read is really stuck, or the checks below could run before the export
    // reached the file.
    ASSERT_TRUE (readfaults::waitForHeldReads());

    // Once the reads have brought nothing for the drive's patience, the dialog says which file waits, in place of a
    // progress that stands still.
    const auto says = [&] { return exportRig.dialog->statusText(); };
    // Messages are handled while the clock still reads 0, so a held read alone must not show
    // anything yet.
    pumpPending();
    EXPECT_TRUE (says().isEmpty()) << says();
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            // Each look at the condition moves the clock on by the full waiting time, so the test
            // needn't wait that long itself.
            clockMs += driveAnswerPatienceMs;
            return says().isNotEmpty();
        }));
    EXPECT_EQ (says(), "Waiting for " + moved.getFullPathName().quoted() + ": the drive doesn't answer");
    EXPECT_TRUE (exportRig.dialog->statusIsAnError());
    // The message doesn't end the export, which would go on if the drive answered.
    EXPECT_TRUE (exportRig.dialog->isExporting());

    // Destroying the dialog must not wait for the export's thread, which is still stuck in its
    // read at this point.
    EXPECT_TRUE (readfaults::returnsWhileReadsAreHeld ([&] { exportRig.dialog.reset(); })) << "Cancel";
    // Lets the held reads return; without it the thread awaited on the next line couldn't end.
    readfaults::clear();
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
    // Counts files and folders of every name, so a leftover partial file would be found as well as
    // the target.
    EXPECT_EQ (exportRig.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (ExportDialog, TheConfirmedFileTakesTheFormatsExtensionAndReplacingIsAskedFirst)
{
    ExportRig exportRig;
    auto& dialog = *exportRig.dialog;
    dialog.formatBox.setSelectedId (3); // FLAC
    const auto folder = exportRig.folder().getChildFile ("ask");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    juce::String question;
    bool answer = false;
    EXPECT_EQ (dialog.proposedTarget().getFileName(), "Mix 1.flac");
    // Answers at once with a WAV name although FLAC is chosen, so the dialog has to change the
    // extension itself.
    dialog.chooseTarget = [&] (juce::FileChooser&, std::function<void (const juce::File&)> onChosen)
    { onChosen (folder.getChildFile ("Mix.wav")); };
    // Also answers at once, so when start returns the export has either begun or been refused.
    dialog.confirmReplace = [&] (const juce::String& text, std::function<void (bool)> onAnswer)
    {
        question = text;
        onAnswer (answer);
    };

    // Nothing in the way: no question, and the FLAC is written as "Mix.flac".
    dialog.start();
    EXPECT_TRUE (question.isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return !dialog.isExporting() && dialog.currentProgress() < 0.0; }, 60000));
    EXPECT_TRUE (folder.getChildFile ("Mix.flac").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Mix.wav").exists());

    // "Mix.flac" and its side files exist now: one question names them, and No writes nothing.
    const auto before = folder.getChildFile ("Mix.flac").getLastModificationTime();
    dialog.start();
    EXPECT_TRUE (question.contains ("Mix.flac") && question.contains ("Mix.cue") && question.contains ("Mix.txt"))
        << question;
    EXPECT_FALSE (dialog.isExporting());
    EXPECT_EQ (folder.getChildFile ("Mix.flac").getLastModificationTime(), before);

    // Only a CUE sheet in the way still asks; Yes exports.
    folder.getChildFile ("Mix.flac").deleteFile();
    folder.getChildFile ("Mix.txt").deleteFile();
    // Emptied so that the text checked below can only come from the next start.
    question.clear();
    answer = true;
    dialog.start();
    EXPECT_TRUE (question.startsWith ("Mix.cue already exists")) << question;
    EXPECT_TRUE (dialog.isExporting());
    ASSERT_TRUE (pumpUntil ([&] { return !dialog.isExporting() && dialog.currentProgress() < 0.0; }, 60000));
    EXPECT_TRUE (folder.getChildFile ("Mix.flac").existsAsFile());
}

// The proposed name follows the project's naming rules and is never a hidden file.
TEST (ExportDialog, TheProposedNameIsAVisibleFileNamedAfterTheMix)
{
    struct Case
    {
        const char* mixName;
        const char* expected;
    };
    // Leading dots and spaces go, so " . Dawn" becomes "Dawn". A colon and a slash each turn into
    // a hyphen, and a tab into a space. Where nothing is left, as with ".." or an empty name,
    // "Mix" is used.
    for (const auto& c :
         {Case {"..", "Mix.wav"}, Case {".hidden", "hidden.wav"}, Case {"", "Mix.wav"},
          Case {"Night: A/B", "Night- A-B.wav"}, Case {" . Dawn", "Dawn.wav"}, Case {"Tape\tone", "Tape one.wav"}})
    {
        SCOPED_TRACE (c.mixName);
        EXPECT_EQ (ExportDialog::exportFileNameFor (c.mixName, "wav"), c.expected);
    }
    // With its extension this would be 405 bytes. The limit counts UTF-8 bytes, and the cut has to
    // fall on the name so that ".flac" stays whole.
    const auto longName = ExportDialog::exportFileNameFor (juce::String::repeatedString ("x", 400), "flac");
    EXPECT_LE (longName.getNumBytesAsUTF8(), largestFileNameBytes);
    EXPECT_TRUE (longName.endsWith (".flac"));
}
