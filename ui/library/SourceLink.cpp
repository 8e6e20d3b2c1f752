/*
 * Cuts the host out of an address as plain text. Both the label and the decision to open rest on
 * that host, so an address without one is shown whole and is not openable.
 */
#include "ui/library/SourceLink.h"

namespace
{
juce::String schemeOf (const juce::String& address)
{
    const auto colon = address.indexOfChar (':');
    return colon > 0 ? address.substring (0, colon).toLowerCase() : juce::String();
}
} // namespace

juce::String sourceLinkHost (const juce::String& address)
{
    const auto trimmed = address.trim();
    const auto separator = trimmed.indexOf ("://");
    if (separator <= 0)
        return {};

    auto authority = trimmed.substring (separator + 3);
    // Browsers read a backslash in a web address as a slash, so it ends the host here too.
    const auto end = authority.indexOfAnyOf ("/?#\\");
    if (end >= 0)
        authority = authority.substring (0, end);

    // Everything up to the last "@" is user information, which may itself look like a host.
    authority = authority.substring (authority.lastIndexOfChar ('@') + 1);
    if (authority.startsWithChar ('['))
    {
        // An IPv6 host contains colons itself, so it is kept up to its bracket: "[::1]:8080" gives
        // "[::1]".
        const auto close = authority.indexOfChar (']');
        return close > 0 ? authority.substring (0, close + 1) : juce::String();
    }
    return authority.upToFirstOccurrenceOf (":", false, false);
}

juce::String sourceLinkText (const juce::String& address)
{
    const auto host = sourceLinkHost (address);
    return "Source: " + (host.isNotEmpty() && isOpenableSourceLink (address) ? host : address);
}

bool isOpenableSourceLink (const juce::String& address)
{
    const auto scheme = schemeOf (address.trim());
    return (scheme == "http" || scheme == "https") && sourceLinkHost (address).isNotEmpty();
}
