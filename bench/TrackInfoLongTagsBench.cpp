// bench-links: tarnwick_ui_library tarnwick_virtual_audio tarnwick_test_support
// The message thread's CPU time for the information sheet of an MP3 whose tags hold a whole booklet (a comment of
// about 150 KB, 44 KB of lyrics and 60 user-defined text frames, as a rip with pasted liner notes): opening the
// sheet (building it, laying it out and painting its first frame) and "Re-read tags" in it (the tag read, the save,
// the change message that reaches the sheet and the next frame). The track's comment is stored as the tag reader
// gives it, as an import stores it.
#include "BenchStatistics.h"
#include "app/AppState.h"
#include "model/Library.h"
#include "model/TagReader.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/LongTagsMp3.h"
#include "ui/library/TrackInfoSheet.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
using namespace tarnwick;

struct LongTagsFile
{
    LongTagsFile()
    {
        folder.createDirectory();
        if (!test::writeLongTagsMp3 (mp3) || !test::writeLongTagsMp3 (lineMp3, test::longTagsMp3Texts (false)))
            error = "the ffmpeg command could not write the MP3 (is ffmpeg with libmp3lame installed?)";
    }
    ~LongTagsFile() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("tarnwick-long-tags-bench");
    const juce::File mp3 = folder.getChildFile ("Sleeve Notes.mp3");
    const juce::File lineMp3 = folder.getChildFile ("One Line.mp3"); // the same frames, a line in each
    juce::String error;
};

std::unique_ptr<LongTagsFile>& longTagsFile()
{
    static std::unique_ptr<LongTagsFile> file;
    if (file == nullptr)
        file = std::make_unique<LongTagsFile>();
    return file;
}

void paintOnce (juce::Component& component)
{
    juce::Image frame (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (frame);
    component.paintEntireComponent (g, false);
}

/** state.range(0): 0 opens the sheet, 1 presses "Re-read tags" in it; state.range(1): 1 the booklet's tags, 0 the
    same frames with a line in each, for comparison, 2 the booklet's tags with a comment as long as a field edits
    whole (the most a field lays out as the sheet opens). */
void BM_LongTagsSheet (benchmark::State& state)
{
    auto& file = *longTagsFile();
    if (file.error.isNotEmpty())
    {
        state.SkipWithError (file.error.toRawUTF8());
        return;
    }
    const bool reread = state.range (0) == 1;
    const auto& mp3 = state.range (1) != 0 ? file.mp3 : file.lineMp3;

    const auto data = juce::File::createTempFile ("tarnwick-long-tags-bench-data");
    data.createDirectory();
    ::setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);
    {
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        auto tags = TagReader::read (mp3);
        if (state.range (1) == 2)
            tags.comment = tags.comment.substring (0, TrackInfoSheet::longestEditableText);
        Track track;
        track.id = "notes";
        track.path = mp3.getFullPathName();
        track.title = tags.title;
        track.artist = tags.artist;
        track.comment = tags.comment;
        track.duration = 4.0;
        track.bpm = 124.0;
        track.analysis = AnalysisStatus::done;
        app.library.tracks.push_back (track);
        app.library.save();
        app.library.waitUntilSaved();

        std::unique_ptr<TrackInfoSheet> sheet;
        if (reread)
        {
            sheet = std::make_unique<TrackInfoSheet> (app, track.id);
            paintOnce (*sheet);
            app.library.dispatchPendingMessages();
        }

        std::vector<double> cpuSeconds;
        for (auto _ : state)
        {
            const auto cpuStart = bench::threadCpuSeconds();
            if (reread)
            {
                sheet->rereadTags();
                app.library.dispatchPendingMessages();
            }
            else
            {
                sheet = std::make_unique<TrackInfoSheet> (app, track.id);
            }
            paintOnce (*sheet);
            const auto cpu = bench::threadCpuSeconds() - cpuStart;
            cpuSeconds.push_back (cpu);
            state.SetIterationTime (cpu);

            state.PauseTiming();
            app.library.waitUntilSaved();
            if (!reread)
                sheet.reset();
            state.ResumeTiming();
        }

        const auto* stored = app.library.findTrack (track.id);
        if (stored == nullptr || stored->comment != tags.comment || stored->comment.isEmpty())
        {
            state.SkipWithError ("the comment was not kept whole");
            return;
        }
        bench::reportMicroseconds (state, cpuSeconds);
        state.SetLabel ((juce::String (tags.comment.getNumBytesAsUTF8()) + " bytes of comment").toStdString());
        sheet.reset();
    }
    data.deleteRecursively();
}

BENCHMARK (BM_LongTagsSheet)
    ->ArgNames ({"reread", "booklet"})
    ->Args ({0, 1})
    ->Args ({1, 1})
    ->Args ({0, 0})
    ->Args ({1, 0})
    ->Args ({0, 2})
    ->Iterations (20)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
/** The tag read alone, which "Re-read tags" makes on the message thread. */
void BM_LongTagsRead (benchmark::State& state)
{
    auto& file = *longTagsFile();
    if (file.error.isNotEmpty())
    {
        state.SkipWithError (file.error.toRawUTF8());
        return;
    }
    const auto& mp3 = state.range (0) == 1 ? file.mp3 : file.lineMp3;
    TagReader::read (mp3); // the FFmpeg libraries loaded, as by any earlier read
    bench::timeEachOnThreadCpu (state, [&mp3] { benchmark::DoNotOptimize (TagReader::read (mp3)); });
}

BENCHMARK (BM_LongTagsRead)
    ->ArgName ("booklet")
    ->Arg (1)
    ->Arg (0)
    ->Iterations (20)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv, [] { longTagsFile().reset(); });
}
