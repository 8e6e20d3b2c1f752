// The information sheet in the real program, driven through the X display as a DJ drives it: a click in a
// text field, typing, and Escape, which saves what was typed and closes the sheet.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/LibraryFile.h"
#include "support/AudioFixtures.h"
#include "support/RealTimePacing.h"
#include "ui/library/TrackInfoSheet.h"
#include "ui/theme/SheetOverlay.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

using tarnwick::test::clickAt;
using tarnwick::test::closeAndWaitForExit;
using tarnwick::test::pixelOf;
using tarnwick::test::programGuardMs;
using tarnwick::test::ProgramRun;
using tarnwick::test::ProgramSandbox;
using tarnwick::test::typeKey;
using tarnwick::test::waitForVeil;
using tarnwick::test::waitForWindow;

namespace
{
class ProgramInfoSheet : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }
};

// Keys that come while the program is still painting its first frames must reach the sheet then, not with the
// next X event.
TEST_F (ProgramInfoSheet, EscapeAfterTypingInAClickedFieldSavesTheEditAndClosesTheSheet)
{
    // One analysed track, so that nothing runs before the sheet opens on it.
    const auto audio = data.folder().getChildFile ("night.wav");
    ASSERT_TRUE (tarnwick::test::writeAudioFile (audio, tarnwick::test::makeClicks (120.0, 8.0, 44100.0), 44100.0));
    tarnwick::Track track;
    track.id = "NIGHT";
    track.title = "Night Drive";
    track.artist = "Someone";
    track.path = audio.getFullPathName();
    track.duration = 8.0;
    track.bpm = 120.0;
    track.analysis = tarnwick::AnalysisStatus::done;
    const auto libraryFile = data.folder().getChildFile ("library.json");
    ASSERT_TRUE (tarnwick::writeLibraryFile (libraryFile, {track}, {}).wasOk());
    environment.set ("TARNWICK_SCREEN", "library").set ("TARNWICK_DEMO_INFO", "night drive");

    ProgramRun program;
    // The sheet may open before the window is first seen, so the window is not waited for by its backdrop.
    const auto window = waitForWindow (program.processId(), "Tarnwick", programGuardMs, 900);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (waitForVeil (window->id, true, programGuardMs)) << "the sheet's veil never came";

    // The title field, where the sheet lays it out in a window of this size.
    const auto size = window->bounds.getBottomRight() - window->bounds.getPosition();
    const auto sheet = SheetOverlay::sheetBounds (size, {TrackInfoSheet::defaultWidth, TrackInfoSheet::defaultHeight});
    const auto field = TrackInfoSheet::layoutFor (sheet.getWidth(), sheet.getHeight())
                           .tagFields[(size_t) TrackInfoSheet::TagId::title]
                           .translated (sheet.getX(), sheet.getY());
    ASSERT_TRUE (tarnwick::test::waitForInputFocus (window->id, programGuardMs));
    ASSERT_TRUE (clickAt (window->id, field.getCentreX(), field.getCentreY()));
    for (const auto key : {XK_End, XK_space, XK_z, XK_q})
        ASSERT_TRUE (typeKey (window->id, (unsigned long) key));
    ASSERT_TRUE (typeKey (window->id, XK_Escape));

    EXPECT_TRUE (waitForVeil (window->id, false, programGuardMs))
        << "the sheet stayed open; corner "
        << pixelOf (window->id, 4, 4).value_or (juce::Colour()).toDisplayString (false) << " window "
        << window->bounds.toString() << " field " << field.toString();

    // Quitting waits for the last save, so the file then holds whatever the sheet stored.
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
    const auto stored = tarnwick::readLibraryFile (libraryFile);
    ASSERT_EQ (stored.tracks.size(), 1u);
    EXPECT_EQ (stored.tracks[0].title, "Night Drive zq");
}
} // namespace
