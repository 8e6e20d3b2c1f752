// Lets one thread abort a web request that another thread is blocked in, so that an owner being
// destroyed need not wait out a connection timeout. The request's thread attaches its stream while it
// works on it; cancel() from any thread stops that stream and refuses every later attachment.
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

class RequestCanceller final
{
public:
    RequestCanceller() = default;

    /** Holds the stream attached for its lifetime. Check `isAttached` before connecting: it is false
        when the canceller had already been cancelled. */
    class Attachment final
    {
    public:
        Attachment (RequestCanceller& owner, juce::WebInputStream& stream);
        ~Attachment();

        bool isAttached() const noexcept { return attached; }

    private:
        RequestCanceller& owner;
        bool attached = false;

        JUCE_DECLARE_NON_COPYABLE (Attachment)
    };

    /** Aborts the attached request, if any, and every request attached later. Any thread. */
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex lock;
    juce::WebInputStream* attachedStream = nullptr;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (RequestCanceller)
};
