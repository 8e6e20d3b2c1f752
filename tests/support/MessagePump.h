// Runs the message loop from a test until something has happened, for code that posts its results
// back to the message thread.
#pragma once

#include <functional>

namespace tarnwick::test
{
/** Dispatches messages until `condition` holds or `timeoutMs` passes; returns the condition's value. The time
    only turns a hang into a failure: it is far longer than anything takes on a busy machine. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 60000);

/** Delivers every message posted so far, however long that takes: a marker posted now runs after all of them. */
void pumpPending();

/** Dispatches messages for the given time; for checking that nothing happens, since on a busy machine the time
    may pass before a message that is already waiting has been delivered (use pumpPending for that). */
void pumpFor (int milliseconds);
} // namespace tarnwick::test
