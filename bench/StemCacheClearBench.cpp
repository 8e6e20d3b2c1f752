// bench-links: tarnwick_stems
// How long "Clear stem cache" holds the message thread: with nothing being split (only the folder is
// deleted, here 24 stem files of 4 MB), while the stand-in network of many large matrix products runs
// (the split is stopped through the runtime), and while a split cannot stop (it is moving its folder
// into place on a slow disk), where the clear waits its full second for it before deleting.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "model/DataFolder.h"
#include "model/Identifiers.h"
#include "model/Library.h"
#include "model/MixEnums.h"
#include "model/TrackAnalyser.h"
#include "stems/StemFiles.h"
#include "stems/StemService.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace
{
using namespace tarnwick;

class NoAnalysis final : public TrackAnalyser
{
public:
    TrackAnalysis analyse (const juce::File&, const std::function<bool()>&) override { return {}; }
};

/** The stand-in models, made once by the tests' generator script beside this source tree. */
juce::File standInModels()
{
    static const juce::File folder = []
    {
        const auto made = juce::File::createTempFile ("tarnwick-bench-models");
        // The program lives in a build folder inside the source tree: look upwards for the script.
        juce::File script;
        for (auto candidate = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
             candidate != candidate.getParentDirectory() && !script.existsAsFile();
             candidate = candidate.getParentDirectory())
            script = candidate.getChildFile ("tests/support/make_stem_models.py");
        juce::ChildProcess python;
        if (!python.start (juce::StringArray {"/usr/bin/python3", script.getFullPathName(), made.getFullPathName()}) ||
            !python.waitForProcessToFinish (120000) || python.getExitCode() != 0)
            return juce::File();
        return made;
    }();
    return folder;
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** A fresh data folder with the named model installed as the four-stem model and one track. */
struct Rig
{
    explicit Rig (const char* modelName)
    {
        data = juce::File::createTempFile ("tarnwick-bench-clear");
        data.createDirectory();
        setenv ("TARNWICK_DATA", data.getFullPathName().toRawUTF8(), 1);
        unsetenv ("TARNWICK_STEM_MODEL");
        unsetenv ("TARNWICK_DEMO_SPLIT");
        const auto models = data.getChildFile ("Models");
        models.createDirectory();
        standInModels().getChildFile (modelName).copyFileTo (models.getChildFile ("htdemucs.onnx"));

        const auto audio = data.getChildFile ("track.wav");
        juce::AudioBuffer<float> sine (2, 44100);
        for (int i = 0; i < sine.getNumSamples(); ++i)
        {
            const float sample = 0.1f * std::sin (0.0627f * (float) i);
            sine.setSample (0, i, sample);
            sine.setSample (1, i, sample);
        }
        juce::WavAudioFormat wav;
        bench::writeBenchAudio (wav, audio, sine, 44100.0);

        Track track;
        track.id = newId();
        track.title = "Track";
        track.path = audio.getFullPathName();
        track.analysis = AnalysisStatus::done;
        library.tracks.push_back (track);
        trackId = track.id;
        service = std::make_unique<StemService> (library);
        service->onError = [] (const juce::String&) {};
    }

    ~Rig()
    {
        service.reset();
        data.deleteRecursively();
    }

    juce::File data;
    Library library {std::make_shared<NoAnalysis>()};
    std::unique_ptr<StemService> service;
    juce::String trackId;
};

double timeClear (StemService& service)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    service.clearStemCache();
    return (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
}

void BM_ClearWhileIdle (benchmark::State& state)
{
    for (auto _ : state)
    {
        Rig rig ("stems4.onnx");
        juce::MemoryBlock fourMegabytes (4 * 1024 * 1024, true);
        for (int track = 0; track < 4; ++track)
        {
            const auto id = newId();
            stemFolder (id).createDirectory();
            for (const auto stem : stemsForCount (6))
                stemFilePath (id, stem).replaceWithData (fourMegabytes.getData(), fourMegabytes.getSize());
        }
        state.SetIterationTime (timeClear (*rig.service));
    }
}

void BM_ClearWhileTheNetworkRuns (benchmark::State& state)
{
    for (auto _ : state)
    {
        Rig rig ("endless4.onnx"); // its run ends only when the clear stops it
        rig.service->split ({rig.trackId}, 4, false);
        if (!pumpUntil ([&] { return stemWorkFolder (rig.trackId).exists(); }, 60000))
        {
            state.SkipWithError ("the split did not start");
            return;
        }
        juce::Thread::sleep (200); // well inside the first of many long network steps
        state.SetIterationTime (timeClear (*rig.service));
        pumpUntil ([&] { return !rig.service->isQueuedOrSplitting (rig.trackId); }, 30000);
    }
}

void BM_ClearWhileASplitCannotStop (benchmark::State& state)
{
    for (auto _ : state)
    {
        Rig rig ("stems4.onnx");
        std::atomic<bool> moving {false};
        rig.service->folderMover = [&moving] (const juce::File& from, const juce::File& to)
        {
            moving = true;
            // A slow disk: the move ends only once the clear has given up waiting and deleted the cache.
            for (int waitedMs = 0; stemsRoot().exists() && waitedMs < 30000; waitedMs += 5)
                juce::Thread::sleep (5);
            return from.moveFileTo (to);
        };
        rig.service->split ({rig.trackId}, 4, false);
        if (!pumpUntil ([&] { return moving.load(); }, 60000))
        {
            state.SkipWithError ("the split did not reach its move");
            return;
        }
        state.SetIterationTime (timeClear (*rig.service));
        pumpUntil ([&] { return !rig.service->isQueuedOrSplitting (rig.trackId); }, 30000);
    }
}

BENCHMARK (BM_ClearWhileIdle)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ClearWhileTheNetworkRuns)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ClearWhileASplitCannotStop)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv, [] { standInModels().deleteRecursively(); });
}
