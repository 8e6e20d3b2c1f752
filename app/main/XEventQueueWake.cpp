// Polls the client's X queue 60 times a second and, when events already wait there, sends the
// window a message to itself. A tick without a display or a window peer does nothing, as does
// every tick on other platforms.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/main/XEventQueueWake.h"

XEventQueueWake::XEventQueueWake (juce::Component& windowToWake)
    : window (windowToWake)
{
    startTimerHz (60);
}

XEventQueueWake::~XEventQueueWake()
{
    stopTimer();
}

void XEventQueueWake::timerCallback()
{
#if JUCE_LINUX
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = window.getPeer();
    if (system == nullptr || peer == nullptr || system->getDisplay() == nullptr)
        return;

    auto* display = system->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts only what the client has already read; it neither reads the socket nor
    // flushes.
    if (x11->xEventsQueued (display, QueuedAlready) == 0)
        return;

    // A client message of no known type: the window ignores it, but its arrival makes the socket readable.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = (::Window) peer->getNativeHandle();
    if (wakeMessageType == 0)
        wakeMessageType = x11->xInternAtom (display, "TARNWICK_WAKE", False);
    wake.xclient.message_type = wakeMessageType;
    wake.xclient.format = 32;
    // With an empty mask the server delivers to the client that created the window.
    x11->xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake);
    // Sending only fills the output buffer; the flush makes the message leave now.
    x11->xFlush (display);
#endif
}
