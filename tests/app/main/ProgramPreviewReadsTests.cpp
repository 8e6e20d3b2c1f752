// The real program's previews of files it can't read, driven from the keyboard as a DJ would (Space on the selected
// row, Down to the next): a file whose reads never return holds no later preview back, and the strip says it opens
// until it sounds; a file the system won't let it read, or that isn't there, says so and why. The preview log
// (TARNWICK_DEMO_PREVIEW_LOG) tells what sounds and what the row and the strip show after every change; the read
// faults preloaded into the program say on standard error when they hold a read.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/Library.h"
#include "model/LibraryFile.h"
#include "support/AudioFixtures.h"
#include "support/BuildPaths.h"
#include "support/RealTimePacing.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <csignal>
#include <iostream>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
class ProgramPreviewReads : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    /** One row of the library: its title, its folder under music/ and its file's name. */
    struct Row
    {
        juce::String title, folder, fileName;
    };

    /** Writes the rows' files (a 30-second tone as MP3 or WAV, each under a name of its own, so that the program has
        opened none of them before) and a library that lists them in this order, newest first. */
    void seedLibrary (const std::vector<Row>& rows)
    {
        const auto wav = data.folder().getChildFile ("tone.wav");
        ASSERT_TRUE (writeAudioFile (wav, makeSine (330.0, 30.0, 44100.0, 2, 0.3f), 44100.0));
        std::vector<Track> tracks;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto file = music.getChildFile (rows[i].folder).getChildFile (rows[i].fileName);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            if (file.hasFileExtension ("mp3"))
                ASSERT_TRUE (convertWithFfmpeg (wav, file, {"-c:a", "libmp3lame", "-b:a", "128k"}));
            else if (file.hasFileExtension ("wav"))
                ASSERT_TRUE (wav.copyFileTo (file));
            Track track;
            track.id = "row" + juce::String ((int) i);
            track.title = rows[i].title;
            track.artist = "Fixture";
            track.path = file.getFullPathName();
            track.duration = 30.0;
            track.bpm = 120.0;
            track.analysis = AnalysisStatus::done;
            track.analysedFileStamp = "1:1"; // measured: nothing opens it before a preview
            track.addedAt = juce::Time (1700000000000 - 1000 * (juce::int64) i);
            tracks.push_back (track);
        }
        ASSERT_TRUE (writeStoredLibrary (data.folder(), tracks));
        environment.set ("LD_PRELOAD", buildpaths::readFaults)
            .set (readfaults::readFaultsVariable,
                  "hang-reads:" + music.getChildFile ("hanging").getFullPathName() + "|hang-reads-after-" +
                      juce::String (hangsLaterAfterBytes) + ":" + music.getChildFile ("hangs later").getFullPathName() +
                      "|refuse-open:" + music.getChildFile ("another user's").getFullPathName() +
                      "|fail-reads:" + music.getChildFile ("failing").getFullPathName())
            .set ("TARNWICK_SCREEN", "library")
            .set ("TARNWICK_DEMO_SELECT", "1")
            .set ("TARNWICK_DEMO_PREVIEW_LOG", "1");
    }

    /** Starts the program and waits until its first row is selected and its window takes keys. */
    void start()
    {
        program.emplace();
        window = waitForMainWindow (program->processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program->output();
        ASSERT_TRUE (program->waitForOutput ("[library] preview log on", programGuardMs)) << program->output();
        ASSERT_TRUE (waitForInputFocus (window->id, programGuardMs));
    }

    /** Space on the selected row, the first; Down to the next row and Space on it, every other. */
    static std::vector<unsigned long> keysFor (bool firstRow)
    {
        return firstRow ? std::vector<unsigned long> {XK_space} : std::vector<unsigned long> {XK_Down, XK_space};
    }

    /** Presses the keys, then waits for the preview log's line about the row that holds `text`; the line. */
    juce::String pressAndWaitForLine (const std::vector<unsigned long>& keys, const juce::String& title,
                                      const juce::String& text)
    {
        const auto from = program->output().length();
        for (const auto key : keys)
            EXPECT_TRUE (typeKey (window->id, key));
        juce::String found;
        waitUntilTrue ([&] { return (found = lineAbout (title, text, from)).isNotEmpty(); });
        return found;
    }

    /** The first line of the preview log about the row after `from` that holds `text`. */
    juce::String lineAbout (const juce::String& title, const juce::String& text, int from) const
    {
        const auto prefix = "[library] preview \"" + title + "\": ";
        // From the prefix on: the read faults' lines on standard error may break into the program's.
        for (const auto& line : juce::StringArray::fromLines (program->output().substring (from)))
            if (line.contains (prefix) && line.fromFirstOccurrenceOf (prefix, false, false).contains (text))
                return line.fromFirstOccurrenceOf (prefix, true, false);
        return {};
    }

    /** The first line of the preview log about the row after `from`. */
    juce::String firstLineAbout (const juce::String& title, int from) const
    {
        for (const auto& line : juce::StringArray::fromLines (program->output().substring (from)))
            if (line.startsWith ("[library] preview \"" + title + "\": "))
                return line;
        return {};
    }

    /** Files under music/hangs later open, then their reads hang from half a second of audio on. */
    static constexpr int hangsLaterAfterBytes = 44 + 22050 * 4;

    juce::File music = data.folder().getChildFile ("music");
    std::optional<ProgramRun> program;
    std::optional<ProgramWindow> window;
};
} // namespace

// Reads that never return hold the thread that opens the file for good. A preview of such a file, an MP3 or a WAV,
// shows that it opens for as long as it does, and the healthy preview asked for next sounds, after six of them too.
TEST_F (ProgramPreviewReads, FilesWhoseReadsNeverReturnHoldNoLaterPreviewBackAndTheStripSaysTheyOpen)
{
    seedLibrary ({{"Hanging MP3", "hanging", "a.mp3"},
                  {"Healthy One", "fine", "one.mp3"},
                  {"Hanging WAV", "hanging", "b.wav"},
                  {"Hanging Three", "hanging", "c.mp3"},
                  {"Hanging Four", "hanging", "d.wav"},
                  {"Hanging Five", "hanging", "e.mp3"},
                  {"Hanging Six", "hanging", "f.mp3"},
                  {"Healthy Two", "fine", "two.mp3"}});
    ASSERT_NO_FATAL_FAILURE (start());

    struct Step
    {
        const char* title;
        bool hangs;
    };
    const std::vector<Step> steps {{"Hanging MP3", true},   {"Healthy One", false}, {"Hanging WAV", true},
                                   {"Hanging Three", true}, {"Hanging Four", true}, {"Hanging Five", true},
                                   {"Hanging Six", true},   {"Healthy Two", false}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.title);
        const auto from = program->output().length();
        const auto keys = keysFor (&step == &steps.front());
        if (step.hangs)
        {
            const auto line = pressAndWaitForLine (keys, step.title, "");
            ASSERT_TRUE (line.isNotEmpty()) << program->output();
            EXPECT_TRUE (line.endsWith ("sounds no; row playing; strip playing: \"" +
                                        juce::String::fromUTF8 ("Opening\xe2\x80\xa6") + "\""))
                << line;
            // Its opening now waits on a read.
            ASSERT_TRUE (program->waitForOutput ("[read faults] held a read of " +
                                                     music.getChildFile ("hanging").getFullPathName(),
                                                 programGuardMs, from))
                << program->output();
            continue;
        }
        const auto line = pressAndWaitForLine (keys, step.title, "sounds yes");
        ASSERT_TRUE (line.isNotEmpty()) << "it never sounded: " << firstLineAbout (step.title, from) << "\n"
                                        << program->output();
        EXPECT_EQ (line.fromFirstOccurrenceOf ("sounds yes; ", false, false),
                   "row playing; strip playing: \"Fixture\"");
    }

    // The openings still waiting on their reads end the quit once it has waited long enough for them.
    EXPECT_EQ (closeAndWaitForExit (*program, window->id), std::optional<int> (0)) << program->output();
}

// A preview of a file the program can't read says so where the strip shows it, and why: the system wouldn't let the
// program open it, its reads fail, or it isn't there. Nothing sounds, and the row shows it still.
TEST_F (ProgramPreviewReads, APreviewOfAFileThatCantBeReadSaysSoAndWhy)
{
    seedLibrary ({{"Refused", "another user's", "a.mp3"}, {"Failing", "failing", "b.wav"}, {"Gone", "gone", "c.mp3"}});
    ASSERT_TRUE (music.getChildFile ("gone").getChildFile ("c.mp3").deleteFile());
    ASSERT_NO_FATAL_FAILURE (start());

    struct Step
    {
        const char* title;
        juce::String reason;
    };
    const Step steps[] = {
        {"Refused", "It couldn't be read, as the system doesn't let the program open it."},
        {"Failing", "It couldn't be read, as the system reported an error while reading it."},
        {"Gone", "It is missing."},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.title);
        const auto from = program->output().length();
        for (const auto key : keysFor (&step == &steps[0]))
            ASSERT_TRUE (typeKey (window->id, key));
        // The first line the preview log gives once the file no longer opens.
        juce::String settled;
        ASSERT_TRUE (waitUntilTrue (
            [&]
            {
                for (const auto& line : juce::StringArray::fromLines (program->output().substring (from)))
                    if (line.startsWith ("[library] preview ") &&
                        !line.contains (juce::String::fromUTF8 ("Opening\xe2\x80\xa6")))
                        return (settled = line).isNotEmpty();
                return false;
            }))
            << program->output();
        EXPECT_EQ (settled, "[library] preview \"" + juce::String (step.title) +
                                "\": sounds no; row paused; strip paused: \"Couldn't read this file\" \"" +
                                step.reason + "\"");
    }
    EXPECT_EQ (closeAndWaitForExit (*program, window->id), std::optional<int> (0)) << program->output();
}

// A WAV whose data stops coming after it opened (its drive died while it played) holds only the thread that reads it:
// the strip says the drive doesn't answer, the next preview sounds, the strip's stop stops it, and the window's close
// and SIGTERM end the program with the library whole, however long the read waits.
TEST_F (ProgramPreviewReads, AFileWhoseDataHangsAfterItOpenedHoldsNeitherTheWindowNorTheQuit)
{
    struct Quit
    {
        const char* how;
        bool closesTheWindow;
    };
    for (const auto& quit : {Quit {"the window's close", true}, Quit {"SIGTERM", false}})
    {
        SCOPED_TRACE (quit.how);
        data.folder().getChildFile ("library.json").deleteFile();
        music.deleteRecursively();
        seedLibrary ({{"Data Hangs", "hangs later", "a.wav"}, {"Healthy One", "fine", "one.mp3"}});
        ASSERT_NO_FATAL_FAILURE (start());
        const auto held = "[read faults] held a read of " + music.getChildFile ("hangs later").getFullPathName();

        // It opens, sounds up to where its data hangs, and its read-ahead waits on the read.
        auto from = program->output().length();
        ASSERT_TRUE (pressAndWaitForLine (keysFor (true), "Data Hangs", "sounds yes").isNotEmpty())
            << program->output();
        ASSERT_TRUE (program->waitForOutput (held, programGuardMs, from)) << program->output();

        if (quit.closesTheWindow)
        {
            // Nothing comes for the drive's patience: the strip says so instead of playing silence as music.
            const auto line = pressAndWaitForLine ({}, "Data Hangs", "the drive doesn't answer");
            ASSERT_TRUE (line.isNotEmpty()) << program->output();
            EXPECT_TRUE (line.contains ("strip playing: \"Waiting for the drive\"")) << line;

            // The next preview sounds.
            ASSERT_TRUE (pressAndWaitForLine ({XK_Down, XK_space}, "Healthy One", "sounds yes").isNotEmpty())
                << program->output();

            // The same file again, then the strip's stop while its read waits.
            from = program->output().length();
            ASSERT_TRUE (pressAndWaitForLine ({XK_Up, XK_space}, "Data Hangs", "sounds yes").isNotEmpty())
                << program->output();
            ASSERT_TRUE (program->waitForOutput ("[library] strip stop at ", programGuardMs, from));
            const auto place = program->output()
                                   .substring (from)
                                   .fromLastOccurrenceOf ("[library] strip stop at ", false, false)
                                   .upToFirstOccurrenceOf ("\n", false, false);
            ASSERT_TRUE (program->waitForOutput (held, programGuardMs, from)) << program->output();
            from = program->output().length();
            ASSERT_TRUE (clickAt (window->id, place.getIntValue(),
                                  place.fromFirstOccurrenceOf (" ", false, false).getIntValue()));
            ASSERT_TRUE (program->waitForOutput ("[library] preview none; strip hidden", programGuardMs, from))
                << program->output();
        }

        const auto quitFrom = juce::Time::getMillisecondCounterHiRes();
        if (quit.closesTheWindow)
            EXPECT_EQ (closeAndWaitForExit (*program, window->id), std::optional<int> (0)) << program->output();
        else
        {
            program->signal (SIGTERM);
            EXPECT_EQ (program->waitForExit (programGuardMs), std::optional<int> (0)) << program->output();
        }
        std::cout << "[ figures  ] " << quit.how << " ended the program in "
                  << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - quitFrom) << " ms" << std::endl;

        const auto stored = readLibraryFile (data.folder().getChildFile ("library.json"));
        juce::StringArray titles;
        for (const auto& track : stored.tracks)
            titles.add (track.title);
        titles.sort (false);
        EXPECT_EQ (titles.joinIntoString ("|"), "Data Hangs|Healthy One") << "the library isn't whole";
        program.reset();
    }
}
