#include "online/OnlineFetch.h"

namespace tarnwick::online
{
namespace
{
bool askedToStop()
{
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->shouldExit())
        return true;
    return juce::Thread::currentThreadShouldExit();
}
} // namespace

juce::MemoryBlock fetchBytes (const juce::String& url, int timeoutMs, const CancelCheck& cancelled)
{
    if (url.isEmpty())
        return {};

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const CancelCheck stopped = [&]
    {
        return askedToStop() || (cancelled && cancelled()) ||
               (timeoutMs > 0 && juce::Time::getMillisecondCounterHiRes() > deadline);
    };

    try
    {
        // The address is taken as it stands: re-encoding its query could change what a signed address means.
        auto stream = openStream (juce::URL::createWithoutParsing (url), false, timeoutMs, {}, stopped);

        // Grows by halves, not by each piece: a long body is copied a few times, not once per piece.
        juce::MemoryOutputStream body;
        juce::HeapBlock<char> chunk (65536);
        while (body.getDataSize() < largestFetchBytes)
        {
            const auto wanted = (int) std::min<size_t> (65536, largestFetchBytes - body.getDataSize());
            const int got = stream->read (chunk.get(), wanted);
            if (got < 0)
                return {};
            if (got == 0)
                break;
            body.write (chunk.get(), (size_t) got);
        }

        // A body that ended before its announced length was cut off, not complete.
        const auto announced = stream->getTotalLength();
        if (body.getDataSize() < largestFetchBytes && announced >= 0 && (juce::int64) body.getDataSize() < announced)
            return {};
        return body.getMemoryBlock();
    }
    catch (const OnlineMusicError&)
    {
    }
    return {};
}

juce::MemoryBlock fetchBytes (const juce::String& url, int timeoutMs)
{
    return fetchBytes (url, timeoutMs, {});
}
} // namespace tarnwick::online
