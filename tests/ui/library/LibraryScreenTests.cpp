// The library screen: its two columns, the preview strip and frame timer following the real preview
// player, the find-music switch, the first import by a drop, new mixes from the sidebar, and the preview
// player's change handler across the screens' destruction.
#include "model/DataFolder.h"
#include "support/AudioFixtures.h"
#include "support/HeldPreviewOpenings.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "ui/library/LibraryScreen.h"
#include "ui/library/support/LibraryRig.h"
#include "ui/library/support/RepaintRecorder.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** A 1400 × 800 screen over tracks "p1" and "p2" (or none). */
struct ScreenFixture
{
    // Tracks are added before the rig starts, and the screen is built over the running
    // application. At 1400 px wide the panel gets 1400 - 240 - 10 = 1150 px.
    explicit ScreenFixture (bool withTracks = true)
    {
        if (withTracks)
            for (const char* id : {"p1", "p2"})
                rig.addTrack (id);
        rig.start();
        screen = std::make_unique<LibraryScreen> (rig.app());
        screen->setSize (1400, 800);
    }

    // The screen goes while the application still lives, and the preview is stopped after that, so
    // the stop finds no screen to update.
    ~ScreenFixture()
    {
        screen.reset();
        rig.app().preview.stop();
    }

    /** Plays the track's file as the preview `key`, once it is open. */
    void previewTrack (const juce::String& key, const juce::String& trackId)
    {
        // The key and the file are separate, so a test can play a track's file under a key that is
        // no library track. The file is opened off this thread, which is why the call waits for it
        // to settle before the caller checks anything.
        rig.app().preview.play (key, juce::File (rig.track (trackId).path), 0.0);
        EXPECT_TRUE (settlePreviewOpenings (rig.app().preview));
    }

    LibraryPanel& panel() { return screen->getPanel(); }

    LibraryRig rig;
    std::unique_ptr<LibraryScreen> screen;
};
} // namespace

TEST (LibraryScreenLayout, TheSidebarTakesUpTo240PixelsThenTheGapThenTheRest)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> sidebar, right;
    };
    // The sidebar is served first, up to 240 px, then the 10 px gap. At 245 only 5 px are left for
    // the gap, so the right side is empty and starts at 245, not at 250. At 200 the sidebar takes
    // everything there is.
    const Case cases[] = {
        {1400, {0, 0, 240, 700}, {250, 0, 1150, 700}},
        {245, {0, 0, 240, 700}, {245, 0, 0, 700}},
        {200, {0, 0, 200, 700}, {200, 0, 0, 700}},
        {0, {0, 0, 0, 700}, {0, 0, 0, 700}},
    };
    for (const auto& c : cases)
    {
        const auto layout = LibraryScreen::layoutFor (c.width, 700);
        EXPECT_EQ (layout.sidebar, c.sidebar) << c.width;
        EXPECT_EQ (layout.right, c.right) << c.width;
    }

    // The same rule on a real screen: a window narrower than the sidebar's full width leaves the
    // panel no width, and laying it out so must still work.
    ScreenFixture f;
    f.screen->setSize (200, 500);
    EXPECT_EQ (f.screen->getSidebar().getBounds(), juce::Rectangle<int> (0, 0, 200, 500));
    EXPECT_EQ (f.panel().getWidth(), 0);
}

TEST (LibraryScreenPreview, ALibraryPreviewShowsTheStripAndRunsTheFrameTimerUntilItStops)
{
    ScreenFixture f;
    EXPECT_FALSE (f.screen->isTimerRunning());
    EXPECT_FALSE (f.panel().previewStrip().isVisible());
    // Measured before any preview, as the height the table has to give up 48 px from and return to
    // at the end.
    const auto tableHeight = f.panel().trackTable().getHeight();

    f.previewTrack ("p1", "p1");
    ASSERT_TRUE (f.rig.app().preview.isPlaying());
    EXPECT_TRUE (f.panel().previewStrip().isVisible());
    // The bounds are relative to the panel, so the strip starts at x = 0 and spans the panel's
    // 1150 px, not the screen's 1400.
    EXPECT_EQ (f.panel().previewStrip().getBounds(), juce::Rectangle<int> (0, 800 - 48, 1150, 48));
    EXPECT_EQ (f.panel().trackTable().getHeight(), tableHeight - 48);
    EXPECT_TRUE (f.screen->isTimerRunning());
    EXPECT_EQ (f.screen->getTimerInterval(), LibraryScreen::previewFrameMs);
    EXPECT_EQ (LibraryScreen::previewFrameMs, 33);

    f.rig.app().preview.pause(); // no change message: the next frame notices
    // Calls the frame by hand instead of waiting 33 ms for it. The frame finds that nothing plays
    // and stops its own timer.
    f.screen->timerCallback();
    EXPECT_FALSE (f.screen->isTimerRunning());
    EXPECT_TRUE (f.panel().previewStrip().isVisible()) << "a paused preview keeps its strip";

    // Playing again after the pause has to start the timer anew, since the paused frame stopped
    // it.
    f.previewTrack ("p1", "p1");
    EXPECT_TRUE (f.screen->isTimerRunning());
    f.rig.app().preview.stop();
    EXPECT_FALSE (f.panel().previewStrip().isVisible());
    EXPECT_FALSE (f.screen->isTimerRunning());
    EXPECT_EQ (f.panel().trackTable().getHeight(), tableHeight);

    // Leaving the library stops the preview and so hides the strip.
    f.previewTrack ("p2", "p2");
    f.rig.app().setScreen (AppState::liveDecksScreen);
    EXPECT_FALSE (f.panel().previewStrip().isVisible());
    EXPECT_FALSE (f.screen->isTimerRunning());
}

TEST (LibraryScreenPreview, ACataloguePreviewRunsTheTimerWithoutTheStrip)
{
    ScreenFixture f;
    // The key names no library track, although the file played is p1's. The strip depends on the
    // key, while the timer runs for whatever plays.
    f.previewTrack ("online:ia:some-item", "p1");
    ASSERT_TRUE (f.rig.app().preview.isPlaying());
    EXPECT_TRUE (f.screen->isTimerRunning());
    EXPECT_FALSE (f.panel().previewStrip().isVisible());
}

TEST (LibraryScreenFindMusic, TheDemoSwitchStartsOnFindMusicWithItsRowSelected)
{
    for (const char* value : {"", "jazz"})
    {
        // Set before the fixture builds the screen, which picks its starting view then, and
        // declared first so that it lasts until the screen is gone.
        ScopedEnvironment demo ("TARNWICK_DEMO_FIND", juce::String (value));
        ScreenFixture f;
        const bool expected = juce::String (value).isNotEmpty();
        EXPECT_EQ (f.rig.app().findMusicShown, expected) << value;
        EXPECT_EQ (f.screen->getFindMusicView().isVisible(), expected) << value;
        EXPECT_EQ (f.panel().isVisible(), !expected) << value;
        // Both views lie in the same place and only their visibility changes, so a switch needs no
        // new layout.
        EXPECT_EQ (f.screen->getFindMusicView().getBounds(), f.panel().getBounds());
    }
}

TEST (LibraryScreenFindMusic, TheSidebarRowsSwitchTheRightHandSide)
{
    ScreenFixture f;
    auto& sidebar = f.screen->getSidebar();
    // The sidebar finds the row from the height of the click: y = 90 lies on the find-music row,
    // and y = 50 below lies on the library row.
    sidebar.mouseUp (libraryMouseEvent (sidebar, {100.0f, 90.0f}));
    EXPECT_TRUE (f.rig.app().findMusicShown);
    EXPECT_TRUE (f.screen->getFindMusicView().isVisible());
    EXPECT_FALSE (f.panel().isVisible());

    sidebar.mouseUp (libraryMouseEvent (sidebar, {100.0f, 50.0f}));
    EXPECT_FALSE (f.rig.app().findMusicShown);
    EXPECT_TRUE (f.panel().isVisible());
}

TEST (LibraryScreenImport, TheFirstDroppedTrackReplacesTheEmptyStateWithTheTable)
{
    ScreenFixture f (false);
    EXPECT_TRUE (f.panel().emptyState().isVisible());
    EXPECT_FALSE (f.panel().trackTable().isVisible());
    // The empty state fills exactly the table's place, so the first track only has to swap which
    // of the two is visible.
    EXPECT_EQ (f.panel().emptyState().getBounds(), f.panel().trackTable().getBounds());

    const auto folder = dataFolder().getChildFile ("dropped");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (writeAudioFile (folder.getChildFile ("first.wav"), makeSine (330.0, 1.0, 44100.0, 2, 0.2f), 44100.0));
    // Drops the folder, not the file in it. Folders are searched in the background, so the track
    // count is read only once the search has ended.
    f.panel().filesDropped ({folder.getFullPathName()}, 300, 300);
    ASSERT_TRUE (pumpUntil ([&] { return !f.rig.app().library.searchingFolders(); }));
    EXPECT_EQ (f.rig.app().library.tracks.size(), 1u);

    // The panel hears of the new track through a later message, so the table may appear after the
    // library already has the track.
    ASSERT_TRUE (pumpUntil ([&] { return f.panel().trackTable().isVisible(); }));
    EXPECT_FALSE (f.panel().emptyState().isVisible());
    EXPECT_EQ (f.panel().trackTable().shownIds().size(), 1);
}

TEST (LibraryScreenMixes, SidebarRequestsMakeAMixOpenItAndTheSidebarListsIt)
{
    ScreenFixture f;
    auto& sidebar = f.screen->getSidebar();
    // A triggered click is carried out by a later message, so the test pumps until the mix is
    // there.
    sidebar.newMixButtonForTests().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.rig.app().library.mixes.size() == 1; }));
    EXPECT_EQ (f.rig.app().library.mixes[0].name, "Mix 1");
    EXPECT_EQ (f.rig.app().screen, AppState::mixEditorScreen);

    // Making a mix opened the editor, so the test goes back to the library before the second
    // request. Otherwise the last check of the screen would pass without the drop doing anything.
    f.rig.app().setScreen (AppState::libraryScreen);
    // What is dragged travels as text: the prefix "track:" and then the ids, parted by commas. The
    // drop is handled within the call, so the new mix is checked without pumping.
    const juce::DragAndDropTarget::SourceDetails drop ("track:p2,p1", nullptr, {100, 220});
    sidebar.itemDropped (drop);
    ASSERT_EQ (f.rig.app().library.mixes.size(), 2u);
    const auto& made = f.rig.app().library.mixes[1];
    EXPECT_EQ (made.name, "Mix 2");
    EXPECT_EQ (made.entries.size(), 2u);
    EXPECT_EQ (f.rig.app().currentMixId, made.id);
    EXPECT_EQ (f.rig.app().screen, AppState::mixEditorScreen);
    // Two fixed rows and the two mixes just made.
    EXPECT_EQ (sidebar.rows().size(), 4u);
}

TEST (LibraryScreenLifetime, TheChainedPreviewHandlerOutlivesTheScreensInTheRootsOrder)
{
    LibraryRig rig;
    rig.addTrack ("p1");
    rig.start();
    auto& preview = rig.app().preview;
    int earlierCalls = 0, laterCalls = 0;
    // Installed before the screen is built, so this is the handler the screen finds, keeps and
    // calls from its own.
    preview.onChange = [&earlierCalls] { ++earlierCalls; };

    auto screen = std::make_unique<LibraryScreen> (rig.app());
    // A part built after the library screen chains onto its handler the same way and, when it goes,
    // gives the player back what it found there.
    auto foundByLaterPart = preview.onChange;
    // Three handlers are now chained: this one calls the screen's, which calls the first. One
    // change of the player therefore raises both counters by one.
    preview.onChange = [&laterCalls, foundByLaterPart]
    {
        if (foundByLaterPart)
            foundByLaterPart();
        ++laterCalls;
    };

    preview.play ("p1", juce::File (rig.track ("p1").path), 0.0);
    ASSERT_TRUE (settlePreviewOpenings (preview));
    EXPECT_EQ (earlierCalls, 2); // asked for, and open
    EXPECT_EQ (laterCalls, 2);
    EXPECT_TRUE (screen->isTimerRunning());

    // The screen goes while its handler is buried in the later part's, so it can't simply put the
    // old one back. The later part then returns the screen's handler to the player. When the
    // preview stops, that handler must run without touching the destroyed screen and still pass
    // the call on, which takes the first counter from 2 to 3.
    screen.reset();                      // the library goes first …
    preview.onChange = foundByLaterPart; // … then the later part, handing back the library's handler
    preview.stop();                      // the application state stops the preview last
    EXPECT_EQ (earlierCalls, 3) << "the handler found before the screen still runs";
    EXPECT_EQ (laterCalls, 2);

    // The handlers count into local variables that are destroyed before the rig, so the player
    // must not keep one that could still be called while the rig goes.
    preview.onChange = nullptr;
}

TEST (LibraryScreenLifetime, DestroyingTheScreenPutsBackThePreviousHandler)
{
    LibraryRig rig;
    rig.start();
    int calls = 0;
    rig.app().preview.onChange = [&calls] { ++calls; };
    {
        // While the screen lives its handler passes each change on, so one stop counts once. After
        // the screen is gone the second stop must again count once, neither lost nor doubled.
        LibraryScreen screen (rig.app());
        rig.app().preview.stop();
        EXPECT_EQ (calls, 1);
    }
    rig.app().preview.stop();
    EXPECT_EQ (calls, 2);
    // Taken off before the counter it refers to goes out of scope, since the rig is destroyed
    // after it.
    rig.app().preview.onChange = nullptr;
}

TEST (LibraryScreenInfoSheet, TheApplicationStateOpensItAndEscapeCommitsBeforeItCloses)
{
    ScreenFixture f;
    ASSERT_TRUE (f.rig.app().onShowTrackInfo);
    // The screen has filled the application's request by now. An id that belongs to no track opens
    // nothing.
    f.rig.app().onShowTrackInfo ("nobody");
    EXPECT_EQ (f.screen->openInfoSheet(), nullptr);

    f.rig.app().onShowTrackInfo ("p1");
    auto* sheet = f.screen->openInfoSheet();
    ASSERT_NE (sheet, nullptr);
    EXPECT_EQ (sheet->shownTrackId(), "p1");
    // The information sheet may lie deeper than one level inside the overlay's sheet, for instance
    // in a scroller. isParentOf accepts an ancestor at any depth.
    EXPECT_TRUE (f.screen->openSheetOverlay()->getSheet().isParentOf (sheet));

    f.screen->showInfo ("nobody");
    EXPECT_EQ (f.screen->openInfoSheet(), sheet) << "an unknown id leaves the open sheet alone";

    // Sets the text without telling the field's listeners, so the value reaches the track only if
    // the dismissal itself commits what is in the field.
    sheet->bpmField().setText ("131", false);
    f.screen->openSheetOverlay()->onDismiss();
    EXPECT_EQ (f.rig.track ("p1").bpm, std::optional<double> (131.0)) << "committed before the close";
    // The track is changed at once, but the overlay is taken down by a later message, so its end
    // has to be awaited.
    ASSERT_TRUE (pumpUntil ([&] { return f.screen->openSheetOverlay() == nullptr; }));
    EXPECT_EQ (f.screen->openInfoSheet(), nullptr);
}

TEST (LibraryScreenInfoSheet, ASecondSheetReplacesTheFirstAndItsLateCloseLeavesTheNewOne)
{
    ScreenFixture f;
    // The first sheet's pointer is used only until the second one opens, since the replacement may
    // destroy it.
    f.screen->showInfo ("p1");
    auto* first = f.screen->openInfoSheet();
    first->bpmField().setText ("99", false);
    first->doneButton().onClick(); // asks to close in a later message …
    f.screen->showInfo ("p2");     // … and is replaced before that message runs
    EXPECT_EQ (f.rig.track ("p1").bpm, std::optional<double> (99.0)) << "Done commits";

    // Delivers the close that the first sheet asked for. It must concern that sheet alone: if it
    // closed whatever is open, p2's sheet would vanish here.
    pumpPending();
    ASSERT_NE (f.screen->openInfoSheet(), nullptr);
    EXPECT_EQ (f.screen->openInfoSheet()->shownTrackId(), "p2");

    f.screen->openInfoSheet()->doneButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return f.screen->openSheetOverlay() == nullptr; }));
}

TEST (LibraryScreenInfoSheet, DestroyingTheScreenClosesTheSheetAndEmptiesTheRequest)
{
    ScreenFixture f;
    f.screen->showInfo ("p1");
    f.rig.app().preview.play ("p1", juce::File (f.rig.track ("p1").path), 0.0); // repaints the open sheet
    // Destroys the screen with a sheet open and a preview just asked for, whose file may still be
    // opening.
    f.screen.reset();
    // The request called into the screen, so it has to be empty once the screen is gone. Otherwise
    // the next caller would reach a destroyed object.
    EXPECT_FALSE (f.rig.app().onShowTrackInfo);
    // Gives messages posted before the end time to arrive, as they must find nothing of the screen
    // to act on.
    pumpFor (20);
}

TEST (LibraryScreenDemo, TheStepsRunOnceAfterStartUpOnAnIdleLibrary)
{
    // The variable has to be set before the fixture, as the screen plans its steps when it is
    // built. They run from a posted message, so nothing is selected right after the constructor,
    // and both tracks are once messages have been pumped.
    ScopedEnvironment demo ("TARNWICK_DEMO_SELECT", juce::String ("5"));
    ScreenFixture f;
    EXPECT_TRUE (f.panel().trackTable().selectedIds().isEmpty()) << "not before the posted start";
    ASSERT_TRUE (pumpUntil ([&] { return f.panel().trackTable().selectedIds().size() == 2; }));
    EXPECT_TRUE (f.panel().newMixButtonForTests().isVisible());

    // Clears what the steps selected and saves the library, which tells the screen of a change. If
    // the steps ran on each change, the selection would come back.
    f.panel().trackTable().list().deselectAllRows();
    f.rig.app().library.save();
    pumpFor (50);
    EXPECT_TRUE (f.panel().trackTable().selectedIds().isEmpty()) << "the steps ran only once";
}

namespace
{
/** The screen in a window on the display; mouse and keys arrive through the window, as a user's do. */
struct WindowedScreen : ScreenFixture
{
    // Puts the screen into a window of its own and waits until it is really showing. The outcome
    // is kept in a flag because a fatal assertion can't be used in a constructor, so each test
    // checks it before it uses the window's peer.
    WindowedScreen()
    {
        screen->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        screen->setVisible (true);
        shown = pumpUntil ([this] { return screen->isShowing() && screen->getPeer() != nullptr; });
    }

    // Sends a whole click through the window at one spot, given in the target's own coordinates:
    // the pointer arrives with no button down, the button goes down 10 ms later and is up again
    // after 60 ms. The first event puts the pointer over the target before the press.
    void clickAt (juce::Component& target, juce::Point<int> position)
    {
        auto& peer = *screen->getPeer();
        const auto where = screen->getLocalPoint (&target, position).toFloat();
        const auto source = juce::MouseInputSource::InputSourceType::mouse;
        const auto now = juce::Time::currentTimeMillis();
        for (const auto& [buttons, at] :
             {std::pair {juce::ModifierKeys(), now},
              std::pair {juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), now + 10},
              std::pair {juce::ModifierKeys(), now + 60}})
            peer.handleMouseEvent (source, where, buttons, juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, at);
    }

    // Sends each character as a key press to the window, which hands it to whatever has the
    // keyboard. A test must therefore wait for the focus first, or the text goes elsewhere.
    void type (const juce::String& text)
    {
        for (const auto character : text)
            screen->getPeer()->handleKeyPress (juce::KeyPress ((int) character, {}, character));
    }

    void pressEscape() { screen->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)); }

    bool shown = false;
};
} // namespace

// Keys reach a real window on the shared display, whose focus other tests' windows could take: it runs alone.
TEST (LibraryScreenInfoSheetPaced, EscapeSavesAndClosesFromAClickedFieldAndFromTheSheetItself)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    enum class ClickedLast
    {
        field,
        sheet
    };
    // Escape has to work from both places. In the first round the field still has the keyboard
    // with its text not yet committed, and in the second the sheet was clicked after typing. Each
    // round gets a new window, so no focus is carried over.
    for (const auto clickedLast : {ClickedLast::field, ClickedLast::sheet})
    {
        SCOPED_TRACE (clickedLast == ClickedLast::field ? "field" : "sheet");
        WindowedScreen f;
        ASSERT_TRUE (f.shown);
        f.screen->showInfo ("p1");
        auto* sheet = f.screen->openInfoSheet();
        ASSERT_NE (sheet, nullptr);
        auto& genre = sheet->tagField (TrackInfoSheet::TagId::genre);

        f.clickAt (genre, genre.getLocalBounds().getCentre());
        // The focus may arrive some messages after the click, and keys typed before that would
        // miss the field.
        ASSERT_TRUE (pumpUntil ([&genre] { return genre.hasKeyboardFocus (false); }));
        f.type ("Dub");
        // Clicks in the middle of the sheet, 8 px above its bottom edge, to be away from the field
        // just typed in.
        if (clickedLast == ClickedLast::sheet)
            f.clickAt (*sheet, {sheet->getWidth() / 2, sheet->getHeight() - 8});

        f.pressEscape();
        ASSERT_TRUE (pumpUntil ([&f] { return f.screen->openSheetOverlay() == nullptr; }));
        EXPECT_EQ (f.rig.track ("p1").genre, "Dub");
        EXPECT_EQ (f.rig.storedTrack ("p1").genre, "Dub");
    }
}

TEST (LibraryScreenTable, AHiddenScreenPutsOffItsSortUntilItIsShownAgain)
{
    ScreenFixture f;
    // The screen is hidden inside a parent that stays visible, so it is the screen's own
    // visibility that puts off the sort.
    juce::Component window; // the screens' parent, as the program's root is
    window.setSize (1400, 800);
    window.addAndMakeVisible (*f.screen);
    auto& table = f.panel().trackTable();
    ASSERT_EQ (table.shownIds().size(), 2);

    f.screen->setVisible (false);
    auto& library = f.rig.app().library;
    Track added;
    added.id = "p3";
    added.title = "Added while hidden";
    library.tracks.push_back (added);
    library.save();
    // Delivers the library's change message right here, so the hidden screen has certainly heard
    // of the new track when the rows are counted.
    library.dispatchPendingMessages();
    EXPECT_EQ (table.shownIds().size(), 2) << "nothing is sorted for a screen nobody sees";

    f.screen->setVisible (true);
    // Showing the screen has to catch up on the sort within the call: the rows are read with no
    // pumping in between.
    EXPECT_EQ (table.shownIds().size(), 3);
    EXPECT_TRUE (table.shownIds().contains ("p3"));
    // The window is declared after the fixture and so goes first. The screen is taken out while
    // both still exist.
    window.removeChildComponent (f.screen.get());
}

/** Opens the information sheet of a track with one hot cue and that cue's rename box, whose name field has
    the keyboard once it returns. */
void openTheFirstCuesRenameBox (WindowedScreen& f, HotCuePads*& pads, juce::TextEditor*& field)
{
    // The assertions leave only this function when they fail, so a caller has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE. Without that it would go on with pointers that are still null.
    ASSERT_TRUE (f.shown);
    // Set before the sheet opens, so that the first pad has a cue to rename.
    f.rig.track ("p1").hotCues[0] = 1.0;
    f.screen->showInfo ("p1");
    pads = &f.screen->openInfoSheet()->hotCuePads();
    pads->rename (0);
    ASSERT_NE (pads->nameDialog(), nullptr);
    field = pads->nameDialog()->getTextEditor ("name");
    ASSERT_TRUE (pumpUntil ([field] { return field->hasKeyboardFocus (false); }));
}

// Keys reach a real window on the shared display, whose focus other tests' windows could take: it runs alone.
TEST (LibraryScreenInfoSheetPaced, AHotCueRenameTypedInTheWindowIsKept)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    WindowedScreen f;
    HotCuePads* padsShown = nullptr;
    juce::TextEditor* field = nullptr;
    // Fills both pointers. They belong to the open sheet and its rename box, so the field must not
    // be used once the box has closed.
    ASSERT_NO_FATAL_FAILURE (openTheFirstCuesRenameBox (f, padsShown, field));
    auto& pads = *padsShown;
    // The field shows its box: a fill apart from the dialog's and an outline.
    EXPECT_NE (field->findColour (juce::TextEditor::backgroundColourId),
               pads.nameDialog()->findColour (juce::AlertWindow::backgroundColourId));
    EXPECT_FALSE (field->findColour (juce::TextEditor::outlineColourId).isTransparent());

    f.type ("Drop");
    EXPECT_EQ (field->getText(), "Drop");
    // Return accepts the box, which closes in a later message. The name is read only after that.
    f.screen->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&pads] { return pads.nameDialog() == nullptr; }));
    EXPECT_EQ (f.rig.track ("p1").hotCueNames[0], "Drop");
}

// Keys reach a real window on the shared display, whose focus other tests' windows could take: it runs alone.
TEST (LibraryScreenInfoSheetPaced, EscapeClosesTheSheetWithoutAClickAfterTheRenameBoxCloses)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    // Return keeps the name and escape drops it, but after either the keyboard must be back within
    // the sheet.
    for (const auto closingKey : {juce::KeyPress::returnKey, juce::KeyPress::escapeKey})
    {
        WindowedScreen f;
        HotCuePads* pads = nullptr;
        juce::TextEditor* field = nullptr;
        ASSERT_NO_FATAL_FAILURE (openTheFirstCuesRenameBox (f, pads, field));
        f.screen->getPeer()->handleKeyPress (juce::KeyPress (closingKey));
        ASSERT_TRUE (pumpUntil ([pads] { return pads->nameDialog() == nullptr; })) << closingKey;

        // No click comes before this key. If closing the box left the focus nowhere, the escape
        // would reach nothing and the overlay would stay. In the second round it is the second
        // escape: the first one closed only the box.
        f.pressEscape();
        ASSERT_TRUE (pumpUntil ([&f] { return f.screen->openSheetOverlay() == nullptr; })) << closingKey;
    }
}

TEST (LibraryScreenInfoSheet, FitsShortWindowsWithEveryControlReachableAndNothingOverlapping)
{
    for (const auto [width, height] : {std::pair {1440, 900}, {1366, 768}, {1280, 720}, {1024, 600}})
    {
        ScreenFixture f;
        f.screen->setSize (width, height);
        f.screen->showInfo ("p1");
        auto* sheet = f.screen->openInfoSheet();
        ASSERT_NE (sheet, nullptr);
        // The height the overlay could give the sheet in this window, which may be less than the
        // sheet needs.
        const auto room = f.screen->openSheetOverlay()->getSheet().getHeight();
        const auto label = juce::String (width) + "x" + juce::String (height);

        // Every control lies on the sheet, clear of every other and of the painted "Hot cues" row.
        const auto layout = TrackInfoSheet::layoutFor (sheet->getWidth(), sheet->getHeight());
        std::vector<juce::Component*> controls;
        for (auto* child : sheet->getChildren())
            if (child->isVisible())
                controls.push_back (child);
        for (size_t i = 0; i < controls.size(); ++i)
        {
            const auto bounds = controls[i]->getBounds();
            EXPECT_TRUE (sheet->getLocalBounds().contains (bounds)) << label << " " << bounds.toString();
            EXPECT_FALSE (bounds.intersects (layout.cueLabelRow)) << label << " " << bounds.toString();
            // Starts after i, so each pair is compared once and no control with itself.
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE (bounds.intersects (controls[j]->getBounds()))
                    << label << " " << bounds.toString() << " over " << controls[j]->getBounds().toString();
        }

        // What the window has no room for is reached by scrolling.
        if (sheet->getHeight() > room)
        {
            auto* scroller = sheet->findParentComponentOfClass<juce::Viewport>();
            ASSERT_NE (scroller, nullptr) << label;
            EXPECT_TRUE (scroller->getVerticalScrollBar().isVisible()) << label;
            // Asks for a position past the end, which the viewport limits to the last one
            // possible. There the view's top plus its height must equal the sheet's height, so the
            // lowest control can be reached.
            scroller->setViewPosition (0, sheet->getHeight());
            EXPECT_EQ (scroller->getViewPositionY() + scroller->getViewHeight(), sheet->getHeight()) << label;
        }
        else
        {
            EXPECT_EQ (sheet->getHeight(), room) << label;
        }
    }
}

namespace
{
/** The screen inside a visible holder whose repaints are recorded. */
struct RecordedScreen : ScreenFixture
{
    RecordedScreen()
    {
        // The holder has the screen's size and the screen fills it, so areas recorded in the
        // holder can be compared with parts of the screen once they are converted.
        holder.setBounds (screen->getBounds());
        holder.addAndMakeVisible (*screen);
        holder.setVisible (true);
        // The holder takes ownership of the recorder, so it must not be deleted here as well.
        holder.setCachedComponentImage (recorder);
    }
    // Members go before the base class, so the holder is destroyed while the screen still exists.
    // The screen is taken out first.
    ~RecordedScreen() { holder.removeChildComponent (screen.get()); }

    // Turns an area of a part into the holder's coordinates, the ones the recorder sees.
    juce::Rectangle<int> inHolder (juce::Component& part, juce::Rectangle<int> area)
    {
        return holder.getLocalArea (&part, area);
    }

    juce::Component holder;
    RepaintRecorder* recorder = new RepaintRecorder(); // owned by the holder
};
} // namespace

TEST (LibraryScreenRepaints, AnAnalysisResultRepaintsItsOwnRowAndTheAnalysisStatusOnly)
{
    // Neither column's order depends on what an analysis finds.
    for (const auto sortColumn : {TrackColumn::added, TrackColumn::title})
    {
        RecordedScreen f;
        auto& library = f.rig.app().library;
        auto& table = f.panel().trackTable();
        auto& sidebar = f.screen->getSidebar();
        table.list().getHeader().setSortColumnId (sortColumn, true); // as a click on the header does
        pumpPending();
        // Emptied only after the pumping, so that the repaints caused by choosing the sort column
        // are not counted against the analysis.
        f.recorder->areas.clear();
        f.recorder->everything = false;

        library.reanalyse ("p1");
        ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
        pumpPending();

        // The rows show the new figures in the right order, and nothing else of the table was redrawn.
        EXPECT_EQ (table.shownIds().joinIntoString (","),
                   orderedTrackIds (library.tracks, {}, sortColumn, true).joinIntoString (","))
            << sortColumn;
        const auto row = table.shownIds().indexOf ("p1");
        const auto rowArea = f.inHolder (table.list(), table.list().getRowPosition (row, true));
        const auto tableArea = f.inHolder (table, table.getLocalBounds());
        const auto statusArea = f.inHolder (sidebar, sidebar.getLocalBounds().withTop (sidebar.getHeight() - 60));
        const auto sidebarArea = f.inHolder (sidebar, sidebar.getLocalBounds());
        EXPECT_FALSE (f.recorder->everything);
        // The checks in the loop would also pass if nothing had been repainted at all. This flag
        // makes sure that the status was.
        bool statusRedrawn = false;
        for (const auto& area : f.recorder->areas)
        {
            // Only the part of the repaint that falls on the table counts, and it has to stay
            // within the row. A repaint elsewhere leaves an empty intersection, which is allowed
            // separately.
            EXPECT_TRUE (rowArea.contains (area.getIntersection (tableArea)) ||
                         area.getIntersection (tableArea).isEmpty())
                << sortColumn << ": " << area.toString() << " beyond the row " << rowArea.toString();
            EXPECT_TRUE (statusArea.contains (area.getIntersection (sidebarArea)) ||
                         area.getIntersection (sidebarArea).isEmpty())
                << sortColumn << ": " << area.toString() << " beyond the sidebar's status " << statusArea.toString();
            statusRedrawn = statusRedrawn || area.intersects (statusArea);
        }
        EXPECT_TRUE (statusRedrawn) << "the analysis line changed twice";
    }
}

TEST (LibraryScreenRepaints, AnAnalysisResultThatMovesItsTrackInTheOrderPutsItsRowInItsNewPlace)
{
    ScreenFixture f;
    auto& library = f.rig.app().library;
    auto& table = f.panel().trackTable();
    // The tempos are far above what the analysis can find, so p1 starts behind p2 (999 after 998)
    // and any result has to move it to the front. A track without a tempo also comes first in this
    // order.
    library.findTrack ("p1")->bpm = 999.0;
    library.findTrack ("p2")->bpm = 998.0;
    library.save();
    table.list().getHeader().setSortColumnId (TrackColumn::bpm, true);
    pumpPending();
    ASSERT_EQ (table.shownIds().joinIntoString (","), "p2,p1");

    library.reanalyse ("p1"); // a four-second file: whatever it finds is slower, or no tempo at all
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }));
    pumpPending();
    EXPECT_EQ (table.shownIds().joinIntoString (","), "p1,p2")
        << "tempo " << library.findTrack ("p1")->bpm.value_or (-1.0) << ", analysis "
        << (int) library.findTrack ("p1")->analysis;
}

TEST (LibraryScreenRepaints, AnEditFromAScreenRedrawsTheWholeTable)
{
    RecordedScreen f;
    auto& library = f.rig.app().library;
    auto& table = f.panel().trackTable();
    pumpPending();
    f.recorder->areas.clear();

    // Changes a track directly and then saves. The save doesn't say which track was edited, so the
    // table can't limit itself to one row.
    library.findTrack ("p2")->title = "Renamed";
    library.save();
    pumpPending();

    const auto tableArea = f.inHolder (table, table.getLocalBounds());
    EXPECT_TRUE (f.recorder->areas.containsRectangle (tableArea) || f.recorder->everything);
}

TEST (LibraryScreenRepaints, AStemChangeRedrawsTheWholeTableEvenWhenAnAnalysisSavesBeforeTheScreenHearsOfIt)
{
    RecordedScreen f;
    auto& app = f.rig.app();
    auto& table = f.panel().trackTable();
    // Only the status says that p2 is being split. Cancelling it still has to set the status back
    // to not split.
    app.library.findTrack ("p2")->stemStatus = StemStatus::splitting;
    app.library.save();
    pumpPending();
    f.recorder->areas.clear();
    f.recorder->everything = false;

    // The split is stopped (its status changes, unsaved), then an analysis saves its own track's change; the
    // screen hears of both in one change message.
    app.stems.cancel (juce::StringArray ("p2"));
    app.library.reanalyse ("p1");
    pumpPending();

    EXPECT_EQ (app.library.findTrack ("p2")->stemStatus, StemStatus::notSplit);
    // The recorded areas may cover the table between them: it need not be one repaint, and a
    // repaint of everything counts as well.
    const auto tableArea = f.inHolder (table, table.getLocalBounds());
    EXPECT_TRUE (f.recorder->areas.containsRectangle (tableArea) || f.recorder->everything)
        << "p2's stems cell is drawn anew too";
    // Lets the analysis end before the fixture is taken down.
    ASSERT_TRUE (pumpUntil ([&] { return app.library.analysesRunning == 0; }));
}

TEST (LibraryScreenRepaints, ARenamedMixIsRedrawnWholeWhereverItsRowEnds)
{
    RecordedScreen f;
    auto& library = f.rig.app().library;
    auto& sidebar = f.screen->getSidebar();
    // Far more mixes than the sidebar has room for, so its last row is cut off by the height and
    // not by the number of mixes.
    for (int i = 0; i < 40; ++i)
        library.createMix ("Mix " + juce::String (i), {});

    // A window height at which the last mix row shown reaches into the bottom 60 px, above the status lines.
    std::optional<juce::Rectangle<int>> lastRow;
    for (int height = 700; height < 760 && !lastRow.has_value(); ++height)
    {
        f.screen->setSize (1400, height);
        f.holder.setSize (1400, height);
        const auto rows = LibrarySidebar::rowsFor (sidebar.getWidth(), sidebar.getHeight(), library.mixes);
        if (rows.back().bounds.getBottom() > sidebar.getHeight() - 60)
            lastRow = rows.back().bounds;
    }
    ASSERT_TRUE (lastRow.has_value());
    pumpPending();
    f.recorder->areas.clear();
    f.recorder->everything = false;

    // Two of the rows are the fixed ones, so the rest are mixes. With 20 rows, for example, 18
    // would be mixes and the last one shown would have index 17.
    const auto shownMixes = LibrarySidebar::rowsFor (sidebar.getWidth(), sidebar.getHeight(), library.mixes).size() - 2;
    library.mixes[shownMixes - 1].name = "Renamed at the bottom";
    library.save();
    pumpPending();

    // The bottom 60 px are also what an analysis repaints for its status. A row reaching into them
    // must not lose that part when the rest of the sidebar is redrawn.
    const auto rowArea = f.inHolder (sidebar, *lastRow);
    EXPECT_TRUE (f.recorder->areas.containsRectangle (rowArea) || f.recorder->everything)
        << "the row " << rowArea.toString() << " was redrawn in part";
}

namespace
{
/** A 4 s MP3 tone, encoded once for the whole run. */
const juce::File& encodedMp3()
{
    // A static local is set up on the first call only, so the costly encoding happens once and
    // each fixture copies the result. The random folder name keeps runs at the same time apart.
    static const auto mp3 = []
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("tarnwick-library-screen-" + juce::Uuid().toString());
        folder.createDirectory();
        const auto wav = folder.getChildFile ("tone.wav");
        EXPECT_TRUE (writeAudioFile (wav, makeSine (330.0, 4.0, 44100.0, 2, 0.3f), 44100.0));
        const auto encoded = folder.getChildFile ("tone.mp3");
        EXPECT_TRUE (convertWithFfmpeg (wav, encoded, {"-c:a", "libmp3lame", "-b:a", "128k"}));
        return encoded;
    }();
    return mp3;
}

/** A screen over tracks "p1" and "p2" whose MP3 files the program has not opened before: the preview opens each
    on its own thread, held there until the test lets it through. */
struct OpeningFilesFixture
{
    OpeningFilesFixture()
    {
        for (const char* id : {"p1", "p2"})
        {
            auto& track = rig.addTrack (id, {}, false);
            // Picks a name not yet in use, so each fixture gets a file of its own and the preview
            // really has to open it.
            const auto file = fixtureFolderOfTheTest().getNonexistentChildFile (id, ".mp3");
            EXPECT_TRUE (encodedMp3().copyFileTo (file));
            track.path = file.getFullPathName();
            track.analysedFileStamp = Library::fileStampOf (file); // measured: nothing reads it before the preview
        }
        rig.start();
        screen = std::make_unique<LibraryScreen> (rig.app());
        screen->setSize (1400, 800);
        // Set up last, once the player exists and the screen has hooked itself to it, and before
        // any test asks for a preview.
        held = std::make_unique<HeldPreviewOpenings> (rig.app().preview);
    }

    ~OpeningFilesFixture()
    {
        // The hold on the openings works on the player, so it goes first. Then the screen goes,
        // and only then is the preview stopped.
        held.reset();
        screen.reset();
        rig.app().preview.stop();
    }

    static juce::File fixtureFolderOfTheTest()
    {
        const auto folder = dataFolder().getChildFile ("mp3 fixtures");
        folder.createDirectory();
        return folder;
    }

    LibraryPanel& panel() { return screen->getPanel(); }

    /** A click on the row's preview button. */
    void clickRow (const juce::String& trackId)
    {
        // Looks up the row by the track's id at the time of the click, so the test doesn't depend
        // on the sort order.
        clickTableCell (panel().trackTable().list(), panel().trackTable().shownIds().indexOf (trackId),
                        TrackColumn::title, 20);
    }

    /** A click on one of the strip's buttons, where the strip shows: a DJ can't click what isn't there. */
    void clickStrip (bool stopButton)
    {
        // A hidden strip is reported and then left alone, so the remaining checks still show what
        // state the row and the player are in.
        auto& strip = panel().previewStrip();
        EXPECT_TRUE (strip.isVisible()) << "no strip to click";
        if (!strip.isVisible())
            return;
        if (stopButton)
        {
            // This click is carried out by a later message, so it is delivered here to keep the
            // clicks in order. The play button is pressed through a mouse event that the strip
            // handles at once.
            strip.stopButton().triggerClick();
            pumpPending();
        }
        else
        {
            strip.mouseDown (libraryMouseEvent (
                strip, strip.layoutFor (strip.getWidth(), strip.getHeight()).playButton.getCentre().toFloat()));
        }
    }

    LibraryRig rig;
    std::unique_ptr<LibraryScreen> screen;
    std::unique_ptr<HeldPreviewOpenings> held;
};
} // namespace

// A DJ's quick clicks on the rows and the strip while a track's file is still opening: the row and the strip show
// the preview asked for from the first click on, with the buttons to stop it, and once the file is open what sounds
// is what the last click asked for, as the row and the strip show.
TEST (LibraryScreenPreview, QuickClicksWhileAFileOpensAreShownAtOnceAndTheLastDecidesWhatSounds)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, juce::String>> clicks; // "row" with its track, "stop" or "play" on the strip
        juce::String sounding;                                    // empty: nothing sounds
    };
    // A second click on the same track takes back the request, and a click on another replaces it.
    // In the last case p1 is replaced by p2 and then asked for afresh, so it counts as a new
    // request and p1 sounds.
    const std::vector<Case> cases {
        {"p1's button twice", {{"row", "p1"}, {"row", "p1"}}, {}},
        {"p1, then the strip's stop button", {{"row", "p1"}, {"stop", {}}}, {}},
        {"p1, then the strip's play button", {{"row", "p1"}, {"play", {}}}, {}},
        {"p1, p2, and p2 again", {{"row", "p1"}, {"row", "p2"}, {"row", "p2"}}, {}},
        {"p1, p2, then the strip's stop button", {{"row", "p1"}, {"row", "p2"}, {"stop", {}}}, {}},
        {"p1, p2, then p1 again", {{"row", "p1"}, {"row", "p2"}, {"row", "p1"}}, "p1"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OpeningFilesFixture f;
        auto& preview = f.rig.app().preview;

        // Each case begins with this click on p1, so the state in between can be checked here, and
        // the loop below starts with the second click.
        f.clickRow ("p1");
        EXPECT_FALSE (preview.hasSource()) << "the file opens on the player's thread";
        EXPECT_TRUE (f.panel().previewStrip().isVisible()) << "the strip shows the preview asked for";
        EXPECT_EQ (f.panel().previewStrip().shown().trackId, juce::String ("p1"));
        EXPECT_TRUE (f.panel().previewStrip().shown().playing);
        EXPECT_TRUE (f.panel().trackTable().previewShownFor ("p1").previewPlaying);

        for (size_t i = 1; i < c.clicks.size(); ++i)
        {
            // The track id is empty for clicks on the strip and is used only for rows.
            const auto& [kind, trackId] = c.clicks[i];
            if (juce::String (kind) == "row")
                f.clickRow (trackId);
            else
                f.clickStrip (juce::String (kind) == "stop");
        }

        // Lets the held files open, in whatever state the clicks have left the requests. A request
        // that was replaced or stopped must not start to sound now.
        ASSERT_TRUE (f.held->releaseAndSettle());
        EXPECT_EQ (preview.isPlaying(), c.sounding.isNotEmpty()) << "sounding: " << preview.currentKey();
        if (c.sounding.isNotEmpty())
        {
            EXPECT_EQ (preview.currentKey(), c.sounding);
        }

        // Both rows are checked, so a button left showing "playing" on the track that lost is
        // found too.
        for (const char* id : {"p1", "p2"})
            EXPECT_EQ (f.panel().trackTable().previewShownFor (id).previewPlaying, c.sounding == id) << id << "'s row";
        const auto strip = f.panel().previewStrip().shown();
        // The strip may still show a track that was stopped from its row, so visibility is
        // compared with whether it has a track, and the playing state separately with what sounds.
        EXPECT_EQ (f.panel().previewStrip().isVisible(), strip.trackId.isNotEmpty());
        EXPECT_EQ (strip.playing, c.sounding.isNotEmpty()) << "the strip's play button";
        if (c.sounding.isNotEmpty())
        {
            EXPECT_EQ (strip.trackId, c.sounding);
        }
    }
}
