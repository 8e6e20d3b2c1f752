// bench-links: tarnwick_ui_decks tarnwick_virtual_audio
// The live decks controller's cost on the message thread: one 16 ms tick with both decks playing four stems
// each (the stem check on disk falls on every 63rd tick, as it does once a second), and one cue set, which
// saves the whole library, with 10,000 tracks in it. The two loaded tracks are the library's last, so every
// look-up of the tick searches all of it.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "model/TrackJson.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "stems/StemFiles.h"
#include "ui/decks/LiveDecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr int libraryTrackCount = 10000;
constexpr double trackSeconds = 30.0;
constexpr double sampleRate = 44100.0;
constexpr double tickMs = LiveDecks::tickIntervalMs;

juce::File benchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-live-decks-bench");
    return folder;
}

/** 10,000 analysed tracks with cues; the last two have real audio and four stems each. */
void writeLibrary()
{
    juce::Array<juce::var> tracks;
    for (int index = 0; index < libraryTrackCount; ++index)
    {
        const auto playable = index >= libraryTrackCount - 2;
        Track track;
        track.id = "track-" + juce::String (index);
        track.title = "Track title number " + juce::String (index);
        track.artist = "Artist " + juce::String (index % 700);
        track.path = playable ? writeNoiseFlac (benchFolder().getChildFile ("audio").getChildFile (track.id + ".flac"),
                                                trackSeconds, sampleRate, index)
                                    .getFullPathName()
                              : "/home/dj/Music/Artist " + juce::String (index % 700) + "/" + track.id + ".mp3";
        track.duration = trackSeconds;
        track.bpm = 120.0 + index % 10;
        track.firstBeat = 0.1;
        track.cuePoint = 0.1;
        track.hotCues[0] = 4.1;
        track.key = "8A";
        track.analysis = AnalysisStatus::done;
        track.stemStatus = playable ? StemStatus::ready : StemStatus::notSplit;
        tracks.add (trackToJson (track));

        if (playable)
            for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
                writeNoiseFlac (stemFilePath (track.id, stem), trackSeconds, sampleRate, index * 10 + (int) stem);
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("tracks", tracks);
    root->setProperty ("mixes", juce::Array<juce::var>());
    benchFolder().getChildFile ("library.json").replaceWithText (juce::JSON::toString (juce::var (root)));
}

/** The application with both decks playing their stems on a device that runs at real-time pace. */
struct Rig
{
    Rig()
    {
        benchFolder();
        writeLibrary();
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType>());
        live = std::make_unique<LiveDecks> (*app, [this] { return clockMs; });
        live->stopTimer();

        for (int deck = 0; deck < 2; ++deck)
        {
            live->loadTrackNow ("track-" + juce::String (libraryTrackCount - 2 + deck), deck, false);
            auto& target = app->engine.getDeck (deck);
            while (!(target.isLoaded() && target.loadProgress() >= 1.0f) && !target.loadFailed())
                juce::Thread::sleep (5);
            live->togglePlay (deck);
        }

        device = dynamic_cast<VirtualAudioDevice*> (app->engine.getDeviceManager().getCurrentAudioDevice());
        if (device != nullptr)
            device->startClock();
    }

    ~Rig()
    {
        if (device != nullptr)
            device->stopClock();
        live.reset();
        app.reset();
    }

    bool ready() const
    {
        return device != nullptr && app->engine.getDeck (0).hasStems() && app->engine.getDeck (1).hasStems() &&
               live->decks[0].playing && live->decks[1].playing;
    }

    std::unique_ptr<AppState> app;
    std::unique_ptr<LiveDecks> live;
    VirtualAudioDevice* device = nullptr;
    double clockMs = 1000000.0;
};

void BM_TickWithBothDecksPlayingStems (benchmark::State& state)
{
    Rig rig;
    if (!rig.ready())
    {
        state.SkipWithError ("the decks did not load and play their stems");
        return;
    }

    std::vector<double> seconds;
    seconds.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        rig.clockMs += tickMs;
        // The message thread's own CPU time: a preempted tick costs the program nothing more.
        const auto start = threadCpuSeconds();
        rig.live->timerCallback();
        const auto elapsed = threadCpuSeconds() - start;
        state.SetIterationTime (elapsed);
        seconds.push_back (elapsed);
    }

    reportMicroseconds (state, std::move (seconds));
}
BENCHMARK (BM_TickWithBothDecksPlayingStems)->UseManualTime()->Iterations (20000)->Unit (benchmark::kMicrosecond);

void BM_SetCueWithTenThousandTracks (benchmark::State& state)
{
    Rig rig;
    if (!rig.ready())
    {
        state.SkipWithError ("the decks did not load and play their stems");
        return;
    }

    std::vector<double> seconds;
    seconds.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        // Wall time: writing the library file is part of what the user waits for.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        rig.live->setCue (0);
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        state.SetIterationTime (elapsed);
        seconds.push_back (elapsed);
    }

    reportMicroseconds (state, std::move (seconds));
}
BENCHMARK (BM_SetCueWithTenThousandTracks)->UseManualTime()->Iterations (40)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
