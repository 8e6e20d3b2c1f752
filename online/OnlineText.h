// The text functions every catalogue parser and request builder shares: values of parsed JSON as text, years,
// licence names, prices, path encoding, the user's country and the Free Music Archive's search page. None
// blocks or fails; any thread.
#pragma once

#include "online/OnlineTrack.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tarnwick::online
{
/** Text as-is; an array's text elements joined with ", "; integers in decimal; a double with an integral value
    below 1e15 in magnitude as an integer, else in the "%g" form (none when not finite); booleans as
    "true"/"false"; else "". */
juce::String varToText (const juce::var& value);

/** An identifier or file name as text: text as-is, integers in decimal, a double only when it holds an integer
    exactly (below 2^53 in magnitude); else "". A longer number lost its digits in parsing: as text it would
    name every such result alike. */
juce::String identifierText (const juce::var& value);

/** A number as catalogues write lengths ("205", "205.4"): ASCII digits with an optional fraction, at most 15
    before the point; nothing else (no sign, exponent, "inf" or space). Empty otherwise. */
std::optional<double> plainDecimal (const juce::String& text);

/** A result's length in seconds when it is one a recording can have: finite, not negative, and at most a
    billion seconds (the reader gives numbers beyond a double's range as the largest double). Else empty. */
std::optional<double> durationSeconds (double seconds);

/** The first four characters as a year when they are four ASCII digits; else 0. */
int yearFromDate (const juce::String& date);

/** Every UTF-8 byte percent-encoded (upper-case hex) except letters, digits and -._~!$&'()*+,;=:@/ ; the slash
    stays, so a file name with folders stays a path. */
juce::String encodePathSegment (const juce::String& text);

/** An identifier as one path segment: encodePathSegment that also encodes "/", and the dots of a segment made
    only of dots, so that no identifier can climb out of the path it is put into. */
juce::String encodeIdentifier (const juce::String& identifier);

/** "CC0", "Public domain", "CC BY-NC-SA 3.0" and the like from a licence address; the address itself when it
    is none of those; "Unknown licence" when it is empty. */
juce::String licenseName (const juce::String& licenseUrl);

/** "$1.29", "£0.99", "¥250", "1.00 CHF"; an empty code counts as "USD". */
juce::String priceText (double price, const juce::String& currencyCode);

/** The user's two-letter country in upper case, from the process locale; "US" when it names none. */
juce::String countryCode();

/** The results with every text that is shown or stored (title, artist, album, genre, licence, price) made
    displayable: no control characters, none of the invisible ones that reverse or hide text, and no more than a
    row shows (displayableText). */
std::vector<OnlineTrack> withDisplayableText (std::vector<OnlineTrack> tracks);

/** The Free Music Archive's search page for the trimmed query, or its root page for an empty one. */
juce::URL fmaSearchUrl (const juce::String& query);
} // namespace tarnwick::online
