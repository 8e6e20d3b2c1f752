// The mix editor's demonstration mix built from half- and double-time tracks, played and exported by the
// program itself: the play log's timeline and renderer positions agree, and the exported file sounds through
// every bar of the mix; and a mix whose drive stops answering while it plays and exports.
#include "app/main/support/ProgramRun.h"
#include "app/main/support/ProgramSandbox.h"
#include "app/main/support/ProgramWindows.h"
#include "platform/WorkerStop.h"
#include "support/BuildPaths.h"
#include "support/ClickTrackFixture.h"
#include "support/RealTimePacing.h"
#include "support/StoredLibrary.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <X11/keysym.h>
#include <cmath>
#include <csignal>
#include <map>
#include <regex>

using tarnwick::test::closeAndWaitForExit;
using tarnwick::test::programGuardMs;
using tarnwick::test::ProgramRun;
using tarnwick::test::ProgramSandbox;
using tarnwick::test::typeKey;
using tarnwick::test::waitForInputFocus;
using tarnwick::test::waitForMainWindow;
using tarnwick::test::waitUntilTrue;

namespace
{
constexpr double trackSeconds = 90.0;

class ProgramMixExportTest : public ::testing::Test, protected ProgramSandbox
{
protected:
    // The program runs end to end against the wall clock.
    void SetUp() override { TARNWICK_SKIP_IF_SANITIZED(); }
};

/** The number after `label` in `line`, NaN when it is not there. */
double numberAfter (const juce::String& line, const juce::String& label)
{
    const auto at = line.indexOf (label);
    return at < 0 ? std::nan ("") : line.substring (at + label.length()).trimStart().getDoubleValue();
}

/** Placement → (rate, file seconds) from one half of a play log line. */
std::map<int, std::pair<double, double>> positionsIn (const juce::String& text, const std::regex& pattern)
{
    std::map<int, std::pair<double, double>> positions;
    const auto raw = text.toStdString();
    for (std::sregex_iterator it (raw.begin(), raw.end(), pattern), end; it != end; ++it)
        positions[std::stoi ((*it)[1])] = {std::stod ((*it)[2]), std::stod ((*it)[3])};
    return positions;
}

/** RMS in dBFS of every whole bar of `barSeconds` in the file's first `seconds`, both channels together. */
std::vector<double> barLevels (const juce::File& file, double barSeconds, double seconds)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    std::vector<double> levels;
    if (reader == nullptr)
        return levels;

    const auto rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) std::ceil (barSeconds * rate) + 1);
    for (int bar = 0; (bar + 1) * barSeconds <= seconds; ++bar)
    {
        const auto from = (juce::int64) std::llround (bar * barSeconds * rate);
        const auto count = (int) (std::llround ((bar + 1) * barSeconds * rate) - from);
        buffer.clear();
        reader->read (&buffer, 0, count, from, true, true);
        double sum = 0.0;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < count; ++i)
                sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
        const auto meanSquare = sum / std::max (1, count * buffer.getNumChannels());
        levels.push_back (meanSquare > 0.0 ? 10.0 * std::log10 (meanSquare) : -400.0);
    }
    return levels;
}
} // namespace

TEST_F (ProgramMixExportTest, AHalfAndDoubleTimeDemonstrationMixPlaysAsLaidOutAndExportsSoundingThroughEveryBar)
{
    // The automatic order leads with the 60 BPM track: 100 pairs with it at double time (laid out at 60, played
    // at 1.2) and 174 as 87 (played at 0.69).
    ASSERT_TRUE (seedClickTracks ("halfDouble", {100.0, 174.0, 60.0}, trackSeconds));
    const auto exported = data.folder().getChildFile ("exports").getChildFile ("Netlabel Night.wav");
    ASSERT_TRUE (exported.getParentDirectory().createDirectory());
    environment.set ("TARNWICK_SCREEN", "editor")
        .set ("TARNWICK_DEMO_MIX", "1")
        .set ("TARNWICK_DEMO_PLAY", "t0")
        .set ("TARNWICK_DEMO_LOG", "24")
        .set ("TARNWICK_DEMO_EXPORT", exported.getFullPathName());

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (program.waitForOutput ("[export] ", programGuardMs)) << program.output();
    // The log starts four bars before the first transition and runs into it: at 60 BPM 16 s, then both play.
    const auto heardLines = [&program]
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (program.output()))
            if (line.startsWith ("[mix] heard "))
                lines.add (line);
        return lines;
    };
    constexpr int wantedLines = 44;
    for (int wait = 0; wait < 900 && heardLines().size() < wantedLines; ++wait)
        program.waitForExit (100); // the program goes on running: this only paces the look at its output

    const auto output = "\n" + program.output();
    const auto summary = output.fromFirstOccurrenceOf ("\n[mix] \"Netlabel Night\" master ", false, false);
    const auto masterBpm = summary.getDoubleValue();
    ASSERT_GT (masterBpm, 0.0) << output;

    // The play log: the timeline's rate and file position at the heard time, the renderer's where it renders,
    // a ring's length ahead. Every playing track is that same time ahead in the renderer, so during a
    // transition both tracks' file positions, taken back by their rates, lead by the same seconds.
    const std::regex timelinePattern (R"(#(\d+) rate ([0-9.]+) src +([0-9.]+)s)");
    const std::regex rendererPattern (R"(\[#(\d+) rate ([0-9.]+) gain [0-9.]+ src ([0-9.]+)s)");
    const auto lines = heardLines();
    ASSERT_GE (lines.size(), wantedLines) << output;
    int compared = 0;
    bool halfOrDoubleHeard = false;
    for (const auto& line : lines)
    {
        const auto laidOut = positionsIn (line.upToFirstOccurrenceOf (" renderer:", false, false), timelinePattern);
        const auto rendered = positionsIn (line.fromFirstOccurrenceOf (" renderer:", false, false), rendererPattern);
        std::vector<double> leads;
        for (const auto& [placement, position] : laidOut)
        {
            const auto found = rendered.find (placement);
            if (found == rendered.end())
                continue; // entering or leaving between the two readings
            EXPECT_NEAR (found->second.first, position.first, 0.002) << line;
            halfOrDoubleHeard = halfOrDoubleHeard || std::abs (position.first - 1.0) > 0.1;
            leads.push_back ((found->second.second - position.second) / position.first);
        }
        for (const auto lead : leads)
        {
            EXPECT_GE (lead, -0.05) << line << "\nthe renderer is behind what is heard";
            EXPECT_LE (lead, 5.0) << line;
            EXPECT_NEAR (lead, leads.front(), 0.05) << line;
        }
        compared += leads.size() >= 2 ? 1 : 0;
    }
    EXPECT_GE (compared, 4) << "lines with both tracks of the transition\n" << output;
    EXPECT_TRUE (halfOrDoubleHeard) << output;

    // The export: reported as written, and every bar of the mix above -60 dBFS RMS.
    const auto report =
        output.fromFirstOccurrenceOf ("\n[export] ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    ASSERT_TRUE (report.startsWith ("file=")) << report;
    const auto timelineSeconds = numberAfter (report, "(timeline ");
    ASSERT_GT (timelineSeconds, trackSeconds) << report; // more than one track
    const auto barSeconds = 240.0 / masterBpm;
    const auto levels = barLevels (exported, barSeconds, timelineSeconds);
    ASSERT_EQ ((int) levels.size(), (int) std::floor (timelineSeconds / barSeconds)) << report;
    for (size_t bar = 0; bar < levels.size(); ++bar)
        EXPECT_GT (levels[bar], -60.0) << "bar " << bar << " at " << (double) bar * barSeconds << " s";

    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
}

// An export killed part-way leaves its render file in the temporary folder and its hidden partial file in the
// export folder; the next start of the program removes both before anything else.
TEST_F (ProgramMixExportTest, AStartAfterAKilledExportLeavesNothingOfTheExportBehind)
{
    // Ten-minute tracks: the export is still rendering when both of its files are seen.
    ASSERT_TRUE (seedClickTracks ("killed", {120.0, 124.0, 128.0}, 600.0));
    const auto temporary = data.folder().getChildFile ("tmp");
    const auto exports = data.folder().getChildFile ("exports");
    ASSERT_TRUE (temporary.createDirectory());
    ASSERT_TRUE (exports.createDirectory());
    environment.set ("TMPDIR", temporary.getFullPathName());
    const auto exportFilesIn = [] (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (file.getFileName().startsWith ("tarnwick-") || file.getFileName().startsWith (".tarnwick-"))
                names.add (file.getFileName());
        return names;
    };

    {
        environment.set ("TARNWICK_SCREEN", "editor")
            .set ("TARNWICK_DEMO_MIX", "1")
            .set ("TARNWICK_DEMO_EXPORT", exports.getChildFile ("Killed.wav").getFullPathName());
        ProgramRun program;
        ASSERT_TRUE (waitUntilTrue (
            [&]
            {
                return exportFilesIn (temporary).joinIntoString (" ").contains ("tarnwick-render-") &&
                       !exportFilesIn (exports).isEmpty();
            }))
            << program.output();
        program.signal (SIGKILL);
        program.waitForExit (programGuardMs);
        ASSERT_FALSE (program.output().contains ("[export] ")) << "the export ended before the kill";
    }
    ASSERT_FALSE (exportFilesIn (temporary).isEmpty());
    ASSERT_FALSE (exportFilesIn (exports).isEmpty());

    environment.clear ("TARNWICK_DEMO_MIX").clear ("TARNWICK_DEMO_EXPORT");
    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    EXPECT_TRUE (exportFilesIn (temporary).isEmpty()) << exportFilesIn (temporary).joinIntoString (", ");
    EXPECT_TRUE (exportFilesIn (exports).isEmpty()) << exportFilesIn (exports).joinIntoString (", ");
    EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
}

// The middle track of a mix on a drive whose reads of it start failing while the program exports the mix: the
// export said it was written and the mix held silence where that track plays. It fails naming the file, and leaves
// nothing where the mix would be, as an export whose track can't even be opened does.
TEST_F (ProgramMixExportTest, AnExportWhoseTrackStopsReadingFailsNamingItAndLeavesNothing)
{
    const auto failing = data.folder().getChildFile ("failing drive");
    const auto temporary = data.folder().getChildFile ("tmp");
    const auto exports = data.folder().getChildFile ("exports");
    for (const auto& folder : {failing, temporary, exports})
        ASSERT_TRUE (folder.createDirectory());
    std::vector<tarnwick::Track> tracks;
    for (const auto bpm : {120.0, 124.0, 128.0})
    {
        const auto track = tarnwick::test::writeClickTrack (bpm == 124.0 ? failing : data.folder(),
                                                            "reads" + juce::String ((int) bpm), bpm, trackSeconds);
        ASSERT_TRUE (track.has_value());
        tracks.push_back (*track);
    }
    ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), tracks));
    const juce::File middle (tracks[1].path);
    const auto exported = exports.getChildFile ("Failing.wav");
    const auto exportFilesIn = [] (const juce::File& folder)
    {
        juce::Array<juce::File> files;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            for (const auto* prefix : {"Failing", "tarnwick-", ".tarnwick-"})
                if (file.getFileName().startsWith (prefix))
                    files.add (file);
        return files;
    };
    const auto namesOf = [] (const juce::Array<juce::File>& files)
    {
        juce::StringArray names;
        for (const auto& file : files)
            names.add (file.getFileName());
        return names.joinIntoString (", ");
    };

    struct Case
    {
        const char* what;
        juce::String fault;
    };
    const Case cases[] = {
        {"its reads fail a third of the way in", "fail-reads-after-" + juce::String (middle.getSize() / 3)},
        {"it can't be opened at all, so the export fails at its start", "refuse-open"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        environment.set ("TMPDIR", temporary.getFullPathName())
            .set ("LD_PRELOAD", buildpaths::readFaults)
            .set (tarnwick::test::readfaults::readFaultsVariable, c.fault + ":" + failing.getFullPathName())
            .set ("TARNWICK_SCREEN", "editor")
            .set ("TARNWICK_DEMO_MIX", "1")
            .set ("TARNWICK_DEMO_EXPORT", exported.getFullPathName());
        ProgramRun program;
        const auto window = waitForMainWindow (program.processId(), programGuardMs);
        ASSERT_TRUE (window.has_value()) << program.output();
        const auto report = [&program]
        {
            return program.output()
                .fromFirstOccurrenceOf ("[export] ", false, false)
                .upToFirstOccurrenceOf ("\n", true, false);
        };
        ASSERT_TRUE (waitUntilTrue ([&] { return report().endsWith ("\n"); })) << program.output();

        if (report().startsWith ("file="))
        {
            // What passed for the mix: its silent seconds.
            juce::StringArray silent;
            const auto levels = barLevels (exported, 1.0, numberAfter (report(), "(timeline "));
            for (size_t second = 0; second < levels.size(); ++second)
                if (levels[second] < -60.0)
                    silent.add (juce::String (second));
            ADD_FAILURE() << "exported as the mix, silent in seconds " << silent.joinIntoString (" ") << "\n"
                          << report();
        }
        EXPECT_TRUE (report().startsWith ("FAILED: ")) << report();
        EXPECT_TRUE (report().contains (middle.getFullPathName())) << report();
        EXPECT_EQ (namesOf (exportFilesIn (exports)), "") << "nothing where the mix would be";
        EXPECT_EQ (namesOf (exportFilesIn (temporary)), "") << "no render file";
        EXPECT_EQ (closeAndWaitForExit (program, window->id), std::optional<int> (0)) << program.output();
        for (const auto& file : exportFilesIn (exports))
            file.deleteFile();
    }
}

// Every track of the mix on a drive that stops answering while the program plays the mix and exports it: the render's
// and the export's reads never return. The mix editor says which file waits, Space pauses and plays again at once,
// and SIGTERM ends the program within the quit's patience with the library whole; the threads held in their reads are
// left to the process's end.
TEST_F (ProgramMixExportTest, AMixWhoseDriveStopsAnsweringStillPausesAndPlaysAndTheProgramQuitsOnSigterm)
{
    const auto share = data.folder().getChildFile ("share");
    const auto exports = data.folder().getChildFile ("exports");
    ASSERT_TRUE (share.createDirectory());
    ASSERT_TRUE (exports.createDirectory());
    std::vector<tarnwick::Track> tracks;
    for (const auto bpm : {120.0, 124.0})
    {
        const auto track = tarnwick::test::writeClickTrack (share, "held" + juce::String ((int) bpm), bpm, 30.0);
        ASSERT_TRUE (track.has_value());
        tracks.push_back (*track);
    }
    ASSERT_TRUE (tarnwick::test::writeStoredLibrary (data.folder(), tracks));
    environment.set ("LD_PRELOAD", buildpaths::readFaults)
        .set (tarnwick::test::readfaults::readFaultsVariable, "hang-reads:" + share.getFullPathName())
        .set ("TARNWICK_SCREEN", "editor")
        .set ("TARNWICK_DEMO_MIX", "1")
        .set ("TARNWICK_DEMO_PLAY", "0")
        .set ("TARNWICK_DEMO_LOG", "600")
        .set ("TARNWICK_DEMO_EXPORT", exports.getChildFile ("Held.wav").getFullPathName());

    ProgramRun program;
    const auto window = waitForMainWindow (program.processId(), programGuardMs);
    ASSERT_TRUE (window.has_value()) << program.output();
    ASSERT_TRUE (waitForInputFocus (window->id, programGuardMs));
    ASSERT_TRUE (program.waitForOutput ("[read faults] held a read of " + share.getFullPathName(), programGuardMs))
        << program.output();
    ASSERT_TRUE (program.waitForOutput ("[mix] playback playing; Waiting for \"", programGuardMs)) << program.output();
    EXPECT_TRUE (program.waitForOutput ("\": the drive doesn't answer", programGuardMs)) << program.output();

    // Space pauses and plays again while the render's thread is held in its read.
    for (const auto* state : {"paused", "playing"})
    {
        const auto from = program.output().length();
        ASSERT_TRUE (typeKey (window->id, XK_space));
        EXPECT_TRUE (program.waitForOutput ("[mix] playback " + juce::String (state) + "\n", programGuardMs, from))
            << program.output().substring (from);
    }

    const auto signalledAt = juce::Time::getMillisecondCounterHiRes();
    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (programGuardMs), std::optional<int> (0)) << program.output();
    const auto quitMs = juce::Time::getMillisecondCounterHiRes() - signalledAt;
    RecordProperty ("quitMs", (int) quitMs);
    EXPECT_LT (quitMs, tarnwick::platform::workerPatienceMs + 3000.0) << "the quit's patience, and its saves";
    EXPECT_FALSE (program.output().contains ("[export] file=")) << "the export can't have finished";

    const auto stored = juce::JSON::parse (data.folder().getChildFile ("library.json"));
    ASSERT_TRUE (stored.isObject()) << "library.json is whole";
    EXPECT_EQ (stored["tracks"].size(), 2);
}
