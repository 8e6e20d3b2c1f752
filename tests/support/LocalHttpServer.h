// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the network code: it answers with a fixed
// response per path, one connection at a time on its own thread, and records every request it answered
// (method, path, query, headers, body). A response can be cut short (the connection closes partway through
// the body) or stall partway until the client goes away.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace tarnwick::test
{
class LocalHttpServer final : private juce::Thread
{
public:
    struct Request
    {
        juce::String method;
        juce::String path;  // without the query
        juce::String query; // the raw text after "?", empty when there is none
        juce::StringPairArray headers;
        juce::String body;

        /** The value of a header, any letter case; empty when there was none. */
        juce::String header (const juce::String& name) const;
    };

    struct Response
    {
        int status = 200;
        juce::String contentType;      // empty: no Content-Type header
        juce::StringPairArray headers; // any further headers, such as Location
        juce::MemoryBlock body;
        int delayMs = 0;                  // before answering
        bool announceLength = true;       // false: no Content-Length, the body ends when the connection closes
        juce::int64 cutAfterBytes = -1;   // 0 or more: close the connection after this much of the body
        juce::int64 stallAfterBytes = -1; // 0 or more: after this much of the body, send nothing more until
                                          // the client closes the connection (or the server stops)
        int trickleIntervalMs = 0;        // above 0: the body goes out one byte at a time this far apart, until
                                          // it is sent or the client goes away
        bool trickleHead = false;         // with a trickle: the head goes out so too
        juce::int64 repeatBodyUpTo = -1;  // 0 or more: the body goes out over and over until this many bytes were
                                          // sent (or the client went away), a body larger than a test could hold
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    bool isListening() const { return port > 0; }
    /** "http://127.0.0.1:<port>" */
    juce::String baseUrl() const;
    /** baseUrl() followed by `path` (which starts with "/"). */
    juce::String url (const juce::String& path) const;

    /** Paths without an answer get a 404 with a small HTML page. */
    void setResponse (const juce::String& path, Response response);
    /** A response of type "application/json" whose body is `body` in UTF-8. */
    static Response textResponse (int status, const juce::String& body, int delayMs = 0);

    /** The requests answered so far; each is recorded once its answer is ready, before it is sent. */
    std::vector<Request> requests() const;
    int requestCount() const;
    /** A header of the last request answered, any letter case; empty when there was none. */
    juce::String lastRequestHeader (const juce::String& name) const;
    /** Waits until at least `count` requests have been answered. */
    bool waitForRequests (size_t count, int timeoutMs = 60000) const;
    /** A 200 answer of `bytes` spaces that trickles out one byte every `intervalMs` (its head too when
        `trickleHead` is true). */
    static Response trickleResponse (int intervalMs, bool trickleHead, int bytes = 1 << 20);
    /** A 200 answer of `body` repeated for `totalBytes`, without a Content-Length (the body ends when the
        connection closes), or with `announcedLength` as its Content-Length when that is 0 or more. */
    static Response endlessResponse (const juce::MemoryBlock& body, juce::int64 totalBytes,
                                     juce::int64 announcedLength = -1);
    /** Connections the server has finished with (answered, or closed by the client). */
    int finishedCount() const { return finished.load(); }
    /** Waits until a stalling response has sent its bytes and is holding back the rest. */
    bool waitForStall (int timeoutMs = 60000);

    /** While held, a request that has arrived waits for its answer until the hold is released, so that a
        test decides when a request in flight ends. */
    void holdAnswers (bool shouldHold) { answersHeld.store (shouldHold); }
    /** Waits until at least `count` requests have arrived, answered or not. */
    bool waitForArrivals (int count, int timeoutMs = 60000) const;

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);
    void trickle (juce::StreamingSocket& connection, const juce::String& head, const Response& response);

    juce::StreamingSocket listener;
    int port = 0;
    mutable std::mutex lock;
    std::map<juce::String, Response> responses;
    std::vector<Request> received;
    juce::WaitableEvent stalled;
    std::atomic<bool> answersHeld {false};
    std::atomic<int> arrived {0};
    std::atomic<int> finished {0};
};
} // namespace tarnwick::test
