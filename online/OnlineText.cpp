/*
 * Turns loosely typed catalogue values into display text, numbers and URL parts, and builds one
 * search address. The functions keep no state between calls; their statics are constant tables.
 * Input that can't be used shows in the result, as empty text, nullopt, 0 or a default, so callers
 * must test for that. Two private helpers carry the shared work: formatNumber writes numbers for
 * varToText and priceText, and percentEncode serves both URL encoders, which differ in how they
 * treat a slash.
 */
#include "online/OnlineText.h"

#include "model/FileNaming.h"
#include "online/CatalogueHosts.h"
#include "online/OnlineTrack.h"
#include "platform/UserLocale.h"

#include <charconv>
#include <cmath>
#include <map>

namespace tarnwick::online
{
namespace
{
/** `value` in printf's "%g" form (six significant digits) or with two fixed decimals; never localised. */
juce::String formatNumber (double value, std::chars_format format, int precision)
{
    char text[64];
    // With two fixed decimals a huge value, such as 1e70, needs more than 64 characters; to_chars
    // then reports an error and the result is empty text, not a cut-off number.
    const auto [end, error] = std::to_chars (text, text + sizeof (text), value, format, precision);
    return error == std::errc() ? juce::String (text, (size_t) (end - text)) : juce::String();
}

// '%' is not among the kept characters, so text that is already encoded gets encoded again: "%20"
// becomes "%2520".
bool isKeptInPaths (unsigned char byte)
{
    static const juce::String kept ("-._~!$&'()*+,;=:@/");
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           (byte < 0x80 && kept.containsChar ((juce::juce_wchar) byte));
}

juce::String percentEncode (const juce::String& text, bool keepSlash)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    juce::MemoryOutputStream out;
    for (const auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        // Works on UTF-8 bytes, not characters: "é" is C3 A9 and becomes "%C3%A9". The cast to
        // unsigned keeps the shift below from giving a negative index into hex.
        const auto byte = (unsigned char) *c;
        if (isKeptInPaths (byte) && (keepSlash || byte != '/'))
        {
            out.writeByte ((char) byte);
        }
        else
        {
            out.writeByte ('%');
            out.writeByte (hex[byte >> 4]);
            out.writeByte (hex[byte & 15]);
        }
    }
    return out.toUTF8();
}
} // namespace

juce::String sourceName (Source source)
{
    switch (source)
    {
        case Source::internetArchive:
            return "Internet Archive";
        case Source::jamendo:
            return "Jamendo";
        case Source::appleMusic:
            return "Apple Music";
        case Source::bbcSoundEffects:
            return "BBC Sound Effects";
        case Source::deezer:
            return "Deezer";
    }
    return {};
}

// Null, objects and other kinds not handled here give empty text.
juce::String varToText (const juce::var& value)
{
    if (value.isString())
        return value.toString();

    if (const auto* array = value.getArray())
    {
        juce::StringArray texts;
        // Elements that aren't strings are dropped: ["a", 3, "b"] gives "a, b".
        for (const auto& element : *array)
            if (element.isString())
                texts.add (element.toString());
        return texts.joinIntoString (", ");
    }

    if (value.isInt() || value.isInt64())
        return juce::String ((juce::int64) value);

    if (value.isDouble())
    {
        const auto number = (double) value;
        if (!std::isfinite (number)) // a number beyond a double's range, as "1e400"
            return {};
        // Whole numbers below 1e15 fit an int64 and are written in full, so 1234567.0 gives
        // "1234567" where six significant digits would give "1.23457e+06".
        if (number == std::floor (number) && std::abs (number) < 1e15)
            return juce::String ((juce::int64) number);
        return formatNumber (number, std::chars_format::general, 6);
    }

    if (value.isBool())
        return (bool) value ? "true" : "false";

    return {};
}

juce::String identifierText (const juce::var& value)
{
    if (value.isDouble())
    {
        // From 2^53 on, neighbouring integers share one double: 9007199254740993 is read as
        // 9007199254740992. Such a value could name a different item, so it gives empty text. The
        // negated comparison also catches NaN.
        constexpr double exactIntegers = 9007199254740992.0; // 2^53
        const auto number = (double) value;
        if (!(std::abs (number) < exactIntegers) || number != std::floor (number))
            return {};
        // Converted here because varToText switches to six significant digits from 1e15 on.
        return juce::String ((juce::int64) number);
    }
    return value.isString() || value.isInt() || value.isInt64() ? varToText (value) : juce::String();
}

// Accepts only digits with an optional point and digits on both sides of it: "12" and "3.5" pass,
// while "", ".5", "5.", "-1", "1e3" and "1.2.3" give nullopt.
std::optional<double> plainDecimal (const juce::String& text)
{
    constexpr int mostWholeDigits = 15;
    const auto whole = text.upToFirstOccurrenceOf (".", false, false);
    const auto fraction = text.fromFirstOccurrenceOf (".", false, false);
    const bool hasPoint = text.containsChar ('.');
    if (whole.isEmpty() || whole.length() > mostWholeDigits || !whole.containsOnly ("0123456789") ||
        (hasPoint && (fraction.isEmpty() || !fraction.containsOnly ("0123456789"))))
        return std::nullopt;

    // Digits only from here: the standard parser reads them exactly, without the framework's exponent.
    const auto digits = (whole + "." + (hasPoint ? fraction.substring (0, 17) : juce::String ("0"))).toStdString();
    double number = 0.0;
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

// Zero is a valid duration, distinct from nullopt; NaN, infinities, negatives and values above the
// limit give nullopt.
std::optional<double> durationSeconds (double seconds)
{
    constexpr double longestSeconds = 1.0e9;
    if (std::isfinite (seconds) && seconds >= 0.0 && seconds <= longestSeconds)
        return seconds;
    return std::nullopt;
}

// Reads only leading digits: "2019-05-01" gives 2019, "May 2019" gives 0.
int yearFromDate (const juce::String& date)
{
    const auto firstFour = date.substring (0, 4);
    if (firstFour.length() != 4 || !firstFour.containsOnly ("0123456789"))
        return 0;
    return firstFour.getIntValue();
}

// Slashes stay, so a path of several segments can be passed whole: "a b/c.mp3" becomes
// "a%20b/c.mp3".
juce::String encodePathSegment (const juce::String& text)
{
    return percentEncode (text, true);
}

juce::String encodeIdentifier (const juce::String& identifier)
{
    // percentEncode leaves dots alone, and a bare "." or ".." has a special meaning as a path
    // segment. Hence ".." becomes "%2E%2E", while "a.b" takes the normal route, where a slash
    // becomes "%2F".
    if (identifier.isNotEmpty() && identifier.containsOnly ("."))
        return juce::String::repeatedString ("%2E", identifier.length());
    return percentEncode (identifier, false);
}

juce::String licenseName (const juce::String& licenseUrl)
{
    // The order of the tests matters: the CC0 pattern also contains "publicdomain", so it must be
    // tried first.
    const auto lower = licenseUrl.toLowerCase();
    if (lower.contains ("publicdomain/zero"))
        return "CC0";
    if (lower.contains ("publicdomain"))
        return "Public domain";
    if (lower.contains ("/licenses/"))
    {
        juce::StringArray parts;
        parts.addTokens (lower.fromFirstOccurrenceOf ("/licenses/", false, false), "/", {});
        // Runs backwards so that a removal doesn't shift the indices still to be visited.
        for (int i = parts.size(); --i >= 0;)
            if (parts[i].trim().isEmpty())
                parts.remove (i);

        if (parts.isEmpty())
            return "Creative Commons";
        auto name = "CC " + parts[0].toUpperCase();
        // The second part counts as a version only if it starts with a digit:
        // "/licenses/by-sa/4.0/" gives "CC BY-SA 4.0", "/licenses/by/deed" gives "CC BY".
        if (parts.size() > 1 && juce::CharacterFunctions::isDigit (parts[1][0]))
            name << " " << parts[1];
        return name;
    }
    return licenseUrl.isNotEmpty() ? licenseUrl : juce::String ("Unknown licence");
}

juce::String priceText (double price, const juce::String& currencyCode)
{
    static const std::map<juce::String, juce::String> symbols {
        {"USD", "$"},
        {"GBP", juce::String (juce::CharPointer_UTF8 ("\xc2\xa3"))},
        {"EUR", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac"))},
        {"JPY", juce::String (juce::CharPointer_UTF8 ("\xc2\xa5"))},
        {"AUD", "A$"},
        {"CAD", "CA$"},
        {"NZD", "NZ$"},
        {"INR", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xb9"))},
        {"KRW", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xa9"))},
    };

    const auto code = currencyCode.isEmpty() ? juce::String ("USD") : currencyCode.toUpperCase();
    // Yen and won are written without forced decimals: 150 JPY gives "¥150", 0.99 USD "$0.99". A
    // code without a symbol follows the amount, as in "1.50 CHF".
    const auto amount = (code == "JPY" || code == "KRW") ? formatNumber (price, std::chars_format::general, 6)
                                                         : formatNumber (price, std::chars_format::fixed, 2);
    if (const auto symbol = symbols.find (code); symbol != symbols.end())
        return symbol->second + amount;
    return amount + " " + code;
}

juce::String countryCode()
{
    const auto territory = platform::userLocaleTerritory();
    // Exactly two ASCII letters count as a country, so "gb" gives "GB", but an empty or numeric
    // territory such as "419" falls back to "US".
    if (territory.length() == 2 && territory.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        return territory.toUpperCase();
    return "US";
}

juce::URL fmaSearchUrl (const juce::String& query)
{
    const auto trimmed = query.trim();
    // A blank query leads to the site's front page instead of an empty search.
    if (trimmed.isEmpty())
        return juce::URL (endpointAddress (Endpoint::freeMusicArchive, "/"));
    return juce::URL (endpointAddress (Endpoint::freeMusicArchive, "/search")).withParameter ("quicksearch", trimmed);
}
std::vector<OnlineTrack> withDisplayableText (std::vector<OnlineTrack> tracks)
{
    // The inner loop runs over pointers so that the assignment changes the track's own fields;
    // only the six listed are rewritten.
    for (auto& track : tracks)
        for (auto* text : {&track.title, &track.artist, &track.album, &track.genre, &track.license, &track.price})
            *text = displayableText (*text);
    return tracks;
}
} // namespace tarnwick::online
