#include "online/OnlineFetch.h"

namespace tarnwick::online
{
namespace
{
bool isWebAddress (const juce::String& url)
{
    return url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://");
}

/** A Location header resolved against the address it came from. */
juce::String resolveRedirect (const juce::String& from, const juce::String& location)
{
    if (location.contains ("://"))
        return location;

    const auto schemeEnd = from.indexOf ("://");
    if (schemeEnd < 0)
        return {};
    const auto scheme = from.substring (0, schemeEnd);

    if (location.startsWith ("//"))
        return scheme + ":" + location;

    const auto pathStart = from.indexOfChar (schemeEnd + 3, '/');
    const auto origin = pathStart < 0 ? from : from.substring (0, pathStart);
    if (location.startsWithChar ('/'))
        return origin + location;

    // Relative to the folder of the current path (query and fragment dropped).
    auto path =
        pathStart < 0 ? juce::String ("/") : from.substring (pathStart).upToFirstOccurrenceOf ("?", false, false);
    path = path.upToFirstOccurrenceOf ("#", false, false).upToLastOccurrenceOf ("/", true, false);
    return origin + path + location;
}

juce::String headerValue (const juce::StringPairArray& headers, const juce::String& name)
{
    for (int i = 0; i < headers.size(); ++i)
        if (headers.getAllKeys()[i].equalsIgnoreCase (name))
            return headers.getAllValues()[i].upToFirstOccurrenceOf (",", false, false).trim();
    return {};
}

bool askedToStop()
{
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->shouldExit())
        return true;
    return juce::Thread::currentThreadShouldExit();
}
} // namespace

juce::MemoryBlock fetchBytes (const juce::String& url, int timeoutMs)
{
    if (url.isEmpty())
        return {};

    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto remainingMs = [&]
    { return timeoutMs > 0 ? timeoutMs - (int) (juce::Time::getMillisecondCounterHiRes() - start) : 0; };

    try
    {
        auto address = url;
        for (int redirects = 0; redirects <= largestRedirectCount; ++redirects)
        {
            // Redirects are followed here, not by the transport, so that no hop leaves http and https.
            if (!isWebAddress (address) || askedToStop() || (timeoutMs > 0 && remainingMs() <= 0))
                return {};

            juce::WebInputStream stream (juce::URL (address), false);
            stream.withExtraHeaders (juce::String ("User-Agent: ") + userAgent)
                .withNumRedirectsToFollow (0)
                .withConnectionTimeout (timeoutMs > 0 ? std::max (1, remainingMs()) : 0);

            if (!stream.connect (nullptr) || stream.isError())
                return {};

            const int status = stream.getStatusCode();
            if (status >= 300 && status < 400)
            {
                address = resolveRedirect (address, headerValue (stream.getResponseHeaders(), "Location"));
                continue;
            }

            if (status < 200 || status >= 300)
                return {};

            juce::MemoryBlock body;
            juce::HeapBlock<char> chunk (65536);
            while (body.getSize() < largestFetchBytes)
            {
                if (askedToStop() || (timeoutMs > 0 && remainingMs() <= 0))
                    return {};

                const auto wanted = (int) std::min<size_t> (65536, largestFetchBytes - body.getSize());
                const int got = stream.read (chunk.get(), wanted);
                if (got < 0 || stream.isError())
                    return {};
                if (got == 0)
                    break;
                body.append (chunk.get(), (size_t) got);
            }

            return body;
        }
    }
    catch (...)
    {
    }

    return {};
}
} // namespace tarnwick::online
