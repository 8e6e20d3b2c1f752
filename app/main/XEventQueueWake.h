// Keeps X events from waiting unseen in the client's queue. Message thread; Linux only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework handles X events when the connection's socket becomes readable. Its repaint timer also
    reads the socket (to collect its own paint completions) and leaves whatever else it read in the client's
    queue, where nothing looks until the next byte arrives: a click and keys that come while the program
    paints wait there until the DJ does something else. Once a frame this looks at that queue and, when
    events wait in it, sends the window a message of its own, whose arrival has the framework read them all. */
class XEventQueueWake final : private juce::Timer
{
public:
    explicit XEventQueueWake (juce::Component& window);
    ~XEventQueueWake() override;

private:
    void timerCallback() override;

    juce::Component& window;
    unsigned long wakeMessageType = 0; // the atom, asked of the server once
};
