// bench-links: tarnwick_ui_library tarnwick_virtual_audio
// The library track table with 10,000 tracks: a refresh's filter and stable sort per sortable column and
// per keystroke of a search, and the paint of a 1440 × 900 screen of rows with waveforms and artwork. On a
// real table: a click on a sortable header, a keystroke of a search (which sorts nothing), the message-thread
// time of one analysis result arriving, the waveform cache's peak while paging through every row, and the
// artwork cache's and the process's peak while paging through rows that all have covers.
#include "BenchDataFolder.h"
#include "LargeLibrary.h"
#include "ResidentMemory.h"
#include "app/AppState.h"
#include "model/ArtworkCache.h"
#include "model/WaveformFile.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/library/TrackTable.h"
#include "ui/library/TrackTableRows.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace
{
using namespace tarnwick;

const std::vector<Track>& benchTracks()
{
    static const auto tracks = librarybench::makeTracks();
    return tracks;
}

void BM_RefreshSortedByColumn (benchmark::State& state)
{
    const auto column = (int) state.range (0);
    const auto forwards = state.range (1) != 0;
    const auto& tracks = benchTracks();
    for (auto _ : state)
        benchmark::DoNotOptimize (orderedTrackIds (tracks, {}, column, forwards));
    state.SetLabel (std::to_string (column) + (forwards ? " ascending" : " descending"));
}

void sortableColumns (benchmark::internal::Benchmark* bench)
{
    for (int column : {TrackColumn::title, TrackColumn::bpm, TrackColumn::key, TrackColumn::time, TrackColumn::energy,
                       TrackColumn::label, TrackColumn::genre, TrackColumn::year, TrackColumn::added})
        for (int forwards : {1, 0})
            bench->Args ({column, forwards});
}

BENCHMARK (BM_RefreshSortedByColumn)->Apply (sortableColumns)->Unit (benchmark::kMillisecond);

/** One keystroke of typing "deep house 12" (sorted by Added, newest first, as a new table is). */
void BM_RefreshPerKeystroke (benchmark::State& state)
{
    const juce::String typed ("deep house 12");
    const auto filter = typed.substring (0, (int) state.range (0));
    const auto& tracks = benchTracks();
    size_t shown = 0;
    for (auto _ : state)
    {
        const auto ids = orderedTrackIds (tracks, filter, TrackColumn::added, false);
        shown = (size_t) ids.size();
        benchmark::DoNotOptimize (ids);
    }
    state.SetLabel ("\"" + filter.toStdString() + "\" " + std::to_string (shown) + " rows");
}

BENCHMARK (BM_RefreshPerKeystroke)->DenseRange (1, 13)->Unit (benchmark::kMillisecond);

void BM_PaintScreenOfRows (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const bench::ScopedBenchDataFolder data ("tarnwick-track-table-bench");
    {
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        app.library.tracks = benchTracks();
        TrackTable table (app);
        table.setSize (1440, 900);

        // Every row on screen has its waveform and artwork; new tables show the newest tracks first.
        juce::Image picture (juce::Image::RGB, 256, 256, true);
        juce::Graphics (picture).fillAll (juce::Colours::teal);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (picture, png);
        for (int row = 0; row < 20; ++row)
        {
            const auto* track = app.library.findTrack (table.shownIds()[row]);
            app.library.waveforms[track->id] = librarybench::makeWaveform (track->duration);
            Library::saveArtwork (track->id, png.getMemoryBlock(), true);
        }

        juce::Image image (juce::Image::ARGB, 1440, 900, true);
        {
            // The pictures are decoded on a worker after the first paint asks for them: paint with them in.
            juce::Graphics g (image);
            table.paintEntireComponent (g, true);
            auto* artwork = ArtworkCache::getInstance(); // null once deleted at an earlier shutdown
            const auto decoding = [&]
            {
                for (int row = 0; artwork != nullptr && row < 20; ++row)
                    if (artwork->isDecoding (table.shownIds()[row]))
                        return true;
                return false;
            };
            while (decoding())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        for (auto _ : state)
        {
            juce::Graphics g (image);
            table.paintEntireComponent (g, true);
        }
    }
}

BENCHMARK (BM_PaintScreenOfRows)->Unit (benchmark::kMillisecond)->UseRealTime();

/** An application state over the 10,000 tracks in a data folder of its own, and its table at 1440 × 900. */
struct TableOnScreen
{
    TableOnScreen()
    {
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType> (2));
        app->library.tracks = benchTracks();
        table = std::make_unique<TrackTable> (*app);
        table->setSize (1440, 900);
    }
    ~TableOnScreen()
    {
        table.reset();
        app.reset();
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    const bench::ScopedBenchDataFolder data {"tarnwick-track-table-bench"};
    std::unique_ptr<AppState> app;
    std::unique_ptr<TrackTable> table;
};

void BM_SortClick (benchmark::State& state)
{
    TableOnScreen screen;
    bool forwards = true;
    for (auto _ : state)
    {
        screen.table->sortOrderChanged ((int) state.range (0), forwards);
        forwards = !forwards;
    }
}

BENCHMARK (BM_SortClick)
    ->Arg (TrackColumn::title)
    ->Arg (TrackColumn::bpm)
    ->Arg (TrackColumn::added)
    ->Unit (benchmark::kMillisecond);

void BM_SearchKeystroke (benchmark::State& state)
{
    TableOnScreen screen;
    screen.table->sortOrderChanged (TrackColumn::title, true);
    const juce::String typed ("deep house 12");
    int length = 0;
    for (auto _ : state)
    {
        length = length % typed.length() + 1;
        screen.table->setFilter (typed.substring (0, length));
    }
}

BENCHMARK (BM_SearchKeystroke)->Unit (benchmark::kMillisecond);

/** What one analysis result costs the message thread while the table shows: the merge changes tempo, key,
    length and energy, the library saves and the table refreshes. Sorted by Added (a new table) and Title. */
void BM_AnalysisResultWhileShown (benchmark::State& state)
{
    TableOnScreen screen;
    screen.table->sortOrderChanged ((int) state.range (0), true);
    auto& library = screen.app->library;
    size_t next = 0;
    for (auto _ : state)
    {
        auto& track = library.tracks[next];
        next = (next + 7919) % library.tracks.size();
        track.bpm = track.bpm.value_or (120.0) + 0.01;
        track.key = "5A";
        track.duration += 0.5;
        library.save();
        screen.table->libraryChanged();
        screen.table->refresh();
    }
    library.waitUntilSaved();
}

BENCHMARK (BM_AnalysisResultWhileShown)
    ->Arg (TrackColumn::added)
    ->Arg (TrackColumn::title)
    ->Unit (benchmark::kMillisecond);

/** Pages through all 10,000 rows a screen at a time, six-minute waveforms on every row, letting the
    messages between pages run as the window would; reports the largest the cache grew. */
void BM_WaveformCachePagingThroughTheTable (benchmark::State& state)
{
    TableOnScreen screen;
    auto& library = screen.app->library;
    const auto waveformsFolder = Library::waveformFile ("x").getParentDirectory();
    waveformsFolder.createDirectory();
    const auto shared = waveformsFolder.getChildFile ("shared.bin");
    (void) writeWaveformFile (shared, librarybench::makeWaveform (360.0));
    for (const auto& track : library.tracks) // one file for all, linked under every track's name
        (void) ::symlink (shared.getFullPathName().toRawUTF8(),
                          Library::waveformFile (track.id).getFullPathName().toRawUTF8());

    std::size_t peak = 0;
    for (auto _ : state)
    {
        juce::Image image (juce::Image::ARGB, 1440, 900, true);
        auto& list = screen.table->list();
        for (int top = 0; top < list.getNumRows(); top += 18)
        {
            list.scrollToEnsureRowIsOnscreen (std::min (top + 17, list.getNumRows() - 1));
            juce::Graphics g (image);
            screen.table->paintEntireComponent (g, true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            peak = std::max (peak, library.waveformBytes());
        }
    }
    state.counters["peakCacheMB"] = (double) peak / (1024.0 * 1024.0);
    state.counters["boundMB"] = (double) library.waveformCacheBytes / (1024.0 * 1024.0);
}

BENCHMARK (BM_WaveformCachePagingThroughTheTable)->Iterations (1)->Unit (benchmark::kMillisecond);
/** Pages through all 10,000 rows a screen at a time as above, every track with a 600 × 600 JPEG cover, waiting
    at each page for its pictures to be decoded; reports the artwork cache's largest size and the process's peak
    resident memory above where it started, beside the two caches' bounds. */
void BM_ArtworkCachePagingThroughCovers (benchmark::State& state)
{
    TableOnScreen screen;
    auto& library = screen.app->library;
    auto* artwork = ArtworkCache::getInstance();
    if (artwork == nullptr)
    {
        // The process-wide cache ends with the first benchmark's shutdown of the framework.
        state.SkipWithError ("the artwork cache is gone: run this benchmark alone (--benchmark_filter)");
        return;
    }
    juce::Image cover (juce::Image::RGB, 600, 600, true);
    {
        juce::Graphics g (cover);
        g.setGradientFill (juce::ColourGradient (juce::Colours::teal, 0, 0, juce::Colours::orange, 600, 600, false));
        g.fillAll();
    }
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (cover, jpeg);
    const auto first = library.tracks.front().id;
    (void) Library::saveArtwork (first, jpeg.getMemoryBlock(), true);
    const auto shared = Library::artworkFile (first);
    for (const auto& track : library.tracks) // one file for all, linked under every track's name
        if (track.id != first)
            (void) ::symlink (shared.getFullPathName().toRawUTF8(),
                              shared.getSiblingFile (track.id + ".jpg").getFullPathName().toRawUTF8());

    std::size_t peakArtwork = 0;
    long peakKilobytes = 0, startKilobytes = 0;
    for (auto _ : state)
    {
        juce::Image image (juce::Image::ARGB, 1440, 900, true);
        auto& list = screen.table->list();
        bench::resetPeakResidentMemory();
        startKilobytes = bench::statusKilobytes ("VmRSS");
        for (int top = 0; top < list.getNumRows(); top += 18)
        {
            list.scrollToEnsureRowIsOnscreen (std::min (top + 17, list.getNumRows() - 1));
            {
                juce::Graphics g (image);
                screen.table->paintEntireComponent (g, true);
            }
            const auto decoding = [&]
            {
                for (int row = top; row < std::min (top + 18, list.getNumRows()); ++row)
                    if (artwork->isDecoding (screen.table->shownIds()[row]))
                        return true;
                return false;
            };
            while (decoding())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            juce::Graphics g (image);
            screen.table->paintEntireComponent (g, true);
            peakArtwork = std::max (peakArtwork, artwork->trackImageBytes());
        }
        peakKilobytes = bench::statusKilobytes ("VmHWM");
    }
    constexpr double megabyte = 1024.0 * 1024.0;
    state.counters["peakArtworkMB"] = (double) peakArtwork / megabyte;
    state.counters["artworkBoundMB"] = (double) artwork->trackImageCacheBytes / megabyte;
    state.counters["waveformBoundMB"] = (double) library.waveformCacheBytes / megabyte;
    state.counters["startRssMB"] = (double) startKilobytes / 1024.0;
    state.counters["peakRssGrowthMB"] = (double) (peakKilobytes - startKilobytes) / 1024.0;
}

BENCHMARK (BM_ArtworkCachePagingThroughCovers)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
