#include "LocalHttpServer.h"

namespace tarnwick::test
{
LocalHttpServer::LocalHttpServer()
    : juce::Thread ("Test HTTP server")
{
    // Port 0 lets the system choose a free port. If listening fails, port stays 0, isListening()
    // is false and no thread starts.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

LocalHttpServer::~LocalHttpServer()
{
    signalThreadShouldExit();
    // The thread must end before the listener closes, because run() still waits on it.
    stopThread (10000);
    listener.close();
}

juce::String LocalHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void LocalHttpServer::setResponse (const juce::String& path, Response response)
{
    const std::scoped_lock guard (lock);
    responses[path] = std::move (response);
}

juce::String LocalHttpServer::lastRequestHeader (const juce::String& name) const
{
    const std::scoped_lock guard (lock);
    for (int i = 0; i < lastHeaders.size(); ++i)
        if (lastHeaders.getAllKeys()[i].equalsIgnoreCase (name))
            return lastHeaders.getAllValues()[i];
    return {};
}

int LocalHttpServer::requestCount() const
{
    const std::scoped_lock guard (lock);
    return requests;
}

void LocalHttpServer::run()
{
    while (!threadShouldExit())
    {
        // The wait is short so that a request to stop is noticed within about 50 ms.
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        if (std::unique_ptr<juce::StreamingSocket> connection {listener.waitForNextConnection()})
            serve (*connection);
    }
}

void LocalHttpServer::serve (juce::StreamingSocket& connection)
{
    // The request head, up to the blank line (bounded, with a deadline).
    juce::MemoryOutputStream head;
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (!head.toString().contains ("\r\n\r\n") && head.getDataSize() < 16384)
    {
        if (threadShouldExit() || juce::Time::getMillisecondCounter() > deadline)
            return;
        if (connection.waitUntilReady (true, 50) != 1)
            continue;
        char byte = 0;
        if (connection.read (&byte, 1, true) != 1)
            return;
        head.writeByte (byte);
    }

    auto lines = juce::StringArray::fromLines (head.toString());
    // For "GET /a?x=1 HTTP/1.1" this gives "/a?x=1": the query stays part of the key that
    // responses are looked up by.
    const auto path = lines[0].fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

    Response response;
    {
        // The response is copied here, so the lock is free again during the delay and the writing,
        // and a test can go on calling setResponse.
        const std::scoped_lock guard (lock);
        ++requests;
        lastHeaders.clear();
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].contains (":"))
                lastHeaders.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                 lines[i].fromFirstOccurrenceOf (":", false, false).trim());

        if (const auto found = responses.find (path); found != responses.end())
            response = found->second;
        else
            response.status = 404;
    }

    // Sleeps in steps of 20 ms to stay stoppable, so a delay of 50 lasts about 60.
    for (int waited = 0; waited < response.delayMs && !threadShouldExit(); waited += 20)
        juce::Thread::sleep (20);

    juce::String text;
    text << "HTTP/1.1 " << response.status << " Test\r\n"
         << "Content-Length: " << (juce::int64) response.body.getSize() << "\r\n"
         << "Connection: close\r\n";
    for (int i = 0; i < response.headers.size(); ++i)
        text << response.headers.getAllKeys()[i] << ": " << response.headers.getAllValues()[i] << "\r\n";
    text << "\r\n";

    if (connection.write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()) < 0)
        return;

    // The body in pieces; a client that stops reading early simply ends the write.
    const auto* bytes = static_cast<const char*> (response.body.getData());
    for (size_t sent = 0; sent < response.body.getSize() && !threadShouldExit();)
    {
        const int piece = (int) std::min<size_t> (65536, response.body.getSize() - sent);
        const int written = connection.write (bytes + sent, piece);
        if (written <= 0)
            return;
        sent += (size_t) written;
    }
}
} // namespace tarnwick::test
