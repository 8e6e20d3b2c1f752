// The one way the catalogue clients reach the network: opening a request with the catalogue User-Agent,
// checked addresses and redirects, and user-readable errors; reading a text answer whole; parsing JSON.
// Every function blocks its (background) thread; the cancel check is asked on that thread while it waits.
#pragma once

#include "online/OnlineTrack.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tarnwick::online
{
/** Sent with every request to the online catalogues. */
inline constexpr const char* userAgent = "Tarnwick/0.1 (Windows, Ubuntu and Mac DJ app)";
inline constexpr int largestRedirectCount = 8;
inline constexpr size_t largestTextBytes = 32 * 1024 * 1024; // a longer text answer fails as "too large"
inline constexpr int textRequestTimeoutMs = 20000;

/** How long a request may take. `waitMs` bounds the connection and the answer's head, and then each span in
    which the body must keep arriving; `totalMs` bounds the whole exchange (0: no bound). */
struct TimeLimits
{
    int waitMs = 0;
    int totalMs = 0;
};
/** A text answer (a search, an item's files) is whole within 20 s, however its bytes trickle in. */
inline constexpr TimeLimits textAnswerLimits {textRequestTimeoutMs, textRequestTimeoutMs};

/** Opens `address` and waits for the head of its answer: a POST when `post` is true (the URL's POST data, or
    else its parameters, as the body), a GET with the parameters in the address otherwise. `extraHeaders` are
    header lines, each ended by "\r\n", sent after the User-Agent line. `timeoutMs` (0: none) bounds the
    connection and the answer's head, and then each span in which the body must make progress; `totalLimitMs`
    (0: none) bounds the whole exchange, redirects included. Redirects are followed up to 8 times, each hop checked;
   only https addresses, and http on 127.0.0.1 while a catalogue override is set, are opened. Returns the answer's body
   stream, owned by the caller, for a status of 200 to 299. Throws OnlineMusicError: "Cancelled"; "Couldn't connect to
   <host>. Check your internet connection."; or an unexpected response with the detail "HTTP <status>", "no status",
   "unsafe address", "unsafe redirect" or "too many redirects". */
std::unique_ptr<juce::InputStream> openStream (const juce::URL& address, bool post, int timeoutMs,
                                               const juce::String& extraHeaders, const CancelCheck& cancelled = {},
                                               int totalLimitMs = 0);

/** openStream, then the whole body as text (UTF-8, or UTF-16 after a byte-order mark), all within `limits`
    (20 s by default). An answer not complete in time throws the connection message. Also throws for a body
    over `largestBytes` (32 MiB by default: "too large") and one that was cut off ("cut short"). */
juce::String fetchText (const juce::URL& address, bool post, const juce::String& extraHeaders,
                        const CancelCheck& cancelled = {}, TimeLimits limits = textAnswerLimits,
                        size_t largestBytes = largestTextBytes);

/** The parsed value of a JSON text; an empty or invalid text throws the detail "not JSON". */
juce::var parseJson (const juce::String& body);

/** Throws "The catalogue returned an unexpected response (<detail>)." */
[[noreturn]] void throwUnexpectedResponse (const juce::String& detail);
} // namespace tarnwick::online
