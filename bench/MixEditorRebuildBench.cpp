// bench-links: tarnwick_ui_mixeditor tarnwick_virtual_audio
// What one rebuild of the mix editor's playback costs while a 10-track mix of six-stem tracks plays at
// 44.1 kHz on a device that runs at real-time pace: how long the rebuild blocks the message thread (stopping
// the render thread and building a new renderer with its stretching voices), and the audible gap it leaves,
// from the start of the rebuild until the device plays the first frame of the new renderer. Reports p50 and
// worst of both.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "stems/StemFiles.h"
#include "tests/support/StoredLibrary.h"
#include "ui/mixeditor/MixEditorController.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;
using tarnwick::bench::percentile;

constexpr int mixTrackCount = 10;
constexpr double trackSeconds = 30.0;
constexpr double sampleRate = 44100.0;
constexpr int rebuilds = 30;
constexpr int playBetweenRebuildsMs = 300;

juce::File benchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-mix-editor-bench");
    return folder;
}

/** Stereo decaying tone bursts on every beat, written once as 16-bit FLAC and reused by later runs. */
juce::File writeClicks (const juce::File& file, double bpm, double toneHz)
{
    if (file.existsAsFile())
        return file;

    juce::AudioBuffer<float> audio (2, (int) (trackSeconds * sampleRate));
    const auto beatFrames = 60.0 / bpm * sampleRate;

    for (int frame = 0; frame < audio.getNumSamples(); ++frame)
    {
        const auto sinceBeat = std::fmod ((double) frame, beatFrames);
        const auto value = (float) (0.4 * std::exp (-sinceBeat / 2000.0) *
                                    std::sin (juce::MathConstants<double>::twoPi * toneHz * frame / sampleRate));
        audio.setSample (0, frame, value);
        audio.setSample (1, frame, value);
    }

    juce::FlacAudioFormat flac;
    writeBenchAudio (flac, file, audio, sampleRate, 16);
    return file;
}

/** Ten analysed tracks with six stems each on disk, and one mix "bench-mix" of all of them. */
void writeLibrary()
{
    juce::Array<juce::var> tracks;
    Mix mix;
    mix.id = "bench-mix";
    mix.name = "Mix 1";
    mix.masterBPM = 124.0;

    for (int index = 0; index < mixTrackCount; ++index)
    {
        const auto bpm = 118.0 + index;
        Track track;
        track.id = "track-" + juce::String (index);
        track.title = "Track " + juce::String (index);
        track.path = writeClicks (benchFolder().getChildFile ("audio").getChildFile (track.id + ".flac"), bpm, 220.0)
                         .getFullPathName();
        track.duration = trackSeconds;
        track.bpm = bpm;
        track.key = "8A";
        track.analysis = AnalysisStatus::done;
        track.stemStatus = StemStatus::ready;
        tracks.add (trackToJson (track));

        for (const auto stem : stemsForCount (6))
            writeClicks (stemFilePath (track.id, stem), bpm, 200.0 + 100.0 * (int) stem);

        MixEntry entry;
        entry.id = "entry-" + juce::String (index);
        entry.trackId = track.id;
        entry.transition = TransitionSpec (TransitionPreset::bassSwap, 8);
        mix.entries.push_back (entry);
    }

    test::writeStoredLibraryObjects (benchFolder(), tracks, {mixToJson (mix)});
}

void BM_RebuildWhileATenTrackSixStemMixPlays (benchmark::State& state)
{
    benchFolder();
    writeLibrary();
    AppState app (std::make_unique<VirtualAudioDeviceType>());
    double clockMs = 0.0;
    MixEditorController controller (app, [&clockMs] { return clockMs; });
    auto* device = dynamic_cast<VirtualAudioDevice*> (app.engine.getDeviceManager().getCurrentAudioDevice());

    if (device == nullptr || controller.currentMix() == nullptr)
    {
        state.SkipWithError ("no virtual device or no mix");
        return;
    }

    for (const auto& track : app.library.tracks)
        if (track.stemCount != 6)
        {
            state.SkipWithError ("the tracks' six stems were not found");
            return;
        }

    auto& output = controller.player.getOutput();
    const auto waitForAudio = [&output]
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (output.playedFrames.load() == 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::Thread::yield();
        return juce::Time::getMillisecondCounterHiRes();
    };

    device->startClock();
    controller.playFrom (0.0);
    waitForAudio();
    std::vector<double> blockedMs, gapMs;

    for (auto _ : state)
    {
        juce::Thread::sleep (playBetweenRebuildsMs);
        controller.currentMix()->entries.front().offsetBars ^= 1; // any edit; the rebuild takes what is stored
        controller.commit();
        clockMs += MixEditorController::rebuildDelayMs;

        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        controller.timerCallback();
        const auto returnedMs = juce::Time::getMillisecondCounterHiRes();
        const auto soundingMs = waitForAudio();

        blockedMs.push_back (returnedMs - startMs);
        gapMs.push_back (soundingMs - startMs);
        state.SetIterationTime ((returnedMs - startMs) / 1000.0);
    }

    device->stopClock();
    state.counters["blocked_p50_ms"] = percentile (blockedMs, 0.5);
    state.counters["blocked_worst_ms"] = percentile (blockedMs, 1.0);
    state.counters["gap_p50_ms"] = percentile (gapMs, 0.5);
    state.counters["gap_worst_ms"] = percentile (gapMs, 1.0);
    state.counters["rebuilds"] = (double) controller.playerStartCount() - 1;
}
BENCHMARK (BM_RebuildWhileATenTrackSixStemMixPlays)
    ->UseManualTime()
    ->Iterations (rebuilds)
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
