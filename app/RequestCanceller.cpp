#include "app/RequestCanceller.h"

RequestCanceller::Attachment::Attachment (RequestCanceller& canceller, juce::WebInputStream& stream)
    : owner (canceller)
{
    const std::scoped_lock guard (owner.lock);
    jassert (owner.attachedStream == nullptr); // one request at a time
    if (!owner.cancelled)
    {
        owner.attachedStream = &stream;
        attached = true;
    }
}

RequestCanceller::Attachment::~Attachment()
{
    // Detached before the stream dies, so cancel() never touches a destroyed stream.
    if (attached)
    {
        const std::scoped_lock guard (owner.lock);
        owner.attachedStream = nullptr;
    }
}

void RequestCanceller::cancel()
{
    const std::scoped_lock guard (lock);
    cancelled = true;
    if (attachedStream != nullptr)
        attachedStream->cancel();
}

bool RequestCanceller::isCancelled() const
{
    const std::scoped_lock guard (lock);
    return cancelled;
}
