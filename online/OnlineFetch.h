// The one blocking fetch of a URL's body that other parts use (the artwork cache's remote covers, the import's
// cover image): the catalogue request layer's rules (User-Agent, checked addresses and redirects, a 2xx status)
// and a body of at most 8 MiB. Every failure gives an empty block.
#pragma once

#include "online/CatalogueRequest.h"

#include <juce_core/juce_core.h>

namespace tarnwick::online
{
inline constexpr size_t largestFetchBytes = 8388608; // a longer body is cut here

/** Blocking GET; call it off the message thread. Only addresses that openStream may open are fetched, also
    after a redirect. The timeout (0: none) bounds the connection and the whole transfer. Empty on any failure (an
    empty or refused address, no connection, a status outside 2xx, a timeout, a read error, the cancel check, or
    the calling pool job or thread being asked to stop); success is a non-empty block. */
juce::MemoryBlock fetchBytes (const juce::String& url, int timeoutMs, const CancelCheck& cancelled);
juce::MemoryBlock fetchBytes (const juce::String& url, int timeoutMs);
} // namespace tarnwick::online
