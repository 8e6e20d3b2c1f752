// bench-links: tarnwick_ui_library tarnwick_virtual_audio tarnwick_test_support
// The message thread's work to open the information sheet of a 2000-character comment, and to edit the whole of a long
// comment in it: the double-click that puts the whole text in the field (and the frame after it), one key typed in the
// middle of it with the frame that shows it, and the idle sheet with the field focused (its caret blinking) over one
// second. Each on the liner notes of a booklet (150 KB in lines of about 60 characters, CRLF between them), the same
// notes on one line, and a line of 60 KB. Run it under a display (xvfb-run -a): the idle sheet sits in a window of
// its own.
#include "BenchStatistics.h"
#include "app/AppState.h"
#include "model/Library.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/LongTagsMp3.h"
#include "ui/library/TrackInfoSheet.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
using namespace tarnwick;
using TagId = TrackInfoSheet::TagId;

enum class Shape
{
    lined,   // the booklet as its tags hold it
    oneLine, // the same notes with every line break a space
    line60k, // the first 60 KB of the one line
    edited,  // the first 2000 characters of the booklet: the longest text the sheet edits whole from its open
};

juce::String commentOfShape (Shape shape)
{
    const auto booklet = test::longTagsMp3Texts().comment;
    if (shape == Shape::lined)
        return booklet;
    if (shape == Shape::edited)
        return booklet.substring (0, TrackInfoSheet::longestEditableText);
    const auto line = booklet.replace ("\r\n", " ");
    if (shape == Shape::oneLine)
        return line;
    juce::String cut;
    for (auto p = line.getCharPointer(); !p.isEmpty() && (int) cut.getNumBytesAsUTF8() < 60 * 1024; ++p)
        cut += *p;
    return cut;
}

void paintOnce (juce::Component& component)
{
    juce::Image frame (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()),
                       true);
    juce::Graphics g (frame);
    component.paintEntireComponent (g, false);
}

/** A library of one track whose comment has the shape, in a data folder of its own. */
struct SheetRig
{
    explicit SheetRig (Shape shape)
    {
        data.createDirectory();
        ::setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType> (2));
        Track track;
        track.id = "notes";
        track.title = "Sleeve Notes";
        track.artist = "The Archivists";
        track.comment = commentOfShape (shape);
        track.duration = 4.0;
        track.bpm = 124.0;
        track.analysis = AnalysisStatus::done;
        app->library.tracks.push_back (track);
        app->library.save();
        app->library.waitUntilSaved();
    }

    ~SheetRig()
    {
        sheet.reset();
        app->library.waitUntilSaved();
        app.reset();
        data.deleteRecursively();
    }

    void openSheet()
    {
        sheet = std::make_unique<TrackInfoSheet> (*app, "notes");
        paintOnce (*sheet);
    }

    /** The messages the sheet posted to itself (the editors tell of a change in one), then nothing more. */
    static void deliverPosted() { juce::MessageManager::getInstance()->runDispatchLoopUntil (2); }

    const juce::File data = juce::File::createTempFile ("tarnwick-sheet-edit-bench");
    std::unique_ptr<AppState> app;
    std::unique_ptr<TrackInfoSheet> sheet;
};

/** The sheet of a track whose comment is the longest the sheet edits whole: built, laid out and its first frame. */
void BM_SheetOpen (benchmark::State& state)
{
    SheetRig rig (Shape::edited);
    std::vector<double> cpuSeconds;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.sheet.reset();
        state.ResumeTiming();

        const auto start = bench::threadCpuSeconds();
        rig.openSheet();
        const auto cpu = bench::threadCpuSeconds() - start;
        cpuSeconds.push_back (cpu);
        state.SetIterationTime (cpu);
    }
    if (rig.sheet->tagField (TagId::comment).getTotalNumChars() != TrackInfoSheet::longestEditableText)
        state.SkipWithError ("the field did not take the whole text");
    bench::reportMicroseconds (state, cpuSeconds);
}

/** state.range(0): the comment's Shape. The double-click on the field that shows its opening, and the frame after. */
void BM_WholeTextOpen (benchmark::State& state)
{
    SheetRig rig ((Shape) state.range (0));
    std::vector<double> cpuSeconds;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.openSheet();
        state.ResumeTiming();

        const auto start = bench::threadCpuSeconds();
        rig.sheet->showWholeText (TagId::comment);
        paintOnce (*rig.sheet);
        const auto cpu = bench::threadCpuSeconds() - start;
        cpuSeconds.push_back (cpu);
        state.SetIterationTime (cpu);
    }
    if (rig.sheet->tagField (TagId::comment).getTotalNumChars() < TrackInfoSheet::longestEditableText)
        state.SkipWithError ("the field did not take the whole text");
    bench::reportMicroseconds (state, cpuSeconds);
}

/** A letter typed in the middle of the whole text, the change reaching the track, and the field's next frame. */
void BM_KeyInWholeText (benchmark::State& state)
{
    SheetRig rig ((Shape) state.range (0));
    rig.openSheet();
    rig.sheet->showWholeText (TagId::comment);
    auto& field = rig.sheet->tagField (TagId::comment);
    field.setCaretPosition (field.getTotalNumChars() / 2);
    paintOnce (*rig.sheet);
    const auto before = rig.app->library.tracks.front().comment.length();

    std::vector<double> cpuSeconds;
    for (auto _ : state)
    {
        const auto start = bench::threadCpuSeconds();
        field.keyPressed (juce::KeyPress ('k', {}, 'k'));
        SheetRig::deliverPosted();
        paintOnce (field);
        const auto cpu = bench::threadCpuSeconds() - start;
        cpuSeconds.push_back (cpu);
        state.SetIterationTime (cpu);
    }
    const auto stored = rig.app->library.tracks.front().comment.length();
    if (stored <= before || stored != field.getTotalNumChars())
        state.SkipWithError ("the keys did not reach the track");
    bench::reportMicroseconds (state, cpuSeconds);
}

/** The sheet in a window, the whole text in the focused field, left alone for a second: the share of a core its
    message thread takes (the caret's blinking and whatever it repaints). */
void BM_IdleSheetWithWholeText (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display");
        return;
    }
    SheetRig rig ((Shape) state.range (0));
    rig.openSheet();
    rig.sheet->showWholeText (TagId::comment);
    rig.sheet->addToDesktop (0);
    rig.sheet->setVisible (true);
    auto& field = rig.sheet->tagField (TagId::comment);
    field.grabKeyboardFocus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    if (!field.hasKeyboardFocus (true))
    {
        state.SkipWithError ("the field never got the focus");
        return;
    }

    double shares = 0.0;
    for (auto _ : state)
    {
        const auto start = bench::threadCpuSeconds();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        const auto cpu = bench::threadCpuSeconds() - start;
        shares += cpu;
        state.SetIterationTime (cpu);
    }
    state.counters["core_pct"] = 100.0 * shares / (double) state.iterations();
}

void shapes (benchmark::internal::Benchmark* b)
{
    b->ArgName ("shape");
    for (const auto shape : {Shape::lined, Shape::oneLine, Shape::line60k})
        b->Arg ((int) shape);
}

BENCHMARK (BM_SheetOpen)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WholeTextOpen)->Apply (shapes)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_KeyInWholeText)->Apply (shapes)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_IdleSheetWithWholeText)->Apply (shapes)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
