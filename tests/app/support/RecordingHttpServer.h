// A small HTTP/1.1 server on 127.0.0.1 (a free port) for the app's network tests: it records every
// request (method, path, query, headers, body) and answers with a fixed response per path, one
// connection at a time on its own thread.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <vector>

namespace tarnwick::test
{
class RecordingHttpServer final : private juce::Thread
{
public:
    struct Request
    {
        juce::String method;
        juce::String path;  // without the query
        juce::String query; // the raw text after "?", empty when there is none
        juce::StringPairArray headers;
        juce::String body;

        juce::String header (const juce::String& name) const;
    };

    struct Response
    {
        int status = 200;
        juce::String contentType = "application/json";
        juce::MemoryBlock body;
        int delayMs = 0;            // before answering
        bool announceLength = true; // false: no Content-Length, the body ends when the connection closes
    };

    RecordingHttpServer();
    ~RecordingHttpServer() override;

    bool isListening() const { return port > 0; }
    /** "http://127.0.0.1:<port>" */
    juce::String baseUrl() const;

    /** Paths without an answer get a 404 with a small HTML page. */
    void setResponse (const juce::String& path, Response response);
    static Response textResponse (int status, const juce::String& body, int delayMs = 0);

    std::vector<Request> requests() const;
    /** Waits until at least `count` requests have been answered. */
    bool waitForRequests (size_t count, int timeoutMs = 5000) const;

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);

    juce::StreamingSocket listener;
    int port = 0;
    mutable std::mutex lock;
    std::map<juce::String, Response> responses;
    std::vector<Request> received;
};
} // namespace tarnwick::test
