// Stands in for the window system's connection: the message loop reads it, as it reads keys and clicks, once
// the messages posted before are done. A key pressed here waits as a real one does.
#pragma once

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace tarnwick::test
{
class WindowInputStandIn
{
public:
    /** Message thread, with the message manager running. `onKey` is called once per press. */
    explicit WindowInputStandIn (std::function<void()> onKey)
    {
        if (::pipe2 (ends, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error ("no pipe for the window input's stand-in");
        juce::LinuxEventLoop::registerFdCallback (
            ends[0],
            [onKey = std::move (onKey)] (int fd)
            {
                char key;
                while (::read (fd, &key, 1) > 0)
                    onKey();
            },
            POLLIN);
    }

    ~WindowInputStandIn()
    {
        juce::LinuxEventLoop::unregisterFdCallback (ends[0]);
        ::close (ends[0]);
        ::close (ends[1]);
    }

    WindowInputStandIn (const WindowInputStandIn&) = delete;
    WindowInputStandIn& operator= (const WindowInputStandIn&) = delete;

    void press() { (void) ::write (ends[1], "k", 1); }

private:
    int ends[2] = {-1, -1};
};
} // namespace tarnwick::test
