#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tarnwick::platform
{
namespace
{
// The signal handler may only write to a pipe; the message loop watches the pipe's other end.
int signalPipe[2] = {-1, -1};
std::function<void()> quitCallback;

extern "C" void onQuitSignal (int)
{
    const int savedError = errno;
    const char byte = 1;
    (void) !write (signalPipe[1], &byte, 1);
    errno = savedError;
}
} // namespace

void watchQuitSignals (std::function<void()> onQuitRequest)
{
    if (signalPipe[0] >= 0 || pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    quitCallback = std::move (onQuitRequest);

    juce::LinuxEventLoop::registerFdCallback (signalPipe[0],
                                              [] (int descriptor)
                                              {
                                                  char bytes[16];
                                                  while (read (descriptor, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }
                                                  if (quitCallback)
                                                      quitCallback();
                                              });

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

void stopWatchingQuitSignals()
{
    if (signalPipe[0] < 0)
        return;
    signal (SIGTERM, SIG_DFL);
    signal (SIGINT, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (signalPipe[0]);
    quitCallback = nullptr;
    // The write end stays open: a signal racing with this may still write into it harmlessly.
    close (signalPipe[0]);
    signalPipe[0] = -1;
}
} // namespace tarnwick::platform
