// How the looper and the sound pads hand a buffer back from the audio thread before freeing it: the buffer
// is unpublished first, then the engine's barrier waits for the callbacks to pass; when that wait times out
// (a stalled device) the buffer is kept until the callback counter has moved on. Message thread only.
#pragma once

#include "audio/RetireList.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarnwick
{
class DeckEngine;
}

namespace tarnwick::pro
{
class AudioHandOver final
{
public:
    /** Returns once the audio thread can no longer hold anything unpublished before the call: true, or
        false when it gave up waiting (DeckEngine::waitForAudioCallbacks). */
    using Barrier = std::function<bool()>;
    /** The engine's device-callback counter (DeckEngine::getCallbackCount). */
    using CallbackCounter = std::function<juce::int64()>;

    struct Functions
    {
        Barrier barrier;                 // empty: no audio thread, every wait succeeds at once
        CallbackCounter callbackCounter; // empty: kept objects go at the next successful wait
    };

    /** The barrier and counter of an engine, which must outlive whoever uses them. */
    static Functions forEngine (DeckEngine& engine);

    explicit AudioHandOver (Functions functions = {});

    /** Waits for the barrier; true when the audio thread has let go of everything unpublished before. */
    bool wait();

    /** Frees `object`, unpublished before the call, once the audio thread has let go of it: now when the
        wait succeeds, else when the callbacks have moved on by two (or this hand-over is destroyed). */
    void retire (std::shared_ptr<void> object);

    /** Objects kept because a wait timed out. */
    size_t pendingCount() const noexcept { return kept.size(); }

private:
    Barrier barrier;
    CallbackCounter callbackCounter;
    RetireList kept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioHandOver)
};
} // namespace tarnwick::pro
