// One HTTP or HTTPS exchange as a forward-only input stream over the answer's body, driven on the calling
// thread so that a cancel check and a stall limit are honoured within a fraction of a second while a
// connect or a read is blocked. The catalogue request layer opens these; nothing else should.
#pragma once

#include "online/OnlineTrack.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tarnwick::online
{
class HttpResponseStream final : public juce::InputStream
{
public:
    struct Request
    {
        juce::String address;          // http or https, already checked by the caller
        bool post = false;             // POST `body`, else GET
        juce::MemoryBlock body;        // the POST body
        juce::StringArray headerLines; // "Name: value", sent as they are
        int timeoutMs = 0;             // the connection and the answer's head must come within this, and the body must
                           // then make progress (minimumProgressBytes) in every span this long; 0 or less: none
        int totalLimitMs = 0; // the whole exchange, head and body; 0 or less: none
    };

    /** The least body that must arrive within each span of `timeoutMs`: a trickle slower than this is a stall,
        so that a server sending a byte now and then cannot hold a thread for good. */
    static constexpr juce::int64 minimumProgressBytes = 16 * 1024;

    enum class HeadResult
    {
        arrived,   // status() and the headers are known
        noAnswer,  // no connection, no HTTP answer, or no complete head within the time limits
        cancelled, // the cancel check returned true
    };

    /** Starts nothing yet; call waitForHead. The cancel check is called on this thread while it waits. */
    HttpResponseStream (Request request, CancelCheck cancelled);
    ~HttpResponseStream() override;

    /** Connects, sends the request and waits for the head of the final answer (after any 1xx). */
    HeadResult waitForHead();

    /** The HTTP status of the answer; 0 when the answer carried none. */
    int status() const noexcept { return statusCode; }
    /** For a redirect: the absolute address of its Location header; empty without one. */
    juce::String redirectAddress() const;
    /** True once a read failed: cut off, stalled, cancelled or a network error. */
    bool hasFailed() const noexcept { return failed; }
    /** True once the cancel check stopped the exchange. */
    bool wasCancelled() const noexcept { return cancelledByCaller; }
    /** True once a time limit stopped the exchange (no head in time, too little progress, the whole limit). */
    bool hasTimedOut() const noexcept { return timedOut; }
    /** True once the limit on the whole exchange stopped it (the body was still arriving). */
    bool hasRunOutOfTotalTime() const noexcept { return outOfTotalTime; }

    // --- juce::InputStream ----------------------------------------------------------------------------
    /** The announced length of the body, or -1 when the answer announced none. */
    juce::int64 getTotalLength() override { return contentLength; }
    bool isExhausted() override;
    /** Waits until some of the body has arrived; returns 0 at its end and -1 when the exchange failed. */
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override { return newPosition == position; }

private:
    struct Transfer;
    std::unique_ptr<Transfer> transfer;

    int statusCode = 0;
    juce::int64 contentLength = -1;
    juce::int64 position = 0;
    bool failed = false;
    bool cancelledByCaller = false;
    bool timedOut = false;
    bool outOfTotalTime = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HttpResponseStream)
};
} // namespace tarnwick::online
