/*
 * Runs the JUCE dispatch loop on the calling thread, in slices of 5 ms where there is something to
 * check in between, so that waiting doesn't block the messages waited for.
 */
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

namespace tarnwick::test
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpPending()
{
    auto delivered = std::make_shared<bool> (false);
    // If the marker can't be posted, the loop below would never end.
    if (!juce::MessageManager::callAsync ([delivered] { *delivered = true; }))
        return;
    while (!*delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace tarnwick::test
