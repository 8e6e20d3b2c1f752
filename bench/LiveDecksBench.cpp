// bench-links: tarnwick_ui_decks tarnwick_virtual_audio
// The live decks controller's cost on the message thread: one 16 ms tick with both decks playing four stems
// each (the stem check on disk falls on every 63rd tick, as it does once a second), and one cue set, which
// saves the whole library, with 10,000 tracks in it. The two loaded tracks are the library's last, so every
// look-up of the tick searches all of it.
#include "BenchStatistics.h"
#include "LiveDecksBenchSupport.h"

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
    std::vector<Track> tracks;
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
        tracks.push_back (track);

        if (playable)
            writeNoiseStems (track.id, {Stem::vocals, Stem::drums, Stem::bass, Stem::other}, trackSeconds, sampleRate,
                             index * 10);
    }

    test::writeStoredLibrary (benchFolder(), tracks);
}

/** The application with both decks playing their stems on a device that runs at real-time pace. */
struct Rig : LiveDecksBenchRig
{
    Rig()
        : LiveDecksBenchRig (
              []
              {
                  benchFolder();
                  writeLibrary();
              })
    {
        for (int deck = 0; deck < 2; ++deck)
        {
            live->loadTrackNow ("track-" + juce::String (libraryTrackCount - 2 + deck), deck, false);
            waitWhileDecoding (deck);
            live->togglePlay (deck);
        }

        startDeviceClock();
    }

    bool ready() const
    {
        return device != nullptr && app->engine.getDeck (0).hasStems() && app->engine.getDeck (1).hasStems() &&
               live->decks[0].playing && live->decks[1].playing;
    }
};

void BM_TickWithBothDecksPlayingStems (benchmark::State& state)
{
    Rig rig;
    if (!rig.ready())
    {
        state.SkipWithError ("the decks did not load and play their stems");
        return;
    }

    timeEachOnThreadCpu (
        state, [&rig] { rig.live->timerCallback(); }, [&rig] { rig.clockMs += tickMs; });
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
