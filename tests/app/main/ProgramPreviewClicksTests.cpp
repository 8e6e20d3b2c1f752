// The real program's previews under a DJ's quick clicks: in the library, cycles of clicks on the rows' preview
// buttons and the strip's stop button, each on MP3s (a 69-minute one and 3-minute ones) the program has not opened
// before, the clicks landing while their files still open; in find music, cycles of clicks on the results' preview
// buttons against a catalogue on 127.0.0.1, while their previews download or open, one kind after a library
// track's preview. Every cycle ends with what the last click asked for sounding and nothing else, and the rows and
// the strip showing what sounds.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "model/Library.h"
#include "support/AudioFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/RealTimePacing.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
/** One cycle's line, "… preview cycle 7 (A, B, A): clicks 3, while opening 2, on nothing 0; sounds A; rows A
    playing, B -; strip A playing", taken apart. */
struct CycleLine
{
    juce::String text, name, sounds, rowA, rowB, strip;
    int clicks = 0, whileOpening = 0, onNothing = 0;
};

std::vector<CycleLine> cycleLines (const juce::String& output, const juce::String& prefix)
{
    std::vector<CycleLine> lines;
    for (const auto& text : juce::StringArray::fromLines (output))
    {
        if (!text.startsWith (prefix + " preview cycle "))
            continue;
        CycleLine line;
        line.text = text;
        line.name = text.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        const auto counted = [&text] (const char* what)
        { return text.fromFirstOccurrenceOf (what, false, false).getIntValue(); };
        line.clicks = counted ("clicks ");
        line.whileOpening = counted ("while opening ");
        line.onNothing = counted ("on nothing ");
        line.sounds = text.fromFirstOccurrenceOf ("; sounds ", false, false).upToFirstOccurrenceOf (";", false, false);
        line.rowA = text.fromFirstOccurrenceOf ("rows A ", false, false).upToFirstOccurrenceOf (",", false, false);
        line.rowB = text.fromFirstOccurrenceOf (", B ", false, false).upToFirstOccurrenceOf (";", false, false);
        line.strip = text.fromFirstOccurrenceOf ("; strip ", false, false);
        lines.push_back (line);
    }
    return lines;
}

/** What the cycle's last click asks for: "A" after "A, B, A", nothing after every other cycle, which ends on a stop. */
juce::String askedFor (const CycleLine& line)
{
    return line.name == "A, B, A" ? "A" : "nothing";
}

class ProgramPreviewClicks : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }

    /** A 3-minute MP3 tone and a 69-minute one made of 23 of its streams one after the other; the tracks are links
        to them under names of their own, so that each is a file the program has not opened before. */
    void seedLibrary (int trackCount)
    {
        const auto music = data.folder().getChildFile ("music");
        ASSERT_TRUE (music.createDirectory());
        const auto wav = music.getChildFile ("tone.wav");
        ASSERT_TRUE (writeAudioFile (wav, makeSine (330.0, 180.0, 44100.0, 2, 0.3f), 44100.0));
        const auto shortMp3 = music.getChildFile ("short.mp3");
        ASSERT_TRUE (convertWithFfmpeg (
            wav, shortMp3, {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"}));
        wav.deleteFile();
        juce::MemoryBlock stream;
        ASSERT_TRUE (shortMp3.loadFileAsData (stream));
        const auto longMp3 = music.getChildFile ("long.mp3");
        {
            juce::FileOutputStream out (longMp3);
            ASSERT_TRUE (out.openedOk());
            for (int copy = 0; copy < 23; ++copy)
                ASSERT_TRUE (out.write (stream.getData(), stream.getSize()));
        }

        std::vector<Track> tracks;
        for (int i = 0; i < trackCount; ++i)
        {
            const auto isLong = i % 2 == 0;
            const auto file = music.getChildFile ("track " + juce::String (i) + ".mp3");
            ASSERT_EQ (::link ((isLong ? longMp3 : shortMp3).getFullPathName().toRawUTF8(),
                               file.getFullPathName().toRawUTF8()),
                       0);
            Track track;
            track.id = "track" + juce::String (i);
            track.title = (isLong ? "Long " : "Short ") + juce::String (i);
            track.artist = "Fixture";
            track.path = file.getFullPathName();
            track.duration = isLong ? 23 * 180.0 : 180.0;
            track.bpm = 120.0;
            track.analysis = AnalysisStatus::done;
            track.analysedFileStamp = Library::fileStampOf (file); // measured: nothing opens it before a preview
            track.addedAt = juce::Time (1700000000000 + 1000 * (juce::int64) i);
            tracks.push_back (track);
        }
        ASSERT_TRUE (writeStoredLibrary (data.folder(), tracks));
    }

    /** Starts the program with the switches set, waits for its cycles and checks their lines (`prefix` is the screen's
        tag, "[library]" or "[find]"), then quits it. */
    void runCycles (const juce::String& prefix, int cycles, bool withStrip)
    {
        ProgramRun program;
        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();
        ASSERT_TRUE (program.waitForOutput (prefix + " preview cycles done", programGuardMs)) << program.output();

        const auto lines = cycleLines (program.output(), prefix);
        ASSERT_EQ ((int) lines.size(), cycles) << program.output();
        EXPECT_EQ (cyclesEndingWrong (lines, withStrip), 0);

        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
    }

    /** Checks each cycle line; prints and returns how many cycles did not end with what their last click asked for. */
    static int cyclesEndingWrong (const std::vector<CycleLine>& lines, bool withStrip)
    {
        int afterStops = 0, soundingAfterAStop = 0, afterPlays = 0, wrongAfterAPlay = 0;
        for (const auto& line : lines)
        {
            SCOPED_TRACE (line.text);
            const auto asked = askedFor (line);
            (asked == "nothing" ? afterStops : afterPlays)++;
            if (asked == "nothing" && line.sounds != "nothing")
                ++soundingAfterAStop;
            if (asked != "nothing" && line.sounds != asked)
                ++wrongAfterAPlay;
            EXPECT_EQ (line.sounds, asked);
            // Every click after the first lands while a preview opens, but the one that waits for its preview.
            if (line.name != "A, A once it plays")
            {
                EXPECT_EQ (line.whileOpening, line.clicks - 1);
            }
            EXPECT_EQ (line.onNothing, 0) << "a button to click was there";
            // The rows and the strip show what sounds.
            EXPECT_EQ (line.rowA == "playing", line.sounds == "A");
            EXPECT_EQ (line.rowB == "playing", line.sounds == "B");
            if (!withStrip)
                continue;
            const auto stripTrue = line.sounds != "nothing" ? line.strip == line.sounds + " playing"
                                                            : line.strip == "hidden" || line.strip.endsWith (" paused");
            EXPECT_TRUE (stripTrue) << "the strip shows " << line.strip;
        }
        std::cout << "cycles ending with sound after a stop: " << soundingAfterAStop << " of " << afterStops
                  << "; ending on another sound than the last play asked for: " << wrongAfterAPlay << " of "
                  << afterPlays << "\n";
        return soundingAfterAStop + wrongAfterAPlay;
    }
};
} // namespace

TEST_F (ProgramPreviewClicks, QuickClicksInTheLibraryEndWithWhatTheLastClickAskedForAndTheScreenShowsIt)
{
    constexpr int cycles = 50;
    seedLibrary (90);
    environment.set ("TARNWICK_DEMO_PREVIEW_CYCLES", juce::String (cycles));

    runCycles ("[library]", cycles, true);
}

TEST_F (ProgramPreviewClicks, QuickClicksInFindMusicEndWithWhatTheLastClickAskedForAndTheRowsShowIt)
{
    constexpr int cycles = 20, results = 30;
    seedLibrary (4); // the library tracks previewed just before a catalogue preview
    LocalHttpServer catalogue;
    ASSERT_TRUE (catalogue.isListening());

    // Thirty-second previews, each at an address of its own, so that every cycle fetches files it has not seen.
    const auto wav = data.folder().getChildFile ("preview.wav");
    ASSERT_TRUE (writeAudioFile (wav, makeSine (440.0, 30.0, 44100.0, 2, 0.3f), 44100.0));
    const auto mp3 = data.folder().getChildFile ("preview.mp3");
    ASSERT_TRUE (convertWithFfmpeg (wav, mp3, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    LocalHttpServer::Response preview;
    preview.contentType = "audio/mpeg";
    preview.delayMs = 250; // a slow network: the clicks of a cycle land while its previews download
    ASSERT_TRUE (mp3.loadFileAsData (preview.body));
    juce::StringArray items;
    for (int id = 1; id <= results; ++id)
    {
        const auto path = "/previews/" + juce::String (id) + ".mp3";
        catalogue.setResponse (path, preview);
        items.add ("{\"type\":\"track\",\"id\":" + juce::String (id) + ",\"title\":\"Song " + juce::String (id) +
                   "\",\"duration\":30,\"link\":\"https://www.deezer.com/track/" + juce::String (id) +
                   "\",\"preview\":\"" + catalogue.url (path) +
                   "\",\"artist\":{\"name\":\"Daft\"},\"album\":{\"title\":\"Album\"}}");
    }
    catalogue.setResponse ("/deezer/search",
                           LocalHttpServer::textResponse (200, "{\"data\":[" + items.joinIntoString (",") + "]}"));

    environment.set ("TARNWICK_CATALOGUE_DEEZER_URL", catalogue.url ("/deezer"))
        .set ("TARNWICK_DOWNLOADS", data.folder().getChildFile ("Downloads").getFullPathName())
        .set ("XDG_CACHE_HOME", data.folder().getChildFile ("cache").getFullPathName())
        .set ("TARNWICK_DEMO_FIND", "deezer:daft")
        .set ("TARNWICK_DEMO_FIND_PREVIEW_CYCLES", juce::String (cycles));

    runCycles ("[find]", cycles, false);
}
