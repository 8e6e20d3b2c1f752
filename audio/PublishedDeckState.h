// What the audio thread tells the message thread about a deck once per callback (its position, the sample
// clock it belongs to, the rate, whether it plays and whether it waits for frames not decoded yet), published under a
// sequence counter so that a reader never sees a half-written set of values and the writer never waits.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace tarnwick
{
class PublishedDeckState final
{
public:
    struct Values
    {
        double positionSeconds = 0.0; // in the media's own seconds
        juce::int64 sampleClock = 0;  // the engine's clock at the first frame of the callback
        double rate = 1.0;
        bool playing = false;
        /** Playing, but its clock holds where the frames it needs are not decoded yet (a slow or silent drive). */
        bool waitsForFrames = false;
    };

    static constexpr int maxReadAttempts = 8;

    /** Audio thread, the only writer. */
    void publish (const Values& values) noexcept;

    /** Any thread. A consistent set of values, or nothing when every attempt met a write in progress. */
    std::optional<Values> read (int maxAttempts = maxReadAttempts) const noexcept;

    /** Any thread; single values need no sequence check. */
    double positionSeconds() const noexcept { return position.load(); }
    bool isPlaying() const noexcept { return playing.load(); }
    bool waitsForFrames() const noexcept { return waiting.load(); }

private:
    std::atomic<juce::uint32> sequence {0}; // odd while a write is in progress
    std::atomic<double> position {0.0};
    std::atomic<juce::int64> clock {0};
    std::atomic<double> rate {1.0};
    std::atomic<bool> playing {false};
    std::atomic<bool> waiting {false};
};
} // namespace tarnwick
