// The information sheet in the real program, driven through the X display as a DJ drives it: a click in a
// text field, typing, and Escape, which saves what was typed and closes the sheet; long texts edited with the keys a
// DJ uses, each stored with exactly the edit; the message thread's work to open the sheet of a track whose tags
// hold a whole booklet; and the sheet of a track whose drive doesn't answer, which neither holds the window nor a quit.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/LibraryFile.h"
#include "model/TagReader.h"
#include "platform/WorkerStop.h"
#include "support/AudioFixtures.h"
#include "support/BuildPaths.h"
#include "support/LongTagsMp3.h"
#include "support/RealTimePacing.h"
#include "support/SheetEditTexts.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"
#include "ui/library/TrackInfoSheet.h"
#include "ui/theme/SheetOverlay.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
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

// --- Long texts edited in the real program -------------------------------------------------------------------------

/** Where the sheet lays out in a window of this size, in the window's coordinates. */
struct SheetPlaces
{
    explicit SheetPlaces (const tarnwick::test::ProgramWindow& window)
    {
        const auto size = window.bounds.getBottomRight() - window.bounds.getPosition();
        sheet = SheetOverlay::sheetBounds (size, {TrackInfoSheet::defaultWidth, TrackInfoSheet::defaultHeight});
        layout = TrackInfoSheet::layoutFor (sheet.getWidth(), sheet.getHeight());
    }

    juce::Rectangle<int> field (TrackInfoSheet::TagId id) const
    {
        return layout.tagFields[(size_t) id].translated (sheet.getX(), sheet.getY());
    }
    juce::Point<int> done() const { return layout.done.getCentre() + sheet.getPosition(); }
    /** A point on the sheet itself, beside the header's texts, away from every control. */
    juce::Point<int> sheetItself() const { return sheet.getPosition() + juce::Point<int> (300, 96); }

    juce::Rectangle<int> sheet;
    TrackInfoSheet::Layout layout;
};

/** Types lower-case words, key by key. */
bool typeText (unsigned long window, const juce::String& text)
{
    for (const auto character : text)
    {
        const auto keysym = character == ' ' ? (unsigned long) XK_space : (unsigned long) (XK_a + (character - 'a'));
        if (!(character == ' ' || (character >= 'a' && character <= 'z')) || !typeKey (window, keysym))
            return false;
    }
    return true;
}

/** Whether `after` is `before` with `removed` characters at one place replaced by `inserted`, nothing else. */
bool isOneEdit (const juce::String& beforeText, const juce::String& afterText, int removed,
                const juce::String& insertedText)
{
    // Code points, indexed in constant time: a juce::String walks its UTF-8 to reach an index.
    const auto codePoints = [] (const juce::String& text)
    { return std::u32string (reinterpret_cast<const char32_t*> (text.toUTF32().getAddress())); };
    const auto before = codePoints (beforeText), after = codePoints (afterText), inserted = codePoints (insertedText);
    if (after.size() + (size_t) removed != before.size() + inserted.size() || (size_t) removed > before.size())
        return false;
    const auto prefix =
        (size_t) (std::mismatch (before.begin(), before.end(), after.begin(), after.end()).first - before.begin());
    const auto suffix =
        (size_t) (std::mismatch (before.rbegin(), before.rend(), after.rbegin(), after.rend()).first - before.rbegin());
    // The edit starts where the texts part and ends where they meet again.
    const auto kept = before.size() - (size_t) removed;
    for (auto at = kept > suffix ? kept - suffix : 0; at <= std::min (prefix, kept); ++at)
        if (after.compare (at, inserted.size(), inserted) == 0 &&
            after.compare (at + inserted.size(), std::u32string::npos, before, at + (size_t) removed) == 0)
            return true;
    return false;
}

/** What a DJ does in the field, and how the stored text must then relate to the text before. */
struct ProgramSheetEdit
{
    const char* name;
    bool (*keys) (unsigned long window, const SheetPlaces& places, TrackInfoSheet::TagId field);
    bool (*keptExactly) (const juce::String& before, const juce::String& after);
};

bool clickIntoField (unsigned long window, const SheetPlaces& places, TrackInfoSheet::TagId field)
{
    const auto box = places.field (field);
    return clickAt (window, box.getCentreX(), box.getCentreY());
}

const ProgramSheetEdit programSheetEdits[] = {
    {"End, BackSpace, type, Done",
     [] (unsigned long window, const SheetPlaces& places, TrackInfoSheet::TagId field)
     {
         return clickIntoField (window, places, field) && typeKey (window, XK_End) && typeKey (window, XK_BackSpace) &&
                typeText (window, " extra") && clickAt (window, places.done().x, places.done().y);
     },
     [] (const juce::String& before, const juce::String& after) { return isOneEdit (before, after, 1, " extra"); }},
    {"End, BackSpace, Escape",
     [] (unsigned long window, const SheetPlaces& places, TrackInfoSheet::TagId field)
     {
         return clickIntoField (window, places, field) && typeKey (window, XK_End) && typeKey (window, XK_BackSpace) &&
                typeKey (window, XK_Escape);
     },
     [] (const juce::String& before, const juce::String& after) { return isOneEdit (before, after, 1, {}); }},
    {"select all, type, Done",
     [] (unsigned long window, const SheetPlaces& places, TrackInfoSheet::TagId field)
     {
         return clickIntoField (window, places, field) && typeKey (window, XK_a, XK_Control_L) &&
                typeText (window, "fresh note") && clickAt (window, places.done().x, places.done().y);
     },
     [] (const juce::String&, const juce::String& after) { return after == "fresh note"; }},
    {"copy the artist, paste in the middle, Done",
     [] (unsigned long window, const SheetPlaces& places, TrackInfoSheet::TagId field)
     {
         const auto artist = places.field (TrackInfoSheet::TagId::artist);
         return clickAt (window, artist.getCentreX(), artist.getCentreY()) && typeKey (window, XK_a, XK_Control_L) &&
                typeKey (window, XK_c, XK_Control_L) && clickIntoField (window, places, field) &&
                typeKey (window, XK_v, XK_Control_L) && clickAt (window, places.done().x, places.done().y);
     },
     [] (const juce::String& before, const juce::String& after) { return isOneEdit (before, after, 0, "Someone"); }},
    {"click in and out, Done",
     [] (unsigned long window, const SheetPlaces& places, TrackInfoSheet::TagId field)
     {
         return clickIntoField (window, places, field) &&
                clickAt (window, places.sheetItself().x, places.sheetItself().y) &&
                clickAt (window, places.done().x, places.done().y);
     },
     [] (const juce::String& before, const juce::String& after) { return after == before; }},
};

struct ProgramSheetText
{
    const char* name;
    TrackInfoSheet::TagId field;
    juce::String (*text)();
    bool typedFirst = false;
};

juce::String programBooklet()
{
    return tarnwick::test::longTagsMp3Texts().comment;
}

const ProgramSheetText programSheetTexts[] = {
    {"897-character credits comment", TrackInfoSheet::TagId::comment, tarnwick::test::sheetCreditsComment},
    {"501-character title", TrackInfoSheet::TagId::title, tarnwick::test::sheetLongTitle},
    {"comment whose first line holds its own ellipsis", TrackInfoSheet::TagId::comment,
     tarnwick::test::sheetCommentWithItsOwnEllipsis},
    {"520-character comment typed in the program", TrackInfoSheet::TagId::comment, tarnwick::test::sheetTypedComment,
     true},
    {"150 KB comment", TrackInfoSheet::TagId::comment, programBooklet},
};

juce::String& sheetTextOf (tarnwick::Track& track, TrackInfoSheet::TagId field)
{
    return field == TrackInfoSheet::TagId::title ? track.title : track.comment;
}

class ProgramLongTextEdits : public ::testing::TestWithParam<ProgramSheetText>, protected ProgramSandbox
{
protected:
    void SetUp() override
    {
        TARNWICK_SKIP_IF_SANITIZED();
        audio = data.folder().getChildFile ("harbour.wav");
        ASSERT_TRUE (tarnwick::test::writeAudioFile (audio, tarnwick::test::makeClicks (120.0, 4.0, 44100.0), 44100.0));
        environment.set ("TARNWICK_SCREEN", "library").set ("TARNWICK_DEMO_INFO", "harbour");
    }

    /** The track as the library file holds it, with the field's text, before the program starts. */
    void store (const juce::String& text)
    {
        tarnwick::Track track;
        track.id = "HARBOUR";
        track.title = "Harbour Lights";
        track.artist = "Someone";
        track.path = audio.getFullPathName();
        track.duration = 4.0;
        track.bpm = 120.0;
        track.analysis = tarnwick::AnalysisStatus::done;
        sheetTextOf (track, GetParam().field) = text;
        if (GetParam().field == TrackInfoSheet::TagId::title)
            track.title = "Harbour Lights " + text; // the sheet opens on the track whose title holds "harbour"
        ASSERT_TRUE (tarnwick::writeLibraryFile (libraryFile(), {track}, {}).wasOk());
    }

    juce::File libraryFile() const { return data.folder().getChildFile ("library.json"); }

    /** Starts the program with the sheet open, runs the keys, waits for the sheet to close and quits; the track as
        the library file then holds it. */
    std::optional<tarnwick::Track> runInTheSheet (const std::function<bool (unsigned long, const SheetPlaces&)>& keys)
    {
        ProgramRun program;
        const auto window = waitForWindow (program.processId(), "Tarnwick", programGuardMs, 900);
        if (!window.has_value() || !waitForVeil (window->id, true, programGuardMs) ||
            !tarnwick::test::waitForInputFocus (window->id, programGuardMs))
        {
            ADD_FAILURE() << "the sheet never showed: " << program.output();
            return std::nullopt;
        }
        const SheetPlaces places (*window);
        const auto sent = keys (window->id, places);
        EXPECT_TRUE (sent) << "a key or click could not be sent";
        EXPECT_TRUE (waitForVeil (window->id, false, programGuardMs)) << "the sheet stayed open";
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
        const auto stored = tarnwick::readLibraryFile (libraryFile());
        if (stored.tracks.size() != 1)
        {
            ADD_FAILURE() << "the library holds " << stored.tracks.size() << " tracks";
            return std::nullopt;
        }
        return stored.tracks[0];
    }

    juce::File audio;
};

// Each text edited in the real program with each of the edits, from the sheet as it opens: what is stored is the text
// before with exactly the DJ's edit, and the other fields as they were. A text too long to edit in its field is first
// shown whole by a double-click, as its field says.
TEST_P (ProgramLongTextEdits, EachEditStoresTheTextWithExactlyTheDjsEdit)
{
    const auto field = GetParam().field;
    auto text = GetParam().text();
    if (GetParam().typedFirst)
    {
        store ({});
        const auto typed = runInTheSheet (
            [&] (unsigned long window, const SheetPlaces& places)
            {
                return clickIntoField (window, places, field) && typeText (window, text) &&
                       clickAt (window, places.done().x, places.done().y);
            });
        ASSERT_TRUE (typed.has_value());
        auto track = *typed;
        ASSERT_EQ (sheetTextOf (track, field), text) << "typing it in stored something else";
    }

    for (const auto& edit : programSheetEdits)
    {
        SCOPED_TRACE (edit.name);
        store (text);
        auto before = tarnwick::readLibraryFile (libraryFile()).tracks.at (0);
        const auto after = runInTheSheet (
            [&] (unsigned long window, const SheetPlaces& places)
            {
                // A double-click on the left of the field, away from where the edit then clicks.
                const auto box = places.field (field);
                const auto showWhole = text.length() <= TrackInfoSheet::longestEditableText ||
                                       (clickAt (window, box.getX() + 12, box.getCentreY()) &&
                                        clickAt (window, box.getX() + 12, box.getCentreY()));
                return showWhole && edit.keys (window, places, field);
            });
        ASSERT_TRUE (after.has_value());
        auto stored = *after;
        const auto& storedText = sheetTextOf (stored, field);
        EXPECT_TRUE (edit.keptExactly (sheetTextOf (before, field), storedText))
            << storedText.length() << " characters stored of " << sheetTextOf (before, field).length()
            << "; they end \"" << storedText.getLastCharacters (60) << "\"";
        const auto other =
            field == TrackInfoSheet::TagId::title ? TrackInfoSheet::TagId::comment : TrackInfoSheet::TagId::title;
        EXPECT_EQ (sheetTextOf (stored, other), sheetTextOf (before, other));
        EXPECT_EQ (stored.artist, "Someone");
    }
}

INSTANTIATE_TEST_SUITE_P (Texts, ProgramLongTextEdits, ::testing::ValuesIn (programSheetTexts),
                          [] (const ::testing::TestParamInfo<ProgramSheetText>& param)
                          {
                              auto name = juce::String (param.param.name)
                                              .retainCharacters (
                                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                              return name.replaceCharacter (' ', '_').toStdString();
                          });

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

// "Get info" on a track whose analysis failed, its drive now not answering: the sheet opens and its strip says it
// can't read the file while it looks at the file's first bytes elsewhere; "Re-read tags" reads elsewhere too. The
// window answers (Escape closes the sheet), and SIGTERM and the window's close each end the program with status 0
// within the quit's patience, with library.json whole.
TEST_F (ProgramInfoSheet, TheSheetOfATrackWhoseDriveDoesntAnswerHoldsNeitherTheWindowNorAQuit)
{
    const auto share = data.folder().getChildFile ("share");
    ASSERT_TRUE (share.createDirectory());
    const auto audio = share.getChildFile ("asleep.wav");
    ASSERT_TRUE (tarnwick::test::writeAudioFile (audio, tarnwick::test::makeClicks (120.0, 8.0, 44100.0), 44100.0));
    tarnwick::Track track;
    track.id = "ASLEEP";
    track.title = "Asleep";
    track.artist = "Someone";
    track.path = audio.getFullPathName();
    track.analysis = tarnwick::AnalysisStatus::failed;
    track.analysedFileStamp = "1:1"; // nothing reads it before the sheet
    ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), {track}));
    environment.set ("LD_PRELOAD", buildpaths::readFaults)
        .set (tarnwick::test::readfaults::readFaultsVariable, "hang-reads:" + share.getFullPathName())
        .set ("TARNWICK_SCREEN", "library")
        .set ("TARNWICK_DEMO_INFO", "asleep");
    const auto held = "[read faults] held a read of " + share.getFullPathName();
    // The quit's patience, and what a program takes to end besides.
    constexpr auto quitEndsWithinMs = tarnwick::platform::workerPatienceMs + 3000;

    for (const bool bySignal : {true, false})
    {
        SCOPED_TRACE (bySignal ? "SIGTERM" : "the window's close");
        ProgramRun program;
        const auto window = waitForWindow (program.processId(), "Tarnwick", programGuardMs, 900);
        ASSERT_TRUE (window.has_value()) << program.output();
        ASSERT_TRUE (waitForVeil (window->id, true, programGuardMs)) << "the sheet's veil never came";
        // The strip's look at the file's first bytes waits on the drive.
        ASSERT_TRUE (program.waitForOutput (held, programGuardMs)) << program.output();

        const SheetPlaces places (*window);
        ASSERT_TRUE (tarnwick::test::waitForInputFocus (window->id, programGuardMs));
        const auto beforeReread = program.output().length();
        const auto reread = places.layout.reread.getCentre() + places.sheet.getPosition();
        ASSERT_TRUE (clickAt (window->id, reread.x, reread.y));
        ASSERT_TRUE (program.waitForOutput (held, programGuardMs, beforeReread)) << program.output();

        ASSERT_TRUE (typeKey (window->id, XK_Escape));
        EXPECT_TRUE (waitForVeil (window->id, false, programGuardMs)) << "the window doesn't answer";

        const auto quitStart = std::chrono::steady_clock::now();
        const auto status = bySignal ? (program.signal (SIGTERM), program.waitForExit (programGuardMs))
                                     : closeAndWaitForExit (program, window->id);
        const auto quitMs =
            std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - quitStart).count();
        EXPECT_EQ (status, std::optional<int> (0)) << program.output();
        EXPECT_LT (quitMs, quitEndsWithinMs) << program.output();

        const auto stored = tarnwick::readLibraryFile (data.folder().getChildFile ("library.json"));
        EXPECT_TRUE (stored.problem.isEmpty()) << stored.problem;
        ASSERT_EQ (stored.tracks.size(), 1u);
        EXPECT_EQ (stored.tracks[0].title, track.title);
        EXPECT_EQ (stored.tracks[0].artist, track.artist);
        EXPECT_EQ (stored.tracks[0].path, track.path);
    }
}
} // namespace
