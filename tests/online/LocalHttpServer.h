// A tiny HTTP/1.1 server on 127.0.0.1 (a free port) for tests of the network code: fixed responses by
// path, served one connection at a time on its own thread, and the request headers it last received.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

namespace tarnwick::test
{
class LocalHttpServer final : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::StringPairArray headers;
        juce::MemoryBlock body;
        int delayMs = 0; // before answering
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    bool isListening() const { return port > 0; }
    /** "http://127.0.0.1:<port>" followed by `path` (which starts with "/"). */
    juce::String url (const juce::String& path) const;

    void setResponse (const juce::String& path, Response response);

    /** The value of a header of the last request, any letter case; empty when there was none. */
    juce::String lastRequestHeader (const juce::String& name) const;
    int requestCount() const;

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);

    juce::StreamingSocket listener;
    int port = 0;
    mutable std::mutex lock;
    std::map<juce::String, Response> responses;
    juce::StringPairArray lastHeaders;
    int requests = 0;
};
} // namespace tarnwick::test
