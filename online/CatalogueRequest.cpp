#include "online/CatalogueRequest.h"

#include "model/OutsideText.h"
#include "online/CatalogueHosts.h"
#include "online/HttpResponseStream.h"

namespace tarnwick::online
{
namespace
{
[[noreturn]] void throwCouldNotConnect (const juce::String& address)
{
    auto host = hostOf (address);
    if (host.isEmpty())
        host = juce::URL::createWithoutParsing (address).getDomain();
    throw OnlineMusicError ("Couldn't connect to " + host + ". Check your internet connection.");
}

bool isFollowedRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

juce::MemoryBlock requestBody (const juce::URL& address)
{
    if (!address.getPostDataAsMemoryBlock().isEmpty())
        return address.getPostDataAsMemoryBlock();
    // Without POST data the parameters travel in the body, encoded as the framework encodes them.
    const auto parameters = address.getQueryString().fromFirstOccurrenceOf ("?", false, false);
    return {parameters.toRawUTF8(), parameters.getNumBytesAsUTF8()};
}
} // namespace

std::unique_ptr<juce::InputStream> openStream (const juce::URL& address, bool post, int timeoutMs,
                                               const juce::String& extraHeaders, const CancelCheck& cancelled,
                                               int totalLimitMs)
{
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    HttpResponseStream::Request request;
    request.address = address.toString (!post);
    request.post = post;
    if (post)
        request.body = requestBody (address);
    request.headerLines.add (juce::String ("User-Agent: ") + userAgent);
    request.headerLines.addLines (extraHeaders);
    request.headerLines.removeEmptyStrings();
    if (post && address.getPostDataAsMemoryBlock().isEmpty() && !extraHeaders.containsIgnoreCase ("Content-Type:"))
        request.headerLines.add ("Content-Type: application/x-www-form-urlencoded");
    request.timeoutMs = timeoutMs;

    if (!isFetchableAddress (request.address))
        throwUnexpectedResponse ("unsafe address");

    for (int redirects = 0;; ++redirects)
    {
        if (cancelled && cancelled())
            throw OnlineMusicError ("Cancelled");

        if (totalLimitMs > 0)
        {
            // Each hop gets what is left of the whole limit.
            const auto left = totalLimitMs - (int) (juce::Time::getMillisecondCounterHiRes() - startedMs);
            if (left <= 0)
                throwCouldNotConnect (request.address);
            request.totalLimitMs = left;
        }

        auto stream = std::make_unique<HttpResponseStream> (request, cancelled);
        switch (stream->waitForHead())
        {
            case HttpResponseStream::HeadResult::cancelled:
                throw OnlineMusicError ("Cancelled");
            case HttpResponseStream::HeadResult::noAnswer:
                throwCouldNotConnect (request.address);
            case HttpResponseStream::HeadResult::arrived:
                break;
        }

        const int status = stream->status();
        if (status >= 200 && status <= 299)
            return stream;
        if (status == 0)
            throwUnexpectedResponse ("no status"); // not an HTTP answer the layer can trust

        const auto location = stream->redirectAddress();
        if (!isFollowedRedirect (status) || location.isEmpty())
            throwUnexpectedResponse ("HTTP " + juce::String (status));
        if (redirects == largestRedirectCount)
            throwUnexpectedResponse ("too many redirects");
        if (!isAllowedRedirect (request.address, location))
            throwUnexpectedResponse ("unsafe redirect");

        // 303, and 301 and 302 after a POST, continue as a GET without the body, as browsers do.
        if (request.post && status != 307 && status != 308)
        {
            request.post = false;
            request.body.reset();
            request.headerLines.removeString ("Content-Type: application/x-www-form-urlencoded");
        }
        request.address = location;
    }
}

juce::String fetchText (const juce::URL& address, bool post, const juce::String& extraHeaders,
                        const CancelCheck& cancelled, TimeLimits limits, size_t largestBytes)
{
    auto stream = openStream (address, post, limits.waitMs, extraHeaders, cancelled, limits.totalMs);
    if (stream->getTotalLength() > (juce::int64) largestBytes)
        throwUnexpectedResponse ("too large");

    // Grows by halves, not by each piece: a long answer is copied a few times, not once per piece.
    juce::MemoryOutputStream body;
    juce::HeapBlock<char> chunk (65536);
    for (;;)
    {
        const int got = stream->read (chunk.get(), 65536);
        if (got < 0)
        {
            if (cancelled && cancelled())
                throw OnlineMusicError ("Cancelled");
            if (const auto* http = dynamic_cast<HttpResponseStream*> (stream.get());
                http != nullptr && http->hasTimedOut())
                throwCouldNotConnect (address.toString (!post)); // too slow to be of use: as if there were none
            throwUnexpectedResponse ("cut short");
        }
        if (got == 0)
            break;
        if (body.getDataSize() + (size_t) got > largestBytes)
            throwUnexpectedResponse ("too large");
        body.write (chunk.get(), (size_t) got);
    }

    const auto announced = stream->getTotalLength();
    if (announced >= 0 && (juce::int64) body.getDataSize() < announced)
        throwUnexpectedResponse ("cut short");

    return juce::String::createStringFromData (body.getData(), (int) body.getDataSize());
}

juce::var parseJson (const juce::String& body)
{
    // Answers of every catalogue nest a few levels deep; the size is fetchText's limit.
    constexpr outside::TextLimits answerLimits {largestTextBytes, 64};

    // A bare number, text or literal is JSON too; the parsers then miss their list and say so.
    auto reading = outside::readJson (body, answerLimits);
    if (!reading.wasRead())
        throwUnexpectedResponse ("not JSON");
    return std::move (reading.value);
}

void throwUnexpectedResponse (const juce::String& detail)
{
    throw OnlineMusicError ("The catalogue returned an unexpected response (" + detail + ").");
}
} // namespace tarnwick::online
