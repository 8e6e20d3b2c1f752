// Where the catalogue clients send their requests, and which addresses the network code may open at all.
// One table holds the base address of every endpoint kind; each can be replaced for tests through an
// environment variable. Any thread.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::online
{
enum class Endpoint
{
    archive,          // Internet Archive: search, item metadata, downloads, item pages and images
    jamendo,          // Jamendo's API
    apple,            // Apple's catalogue search
    deezer,           // Deezer's API
    bbcSearch,        // BBC sound effects: search API
    bbcMedia,         // BBC sound effects: audio files
    bbcSite,          // BBC sound effects: web site (result pages, licensing page)
    freeMusicArchive, // Free Music Archive web site, only opened in the browser
};

/** "TARNWICK_CATALOGUE_<KIND>_URL" for the endpoint, such as "TARNWICK_CATALOGUE_BBC_SEARCH_URL". */
juce::String endpointVariable (Endpoint endpoint);

/** The endpoint's base address (scheme, host, maybe a path; no trailing slash). The endpoint's variable, when
    set and not empty, replaces the built-in https address; it must be an https address or an http address on
    127.0.0.1, and any other value gives an empty base, so that requests fail instead of going elsewhere. */
juce::String endpointBase (Endpoint endpoint);

/** endpointBase followed by `path` (which starts with "/"). */
juce::String endpointAddress (Endpoint endpoint, const juce::String& path);

/** True while any endpoint variable is set and not empty (tests serve the catalogues from 127.0.0.1). */
bool isCatalogueOverrideSet();

/** Whether the network code may open `address`: https to a plain host name or address, or, only while a
    catalogue override is set, http to 127.0.0.1. Addresses with user names, white space, control characters
    or backslashes are refused, as is every other scheme (file:, data:, ftp:...). */
bool isFetchableAddress (const juce::String& address);

/** Whether a redirect from `from` may be followed to `to`: `to` is fetchable and the hop does not go from
    https to http. */
bool isAllowedRedirect (const juce::String& from, const juce::String& to);

/** The host of an http or https address, without scheme, user, port or path; empty for anything else. */
juce::String hostOf (const juce::String& address);
} // namespace tarnwick::online
