// bench-links: tarnwick_audio tarnwick_virtual_audio
// The stop of a playing preview whose file lies on a drive that delivers 60 KB a second (the read faults' slow drive,
// in this process), while the virtual device renders in real time: how long the message thread spends in the stop,
// each stop made while the preview's read-ahead waits on the drive.
#include "DeckBenchSupport.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/read_faults/ReadFaults.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr std::int64_t slowDriveBytesPerSecond = 60 * 1024;

void BM_StopOfAPlayingPreviewOnADriveOf60KBASecond (benchmark::State& state)
{
    DeckEngine engine (std::make_unique<VirtualAudioDeviceType> (2));
    auto* device = virtualDeviceOf (engine, state);
    if (device == nullptr)
        return;

    const auto drive = benchFolder().getChildFile ("slow drive");
    drive.deleteRecursively();
    drive.createDirectory();
    test::readfaults::add (test::readfaults::Fault::slowReads, drive.getFullPathName().toRawUTF8(),
                           slowDriveBytesPerSecond);

    PreviewPlayer preview (engine);
    device->startClock();
    std::vector<double> stopMs;
    int file = 0;

    for (auto _ : state)
    {
        // A file the drive hasn't delivered before: its bytes come at the drive's pace.
        const auto copy = drive.getChildFile ("preview " + juce::String (file++) + ".wav");
        noiseFile (0).copyFileTo (copy);
        preview.play ("preview", copy, 0.0);
        while (preview.isOpening()) // on the preview's own thread
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (!preview.isPlaying())
        {
            state.SkipWithError ("the preview didn't play");
            break;
        }
        // Plays past what the first read-ahead brought, so that a read waits on the drive when it stops.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);

        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        preview.stop();
        stopMs.push_back (juce::Time::getMillisecondCounterHiRes() - startMs);
    }

    device->stopClock();
    test::readfaults::clear();
    if (stopMs.empty())
        return;
    std::sort (stopMs.begin(), stopMs.end());
    state.counters["stop_median_ms"] = stopMs[stopMs.size() / 2];
    state.counters["stop_longest_ms"] = stopMs.back();
    state.counters["stops"] = (double) stopMs.size();
}

BENCHMARK (BM_StopOfAPlayingPreviewOnADriveOf60KBASecond)->Iterations (12)->UseRealTime()->Unit (benchmark::kSecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
