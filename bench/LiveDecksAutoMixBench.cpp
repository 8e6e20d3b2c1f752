// bench-links: tarnwick_ui_decks tarnwick_virtual_audio
// The live decks' 16 ms tick on the message thread while an automatic mix of 40 entries runs, every entry with
// stem levels and drawn stem automation: each tick compares the whole stored mix with the running copy and
// sets the stem gains from the timeline. Timed once with the lead deck alone and once inside a transition,
// where both decks follow the curves. Both decks play four stems on a device running at real-time pace.
#include "BenchStatistics.h"
#include "LiveDecksBenchSupport.h"

namespace
{
using namespace tarnwick;
using namespace tarnwick::bench;

constexpr int entryCount = 40;
constexpr int startEntry = 20;
constexpr double trackSeconds = 30.0;
constexpr double sampleRate = 44100.0;
constexpr int automationPoints = 16;

juce::File benchFolder()
{
    static const auto folder = makeBenchDataFolder ("tarnwick-auto-mix-bench");
    return folder;
}

Mix automatedMix()
{
    Mix mix;
    mix.id = "bench-mix";
    mix.name = "Forty entries";
    mix.masterBPM = 124.0;

    for (int index = 0; index < entryCount; ++index)
    {
        MixEntry entry;
        entry.id = "entry-" + juce::String (index);
        entry.trackId = "track-" + juce::String (index);
        entry.transition = TransitionSpec (TransitionPreset::bassSwap, 4);

        for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
        {
            entry.stemGains[stem] = 0.8 + 0.05 * (int) stem;
            std::vector<GainCurve::Point> points;
            for (int point = 0; point < automationPoints; ++point)
                points.push_back ({point * 1.0, 0.5 + 0.5 * ((point + (int) stem) % 2)});
            entry.stemAutomation[stem] = GainCurve (points);
        }
        mix.entries.push_back (entry);
    }

    return mix;
}

/** 40 analysed tracks at tempi near the mix's; the start entry and the next have audio and four stems. */
void writeLibrary()
{
    std::vector<Track> tracks;
    for (int index = 0; index < entryCount; ++index)
    {
        const auto playable = index == startEntry || index == startEntry + 1;
        Track track;
        track.id = "track-" + juce::String (index);
        track.title = "Track title number " + juce::String (index);
        track.artist = "Artist";
        track.path = playable ? writeNoiseFlac (benchFolder().getChildFile ("audio").getChildFile (track.id + ".flac"),
                                                trackSeconds, sampleRate, index)
                                    .getFullPathName()
                              : "/home/dj/Music/" + track.id + ".mp3";
        track.duration = trackSeconds;
        track.bpm = 120.0 + index % 8;
        track.firstBeat = 0.1;
        track.analysis = AnalysisStatus::done;
        track.stemStatus = playable ? StemStatus::ready : StemStatus::notSplit;
        tracks.push_back (track);

        if (playable)
            writeNoiseStems (track.id, {Stem::vocals, Stem::drums, Stem::bass, Stem::other}, trackSeconds, sampleRate,
                             index * 10);
    }

    test::writeStoredLibrary (benchFolder(), tracks, {automatedMix()});
}

/** The application running the automatic mix from entry 20, with both entries decoded. */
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
        live->startAutoMix ("bench-mix", startEntry);
        for (int deck = 0; deck < 2; ++deck)
            waitWhileDecoding (deck);

        startDeviceClock();
    }

    bool ready() const
    {
        return device != nullptr && live->autoMix.has_value() && app->engine.getDeck (0).hasStems() &&
               app->engine.getDeck (1).hasStems();
    }
};

void timeTicks (benchmark::State& state, Rig& rig, bool inTransition)
{
    timeEachOnThreadCpu (state, [&rig] { rig.tick(); });

    if (!rig.live->autoMix.has_value() || rig.live->autoMix->inTransition != inTransition)
        state.SkipWithError ("the automatic mix left the state being timed");
}

void BM_AutoMixTickLeadDeckAlone (benchmark::State& state)
{
    Rig rig;
    if (!rig.ready())
    {
        state.SkipWithError ("the automatic mix did not start with both entries' stems");
        return;
    }

    rig.live->seekAutoMix (20.0); // far from the transition: the iterations last less than that
    timeTicks (state, rig, false);
}
BENCHMARK (BM_AutoMixTickLeadDeckAlone)->UseManualTime()->Iterations (20000)->Unit (benchmark::kMicrosecond);

void BM_AutoMixTickInsideATransition (benchmark::State& state)
{
    Rig rig;
    if (!rig.ready())
    {
        state.SkipWithError ("the automatic mix did not start with both entries' stems");
        return;
    }

    // Half a second before the transition, then into its first bar: a 4-bar transition lasts about 7.7 s.
    rig.live->seekAutoMix (0.5);
    while (!rig.live->autoMix->inTransition || !rig.app->engine.getDeck (1).isPlaying())
    {
        rig.tick();
        juce::Thread::sleep (5);
    }

    timeTicks (state, rig, true);
}
BENCHMARK (BM_AutoMixTickInsideATransition)->UseManualTime()->Iterations (20000)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    return tarnwick::bench::runBenchmarksWithJuce (argc, argv);
}
