// bench-links: tarnwick_ui_mixeditor tarnwick_virtual_audio
// What the mix editor's timeline costs on the message thread with 20 six-stem tracks, every block open with
// its six stem lanes and all six automation lanes (some with dots): painting the visible 1440 × 900 panel at
// 4, 14 and 40 pixels per bar; one step of a block drag (the mix copied with the preview, the timeline rebuilt
// and the panel painted again); and the 33 ms playhead update with the repaint of the strip it leaves and
// enters. Reports the median, 99th percentile and worst in microseconds, on the thread's CPU clock.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "tests/support/StoredLibrary.h"
#include "ui/mixeditor/MixTimelineView.h"

#include <cmath>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;
using tarnwick::bench::reportMicroseconds;
using tarnwick::bench::threadCpuSeconds;

constexpr int trackCount = 20;
constexpr double trackSeconds = 180.0;

juce::File benchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-timeline-bench");
    return folder;
}

Waveform busyWaveform (double seconds, int seed)
{
    Waveform waveform;
    const auto points = (size_t) (seconds * waveform.pointsPerSecond);

    for (size_t i = 0; i < points; ++i)
    {
        const auto t = (double) i / waveform.pointsPerSecond;
        waveform.low.push_back ((float) (0.4 + 0.5 * std::exp (-std::fmod (t, 0.5) * 12.0)));
        waveform.mid.push_back ((float) (0.3 + 0.3 * std::abs (std::sin (t * 7.0 + seed))));
        waveform.high.push_back ((float) (0.2 + 0.2 * std::abs (std::sin (t * 19.0 + seed))));
    }

    return waveform;
}

void writeLibrary()
{
    juce::Array<juce::var> tracks;
    Mix mix;
    mix.id = "bench-mix";
    mix.name = "Mix 1";

    for (int index = 0; index < trackCount; ++index)
    {
        Track track;
        track.id = "track-" + juce::String (index);
        track.title = "Track " + juce::String (index);
        track.path = benchFolder().getChildFile (track.id + ".flac").getFullPathName();
        track.duration = trackSeconds;
        track.bpm = 120.0 + index % 6;
        track.key = "8A";
        track.analysis = AnalysisStatus::done;
        track.stemStatus = StemStatus::ready;
        tracks.add (trackToJson (track));

        MixEntry entry;
        entry.id = "entry-" + juce::String (index);
        entry.trackId = track.id;
        entry.transition = TransitionSpec (TransitionPreset::bassSwap, 16);
        entry.stemAutomation[Stem::drums] = GainCurve ({{4.0, 0.2}, {20.0, 0.8}, {40.0, 1.0}});
        entry.automation[AutomationLane::filter] = GainCurve ({{10.0, 0.5}, {30.0, 0.9}, {50.0, 0.5}});
        mix.entries.push_back (entry);
    }

    test::writeStoredLibraryObjects (benchFolder(), tracks, {mixToJson (mix)});
}

/** The application state, controller and a 1440 × 900 timeline with every block open on every lane. */
struct TimelineBench
{
    explicit TimelineBench (double pixelsPerBar)
    {
        controller.pixelsPerBar = pixelsPerBar;
        const std::set<AutomationLane> allLanes {AutomationLane::volume, AutomationLane::pan,    AutomationLane::filter,
                                                 AutomationLane::echo,   AutomationLane::reverb, AutomationLane::crush};

        for (int index = 0; index < trackCount; ++index)
        {
            auto* track = app.library.findTrack ("track-" + juce::String (index));
            track->stemCount = 6;
            app.library.waveforms[track->id] = busyWaveform (trackSeconds, index);
            const auto entryId = "entry-" + juce::String (index);
            controller.expanded.insert (entryId);
            controller.shownLanes[entryId] = allLanes;
        }

        view.setSize (1440, 900);
        view.refresh();
    }

    void paint()
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }

    static bool prepared()
    {
        benchFolder();
        writeLibrary();
        return true;
    }

    bool ready = prepared();
    AppState app {std::make_unique<VirtualAudioDeviceType> (2)};
    MixEditorController controller {app};
    MixTimelineView view {controller};
    juce::Image image {juce::Image::ARGB, 1440, 900, true};
};

void BM_PaintVisibleTimeline (benchmark::State& state)
{
    TimelineBench bench ((double) state.range (0));
    // Scrolled to the middle of the mix, where blocks of both rows and transitions are in view.
    auto& canvas = bench.view.getCanvas();
    bench.view.getViewport().setViewPosition ((int) canvas.blockRect (trackCount / 2).getX() - 300, 0);
    std::vector<double> seconds;

    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        bench.paint();
        seconds.push_back (threadCpuSeconds() - start);
    }

    reportMicroseconds (state, seconds);
}

void BM_BlockDragStep (benchmark::State& state)
{
    TimelineBench bench (14.0);
    auto& canvas = bench.view.getCanvas();
    const auto block = canvas.blockRect (trackCount / 2);
    const juce::Point<float> from (block.getRight() - 30.0f, block.getY() + 10.0f);
    const auto event = [&canvas, from] (juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &canvas, &canvas, now,
                                 from, now, 1, at != from);
    };
    canvas.mouseDown (event (from));
    std::vector<double> seconds;
    int step = 0;

    for (auto _ : state)
    {
        // Alternates between two and six bars to the right, so every step changes the preview.
        const auto to = from.translated (14.0f * (step++ % 2 == 0 ? 2.0f : 6.0f), 0.0f);
        const auto start = threadCpuSeconds();
        canvas.mouseDrag (event (to));
        bench.paint();
        seconds.push_back (threadCpuSeconds() - start);
    }

    canvas.mouseUp (event (from));
    reportMicroseconds (state, seconds);
}

void BM_PlayheadUpdate (benchmark::State& state)
{
    TimelineBench bench (14.0);
    auto& playhead = bench.view.getPlayhead();
    auto& viewport = bench.view.getViewport();
    std::vector<double> seconds;
    double position = 10.0;

    for (auto _ : state)
    {
        position += 0.033;
        const auto before = playhead.getBoundsInParent();
        const auto start = threadCpuSeconds();
        bench.controller.seek (position);
        bench.view.updatePlayhead();
        // The strip left and the strip entered, in the panel's coordinates, painted again.
        const auto offset = viewport.getPosition() - viewport.getViewPosition();
        const auto dirty = before.getUnion (playhead.getBoundsInParent()) + offset;
        {
            juce::Graphics g (bench.image);
            g.reduceClipRegion (dirty);
            bench.view.paintEntireComponent (g, false);
        }
        seconds.push_back (threadCpuSeconds() - start);
    }

    reportMicroseconds (state, seconds);
}

BENCHMARK (BM_PaintVisibleTimeline)->Arg (4)->Arg (14)->Arg (40)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BlockDragStep)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PlayheadUpdate)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
