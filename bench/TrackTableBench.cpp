// bench-links: tarnwick_ui_library tarnwick_virtual_audio
// The library track table with 10,000 tracks: a refresh's filter and stable sort per sortable column and
// per keystroke of a search, and the paint of a 1440 × 900 screen of rows with waveforms and artwork.
#include "LargeLibrary.h"
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/library/TrackTable.h"
#include "ui/library/TrackTableRows.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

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

/** A synthetic waveform of the track's length at 50 points a second. */
Waveform benchWaveform (double seconds)
{
    Waveform waveform;
    const auto points = (size_t) (seconds * waveform.pointsPerSecond);
    for (size_t i = 0; i < points; ++i)
    {
        const auto v = (float) (0.5 + 0.5 * std::sin ((double) i * 0.37));
        waveform.low.push_back (v);
        waveform.mid.push_back (v * 0.6f);
        waveform.high.push_back (v * 0.3f);
    }
    return waveform;
}

void BM_PaintScreenOfRows (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::createTempFile ("tarnwick-track-table-bench");
    folder.createDirectory();
    setenv ("TARNWICK_DATA", folder.getFullPathName().toRawUTF8(), 1);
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
            app.library.waveforms[track->id] = benchWaveform (track->duration);
            Library::saveArtwork (track->id, png.getMemoryBlock(), true);
        }

        juce::Image image (juce::Image::ARGB, 1440, 900, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            table.paintEntireComponent (g, true);
        }
    }
    folder.deleteRecursively();
}

BENCHMARK (BM_PaintScreenOfRows)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
