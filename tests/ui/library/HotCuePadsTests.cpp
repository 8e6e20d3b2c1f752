// The hot cue pads and the beat-grid strip on a real library and preview player: beat snapping, the cue
// time text, set, move, rename and clear saved at once, a jump that switches the preview on the virtual
// device, and the grid drag and scrub with their exact pixel figures.
#include "model/FileReads.h"
#include "platform/WorkerStop.h"
#include "support/AudioFixtures.h"
#include "support/HeldPreviewOpenings.h"
#include "support/MessagePump.h"
#include "support/read_faults/ReadFaults.h"
#include "ui/library/BeatGridEditor.h"
#include "ui/library/HotCuePads.h"
#include "ui/library/support/LibraryRig.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/TarnwickLookAndFeel.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WindowManagerAtoms.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** A mouse event at `position` whose press was at `downPosition`. */
juce::MouseEvent cueDragEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                               bool dragged, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition,
                             now, 1, dragged);
}

/** A 672-pixel strip (W' 652) and pads of track "c1": 40 s, 120 BPM, first beat 0.3 s; a second track
    "c2" with a file of clicks at 120 BPM. */
struct CueFixture
{
    // Without a window to lay them out, the components get their sizes here. The grid is built
    // before the pads, which take a reference to it and both read and move its viewCentre. At 120
    // BPM beats are 0.5 s apart, at 0.3, 0.8, 1.3 and so on, and a bar of four lasts 2 s; the
    // figures in the tests below follow from that.
    CueFixture()
    {
        auto& t = rig.addTrack ("c1", "Cued");
        t.duration = 40.0;
        t.firstBeat = 0.3;
        rig.addTrack ("c2", "Other");
        rig.start();
        grid = std::make_unique<BeatGridEditor> (rig.app(), "c1");
        grid->setSize (672, 180);
        pads = std::make_unique<HotCuePads> (rig.app(), "c1", *grid);
        pads->setSize (672, 44);
    }
    // The preview stops while the application state still exists, and the pads go before the grid
    // they refer to. The rig, declared first, is destroyed last.
    ~CueFixture()
    {
        rig.app().preview.stop();
        pads.reset();
        grid.reset();
    }

    juce::Point<float> padCentre (int index) const { return HotCuePads::padBounds (index, 672, 44).getCentre(); }
    // Sends the release alone, with the press at the same spot: the pads act on mouseUp and take
    // the press position from the event, so no mouseDown is needed.
    void clickPad (int index, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        pads->mouseUp (cueDragEvent (*pads, padCentre (index), padCentre (index), false, mods));
    }
    Track& track() { return rig.track ("c1"); }

    LibraryRig rig;
    std::unique_ptr<BeatGridEditor> grid;
    std::unique_ptr<HotCuePads> pads;
};
} // namespace

TEST (HotCuePads, CueTargetsSnapToTheNearestBeatAtOrAfterZero)
{
    struct Case
    {
        double position;
        std::optional<double> bpm;
        double firstBeat, expected;
    };
    // 10.1 is 19.6 beats after 0.3, rounds to 20 beats and gives 10.3. For 0.0 with the first beat
    // at 0.4 the nearest beat is -0.1, so the next one, 0.4, is taken; -3.0 likewise ends at 0.3,
    // the earliest beat not below zero. Without a tempo there is no snapping, but a negative
    // position becomes 0. At 0.01 BPM a beat lasts 6000 s: 1e9 is 166666.67 beats, rounded to
    // 166667.
    const Case cases[] = {
        {10.1, 120.0, 0.3, 10.3},        {0.0, 120.0, 0.4, 0.4},         {-3.0, 120.0, 0.3, 0.3},
        {10.1, std::nullopt, 0.3, 10.1}, {-1.0, std::nullopt, 0.0, 0.0}, {1.0e9, 0.01, 0.0, 1.000002e9},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (HotCuePads::snapToBeat (c.position, c.bpm, c.firstBeat), c.expected, 1e-6) << c.position;
}

TEST (HotCuePads, FormatsCueTimesInTenths)
{
    // Rounding to tenths comes before the split into minutes and seconds: 59.96 becomes 600 tenths
    // and so 1:00.0, not 0:60.0. Half a tenth rounds up, and negative times show as zero.
    const std::pair<double, const char*> cases[] = {{62.3, "1:02.3"},   {59.96, "1:00.0"}, {0.04, "0:00.0"},
                                                    {600.0, "10:00.0"}, {-5.0, "0:00.0"},  {0.05, "0:00.1"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (formatCueTime (seconds), text) << seconds;
}

TEST (HotCuePads, PadsShareTheWidthWithEightPixelGaps)
{
    // Seven gaps take 56 of the 672 pixels, leaving 616 / 8 = 77 for each pad. Pads therefore
    // start every 85 pixels, and the last runs from 595 to exactly 672.
    EXPECT_EQ (HotCuePads::padBounds (0, 672, 44), juce::Rectangle<float> (0.0f, 0.0f, 77.0f, 44.0f));
    EXPECT_EQ (HotCuePads::padBounds (7, 672, 44).getX(), 595.0f);
    CueFixture f;
    // Pad 0 ends at 77 and pad 1 starts at 85, so 80 belongs to neither. The bottom edge is
    // exclusive, which puts y = 44 outside.
    EXPECT_EQ (f.pads->padAt ({80.0f, 10.0f}), -1) << "a gap";
    EXPECT_EQ (f.pads->padAt ({85.0f, 10.0f}), 1);
    EXPECT_EQ (f.pads->padAt ({85.0f, 44.0f}), -1) << "below the pads";
}

TEST (HotCuePads, SetMoveRenameAndClearAreSavedAtOnce)
{
    CueFixture f;
    // The grid's viewCentre is the position a cue is set from. Pad 2 is empty, so a plain click
    // stores a cue there, snapped from 10.1 to 10.3.
    f.grid->viewCentre = 10.1;
    f.clickPad (2);
    EXPECT_NEAR (f.rig.storedTrack ("c1").hotCues[2].value_or (-1.0), 10.3, 1e-9);

    // The name goes straight into the live track, and the move saves it along with the new time. A
    // click on a filled pad would jump, so moving takes the menu's set item: 20.2 is 39.8 beats
    // after 0.3, which rounds to 40 and gives 20.3.
    f.track().hotCueNames[2] = "Drop";
    f.grid->viewCentre = 20.2;
    f.pads->menuItemChosen (2, HotCuePads::setItem);
    auto stored = f.rig.storedTrack ("c1");
    EXPECT_NEAR (stored.hotCues[2].value_or (-1.0), 20.3, 1e-9);
    EXPECT_EQ (stored.hotCueNames[2], "Drop") << "moving keeps the name";

    f.pads->menuItemChosen (2, HotCuePads::clearItem);
    stored = f.rig.storedTrack ("c1");
    EXPECT_FALSE (stored.hotCues[2].has_value());
    EXPECT_EQ (stored.hotCueNames[2], "") << "clearing drops the name";
}

TEST (HotCuePads, ARenameOfSpacesBringsBackTheDefaultNameAndCancelChangesNothing)
{
    ensureWindowManagerAtoms(); // the dialog puts itself on the desktop
    CueFixture f;
    f.track().hotCues[0] = 1.0;
    f.track().hotCueNames[0] = "Intro";
    f.rig.app().library.save();

    f.pads->rename (0);
    ASSERT_NE (f.pads->nameDialog(), nullptr);
    EXPECT_EQ (f.pads->nameDialog()->getTextEditorContents ("name"), "Intro");
    f.pads->nameDialog()->getTextEditor ("name")->setText ("Verse");
    // A result of 0 cancels and 1, used below, accepts. The dialog closes through the message
    // loop, so the test pumps until nameDialog() is null before it reads the stored name or opens
    // another dialog.
    f.pads->nameDialog()->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&f] { return f.pads->nameDialog() == nullptr; }));
    EXPECT_EQ (f.rig.storedTrack ("c1").hotCueNames[0], "Intro");

    f.pads->rename (0);
    f.pads->nameDialog()->getTextEditor ("name")->setText ("   ");
    f.pads->nameDialog()->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([&f] { return f.pads->nameDialog() == nullptr; }));
    EXPECT_EQ (f.rig.storedTrack ("c1").hotCueNames[0], "");
}

TEST (HotCuePads, TheNameFieldDrawsItsOwnBoxInTheThemesDialog)
{
    ensureWindowManagerAtoms(); // the dialog puts itself on the desktop
    TarnwickLookAndFeel lookAndFeel;
    CueFixture f;
    f.pads->rename (0);
    auto* dialog = f.pads->nameDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->setLookAndFeel (&lookAndFeel);
    auto* field = dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);

    // The theme leaves editors transparent over boxes their screens draw; the dialog draws none behind its field.
    const auto picture = field->createComponentSnapshot (field->getLocalBounds());
    // Taken near the right end at half height, clear of the outline, so the pixel shows the
    // field's background. The snapshot holds the field alone, so a box painted by the dialog
    // behind it couldn't make this pass.
    EXPECT_EQ (picture.getPixelAt (field->getWidth() - 4, field->getHeight() / 2).getARGB(), Theme::surface.getARGB());

    dialog->setLookAndFeel (nullptr);
    dialog->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&f] { return f.pads->nameDialog() == nullptr; }));
}

TEST (HotCuePads, TheMenuOfAnEmptyPadOffersOnlySetWithTheSnappedTime)
{
    CueFixture f;
    f.grid->viewCentre = 10.1;
    auto menu = f.pads->padMenu (4);
    juce::StringArray enabled, disabled;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (!it.getItem().isSeparator)
            (it.getItem().isEnabled ? enabled : disabled).add (it.getItem().text);
    EXPECT_EQ (enabled, juce::StringArray ("Set at 0:10.3"));
    EXPECT_EQ (disabled.size(), 3);
    EXPECT_TRUE (disabled.contains ("Jump to cue 5"));
}

TEST (HotCuePads, APressDraggedOffOrOntoAnotherPadDoesNothing)
{
    CueFixture f;
    // The first release is at x = 700, past the 672-pixel width, and the second is on pad 1 after
    // a press on pad 0. The pads are empty, so an event taken for a click would set a cue, which
    // the loop would find.
    f.pads->mouseUp (cueDragEvent (*f.pads, {700.0f, 20.0f}, f.padCentre (0), true));
    f.pads->mouseUp (cueDragEvent (*f.pads, f.padCentre (1), f.padCentre (0), true));
    for (const auto& cue : f.track().hotCues)
        EXPECT_FALSE (cue.has_value());
}

TEST (HotCuePads, AJumpSwitchesThePreviewToThisTrackAtTheCue)
{
    CueFixture f;
    // Track c1's file: clicks at 120 BPM, so the preview really plays audio from the cue on.
    const juce::File file (f.track().path);
    ASSERT_TRUE (writeAudioFile (file, makeClicks (120.0, 40.0, 44100.0, 0.3), 44100.0));
    f.track().hotCues[1] = 20.3;

    auto& preview = f.rig.app().preview;
    preview.play ("c2", juce::File (f.rig.track ("c2").path), 0.0);
    ASSERT_TRUE (pumpUntil ([&preview] { return !preview.isOpening(); })); // open, or not readable
    ASSERT_TRUE (preview.isPlaying());

    f.clickPad (1);
    // The key and the view's centre change within the click itself, while c1's file may still be
    // opening. Length and position are checked once that has settled, and the length must match
    // the 40 s of clicks written above.
    EXPECT_EQ (preview.currentKey(), "c1");
    EXPECT_DOUBLE_EQ (f.grid->viewCentre, 20.3);
    ASSERT_TRUE (settlePreviewOpenings (preview));
    EXPECT_TRUE (preview.isPlaying());
    EXPECT_NEAR (preview.lengthSeconds(), 40.0, 0.01);
    EXPECT_NEAR (preview.positionSeconds(), 20.3, 0.05);
}

TEST (BeatGridEditor, AGridDragMovesTheFirstBeatAndReleaseWrapsItIntoTheFirstBar)
{
    CueFixture f;
    // The zoomed view spans 12 s over these 652 pixels, so the 163 pixels dragged below are
    // exactly 3 s.
    ASSERT_EQ (f.grid->zoomBounds().getWidth(), 652);
    const juce::Point<float> press (100.0f, 50.0f);
    f.grid->onChange = [&f] { f.rig.app().library.save(); };

    f.track().firstBeat = 0.5;
    f.grid->mouseDown (cueDragEvent (*f.grid, press, press, false));
    f.grid->mouseDrag (cueDragEvent (*f.grid, press + juce::Point<float> (163.0f, 30.0f), press, true));
    // 0.5 + 3 = 3.5: the value may run past the first bar while the button is down, and the 30
    // pixels of vertical movement don't count. Release takes off one 2 s bar, which gives the
    // stored 1.5.
    EXPECT_NEAR (f.track().firstBeat, 3.5, 1e-9);
    EXPECT_NEAR (f.rig.storedTrack ("c1").firstBeat, 0.3, 1e-9) << "nothing is saved during the drag";
    f.grid->mouseUp (cueDragEvent (*f.grid, press + juce::Point<float> (163.0f, 0.0f), press, true));
    EXPECT_NEAR (f.rig.storedTrack ("c1").firstBeat, 1.5, 1e-9) << "saved through onChange";

    f.track().firstBeat = 2.5;
    f.grid->mouseDown (cueDragEvent (*f.grid, press, press, false));
    f.grid->mouseDrag (cueDragEvent (*f.grid, press - juce::Point<float> (163.0f, 0.0f), press, true));
    f.grid->mouseUp (cueDragEvent (*f.grid, press - juce::Point<float> (163.0f, 0.0f), press, true));
    EXPECT_NEAR (f.rig.storedTrack ("c1").firstBeat, 1.5, 1e-9) << "-0.5 s wraps forward";

    // 4.25 less two bars is 0.25, worked out on release although no mouseDrag came before it.
    f.track().firstBeat = 4.25;
    f.grid->mouseDown (cueDragEvent (*f.grid, press, press, false));
    f.grid->mouseUp (cueDragEvent (*f.grid, press, press, false));
    EXPECT_NEAR (f.rig.storedTrack ("c1").firstBeat, 0.25, 1e-9) << "a drag of nothing still wraps and saves";
}

TEST (BeatGridEditor, WithoutATempoTheGridDoesNotMove)
{
    CueFixture f;
    // With no tempo there is no beat or bar to measure by, so a press in the zoomed view starts no
    // drag, and the movement after it shifts neither the first beat nor the view.
    f.track().bpm.reset();
    const juce::Point<float> press (100.0f, 50.0f);
    const auto centre = f.grid->viewCentre;
    f.grid->mouseDown (cueDragEvent (*f.grid, press, press, false));
    EXPECT_EQ (f.grid->dragMode(), BeatGridEditor::DragMode::none);
    f.grid->mouseDrag (cueDragEvent (*f.grid, press + juce::Point<float> (100.0f, 0.0f), press, true));
    EXPECT_DOUBLE_EQ (f.track().firstBeat, 0.3);
    EXPECT_DOUBLE_EQ (f.grid->viewCentre, centre);
}

TEST (BeatGridEditor, TheOverviewScrubsFromFourPixelsAboveIt)
{
    CueFixture f;
    f.grid->viewCentre = 5.0;
    // x is the middle of the 652-pixel strip that starts at 10. y = 131 is one pixel above the row
    // where scrubbing begins, so this press leaves the view where it was.
    const juce::Point<float> above (10.0f + 326.0f, 131.0f);
    f.grid->mouseDown (cueDragEvent (*f.grid, above, above, false));
    EXPECT_EQ (f.grid->dragMode(), BeatGridEditor::DragMode::none);
    EXPECT_DOUBLE_EQ (f.grid->viewCentre, 5.0);

    const juce::Point<float> edge (10.0f + 326.0f, 132.0f);
    f.grid->mouseDown (cueDragEvent (*f.grid, edge, edge, false));
    EXPECT_EQ (f.grid->dragMode(), BeatGridEditor::DragMode::scrub);
    // Halfway along the overview is half of the 40 s track: 326 / 652 × 40 = 20. The press alone
    // moves the view, before any drag.
    EXPECT_DOUBLE_EQ (f.grid->viewCentre, 20.0);
    f.grid->mouseDrag (cueDragEvent (*f.grid, {2000.0f, 150.0f}, edge, true));
    EXPECT_DOUBLE_EQ (f.grid->viewCentre, 40.0) << "clamped to the track's length";
    f.grid->mouseUp (cueDragEvent (*f.grid, {2000.0f, 150.0f}, edge, true));
    EXPECT_NEAR (f.rig.storedTrack ("c1").firstBeat, 0.3, 1e-9) << "a scrub saves nothing";
}

TEST (BeatGridEditor, CueFlagsSitWhereTheirTimeIsInTheZoomedView)
{
    // 5 s right of the centre is 5/12 of the width right of the middle; 6 s right is the right edge.
    juce::Image image (juce::Image::ARGB, 672, 180, true);
    // The image starts fully transparent and is wider than the zoomed view, so a mark drawn past
    // the view's edge would show as a non-zero alpha.
    juce::Graphics g (image);
    const juce::Rectangle<float> zoom (10.0f, 10.0f, 652.0f, 120.0f);
    const auto centreX = 10.0f + 326.0f;
    // 652 × 5 / 12 is 271.67 pixels, so the marker stands at 607.67 and pixel 608 is read back.
    // Six seconds give 336 + 326 = 662, the last position that is still drawn.
    BeatGridEditor::drawCueMarker (g, zoom, centreX + 652.0f * 5.0f / 12.0f);
    BeatGridEditor::drawCueMarker (g, zoom, 662.0f);
    BeatGridEditor::drawCueMarker (g, zoom, 663.0f); // outside: nothing
    const auto fiveSeconds = image.getPixelAt (juce::roundToInt (centreX + 652.0f * 5.0f / 12.0f), 100);
    EXPECT_GT (fiveSeconds.getAlpha(), 0x40);
    EXPECT_GT (fiveSeconds.getRed(), fiveSeconds.getBlue());
    EXPECT_GT (image.getPixelAt (662, 100).getAlpha(), 0) << "the right edge is inside";
    EXPECT_EQ (image.getPixelAt (664, 100).getAlpha(), 0) << "one pixel past the edge draws nothing";
    EXPECT_GT (image.getPixelAt (667, 10).getAlpha(), 0) << "the edge marker's flag points right";
}

namespace tarnwick::test
{
// A track the analysis couldn't read: the strip says so, and why where the file's first bytes tell it, here frames
// of a free-format MP3, which the program's decoder doesn't decode. It paints without reading the file: the first bytes
// are looked at on a thread of their own, and on a drive that doesn't answer the strip says what it knows meanwhile.
TEST (BeatGridEditor, SaysWhyATrackCantBeReadWhereTheFilesFirstBytesTellItWithoutReadingThemWhereItPaints)
{
    // Ten frames whose headers give no bit rate, 417 bytes apart.
    const auto folder = juce::File::createTempFile ("tarnwick-grid-glance");
    // The fault set near the end covers a whole folder, so the copy that hangs gets one of its own
    // and the first file stays readable.
    ASSERT_TRUE (folder.getChildFile ("hanging").createDirectory());
    const auto file = folder.getChildFile ("free.mp3");
    juce::MemoryOutputStream frames;
    for (int frame = 0; frame < 10; ++frame)
    {
        frames.writeIntBigEndian ((int) 0xfffb0000);
        frames.writeRepeatedByte (0, 413);
    }
    ASSERT_TRUE (file.replaceWithData (frames.getData(), frames.getDataSize()));
    const auto hanging = folder.getChildFile ("hanging").getChildFile ("free.mp3");
    ASSERT_TRUE (file.copyFileTo (hanging));

    LibraryRig rig;
    // "pending" shares the file of "free", so it is the status alone that makes the strip say it
    // is analysing.
    const std::tuple<const char*, AnalysisStatus, juce::File> tracks[] = {
        {"free", AnalysisStatus::failed, file},
        {"missing", AnalysisStatus::failed, folder.getChildFile ("no such file.mp3")},
        {"pending", AnalysisStatus::pending, file},
        {"hanging", AnalysisStatus::failed, hanging}};
    for (const auto& [id, status, path] : tracks)
    {
        auto& track = rig.addTrack (id, id, false);
        track.analysis = status;
        track.path = path.getFullPathName();
    }
    rig.start();
    BeatGridEditor waiting (rig.app(), "pending");
    EXPECT_EQ (waiting.textWithoutWaveform(), juce::String (juce::CharPointer_UTF8 ("Analysing\xe2\x80\xa6")));

    const std::pair<const char*, const char*> said[] = {
        {"free", "Can't read this file: it is a free-format MP3, whose frames the program's MP3 decoder can't decode"},
        {"missing", "Can't read this file: it is missing"}};
    for (const auto& [id, text] : said)
    {
        SCOPED_TRACE (id);
        BeatGridEditor strip (rig.app(), id);
        strip.setSize (672, 180);
        std::atomic<std::uint64_t> readsOnThisThread {0};
        {
            const FileReadWatch watch (readsOnThisThread);
            (void) render (strip);
        }
        EXPECT_EQ (readsOnThisThread.load(), 0u) << "the strip read its file where it paints";
        // The reason arrives later from the other thread, so the test pumps until the text
        // changes. `text = text` makes a copy, since a C++17 lambda can't capture a structured
        // binding directly.
        EXPECT_TRUE (pumpUntil ([&strip, text = text] { return strip.textWithoutWaveform() == text; }))
            << strip.textWithoutWaveform();
    }

    if (readfaults::available())
    {
        readfaults::add (readfaults::Fault::hangOpens, hanging.getParentDirectory().getFullPathName().toRawUTF8());
        {
            BeatGridEditor strip (rig.app(), "hanging");
            strip.setSize (672, 180);
            (void) render (strip);
            // Waits until the look at the file is really held. The strip is then painted again and
            // must give the plain message, without the free-format reason this file's bytes would
            // supply.
            ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; }));
            (void) render (strip);
            EXPECT_EQ (strip.textWithoutWaveform(), "Can't read this file");
        }
        // The strip is already gone, so the held look finishes after its owner. Its thread has to
        // end before the folder is deleted, and pumping then delivers messages still waiting.
        readfaults::clear();
        EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000));
        pumpPending();
    }
    folder.deleteRecursively();
}

// Where the library knows why without reading the file again (a look at a file whose reads never return would wait as
// long), the strip says that, and doesn't look at the file.
TEST (BeatGridEditor, SaysWhyTheLibraryMarkedATrackNotReadableWithoutLookingAtItsFile)
{
    LibraryRig rig;
    const std::pair<const char*, const char*> stamps[] = {{"hung", Track::readsNeverReturnedStamp},
                                                          {"crashed", Track::endedTheProgramStamp},
                                                          {"refused", Track::readRefusedStamp}};
    for (const auto& [id, stamp] : stamps)
        rig.addTrack (id, id, false);
    rig.start();
    // As the library marks them (a start would analyse the refused one again).
    for (const auto& [id, stamp] : stamps)
    {
        auto& track = rig.track (id);
        track.analysis = AnalysisStatus::failed;
        track.analysedFileStamp = stamp;
        // A look at this path would find no file and say that it is missing. The strips below are
        // neither painted nor pumped, so their text has to come at once from the stamp.
        track.path = "/mnt/share that doesn't answer/" + juce::String (id) + ".mp3";
    }

    BeatGridEditor hung (rig.app(), "hung");
    EXPECT_EQ (hung.textWithoutWaveform(),
               "Can't read this file: reading it never returned when the program last "
               "ended (is it on a drive that doesn't answer?); it is read again at the next "
               "start");
    BeatGridEditor crashed (rig.app(), "crashed");
    EXPECT_EQ (crashed.textWithoutWaveform(), "Can't read this file: reading it ended the program");
    BeatGridEditor refused (rig.app(), "refused");
    EXPECT_EQ (refused.textWithoutWaveform(), "Can't read this file: the system wouldn't let the program read it in "
                                              "whole (no permission, or a drive that gives errors); it is read again "
                                              "at the next start");
}
} // namespace tarnwick::test
