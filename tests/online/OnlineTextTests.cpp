// The shared text functions of the catalogue clients: tables of their edge cases.
#include "model/FileNaming.h"
#include "online/OnlineText.h"
#include "online/OnlineTrack.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace
{
// Runs the catalogue clients' text helpers over tables of inputs and expected texts, so a new edge
// case is usually one more row. Each loop streams the input or its code with the check, so a
// failure names the row. utf8 turns raw UTF-8 bytes into a JUCE string for rows with characters
// outside ASCII. The tests for the country code and the search address depend on environment
// variables, so they set or clear those before calling the helper.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST (OnlineText, valuesBecomeTextByTheirType)
{
    // The var shares ownership of the reference-counted object, so nothing here deletes it.
    auto object = juce::var (new juce::DynamicObject());
    object.getDynamicObject()->setProperty ("a", 1);
    // An array contributes only its strings: {"a", 1, "b"} gives "a, b" and {1, 2.5} gives
    // nothing. Whole doubles lose their decimal point, so a year sent as 2019.0 reads 2019, while
    // 1e15 takes the exponent form.
    const std::pair<juce::var, const char*> rows[] = {
        {juce::var ("text"), "text"},
        {juce::var (juce::Array<juce::var> {"a", 1, "b"}), "a, b"},
        {juce::var (juce::Array<juce::var> {1, 2.5}), ""},
        {juce::var (42), "42"},
        {juce::var ((juce::int64) 9000000000), "9000000000"},
        {juce::var (2019.0), "2019"},
        {juce::var (205.0), "205"},
        {juce::var (-3.0), "-3"},
        {juce::var (2.5), "2.5"},
        {juce::var (3.14159265), "3.14159"},
        {juce::var (1e15), "1e+15"},
        {juce::var (true), "true"},
        {juce::var (false), "false"},
        {juce::var(), ""},
        {object, ""},
    };
    for (const auto& [value, expected] : rows)
        EXPECT_EQ (online::varToText (value), expected) << juce::JSON::toString (value, true);
}

TEST (OnlineText, yearsAreFourLeadingDigits)
{
    // The first four characters must all be digits and the rest is ignored, so "19875" gives 1987.
    // "20l9" has a letter in third place and gives 0, the answer for no year.
    const std::pair<const char*, int> rows[] = {
        {"2019-03-01T08:00:00Z", 2019},
        {"1987", 1987},
        {"19875", 1987},
        {"87", 0},
        {"c. 1987", 0},
        {"", 0},
        {"20l9", 0},
    };
    for (const auto& [text, year] : rows)
        EXPECT_EQ (online::yearFromDate (text), year) << text;
}

TEST (OnlineText, pathsKeepTheirSlashesAndIdentifiersDoNot)
{
    // A question mark or hash would end the path early, so both are escaped. A percent sign is
    // escaped too, which means text must not be encoded twice. The accented letter becomes two
    // escapes because it is two bytes in UTF-8.
    const std::pair<juce::String, const char*> paths[] = {
        {"Disc 1/01 Intro (live).mp3", "Disc%201/01%20Intro%20(live).mp3"},
        {utf8 ("caf\xc3\xa9"), "caf%C3%A9"},
        {"a?b#c%d\"e", "a%3Fb%23c%25d%22e"},
        {"-._~!$&'()*+,;=:@/", "-._~!$&'()*+,;=:@/"},
    };
    for (const auto& [text, expected] : paths)
        EXPECT_EQ (online::encodePathSegment (text), expected) << text;

    // An identifier has to stay one path segment, so its slash is escaped. A segment that is
    // exactly "." or ".." means a folder step in an address and is escaped whole; dots inside
    // "a..b" carry no such meaning.
    const std::pair<juce::String, const char*> identifiers[] = {
        {"live set", "live%20set"}, {"a/b", "a%2Fb"},   {"..", "%2E%2E"}, {".", "%2E"},
        {"a..b", "a..b"},           {"../x", "..%2Fx"},
    };
    for (const auto& [text, expected] : identifiers)
        EXPECT_EQ (online::encodeIdentifier (text), expected) << text;
}

TEST (OnlineText, licenceNamesComeFromTheLicenceAddress)
{
    // The version is added only when one follows the licence code: "by-nc-sa/3.0/us" keeps 3.0 and
    // drops the country, while "by-sa/deed.en" gives the code alone. Text that is no licence
    // address comes back unchanged.
    const std::pair<const char*, const char*> rows[] = {
        {"", "Unknown licence"},
        {"https://creativecommons.org/publicdomain/zero/1.0/", "CC0"},
        {"https://creativecommons.org/publicdomain/mark/1.0/", "Public domain"},
        {"http://creativecommons.org/licenses/by-nc-sa/3.0/us/", "CC BY-NC-SA 3.0"},
        {"https://creativecommons.org/licenses/by/", "CC BY"},
        {"https://creativecommons.org/licenses/by-sa/deed.en", "CC BY-SA"},
        {"https://creativecommons.org/licenses/", "Creative Commons"},
        {"https://creativecommons.org/licenses/ / /", "Creative Commons"},
        {"All rights reserved", "All rights reserved"},
    };
    for (const auto& [address, name] : rows)
        EXPECT_EQ (online::licenseName (address), name) << address;
}

TEST (OnlineText, pricesUseTheCurrencySymbolOrCode)
{
    struct Row
    {
        double price;
        const char* code;
        juce::String expected;
    };
    // The code's case doesn't matter, and an empty code counts as dollars. Yen and won show no
    // decimals, and a currency without a symbol here puts its code after the amount. The literals
    // are split after the symbol because a hex escape takes in every hex digit that follows:
    // joined, \xa3 would swallow the 0 of 0.99.
    const Row rows[] = {
        {0.99, "gbp",
         utf8 ("\xc2\xa3"
               "0.99")},
        {1.29, "", "$1.29"},
        {250, "JPY",
         utf8 ("\xc2\xa5"
               "250")},
        {1, "CHF", "1.00 CHF"},
        {1.99, "CAD", "CA$1.99"},
        {1100, "krw",
         utf8 ("\xe2\x82\xa9"
               "1100")},
        {10, "EUR",
         utf8 ("\xe2\x82\xac"
               "10.00")},
    };
    for (const auto& row : rows)
        EXPECT_EQ (online::priceText (row.price, row.code), row.expected) << row.code;
}

TEST (OnlineText, countryCodeIsTheLocalesTerritoryOrUs)
{
    // Only a territory of two letters counts, in either case, so "pt_br" gives BR but the numeric
    // region in "es_419" falls back to US.
    const std::pair<std::optional<juce::String>, const char*> rows[] = {
        {"en_GB.UTF-8", "GB"}, {"de_DE", "DE"}, {"sr_RS@latin", "RS"}, {"pt_br", "BR"},      {"es_419", "US"},
        {"C", "US"},           {"POSIX", "US"}, {"de", "US"},          {std::nullopt, "US"},
    };
    for (const auto& [lang, expected] : rows)
    {
        test::ScopedEnvironment environment;
        // These three variables are cleared so that LANG alone decides; otherwise the result could
        // depend on the machine's own locale.
        environment.clear ("LC_ALL").clear ("LC_MESSAGES").clear ("LC_CTYPE").setOrClear ("LANG", lang);
        EXPECT_EQ (online::countryCode(), expected) << lang.value_or ("(unset)");
    }
}

TEST (OnlineText, sourceNamesAndTheFreeMusicArchiveSearch)
{
    EXPECT_EQ (online::sourceName (online::Source::internetArchive), "Internet Archive");
    EXPECT_EQ (online::sourceName (online::Source::jamendo), "Jamendo");
    EXPECT_EQ (online::sourceName (online::Source::appleMusic), "Apple Music");
    EXPECT_EQ (online::sourceName (online::Source::bbcSoundEffects), "BBC Sound Effects");
    EXPECT_EQ (online::sourceName (online::Source::deezer), "Deezer");
    // Numbers on either side of the named sources must give empty text.
    EXPECT_EQ (online::sourceName (static_cast<online::Source> (5)), "");
    EXPECT_EQ (online::sourceName (static_cast<online::Source> (-1)), "");

    // With the variable unset, the search uses its built-in address, which the next checks expect.
    test::ScopedEnvironment environment ("TARNWICK_CATALOGUE_FMA_URL", std::nullopt);
    // A search of nothing but spaces leads to the front page; otherwise the outer spaces are
    // trimmed and the inner one is escaped.
    EXPECT_EQ (online::fmaSearchUrl ("   ").toString (true), "https://freemusicarchive.org/");
    EXPECT_EQ (online::fmaSearchUrl ("  deep house ").toString (true),
               "https://freemusicarchive.org/search?quicksearch=deep%20house");
}

TEST (OnlineText, everyShownTextOfAResultIsCutToWhatARowShows)
{
    // 64 * 1024 / 3 is 21845 in whole numbers, so the text has 65535 characters.
    const auto farTooLong = juce::String::repeatedString ("la ", 64 * 1024 / 3);
    OnlineTrack track;
    for (auto* text : {&track.title, &track.artist, &track.album, &track.genre, &track.license, &track.price})
        *text = farTooLong;
    track.id = "deezer:1";

    // The auto copies the track out of the returned list, so it stays valid after that temporary
    // is gone.
    const auto shown = online::withDisplayableText ({track}).at (0);
    for (const auto* text : {&shown.title, &shown.artist, &shown.album, &shown.genre, &shown.license, &shown.price})
    {
        EXPECT_LE (text->length(), largestShownTextCharacters);
        EXPECT_TRUE (text->startsWith ("la la "));
    }
    // The id is a key and not shown text, so it must pass through untouched.
    EXPECT_EQ (shown.id, "deezer:1");
}
