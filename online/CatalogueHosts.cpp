/*
 * Builds the catalogue addresses and decides which addresses may be opened. endpointAddress takes
 * its base from an environment variable, or else from the table, and openStream later checks the
 * finished address with isFetchableAddress and each redirect with isAllowedRedirect. Both checks
 * rest on splitAddress, a strict parser that marks its result valid only at its very end. Nothing
 * is cached: the environment is read again on each call.
 */
#include "online/CatalogueHosts.h"

#include <cstdlib>

namespace tarnwick::online
{
namespace
{
struct EndpointEntry
{
    Endpoint endpoint;
    const char* kind; // the <KIND> of the override variable
    const char* defaultBase;
};

constexpr EndpointEntry endpointTable[] = {
    {Endpoint::archive, "ARCHIVE", "https://archive.org"},
    {Endpoint::jamendo, "JAMENDO", "https://api.jamendo.com"},
    {Endpoint::apple, "APPLE", "https://itunes.apple.com"},
    {Endpoint::deezer, "DEEZER", "https://api.deezer.com"},
    {Endpoint::bbcSearch, "BBC_SEARCH", "https://sound-effects-api.bbcrewind.co.uk"},
    {Endpoint::bbcMedia, "BBC_MEDIA", "https://sound-effects-media.bbcrewind.co.uk"},
    {Endpoint::bbcSite, "BBC_SITE", "https://sound-effects.bbcrewind.co.uk"},
    {Endpoint::freeMusicArchive, "FMA", "https://freemusicarchive.org"},
};

const EndpointEntry& entryFor (Endpoint endpoint)
{
    for (const auto& entry : endpointTable)
        if (entry.endpoint == endpoint)
            return entry;
    jassertfalse;
    return endpointTable[0];
}

juce::String variableValue (const juce::String& name)
{
    // getenv gives null for an unset variable; it becomes an empty string, so callers treat unset
    // and empty alike.
    const char* value = std::getenv (name.toRawUTF8());
    return value == nullptr ? juce::String() : juce::String::fromUTF8 (value);
}

struct AddressParts
{
    juce::String scheme; // lower case
    juce::String host;
    // Stays false on every early return, even when scheme or host is already filled in.
    bool valid = false;
};

/** Splits an http or https address into scheme and host, refusing anything that different URL parsers
    could read differently (user names, white space, control characters, backslashes, odd ports). */
AddressParts splitAddress (const juce::String& address)
{
    AddressParts parts;
    for (auto c = address.getCharPointer(); !c.isEmpty(); ++c)
        if (*c <= ' ' || *c == 0x7f || *c == '\\')
            return parts;

    const auto schemeEnd = address.indexOf ("://");
    // Catches both a missing "://" (-1) and an empty scheme (0).
    if (schemeEnd <= 0)
        return parts;
    parts.scheme = address.substring (0, schemeEnd).toLowerCase();
    if (parts.scheme != "http" && parts.scheme != "https")
        return parts;

    const auto rest = address.substring (schemeEnd + 3);
    // Only the part before the first of these characters is the authority, so an "@" in a path or
    // query does not cause a refusal.
    auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);
    if (authority.isEmpty() || authority.containsChar ('@'))
        return parts;

    juce::String port;
    if (authority.startsWithChar ('['))
    {
        // A bracketed IPv6 host contains colons, so the port is looked for only after the bracket:
        // "[::1]:8080" gives the host "[::1]" and the port "8080".
        const auto close = authority.indexOfChar (']');
        if (close < 0)
            return parts;
        parts.host = authority.substring (0, close + 1);
        const auto after = authority.substring (close + 1);
        if (after.isNotEmpty() && !after.startsWithChar (':'))
            return parts;
        port = after.substring (1);
        if (!parts.host.substring (1, close).containsOnly ("0123456789abcdefABCDEF:."))
            return parts;
    }
    else
    {
        // Splits at the first colon. A second one ends up in the port, as in "a:1:2", and fails
        // the digit check below.
        parts.host = authority.upToFirstOccurrenceOf (":", false, false);
        port = authority.fromFirstOccurrenceOf (":", false, false);
        if (!parts.host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
            return parts;
    }

    // An absent port is empty and passes. The length test comes before getIntValue, so at most
    // five digits are converted: 65535 passes, 65536 does not.
    if (parts.host.isEmpty() || port.length() > 5 || !port.containsOnly ("0123456789") || port.getIntValue() > 65535)
        return parts;
    parts.valid = true;
    return parts;
}

bool isLoopbackHttp (const AddressParts& parts)
{
    // Compares the literal text, so "localhost" does not count; any port does.
    return parts.valid && parts.scheme == "http" && parts.host == "127.0.0.1";
}
} // namespace

juce::String endpointVariable (Endpoint endpoint)
{
    return juce::String ("TARNWICK_CATALOGUE_") + entryFor (endpoint).kind + "_URL";
}

juce::String endpointBase (Endpoint endpoint)
{
    const auto configured = variableValue (endpointVariable (endpoint));
    if (configured.isEmpty())
        return entryFor (endpoint).defaultBase;

    const auto parts = splitAddress (configured);
    if (!parts.valid || (parts.scheme == "http" && !isLoopbackHttp (parts)))
        return {}; // never fall back to the real host when a test meant a local one
    return configured.trimCharactersAtEnd ("/");
}

juce::String endpointAddress (Endpoint endpoint, const juce::String& path)
{
    const auto base = endpointBase (endpoint);
    // An empty base must not yield a bare path; openStream refuses the empty address as "unsafe
    // address".
    return base.isEmpty() ? juce::String() : base + path;
}

bool isCatalogueOverrideSet()
{
    // One variable is enough, whichever endpoint it belongs to.
    for (const auto& entry : endpointTable)
        if (variableValue (endpointVariable (entry.endpoint)).isNotEmpty())
            return true;
    return false;
}

bool isFetchableAddress (const juce::String& address)
{
    const auto parts = splitAddress (address);
    if (!parts.valid)
        return false;
    if (parts.scheme == "https")
        return true;
    return isLoopbackHttp (parts) && isCatalogueOverrideSet();
}

bool isAllowedRedirect (const juce::String& from, const juce::String& to)
{
    if (!isFetchableAddress (to))
        return false;
    return !(splitAddress (from).scheme == "https" && splitAddress (to).scheme == "http");
}

juce::String hostOf (const juce::String& address)
{
    const auto parts = splitAddress (address);
    return parts.valid ? parts.host : juce::String();
}
} // namespace tarnwick::online
