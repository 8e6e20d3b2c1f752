// The find-music browser's fixed rules: tabs and stored catalogue names, preview cache names and extensions,
// the preview import, printable lines and the demonstration switches.
#include "ui/findmusic/FindMusicRules.h"

#include <gtest/gtest.h>

#include <map>

using namespace findmusic;
using tarnwick::online::Source;

// Checks the find-music rules as plain functions, with no view and no server. Each test feeds
// sample inputs, many of them kept in tables, to the rule functions and compares the answers. The
// tables cover tab numbers, stored names, addresses, printed lines and typed numbers. The
// demonstration settings are read through a function that looks names up in a map, so the test
// changes the map and reads again.
TEST (FindMusicTabs, MapTabsToCataloguesAndStoredNames)
{
    const struct
    {
        int tab;
        Source source;
        const char* stored;
    } rows[] = {
        {0, Source::internetArchive, "Internet Archive"},
        {1, Source::jamendo, "Jamendo"},
        {2, Source::appleMusic, "Apple Music"},
        {3, Source::deezer, "Deezer"},
        {4, Source::bbcSoundEffects, "BBC Sound Effects"},
        {5, Source::internetArchive, "Free Music Archive"},
    };
    // Tabs 0 and 5 share one source, so a source alone can't tell which tab was chosen. The stored
    // name can: "Free Music Archive" leads back to 5, not to 0.
    for (const auto& row : rows)
    {
        EXPECT_EQ (sourceForTab (row.tab), row.source) << row.tab;
        EXPECT_EQ (juce::String (tabInfo (row.tab).storedValue), row.stored);
        EXPECT_EQ (tabForStoredSource (row.stored), row.tab);
    }
    // Stored names are matched with their case. This one differs from tab 4's name only in case,
    // yet it falls back to tab 0, as an empty name does.
    EXPECT_EQ (tabForStoredSource ("bbc sound effects"), 0);
    EXPECT_EQ (tabForStoredSource (""), 0);
    // The last two labels are shorter than the stored names of the same tabs, so a label can't be
    // written to the settings in place of the stored name.
    EXPECT_EQ (tabLabels().joinIntoString ("|"), "Internet Archive|Jamendo|Apple Music|Deezer|BBC|FMA");
    EXPECT_TRUE (tabHelpText (5).isEmpty());
    EXPECT_TRUE (tabHelpText (3).contains ("deezer.com"));
}

TEST (FindMusicPreviewCache, NamesFilesByTheAddressHashAndAKnownExtension)
{
    // The extension comes from the last part of the path, in lower case, with query and fragment
    // cut off: "track.FLAC?sig=1&x=mp3" gives flac. The dot in the folder "v.1" doesn't count. A
    // missing extension, or one outside the known set such as webm, becomes mp3.
    const std::map<juce::String, juce::String> extensions {
        {"https://cdn.example.org/a/b/track.FLAC?sig=1&x=mp3", "flac"},
        {"https://cdn.example.org/a/preview", "mp3"},
        {"https://cdn.example.org/a/clip.webm", "mp3"},
        {"https://cdn.example.org/a/clip.aif#frag", "aif"},
        {"https://cdn.example.org/v.1/clip.ogg", "ogg"},
        {"https://cdn.example.org/clip.m4a?dl=a.wav", "m4a"},
    };
    for (const auto& [address, extension] : extensions)
        EXPECT_EQ (previewExtension (address), extension) << address;

    // SHA-256 of "abc" is a published test vector.
    EXPECT_EQ (previewCacheFileName ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.mp3");
    EXPECT_EQ (previewCacheFileName (""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.mp3");
    // Both names end in .mp3, so the difference has to come from the hash of the whole address.
    EXPECT_NE (previewCacheFileName ("https://x.org/a.mp3"), previewCacheFileName ("https://x.org/b.mp3"));
}

TEST (FindMusicPreviewImport, ImportsThePreviewWithItsOwnTitleLicenceAndFormat)
{
    tarnwick::OnlineTrack apple;
    apple.id = "apple:7";
    apple.source = Source::appleMusic;
    apple.title = "Tune";
    apple.previewUrl = "https://audio.example.org/p/7.m4p?x=1";
    apple.downloadUrl = "";

    const auto copy = previewImportCopy (apple);
    EXPECT_EQ (copy.id, "apple:7");
    EXPECT_EQ (copy.title, "Tune (preview)");
    EXPECT_EQ (copy.license, "Apple Music preview (30 seconds)");
    // The copy carries the preview's address as its download address and keeps the id, so what is
    // recorded under that id still matches the row in the list.
    EXPECT_EQ (copy.downloadUrl, apple.previewUrl);
    EXPECT_EQ (copy.format, "m4a");

    for (const char* format : {"mp3", "aac", "wav", "m4a"})
    {
        apple.previewUrl = juce::String ("https://audio.example.org/p/7.") + format;
        EXPECT_EQ (previewImportCopy (apple).format, format);
    }
    // An import keeps just the formats in the loop above and turns others into m4a. So flac
    // becomes m4a here, although previewExtension keeps flac for the cache name.
    apple.source = Source::deezer;
    apple.previewUrl = "https://audio.example.org/p/7.flac";
    EXPECT_EQ (previewImportCopy (apple).format, "m4a");
    EXPECT_EQ (previewImportCopy (apple).license, "Deezer preview (30 seconds)");
}

TEST (FindMusicLines, TurnControlCharactersIntoSpacesAndOpenOnlyWebAddresses)
{
    // Each control character becomes one space and runs aren't merged: "\r\t" gives two spaces. Of
    // the escape sequence only the escape character goes, and "[31m" stays as text.
    EXPECT_EQ (printableLine ("a\nb\r\tc\x1b[31m"), "a b  c [31m");
    // The line separator U+2028 takes three bytes but is one character, so it becomes one space
    // beside the space already there. The accented letter is kept.
    EXPECT_EQ (printableLine (juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x80\xa8x")),
               juce::String::fromUTF8 ("caf\xc3\xa9  x"));

    // A line carrying a mebibyte of catalogue text is cleaned in one pass.
    const auto longLine = printableLine (juce::String::repeatedString ("ab\n", (1 << 20) / 3));
    // One space replaces one line feed, so the length stays 349525 * 3 = 1048575 characters.
    EXPECT_EQ (longLine.length(), (1 << 20) / 3 * 3);
    EXPECT_TRUE (longLine.startsWith ("ab ab ab "));
    EXPECT_FALSE (longLine.containsChar ('\n'));

    const std::map<juce::String, bool> addresses {
        {"https://archive.org/details/x", true}, {"HTTP://example.org", true},   {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},          {"ftp://example.org/a", false}, {"", false},
    };
    for (const auto& [address, allowed] : addresses)
        EXPECT_EQ (isWebAddress (address), allowed) << address;
}

TEST (FindMusicDemoSwitches, ReadTheCatalogueQueryAndRowNumbers)
{
    std::map<juce::String, juce::String> variables {
        {"TARNWICK_DEMO_FIND", " Deezer :  daft punk  "},
        {"TARNWICK_DEMO_FIND_PREVIEW", " +1x"},
        {"TARNWICK_DEMO_FIND_IMPORT", "2"},
        {"TARNWICK_DEMO_FIND_EXPAND", "1 "},
        {"TARNWICK_DEMO_FIND_ACCEPT_BBC", "1"},
        {"TARNWICK_DEMO_FIND_PREVIEW_CYCLES", "20"},
    };
    // The map is captured by reference, so later changes to it reach the same reader. A name that
    // isn't in the map reads as an empty string, because operator[] inserts one.
    const auto reader = [&variables] (const juce::String& name) { return variables[name]; };

    auto settings = readDemoSettings (reader);
    EXPECT_TRUE (settings.enabled);
    EXPECT_EQ (settings.tab, deezerTab);
    EXPECT_EQ (settings.query, "daft punk");
    // The leading space and the plus sign are passed over and reading stops at the x, which leaves
    // 1.
    EXPECT_EQ (settings.previewRow, 1);
    EXPECT_EQ (settings.importRow, 2);
    EXPECT_EQ (settings.previewCycles, 20);
    EXPECT_FALSE (settings.expand); // only exactly "1"
    EXPECT_TRUE (settings.acceptBbc);

    // A word without a colon chooses the tab and leaves the query empty.
    variables["TARNWICK_DEMO_FIND"] = "FMA";
    settings = readDemoSettings (reader);
    EXPECT_EQ (settings.tab, fmaTab);
    EXPECT_TRUE (settings.query.isEmpty());

    variables["TARNWICK_DEMO_FIND"] = "";
    EXPECT_FALSE (readDemoSettings (reader).enabled);

    // Unlike stored names, these words are trimmed and matched without regard to case. Unknown and
    // empty words give tab 0.
    const std::map<juce::String, int> words {{"jamendo", 1}, {" APPLE ", 2}, {"bbc", 4}, {"", 0}, {"spotify", 0}};
    for (const auto& [word, tab] : words)
        EXPECT_EQ (tabForDemoWord (word), tab) << word;

    // Text that doesn't begin with a number, and a sign with no digits after it, give 0, so
    // callers can't tell these from a typed 0.
    const std::map<juce::String, int> numbers {{"", 0}, {"x1", 0}, {"  -3", -3}, {"12ab", 12}, {"+", 0}, {"007", 7}};
    for (const auto& [text, value] : numbers)
        EXPECT_EQ (leadingInteger (text), value) << text;
}
