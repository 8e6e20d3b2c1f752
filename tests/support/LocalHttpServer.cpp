/*
 * Serves fixed HTTP answers to tests from a background thread. run() accepts a connection and
 * hands it to serve(), which reads the request, copies the response set for its path, passes
 * through the hold and the delay, records the request and then sends. Tests share `responses` and
 * `received` with that thread under `lock`; the counters, the hold and the stall event need no
 * lock. The static builders only fill in a Response, which has no effect until setResponse()
 * stores it.
 */
#include "support/LocalHttpServer.h"

#include <csignal>

namespace tarnwick::test
{
namespace
{
// Checked before each byte of the head is read; a head that reaches this size without its blank
// line is dropped unanswered.
constexpr size_t largestHeadBytes = 16384;
// A larger Content-Length is lowered to this, so the rest of such a body stays unread.
constexpr juce::int64 largestBodyBytes = 1 << 20;
// A request arrives at once; a busy machine may keep this thread from reading it for seconds.
constexpr juce::uint32 requestDeadlineMs = 30000;
constexpr juce::uint32 longestStallMs = 20000; // a client that never goes away cannot hang a test run

// HTTP clients act on the number, so a status not listed here only needs some phrase to fill the
// line.
const char* reasonPhrase (int status)
{
    switch (status)
    {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 404:
            return "Not Found";
        default:
            return "Test";
    }
}
} // namespace

juce::String LocalHttpServer::Request::header (const juce::String& name) const
{
    // The search goes through the keys itself so that "content-type" finds "Content-Type".
    for (int i = 0; i < headers.size(); ++i)
        if (headers.getAllKeys()[i].equalsIgnoreCase (name))
            return headers.getAllValues()[i];
    return {};
}

LocalHttpServer::LocalHttpServer()
    : juce::Thread ("Test HTTP server")
{
    // A client that stops reading early (at a size limit) closes the connection while the body is still
    // being written; that must end the write, not the test process.
    std::signal (SIGPIPE, SIG_IGN);

    // Port 0 lets the system choose a free port, so the number is known only after binding. On
    // failure `port` stays 0, no thread starts and isListening() is false.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

LocalHttpServer::~LocalHttpServer()
{
    // Unbounded: the framework kills a thread still running at a bound, which aborts the tests. The thread sees
    // the request within 50 ms between reads and writes.
    stopThread (-1);
    // Closed only after the thread has ended, since run() waits on this socket.
    listener.close();
}

juce::String LocalHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

juce::String LocalHttpServer::url (const juce::String& path) const
{
    return baseUrl() + path;
}

void LocalHttpServer::setResponse (const juce::String& path, Response response)
{
    // The key must be the path without a query, as serve() looks it up that way. Setting a path
    // again replaces its answer, but a request already past the lookup keeps the copy it took.
    const std::scoped_lock guard (lock);
    responses[path] = std::move (response);
}

// At 10 ms a byte the default size would take nearly three hours (1048576 x 10 ms), so in practice
// the client's own limit or the server's stop ends it.
LocalHttpServer::Response LocalHttpServer::trickleResponse (int intervalMs, bool trickleHead, int bytes)
{
    Response response;
    response.contentType = "application/json";
    response.body.setSize ((size_t) bytes);
    response.body.fillWith (' ');
    response.trickleIntervalMs = intervalMs;
    response.trickleHead = trickleHead;
    return response;
}

LocalHttpServer::Response LocalHttpServer::endlessResponse (const juce::MemoryBlock& body, juce::int64 totalBytes,
                                                            juce::int64 announcedLength)
{
    Response response;
    response.contentType = "application/octet-stream";
    response.body = body;
    response.repeatBodyUpTo = totalBytes;
    // Keeps serve() from announcing the size of a single copy of the body; an announced length
    // travels as an ordinary extra header instead.
    response.announceLength = false;
    if (announcedLength >= 0)
        response.headers.set ("Content-Length", juce::String (announcedLength));
    return response;
}

void LocalHttpServer::trickle (juce::StreamingSocket& connection, const juce::String& head, const Response& response)
{
    juce::MemoryBlock whole;
    if (response.trickleHead)
        whole.append (head.toRawUTF8(), head.getNumBytesAsUTF8());
    else if (connection.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8()) < 0)
        return;
    whole.append (response.body.getData(), response.body.getSize());
    const auto* bytes = static_cast<const char*> (whole.getData());
    // The wait after each byte is also the pause between bytes: it times out after the interval
    // while the client is silent. Anything the client does send is read and dropped, and the next
    // byte then goes out early.
    for (size_t sent = 0; sent < whole.getSize() && !threadShouldExit(); ++sent)
    {
        if (connection.write (bytes + sent, 1) != 1)
            return;
        // A client that closed its end reads as ready with nothing to read.
        if (connection.waitUntilReady (true, response.trickleIntervalMs) == 1)
        {
            char byte = 0;
            if (connection.read (&byte, 1, false) <= 0)
                return;
        }
    }
}

LocalHttpServer::Response LocalHttpServer::textResponse (int status, const juce::String& body, int delayMs)
{
    Response response;
    response.status = status;
    response.contentType = "application/json";
    // The size is counted in UTF-8 bytes, not characters, because it becomes the Content-Length:
    // "é" counts as 2.
    response.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    response.delayMs = delayMs;
    return response;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    // The caller gets a copy, which it can read while the server thread goes on appending.
    const std::scoped_lock guard (lock);
    return received;
}

int LocalHttpServer::requestCount() const
{
    const std::scoped_lock guard (lock);
    return (int) received.size();
}

juce::String LocalHttpServer::lastRequestHeader (const juce::String& name) const
{
    // Held until the header has been read, since a push_back from the server thread could move the
    // element back() refers to.
    const std::scoped_lock guard (lock);
    return received.empty() ? juce::String() : received.back().header (name);
}

bool LocalHttpServer::waitForRequests (size_t count, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (requests().size() >= count)
            return true;
        juce::Thread::sleep (5);
    }
    // One last look, so that a request recorded during the final sleep, or before a wait of 0 ms,
    // still counts.
    return requests().size() >= count;
}

bool LocalHttpServer::waitForStall (int timeoutMs)
{
    // The event resets itself when a wait succeeds, so each stall satisfies one wait; a stall that
    // came before the call is remembered.
    return stalled.wait (timeoutMs);
}

bool LocalHttpServer::waitForArrivals (int count, int timeoutMs) const
{
    // `arrived` goes up before the hold and the delay, so this can succeed while holdAnswers
    // (true) keeps requestCount() unchanged.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (arrived.load() < count && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    return arrived.load() >= count;
}

void LocalHttpServer::run()
{
    while (!threadShouldExit())
    {
        // The short wait lets the loop notice a stop request even when no client connects.
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        // The socket closes when this block ends, which is what marks the end of a body without a
        // Content-Length. `finished` goes up just before that, also for a request that serve()
        // gave up on.
        if (std::unique_ptr<juce::StreamingSocket> connection {listener.waitForNextConnection()})
        {
            serve (*connection);
            finished.fetch_add (1);
        }
    }
}

void LocalHttpServer::serve (juce::StreamingSocket& connection)
{
    // One deadline covers the head and the body together.
    const auto deadline = juce::Time::getMillisecondCounter() + requestDeadlineMs;
    auto readByte = [&] (char& byte)
    {
        while (!threadShouldExit() && juce::Time::getMillisecondCounter() < deadline)
        {
            if (connection.waitUntilReady (true, 50) == 1)
                return connection.read (&byte, 1, true) == 1;
        }
        return false;
    };
    auto send = [&] (const juce::String& text)
    { return connection.write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()) >= 0; };

    // The request head, up to the blank line.
    juce::MemoryOutputStream head;
    // Reading byte by byte stops exactly at the blank line and leaves the first byte of the body
    // in the socket for the loop further down.
    while (!head.toString().endsWith ("\r\n\r\n"))
    {
        char byte = 0;
        if (head.getDataSize() >= largestHeadBytes || !readByte (byte))
            return;
        head.writeByte (byte);
    }

    const auto lines = juce::StringArray::fromLines (head.toString());
    Request request;
    request.method = lines[0].upToFirstOccurrenceOf (" ", false, false);
    // "GET /a/b?x=1 HTTP/1.1" gives the target "/a/b?x=1", the path "/a/b" and the query "x=1".
    // Escapes such as %20 stay as they were sent.
    const auto target = lines[0].fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    request.path = target.upToFirstOccurrenceOf ("?", false, false);
    request.query = target.fromFirstOccurrenceOf ("?", false, false);
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].contains (":"))
            request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                 lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    // A client that asks for this holds its body back until it is told to go on, so it must come
    // before the body is read.
    if (request.header ("Expect").equalsIgnoreCase ("100-continue") && !send ("HTTP/1.1 100 Continue\r\n\r\n"))
        return;

    // A missing or unreadable length counts as 0, and no body is read.
    const auto bodyLength =
        juce::jlimit<juce::int64> (0, largestBodyBytes, request.header ("Content-Length").getLargeIntValue());
    juce::MemoryOutputStream body;
    while ((juce::int64) body.getDataSize() < bodyLength)
    {
        char byte = 0;
        if (!readByte (byte))
            return;
        body.writeByte (byte);
    }
    request.body = body.toUTF8();

    // Copied so that the lock is free during the hold, the delay and a slow send, when tests still
    // call setResponse() and requests().
    Response response;
    {
        const std::scoped_lock guard (lock);
        if (const auto found = responses.find (request.path); found != responses.end())
            response = found->second;
        else
        {
            response = textResponse (404, "<html><body><h1>Not Found</h1></body></html>");
            response.contentType = "text/html";
        }
    }

    arrived.fetch_add (1);
    while (answersHeld.load() && !threadShouldExit())
        juce::Thread::sleep (5);

    // Sleeps in steps so that a stop cuts a long delay short; 25 ms becomes three steps, 30 ms.
    for (int waited = 0; waited < response.delayMs && !threadShouldExit(); waited += 10)
        juce::Thread::sleep (10);

    juce::String text;
    text << "HTTP/1.1 " << response.status << " " << reasonPhrase (response.status) << "\r\n";
    if (response.contentType.isNotEmpty())
        text << "Content-Type: " << response.contentType << "\r\n";
    text << "Connection: close\r\n";
    // The full size is announced even when the body will be cut or stalled, so the client can tell
    // that bytes are missing.
    if (response.announceLength)
        text << "Content-Length: " << (juce::int64) response.body.getSize() << "\r\n";
    for (int i = 0; i < response.headers.size(); ++i)
        text << response.headers.getAllKeys()[i] << ": " << response.headers.getAllValues()[i] << "\r\n";
    text << "\r\n";

    // Recorded once the answer is ready, so a waiting test sees the request when it is answered.
    {
        const std::scoped_lock guard (lock);
        received.push_back (request);
    }

    // A trickle goes first: the repeat, cut and stall settings are not looked at.
    if (response.trickleIntervalMs > 0)
    {
        trickle (connection, text, response);
        return;
    }

    if (!send (text))
        return;

    // The body in pieces; a client that stops reading early simply ends the write.
    const auto bodySize = (juce::int64) response.body.getSize();
    // An empty body can't be repeated (the remainder below would divide by zero) and falls through
    // to the plain send.
    if (response.repeatBodyUpTo >= 0 && bodySize > 0)
    {
        const auto* repeated = static_cast<const char*> (response.body.getData());
        for (juce::int64 sent = 0; sent < response.repeatBodyUpTo && !threadShouldExit();)
        {
            // Each piece ends at the end of the body at the latest. A body of 100000 bytes
            // repeated up to 250000 goes out as 65536, 34464, 65536, 34464 and 50000 when each
            // write takes its whole piece.
            const auto offset = sent % bodySize;
            const int piece = (int) std::min ({(juce::int64) 65536, bodySize - offset, response.repeatBodyUpTo - sent});
            const int written = connection.write (repeated + offset, piece);
            if (written <= 0)
                return;
            sent += written;
        }
        return;
    }

    // The smaller limit wins. A body of 1000 with a cut at 300 sends 300 bytes, then returns,
    // which closes the connection.
    auto sendUpTo = bodySize;
    if (response.cutAfterBytes >= 0)
        sendUpTo = std::min (sendUpTo, response.cutAfterBytes);
    if (response.stallAfterBytes >= 0)
        sendUpTo = std::min (sendUpTo, response.stallAfterBytes);

    const auto* bytes = static_cast<const char*> (response.body.getData());
    for (juce::int64 sent = 0; sent < sendUpTo && !threadShouldExit();)
    {
        const int piece = (int) std::min<juce::int64> (65536, sendUpTo - sent);
        const int written = connection.write (bytes + sent, piece);
        if (written <= 0)
            return;
        sent += written;
    }

    // A stall point at or past the end of the body holds nothing back, so it neither signals nor
    // waits.
    if (response.stallAfterBytes >= 0 && response.stallAfterBytes < bodySize)
    {
        stalled.signal();
        // Hold the connection open, sending nothing, until the client closes its end.
        const auto stallEnd = juce::Time::getMillisecondCounter() + longestStallMs;
        while (!threadShouldExit() && juce::Time::getMillisecondCounter() < stallEnd)
        {
            if (connection.waitUntilReady (true, 20) != 1)
                continue;
            char byte = 0;
            if (connection.read (&byte, 1, false) <= 0)
                break;
        }
    }
}
} // namespace tarnwick::test
