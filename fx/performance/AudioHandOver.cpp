/*
 * Delays freeing an object the audio thread may still be using: retire frees it at once when the
 * barrier succeeds, and otherwise keeps it with the current callback count.
 */
#include "fx/performance/AudioHandOver.h"

#include "audio/DeckEngine.h"

namespace tarnwick::pro
{
// An object kept at count 10 passes this test from count 12. Without a counter the test stays
// false, leaving release to a successful wait.
AudioHandOver::AudioHandOver (Functions functions)
    : barrier (std::move (functions.barrier))
    , callbackCounter (std::move (functions.callbackCounter))
    , kept ([this] (juce::int64 countAtRetire)
            { return callbackCounter != nullptr && callbackCounter() - countAtRetire >= 2; })
{
}

AudioHandOver::Functions AudioHandOver::forEngine (DeckEngine& engine)
{
    return {[&engine] { return engine.waitForAudioCallbacks(); }, [&engine] { return engine.getCallbackCount(); }};
}

bool AudioHandOver::wait()
{
    if (barrier == nullptr || barrier())
    {
        // Everything kept earlier was unpublished before this successful wait began.
        kept.releaseAll();
        return true;
    }

    return false;
}

// The caller must have unpublished the object first, or a callback could pick it up again after
// the wait.
void AudioHandOver::retire (std::shared_ptr<void> object)
{
    if (object == nullptr)
        return;

    if (wait())
        return; // freed here

    kept.retire (callbackCounter != nullptr ? callbackCounter() : 0, std::move (object));
}
} // namespace tarnwick::pro
