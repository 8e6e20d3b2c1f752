// The one blocking fetch of a URL's body that other parts use (the artwork cache's remote covers): the
// catalogue clients' User-Agent, redirects followed only to http and https, a 2xx status required, and a
// body of at most 8 MiB. Every failure gives an empty block.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::online
{
/** Sent with every request to the online catalogues. */
inline constexpr const char* userAgent = "Tarnwick/0.1 (Windows, Ubuntu and Mac DJ app)";
inline constexpr size_t largestFetchBytes = 8388608; // a longer body is cut here
inline constexpr int largestRedirectCount = 5;

/** Blocking GET; call it off the message thread. Only http and https addresses are fetched, also after a
    redirect. The timeout bounds the connection and the whole transfer. Empty on any failure (an empty or
    other address, no connection, a status outside 2xx, a timeout, a read error, or the calling pool job or
    thread being asked to stop); success is a non-empty block. */
juce::MemoryBlock fetchBytes (const juce::String& url, int timeoutMs);
} // namespace tarnwick::online
