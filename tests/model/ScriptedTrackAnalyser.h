// A stand-in analyser for library tests: answers from a script, can hold its jobs until released, and
// records the files and the concurrency it saw. Real signal analysis is tested on audio elsewhere.
#pragma once

#include "model/TrackAnalyser.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnwick::test
{
class ScriptedTrackAnalyser final : public TrackAnalyser
{
public:
    /** Set before the library is built; called on the analyses' threads. Without it no result is found. */
    std::function<TrackAnalysis (const juce::File&)> script;

    std::atomic<bool> holdJobs {false};         // jobs wait here until released
    std::atomic<bool> honourStopRequest {true}; // false: a held job also ignores the stop request
    std::atomic<int> started {0};
    std::atomic<int> finished {0};
    std::atomic<int> running {0};
    std::atomic<int> mostRunningAtOnce {0};
    std::atomic<int> stoppedEarly {0};
    std::atomic<bool> stopSeen {false}; // a held job was asked to stop, honoured or not

    TrackAnalysis analyse (const juce::File& audioFile, const std::function<bool()>& shouldStop) override
    {
        ++started;
        const auto nowRunning = ++running;
        for (auto most = mostRunningAtOnce.load();
             nowRunning > most && !mostRunningAtOnce.compare_exchange_weak (most, nowRunning);)
        {
        }
        {
            const std::scoped_lock lock (filesSeenLock);
            filesSeen.emplace_back (audioFile.getFileNameWithoutExtension(), nowRunning);
        }

        while (holdJobs.load())
        {
            const bool stopAsked = shouldStop();
            if (stopAsked)
                stopSeen = true;
            if (stopAsked && honourStopRequest.load())
            {
                ++stoppedEarly;
                break;
            }
            juce::Thread::sleep (1);
        }

        auto outcome = script ? script (audioFile) : TrackAnalysis {};
        --running;
        ++finished;
        return outcome;
    }

    /** Each file analysed, in the order they started, with how many analyses ran then, itself included. */
    std::vector<std::pair<juce::String, int>> filesAnalysed() const
    {
        const std::scoped_lock lock (filesSeenLock);
        return filesSeen;
    }

private:
    mutable std::mutex filesSeenLock;
    std::vector<std::pair<juce::String, int>> filesSeen;
};
} // namespace tarnwick::test
