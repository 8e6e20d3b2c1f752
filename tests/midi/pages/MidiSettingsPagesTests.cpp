// The MIDI tab as a whole: the registry's five pages, the "Controllers" page following devices, messages and
// the light switch, the "Mapping" page's buttons, imports (of files on a drive that doesn't answer too), exports and
// proposals, and learning that ends when the tab's pages go away.
#include "MidiPagesRig.h"
#include "app/WarningBox.h"
#include "app/settings/SettingsWindow.h"
#include "app/support/AppStateRig.h"
#include "midi/pages/ActionSection.h"
#include "midi/pages/ControllersSection.h"
#include "midi/pages/MappingSection.h"
#include "model/DataFolder.h"
#include "platform/WorkerStop.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

using namespace tarnwick::midi;
using tarnwick::test::controlChange;
using tarnwick::test::ControllerRig;
using tarnwick::test::emDash;
using tarnwick::test::MidiPagesRig;
using tarnwick::test::rowFor;

namespace
{

// Passed as the controller lookup by the tests of pages that run without a controller.
MidiController* noController()
{
    return nullptr;
}

/** Records the warning boxes instead of showing them. */
struct BoxRecorder
{
    // Declared before the handler on purpose: members are destroyed in reverse order, so the
    // handler goes first and can't add to a list that is gone. The handler holds this object's
    // address, so a recorder must stay where it was made.
    juce::StringArray boxes;
    ScopedWarningBoxHandler handler {[this] (const juce::String& title, const juce::String& message)
                                     { boxes.add (title + ": " + message); }};
};

// Empties what an earlier run left, so tests can rely on files not being there. Asking for the
// same name twice wipes the first folder's contents.
juce::File scratchFolder (const juce::String& name)
{
    auto folder = tarnwick::dataFolder().getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (MidiSettingsRegistry, holdsTheFiveMidiPagesOnceInTheirOrder)
{
    MidiSettings::registerSections();
    // The second call must add nothing, or each title would appear twice in the list below.
    MidiSettings::registerSections();

    juce::StringArray shown;
    for (const auto& section : SettingsWindow::registeredSections())
        if (section.tab == "MIDI" && !section.title.containsChar ('#'))
            shown.add (section.title + " " + juce::String (section.order));
    EXPECT_EQ (shown.joinIntoString (", "), "Controllers 0, Deck A 10, Deck B 20, Mixer and library 30, Mapping 40");
    EXPECT_EQ (MidiSettings::runningController(), nullptr) << "no live decks, no controller";
}

TEST (ControllersSection, connectedFollowsTheDevicesAndLastMessageEachMessage)
{
    MidiPagesRig rig;
    auto& devices = rig.controllerRig.devices;
    devices.addInput ("Pad One", "in-1");
    devices.addInput ("Deck Two", "in-2");
    rig.start();
    ControllersSection page;
    EXPECT_EQ (page.getWidth(), 520);

    EXPECT_EQ (ControllersSection::connectedText(), "Pad One, Deck Two");
    // Devices are connected but nothing has been played yet, which shows as a dash, not as an
    // empty text.
    EXPECT_EQ (ControllersSection::lastMessageText(), emDash);

    devices.removeInput ("in-2");
    // Removing the device only changes the fake list; the announcement makes the controller look
    // at it again.
    devices.announceListChange();
    ControllerRig::drain();
    EXPECT_EQ (ControllersSection::connectedText(), "Pad One") << "an unplug shows at once";

    struct Row
    {
        juce::MidiMessage message;
        const char* shown;
    };
    // Control changes and pitch bends show their value, but a note shows "on" instead of its
    // velocity of 90. Channel index 2 reads "ch 3".
    const Row rows[] = {
        {controlChange (0, 7, 100), "CC 7 \xc2\xb7 ch 1 = 100"},
        {tarnwick::test::noteOn (2, 36, 90), "Note 36 \xc2\xb7 ch 3 on"},
        {tarnwick::test::pitchWheel (0, 8192), "Pitch bend \xc2\xb7 ch 1 = 8192"},
    };
    for (const auto& row : rows)
    {
        rig.controllerRig.deliver ("in-1", {row.message});
        EXPECT_EQ (ControllersSection::lastMessageText(), juce::String::fromUTF8 (row.shown));
    }

    devices.removeInput ("in-1");
    devices.announceListChange();
    ControllerRig::drain();
    // A running controller without inputs says "None", which differs from the text shown when
    // there is no controller at all.
    EXPECT_EQ (ControllersSection::connectedText(), "None");
}

TEST (ControllersSection, theLightSwitchShowsAndSetsTheControllersChoice)
{
    MidiPagesRig rig;
    auto& controller = rig.start();
    ControllersSection page;
    // Lights are on in a new controller, and the page takes its first state from there.
    EXPECT_TRUE (page.getLightSwitch().getToggleState());

    // The click has to reach the controller as well as the switch, so both are checked; the second
    // click shows that the way back works too.
    MidiPagesRig::click (page.getLightSwitch());
    EXPECT_FALSE (controller.lightsEnabled);
    EXPECT_FALSE (page.getLightSwitch().getToggleState());
    MidiPagesRig::click (page.getLightSwitch());
    EXPECT_TRUE (controller.lightsEnabled);
}

TEST (MidiPages, withoutAControllerShowTheirEmptyStateAndIgnoreClicks)
{
    const MidiSettings::ScopedControllerLookup none {noController};
    ControllersSection controllers;
    EXPECT_EQ (ControllersSection::connectedText(), "MIDI isn't available");
    EXPECT_EQ (ControllersSection::lastMessageText(), emDash);
    EXPECT_TRUE (controllers.getLightSwitch().getToggleState());
    MidiPagesRig::click (controllers.getLightSwitch());
    // The click would normally untick the switch, so the page has to put it back when there is no
    // controller to take the choice.
    EXPECT_TRUE (controllers.getLightSwitch().getToggleState()) << "nothing to switch off";

    MappingSection mapping;
    // Import stays enabled without a controller, since it doesn't depend on existing bindings;
    // export and clear do.
    EXPECT_TRUE (mapping.getImportButton().isEnabled());
    EXPECT_FALSE (mapping.getExportButton().isEnabled());
    EXPECT_FALSE (mapping.getClearButton().isEnabled());

    BoxRecorder recorder;
    const auto file = scratchFolder ("no-controller").getChildFile ("mapping.json");
    Mapping stored;
    // The file holds a valid mapping, so if nothing happens on import the reason is the lack of a
    // controller and not the content.
    stored.add ({{ControlKind::cc, 0, 7}, {ActionType::crossfader, 0, 0}});
    ASSERT_TRUE (file.replaceWithText (stored.toJson()));
    // The completions take the file a chooser would return, so the tests run them without opening
    // a dialog.
    mapping.importCompletion() (file);
    mapping.exportCompletion() (file.getSiblingFile ("out.json"));
    EXPECT_TRUE (recorder.boxes.isEmpty());
    EXPECT_FALSE (file.getSiblingFile ("out.json").exists());
}

TEST (MappingSection, exportAndClearAreEnabledExactlyWhileTheMappingHasABinding)
{
    MidiPagesRig rig;
    rig.controllerRig.devices.addInput ("Pad One", "in-1");
    auto& controller = rig.start();
    MappingSection page;
    // Lists the enabled buttons as words, so one comparison covers all three. The space after
    // "import" belongs to the text, which is why the expected value with only Import enabled ends
    // in a space.
    const auto enabledButtons = [&page]
    {
        return juce::String (page.getImportButton().isEnabled() ? "import " : "") +
               (page.getExportButton().isEnabled() ? "export " : "") +
               (page.getClearButton().isEnabled() ? "clear" : "");
    };

    EXPECT_EQ (enabledButtons(), "import ");
    // The page isn't touched here: it has to enable the buttons from the controller's change
    // broadcast alone.
    rig.learnCc ({ActionType::crossfader, 0, 0}, "in-1", 0, 7);
    EXPECT_EQ (enabledButtons(), "import export clear");
    MidiPagesRig::click (page.getClearButton());
    EXPECT_TRUE (controller.mapping.bindings.empty()) << "cleared at once, without asking";
    EXPECT_EQ (enabledButtons(), "import ");
}

TEST (MappingSection, importCompletionReadsMappingsAndReportsOtherFiles)
{
    MidiPagesRig rig;
    auto& controller = rig.start();
    MappingSection page;
    BoxRecorder recorder;
    const auto folder = scratchFolder ("import");

    Mapping stored;
    stored.add ({{ControlKind::cc, 0, 7}, {ActionType::crossfader, 0, 0}});
    const auto mappingFile = folder.getChildFile ("mine.json");
    ASSERT_TRUE (mappingFile.replaceWithText (stored.toJson()));
    const auto notAMapping = folder.getChildFile ("notes.json");
    // Valid JSON of the wrong shape, so it is turned down for not being a mapping and not for its
    // syntax.
    ASSERT_TRUE (notAMapping.replaceWithText ("[1, 2, 3]"));

    struct Row
    {
        const char* name;
        juce::File chosen;
    };
    // A cancelled chooser returns an empty File. These three choices are passed over in silence,
    // whereas a file that exists but can't be used brings a box.
    const Row nothingChanges[] = {
        {"cancelled", juce::File()},
        {"a folder", folder},
        {"a missing file", folder.getChildFile ("gone.json")},
    };
    for (const auto& row : nothingChanges)
    {
        page.importCompletion() (row.chosen);
        ControllerRig::drain();
        EXPECT_TRUE (controller.mapping.bindings.empty()) << row.name;
        EXPECT_TRUE (recorder.boxes.isEmpty()) << row.name;
    }

    page.importCompletion() (notAMapping);
    // The result comes back through the message queue, so the test has to pump messages until the
    // box appears; checking straight after the call would be too early.
    EXPECT_TRUE (tarnwick::test::pumpUntil ([&recorder] { return !recorder.boxes.isEmpty(); }));
    EXPECT_EQ (recorder.boxes.joinIntoString ("\n"),
               "Couldn't read that mapping: " + MidiController::notAMappingMessage);
    EXPECT_TRUE (controller.mapping.bindings.empty());

    // Emptied so that the check after the good import sees only boxes from that import.
    recorder.boxes.clear();
    page.importCompletion() (mappingFile);
    EXPECT_TRUE (tarnwick::test::pumpUntil ([&controller] { return !controller.mapping.bindings.empty(); }));
    // The mapping can be filled before the page has heard of it; draining delivers the broadcast
    // that enables Export.
    ControllerRig::drain();
    EXPECT_TRUE (recorder.boxes.isEmpty());
    EXPECT_EQ (controller.mapping.bindings, stored.bindings);
    EXPECT_TRUE (page.getExportButton().isEnabled()) << "the import's broadcast refreshed the page";
}

// A mapping file on a drive that gives errors or doesn't answer is read elsewhere: the page goes on at once, says what
// it found when the read comes back, and its end waits for none of its reads.
TEST (MappingSection, anImportReadsItsFileElsewhereAndNeitherThePageNorItsEndWaitsForIt)
{
    namespace readfaults = tarnwick::test::readfaults;
    // The faults work by stepping in front of file reads, which isn't possible in each build, so
    // the test is skipped there instead of failing.
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer owns the reads";
    MidiPagesRig rig;
    auto& controller = rig.start();
    // Held by pointer so that the page can be destroyed in the middle of a read.
    auto page = std::make_unique<MappingSection>();
    BoxRecorder recorder;
    const auto folder = scratchFolder ("asleep");
    Mapping stored;
    stored.add ({{ControlKind::cc, 0, 7}, {ActionType::crossfader, 0, 0}});
    const auto mappingFile = folder.getChildFile ("mine.json");
    ASSERT_TRUE (mappingFile.replaceWithText (stored.toJson()));
    // Runs on every way out, including an ASSERT that returns early; a fault left behind would go
    // on holding or failing reads in this folder.
    const auto endTheFault = juce::ScopeGuard {[] { readfaults::clear(); }};

    // Set after the file was written, and limited to the scratch folder's path. A read that fails
    // ends in the same message as a file that isn't a mapping.
    readfaults::add (readfaults::Fault::failReads, folder.getFullPathName().toRawUTF8());
    page->importCompletion() (mappingFile);
    ASSERT_TRUE (recorder.boxes.isEmpty()) << "the page read the file itself";
    ASSERT_TRUE (tarnwick::test::pumpUntil ([&recorder] { return !recorder.boxes.isEmpty(); }));
    EXPECT_EQ (recorder.boxes.joinIntoString ("\n"),
               "Couldn't read that mapping: " + MidiController::notAMappingMessage);

    readfaults::clear();
    readfaults::add (readfaults::Fault::hangReads, folder.getFullPathName().toRawUTF8());
    page->importCompletion() (mappingFile);
    // Waits until the read is really stuck, so that the page is destroyed during it and not before
    // it began.
    ASSERT_TRUE (tarnwick::test::pumpUntil ([] { return readfaults::readsHeld() == 1; }));
    // The read is still held here and is released only on the next line, so a destructor that
    // waited for it would never return.
    page.reset();
    readfaults::clear();
    // The reading thread has to finish and its messages have to be delivered before the checks, or
    // a late result could arrive after them unseen.
    EXPECT_TRUE (tarnwick::platform::waitForThreadsOfTheirOwn (60000));
    tarnwick::test::pumpPending();
    EXPECT_TRUE (controller.mapping.bindings.empty()) << "read for a page that is gone";
    // The one box is from the failed read above; the second read adds none.
    EXPECT_EQ (recorder.boxes.size(), 1);
}

TEST (MappingSection, exportCompletionWritesOrNamesTheFileItCouldNotSave)
{
    MidiPagesRig rig;
    rig.controllerRig.devices.addInput ("Pad One", "in-1");
    auto& controller = rig.start();
    rig.learnCc ({ActionType::crossfader, 0, 0}, "in-1", 0, 7);
    MappingSection page;
    BoxRecorder recorder;
    const auto folder = scratchFolder ("export");

    page.exportCompletion() (juce::File());
    EXPECT_TRUE (recorder.boxes.isEmpty()) << "a cancelled chooser shows nothing";

    const auto written = folder.getChildFile ("Pad One mapping.json");
    page.exportCompletion() (written);
    EXPECT_TRUE (recorder.boxes.isEmpty());
    // Reads the file back through the import parser, which shows that an export can be imported
    // again. The mapping is wrapped in an optional so that unreadable text fails the comparison
    // and is never dereferenced.
    EXPECT_EQ (Mapping::fromJson (written.loadFileAsString()), std::optional<Mapping> (controller.mapping));

    // The parent folders don't exist and export doesn't create them, so the write fails. The full
    // path in the box tells the user which file it was.
    const auto unwritable = folder.getChildFile ("missing/deeper/out.json");
    page.exportCompletion() (unwritable);
    EXPECT_EQ (recorder.boxes.joinIntoString ("\n"), "Couldn't save the mapping: " + unwritable.getFullPathName());
}

TEST (MappingSection, completionsDoNothingOnceThePageIsGone)
{
    MidiPagesRig rig;
    auto& controller = rig.start();
    BoxRecorder recorder;
    const auto folder = scratchFolder ("late");
    Mapping stored;
    stored.add ({{ControlKind::cc, 0, 7}, {ActionType::crossfader, 0, 0}});
    const auto mappingFile = folder.getChildFile ("mine.json");
    ASSERT_TRUE (mappingFile.replaceWithText (stored.toJson()));
    ASSERT_TRUE (folder.getChildFile ("bad.json").replaceWithText ("nonsense"));

    auto page = std::make_unique<MappingSection>();
    // Taken while the page lives and called after it is gone, as when a file chooser outlasts the
    // settings window. There are two imports because a good file would show as a binding and a bad
    // one as a warning box.
    auto importDone = page->importCompletion();
    auto importBad = page->importCompletion();
    auto exportDone = page->exportCompletion();
    page.reset();

    importDone (mappingFile);
    importBad (folder.getChildFile ("bad.json"));
    exportDone (folder.getChildFile ("out.json"));
    // The controller is still running, so a completion that ignored the page's end would have had
    // somewhere to put the mapping.
    EXPECT_TRUE (controller.mapping.bindings.empty());
    EXPECT_FALSE (folder.getChildFile ("out.json").exists());
    EXPECT_TRUE (recorder.boxes.isEmpty());
}

TEST (MappingSection, proposesALegalNameAfterTheFirstDevice)
{
    struct Row
    {
        juce::StringArray devices;
        const char* proposed;
    };
    // Only the first device counts. Characters that aren't legal in file names are dropped, so
    // "A/B: C?" becomes "AB C"; when nothing is left, as with "/:?", the name falls back to the
    // one used without a device.
    const Row rows[] = {
        {{}, "Tarnwick mapping.json"},
        {{"Pad One", "Deck Two"}, "Pad One mapping.json"},
        {{"A/B: C?"}, "AB C mapping.json"},
        {{"/:?"}, "Tarnwick mapping.json"},
    };
    for (const auto& row : rows)
    {
        const auto name = MappingSection::proposedExportName (row.devices);
        EXPECT_EQ (name, row.proposed) << row.devices.joinIntoString (",");
        // A name that is already legal comes back unchanged from JUCE's own clean-up.
        EXPECT_EQ (juce::File::createLegalFileName (name), name);
    }
}

TEST (MappingSection, exportStartsInTheDocumentsFolderElseTheHomeFolder)
{
    const auto scratch = scratchFolder ("folders");
    const auto home = scratch.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory().wasOk());
    tarnwick::test::ScopedEnvironment environment;
    // Both variables point into the scratch folder, so the real user's home and folder settings
    // can't decide the result.
    environment.set ("HOME", home.getFullPathName())
        .set ("XDG_CONFIG_HOME", scratch.getChildFile ("config").getFullPathName());

    EXPECT_EQ (MappingSection::exportStartFolder(), home) << "no Documents folder yet";
    // Created only after the first check, so the same call is seen with and without the folder;
    // the start folder is therefore looked up on each call.
    ASSERT_TRUE (home.getChildFile ("Documents").createDirectory().wasOk());
    EXPECT_EQ (MappingSection::exportStartFolder(), home.getChildFile ("Documents"));
}

TEST (MappingSection, theStripHoldsHelpImportExportAndClear)
{
    // Help, import and export follow from the left with gaps of 8: 0 + 28 + 8 = 36, then 36 + 140
    // + 8 = 184. Clear is set against the right edge, 402 + 90 = 492. A margin of 6 above and
    // below leaves 20 of the 32 pixels of height.
    const auto wide = MappingSection::stripLayoutFor (492, 32);
    EXPECT_EQ (wide.help, juce::Rectangle<int> (0, 6, 28, 20));
    EXPECT_EQ (wide.import, juce::Rectangle<int> (36, 6, 140, 20));
    EXPECT_EQ (wide.exportButton, juce::Rectangle<int> (184, 6, 140, 20));
    EXPECT_EQ (wide.clear, juce::Rectangle<int> (402, 6, 90, 20));

    const auto narrow = MappingSection::stripLayoutFor (200, 8);
    // Export starts at 184 of 200, so 16 pixels are left for it and none for clear. The height of
    // 8 is less than the two margins, so it stops at 0 instead of going negative.
    EXPECT_EQ (narrow.exportButton, juce::Rectangle<int> (184, 6, 16, 0)) << "shrinks to what is left";
    EXPECT_EQ (narrow.clear.getWidth(), 0);

    const MidiSettings::ScopedControllerLookup none {noController};
    MappingSection page;
    page.setSize (520, page.contentHeight (520));
    EXPECT_EQ (page.getWidth(), 520);
    // The page is 520 wide with 14 on each side, so the strip gets the 492 used above, and the
    // real clear button must match the computed layout.
    EXPECT_EQ (page.getStrip().getBounds(), juce::Rectangle<int> (14, 4, 492, 32));
    EXPECT_EQ (page.getClearButton().getBounds(), wide.clear);
    EXPECT_EQ (page.getHelpButton().topic, "midi-controllers");
}

namespace
{
// Returns null when no page has the title and also when the page with that title isn't an action
// page, so callers have to check the result.
ActionSection* deckPageOf (SettingsWindow& window, const juce::String& title)
{
    for (auto& entry : window.getSections().entries)
        if (entry.title == title)
            return dynamic_cast<ActionSection*> (entry.page.get());
    return nullptr;
}
} // namespace

TEST (MidiTab, learningEndsWhenThePagesGoAwaySoALaterControlKeepsItsBinding)
{
    enum class Leave
    {
        closeWindow,
        showGeneralTab
    };
    // Everything is built anew for each way of leaving, so the first round can't leave learning or
    // bindings behind for the second.
    for (const auto leave : {Leave::closeWindow, Leave::showGeneralTab})
    {
        tarnwick::test::AppStateRig appRig;
        auto& app = appRig.create();
        MidiSettings::registerSections();
        // Has to exist before the window is shown, because the pages find this rig's controller
        // through its lookup.
        MidiPagesRig rig;
        rig.controllerRig.devices.addInput ("Pad One", "in-1");
        auto& controller = rig.start();
        const Action crossfader {ActionType::crossfader, 0, 0};
        rig.learnCc (crossfader, "in-1", 0, 7);
        // A copy, taken once the crossfader is bound, to compare with after the pages are gone.
        const auto mappingBefore = controller.mapping;

        juce::Component parent;
        parent.setSize (1200, 800);
        SettingsWindow::show (parent, app, "MIDI");
        ASSERT_NE (SettingsWindow::instance, nullptr);
        auto* deckA = deckPageOf (*SettingsWindow::instance, "Deck A");
        ASSERT_NE (deckA, nullptr);
        // Learning is started through the page, as its end is tied to the pages going away.
        MidiPagesRig::click (rowFor (*deckA, {ActionType::volume, 0, 0}).getLearnButton());
        ASSERT_TRUE (controller.learning);

        if (leave == Leave::closeWindow)
            SettingsWindow::close();
        else
            SettingsWindow::instance->showTab ("General");
        ControllerRig::drain();
        EXPECT_FALSE (controller.learning);
        // Changing to another tab has to release the MIDI pages just as closing the window does.
        EXPECT_EQ (MidiSettings::TabPresence::openPages(), 0);

        rig.controllerRig.commands.clear();
        // This is the crossfader's own control. Were learning still on, the message would bind it
        // to deck A's volume, take it from the crossfader and produce no command.
        rig.controllerRig.deliver ("in-1", {controlChange (0, 7, 127)});
        ASSERT_EQ (rig.controllerRig.commands.size(), 1u);
        EXPECT_EQ (rig.controllerRig.commands[0].action, crossfader) << "the old binding acts";
        EXPECT_EQ (controller.mapping, mappingBefore);
        // Needed after the tab change, where the window is still open: it has to go before the
        // parent and the app it was shown with. After closeWindow it is a second call that finds
        // nothing open.
        SettingsWindow::close();
    }
}
