// Runs the message loop from a test until something has happened, for code that posts its results
// back to the message thread.
#pragma once

#include <functional>

namespace tarnwick::test
{
/** Dispatches messages until `condition` holds or `timeoutMs` passes; returns the condition's value. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Dispatches messages for the given time. */
void pumpFor (int milliseconds);
} // namespace tarnwick::test
