// The information sheet in the real program, driven through the X display as a DJ drives it: a click in a
// text field, typing, and Escape, which saves what was typed and closes the sheet; and the message thread's work
// to open the sheet of a track whose tags hold a whole booklet.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/LibraryFile.h"
#include "model/TagReader.h"
#include "support/AudioFixtures.h"
#include "support/LongTagsMp3.h"
#include "support/RealTimePacing.h"
#include "ui/library/TrackInfoSheet.h"
#include "ui/theme/SheetOverlay.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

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

/** The CPU time the process's main thread, the message thread, has used so far: the clock ticks of its user and
    system time. */
std::optional<double> messageThreadCpuSeconds (int processId)
{
    const auto stat = juce::File ("/proc/" + juce::String (processId) + "/task/" + juce::String (processId) + "/stat")
                          .loadFileAsString();
    // The fields after the name in brackets; user and system time are the 14th and 15th of the whole line.
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);
    if (fields.size() < 13)
        return std::nullopt;
    const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    return (double) ticks / (double) sysconf (_SC_CLK_TCK);
}

/** Starts the program on the library screen with the sheet of the track opened, as "Get info…" opens it, and gives
    the message thread's CPU time from the start until the sheet shows. */
std::optional<double> cpuSecondsUntilTheSheetShows (ProgramSandbox& sandbox, const tarnwick::test::LongTagsMp3& texts)
{
    const auto audio = sandbox.data.folder().getChildFile ("notes.mp3");
    if (!tarnwick::test::writeLongTagsMp3 (audio, texts))
        return std::nullopt;
    const auto tags = tarnwick::TagReader::read (audio);
    tarnwick::Track track;
    track.id = "NOTES";
    track.title = tags.title;
    track.artist = tags.artist;
    track.comment = tags.comment;
    track.path = audio.getFullPathName();
    track.duration = 4.0;
    track.bpm = 124.0;
    track.analysis = tarnwick::AnalysisStatus::done;
    if (!tarnwick::writeLibraryFile (sandbox.data.folder().getChildFile ("library.json"), {track}, {}).wasOk())
        return std::nullopt;
    sandbox.environment.set ("TARNWICK_SCREEN", "library").set ("TARNWICK_DEMO_INFO", "sleeve notes");

    ProgramRun program;
    const auto window = waitForWindow (program.processId(), "Tarnwick", programGuardMs, 900);
    if (!window.has_value() || !waitForVeil (window->id, true, programGuardMs))
        return std::nullopt;
    const auto seconds = messageThreadCpuSeconds (program.processId());
    closeAndWaitForExit (program, window->id);
    return seconds;
}

// The program's start costs the message thread the same either way; the sheet of the booklet adds to it no more
// than a few frames' work (a whole booklet in the comment field took it seconds).
TEST_F (ProgramInfoSheet, TheSheetOfATrackWithABookletInItsTagsOpensWithAFewFramesOfWork)
{
    const auto line = cpuSecondsUntilTheSheetShows (*this, tarnwick::test::longTagsMp3Texts (false));
    ASSERT_TRUE (line.has_value());
    const auto booklet = cpuSecondsUntilTheSheetShows (*this, tarnwick::test::longTagsMp3Texts (true));
    ASSERT_TRUE (booklet.has_value());
    EXPECT_LT (*booklet, *line + 0.25) << "a line's sheet showed after " << *line << " s of the message thread";
}

// The first "Re-read tags" reads the file's tags through FFmpeg's libraries: the program has them loaded soon after it
// starts, without any file to read, so the click finds them there instead of loading them on the message thread.
TEST_F (ProgramInfoSheet, FfmpegsLibrariesAreLoadedSoonAfterTheStartWithoutAFileThatNeedsThem)
{
    ProgramRun program;
    const auto window = waitForWindow (program.processId(), "Tarnwick", programGuardMs, 900);
    ASSERT_TRUE (window.has_value()) << program.output();
    const auto maps = juce::File ("/proc/" + juce::String (program.processId()) + "/maps");
    // Only turns a program that never loads them into a failure: they load within a fraction of a second.
    EXPECT_TRUE (
        tarnwick::test::waitUntilTrue ([&maps] { return maps.loadFileAsString().contains ("libavformat.so"); }, 30000));
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
}
} // namespace
