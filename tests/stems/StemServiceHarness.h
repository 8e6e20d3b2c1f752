// A library, the stem models and a stem service for tests that split real files: the model
// variables are cleared, fixture models are copied into the data folder's "Models", tracks are
// generated audio files, and errors and statistics events are recorded instead of shown or sent.
#pragma once

#include "model/Analytics.h"
#include "model/DataFolder.h"
#include "model/Identifiers.h"
#include "model/Library.h"
#include "stems/StemFiles.h"
#include "stems/StemService.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/StemModelFixtures.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace tarnwick::test
{
/** Stem files for a track as if an earlier split had made them (empty files are enough on disk). */
inline void writeFakeStems (const juce::String& trackId, int stems)
{
    stemFolder (trackId).createDirectory();
    for (auto stem : stemsForCount (stems))
        stemFilePath (trackId, stem).create();
}

/** Records every event while statistics are "on"; installed as the sink while it lives. */
class RecordingAnalytics final : public Analytics::Sink
{
public:
    struct Event
    {
        juce::String name;
        juce::NamedValueSet parameters;
    };

    bool isActive() override { return active; }

    void send (const juce::String& eventName, const juce::NamedValueSet& parameters) override
    {
        const std::lock_guard<std::mutex> guard (eventsLock);
        events.push_back ({eventName, parameters});
    }

    std::vector<Event> recorded()
    {
        const std::lock_guard<std::mutex> guard (eventsLock);
        return events;
    }

    std::atomic<bool> active {true};

private:
    std::mutex eventsLock;
    std::vector<Event> events;
};

/** An analyser that finds nothing; the tests add analysed tracks themselves. */
class NoAnalysis final : public TrackAnalyser
{
public:
    TrackAnalysis analyse (const juce::File&, const std::function<bool()>&) override { return {}; }
};

class StemServiceHarness
{
public:
    StemServiceHarness()
    {
        variables.clear ("TARNWICK_STEM_MODEL").clear ("TARNWICK_STEM_MODEL_6S");
        Analytics::setSink (analytics);
    }
    ~StemServiceHarness()
    {
        service.reset();
        Analytics::setSink (nullptr);
    }

    /** Copies the fixture model `fixtureName` into "Models" of the data folder as `installedName`. */
    static void installModel (const char* fixtureName, const char* installedName)
    {
        const auto models = dataFolder().getChildFile ("Models");
        models.createDirectory();
        ASSERT_TRUE (stemModelFile (fixtureName).copyFileTo (models.getChildFile (installedName)));
    }
    static void installFourStemModel() { installModel ("stems4.onnx", "htdemucs.onnx"); }
    static void installSixStemModel() { installModel ("stems6.onnx", "htdemucs_6s.onnx"); }

    /** A WAV file of a 440 Hz sine (amplitude 0.1) and an analysed library track for it. */
    juce::String addTrack (const juce::String& title, double seconds = 10.0, double sampleRate = 48000.0,
                           int channels = 2)
    {
        const auto file = dataFolder().getChildFile ("Music").getChildFile (title + ".wav");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (writeAudioFile (file, makeSine (440.0, seconds, sampleRate, channels, 0.1f), sampleRate));
        return addTrackFor (file, title);
    }

    juce::String addTrackFor (const juce::File& file, const juce::String& title)
    {
        Track track;
        track.id = newId();
        track.title = title;
        track.path = file.getFullPathName();
        track.analysis = AnalysisStatus::done;
        library.tracks.push_back (track);
        return track.id;
    }

    StemService& start()
    {
        service = std::make_unique<StemService> (library);
        service->onError = [this] (const juce::String& message) { errors.add (message); };
        return *service;
    }

    const Track& track (const juce::String& id) const
    {
        const auto* found = library.findTrack (id);
        EXPECT_NE (found, nullptr);
        return *found;
    }

    /** Pumps messages until the track has left the splitting state (or the time is up). */
    bool waitUntilSettled (const juce::String& id, int timeoutMs = 120000)
    {
        return pumpUntil (
            [&]
            {
                const auto* found = library.findTrack (id);
                return found == nullptr ||
                       (found->stemStatus != StemStatus::splitting && !service->isQueuedOrSplitting (id));
            },
            timeoutMs);
    }

    /** Pumps until the split of `id` has reported some progress; false when it ended first (done, failed or
        stopped) or the time is up. */
    bool waitForProgress (const juce::String& id, int timeoutMs = 120000)
    {
        const auto splitting = [&]
        {
            const auto* found = library.findTrack (id);
            return found != nullptr && found->stemStatus == StemStatus::splitting;
        };
        return pumpUntil ([&] { return !splitting() || library.findTrack (id)->stemProgress > 0.0; }, timeoutMs) &&
               splitting();
    }

    /** Delivers what is waiting on the message thread. */
    static void pumpMessages() { pumpPending(); }

    ScopedEnvironment variables;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    Library library {std::make_shared<NoAnalysis>()};
    std::unique_ptr<StemService> service;
    juce::StringArray errors;
};
} // namespace tarnwick::test
