// The operating system's request to end the program: on Linux the termination and interrupt signals
// (a session ending, `kill`, Ctrl+C in a terminal), delivered to the message thread as one call, so that
// the program shuts down as when its window is closed.
#pragma once

#include <functional>

namespace tarnwick::platform
{
/** Calls `onQuitRequest` on the message thread each time SIGTERM or SIGINT arrives, until
    `stopWatchingQuitSignals`. Call both on the message thread, once each. */
void watchQuitSignals (std::function<void()> onQuitRequest);
void stopWatchingQuitSignals();
} // namespace tarnwick::platform
