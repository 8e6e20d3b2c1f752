// bench-links: tarnwick_ui_findmusic tarnwick_virtual_audio
// The find-music view at 1440 × 900 with 400 results (some busy, one loading, one playing): the paint of one
// 33 ms busy tick (spinner strip and list), the paint after one mouse move over the list, and the rebuild of
// the rows when results arrive.
#include "FindMusicBenchView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using namespace tarnwick;

std::vector<OnlineTrack> benchResults (int count)
{
    std::vector<OnlineTrack> results;
    for (int i = 0; i < count; ++i)
    {
        OnlineTrack track;
        track.id = "bench-" + juce::String (i);
        track.source = online::Source::internetArchive;
        track.title = "Result number " + juce::String (i) + " with a long enough title";
        track.artist = "Artist " + juce::String (i % 37);
        track.album = "Album " + juce::String (i % 11);
        track.duration = 120.0 + i;
        track.license = i % 3 == 0 ? "CC BY-NC-SA 3.0" : "CC BY 4.0";
        track.previewUrl = "https://example.org/p/" + juce::String (i) + ".mp3";
        track.downloadUrl = "https://example.org/d/" + juce::String (i) + ".mp3";
        results.push_back (track);
    }
    return results;
}

/** The view with 400 results: some busy, one loading, one playing, a search under way. */
struct BenchView : bench::FindMusicBenchView
{
    BenchView()
        : bench::FindMusicBenchView ("tarnwick-findmusic-bench")
    {
        view->results = benchResults (400);
        for (int i = 0; i < 400; i += 9)
            view->busyIds.insert ("bench-" + juce::String (i));
        view->loadingId = "bench-1";
        view->playingId = "bench-4";
        view->searching = true;
        view->updatePanels();
        view->resized();
    }
};

void BM_PaintPerBusyTick (benchmark::State& state)
{
    BenchView bench;
    juce::Image image (juce::Image::ARGB, 1440, 900, true);
    for (auto _ : state)
    {
        bench.view->spinnerAngle += 0.25f; // what the tick changes; its repaints cover the spinner and the list
        juce::Graphics g (image);
        bench.view->paintEntireComponent (g, true);
    }
    state.SetLabel (std::to_string (bench.view->resultsList.getRows().size()) + " rows");
}

BENCHMARK (BM_PaintPerBusyTick)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_PaintPerMouseMove (benchmark::State& state)
{
    BenchView bench;
    auto& list = bench.view->resultsList;
    juce::Image image (juce::Image::ARGB, 1440, 900, true);
    float y = 0.0f;
    for (auto _ : state)
    {
        y = std::fmod (y + 7.0f, 800.0f);
        const juce::Point<float> at (700.0f, y);
        const auto now = juce::Time::getCurrentTime();
        list.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, &list, &list, now, at, now, 0, false));
        juce::Graphics g (image);
        bench.view->paintEntireComponent (g, true);
    }
}

BENCHMARK (BM_PaintPerMouseMove)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_RebuildRows (benchmark::State& state)
{
    BenchView bench;
    for (auto _ : state)
        bench.view->layoutResults();
}

BENCHMARK (BM_RebuildRows)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
