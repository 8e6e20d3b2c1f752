#include "platform/NextLoopTurnCall.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tarnwick::platform
{
// A pipe the loop watches beside the window system's connection: a byte written to it is read, and the call
// made, in the loop's next turn, after the posted messages of the turn before. The pipe is closed only when
// the loop has let go of its callback too, so a number it reads from always names this pipe.
struct NextLoopTurnCall::Waker
{
    std::function<void()> callback; // emptied when the owner goes
    int readEnd = -1;
    int writeEnd = -1;
    bool requested = false;
    bool watched = false;

    ~Waker()
    {
        for (const auto end : {readEnd, writeEnd})
            if (end >= 0)
                ::close (end);
    }

    void callNow()
    {
        requested = false;
        if (callback)
            callback();
    }
};

NextLoopTurnCall::NextLoopTurnCall (std::function<void()> callbackToMake)
    : waker (std::make_shared<Waker>())
{
    waker->callback = std::move (callbackToMake);
    int ends[2];
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || ::pipe2 (ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return; // asked for through posted messages instead

    waker->readEnd = ends[0];
    waker->writeEnd = ends[1];
    waker->watched = true;
    juce::LinuxEventLoop::registerFdCallback (
        waker->readEnd,
        [shared = waker] (int fd)
        {
            char drained[16];
            while (::read (fd, drained, sizeof (drained)) > 0)
            {
            }
            shared->callNow();
        },
        POLLIN);
}

NextLoopTurnCall::~NextLoopTurnCall()
{
    waker->callback = nullptr;
    if (waker->watched)
        juce::LinuxEventLoop::unregisterFdCallback (waker->readEnd);
}

void NextLoopTurnCall::request()
{
    if (std::exchange (waker->requested, true))
        return;
    const char byte = 1;
    if (waker->watched && ::write (waker->writeEnd, &byte, 1) == 1)
        return;
    juce::MessageManager::callAsync ([shared = waker] { shared->callNow(); });
}
} // namespace tarnwick::platform
