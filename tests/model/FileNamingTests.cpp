// File names made from outside text: readable, with nothing a file system or shell trips over, and never
// longer than 200 UTF-8 bytes with the extension kept.
#include "model/FileNaming.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace
{
// Checks how outside text becomes shown text and file names. Cleaning comes first and cutting to a
// size second, so the tables cover single characters and the later tests cover lengths, including
// a mebibyte of input. Expected values with characters beyond ASCII are built from explicit UTF-8
// bytes, and limits on file names are measured in bytes rather than characters.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The byte count is passed as the limit, so the check covers the text to its end and a character
// cut in half there fails it.
bool isWholeUtf8 (const juce::String& text)
{
    return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}
} // namespace

TEST (FileNaming, stemsFromFreeText)
{
    // Slashes and colons become hyphens, while control characters between words become one space.
    // Literals are split where the next letter is a hex digit, since "\x7fdel" would otherwise
    // read "de" as part of the escape.
    const std::pair<juce::String, juce::String> rows[] = {
        {"AC/DC - Back: In Black", "AC-DC - Back- In Black"},
        {"Artist - Why? *Now*", "Artist - Why Now"},
        {" - Title", "- Title"},
        {"Artist - Vol.", "Artist - Vol."},
        {"Tab\there\nand\x7f"
         "del",
         "Tab here and del"},
        {utf8 ("Ctl\xc2\x85"
               "C1"),
         "Ctl C1"},
        {"\"#@,;<>^|\\", ""},
        {utf8 ("Bj\xc3\xb6rk - J\xc3\xb3ga"), utf8 ("Bj\xc3\xb6rk - J\xc3\xb3ga")},
        // Direction overrides and isolates would show the name reversed; leading dots would hide the file.
        {utf8 ("Evil\xe2\x80\xae"
               "3pm.exe"),
         "Evil3pm.exe"},
        {utf8 ("\xe2\x81\xa6"
               "Iso\xe2\x81\xa9"
               "late\xe2\x80\x8f"),
         "Isolate"},
        {".. - Title", "- Title"},
        {" ...hidden", "hidden"},
        {"Bell\a", "Bell"},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ (fileNameStemFromText (text), expected) << text;
}

TEST (FileNaming, displayableTextLosesWhatWouldReverseHideOrRingIt)
{
    // Marks that set direction are dropped, but right-to-left letters stay. Unlike a stem, shown
    // text keeps leading dots, as ".." does here.
    const std::pair<juce::String, juce::String> rows[] = {
        {utf8 ("\xe2\x80\xae"
               "gnos"),
         "gnos"},
        {"Bell\a Song", "Bell Song"},
        {utf8 ("Zero\xe2\x80\x8bwidth\xef\xbb\xbf"), "Zerowidth"},
        {utf8 ("Line\xe2\x80\xa8"
               "break"),
         "Line break"},
        {"..", ".."},
        {utf8 ("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"), utf8 ("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7")},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ (displayableText (text), expected) << text;
}

TEST (FileNaming, namesAreCutOnACodePointBoundaryWithTheExtensionKept)
{
    // 9 bytes for "Artist - " and 100 characters of 3 bytes each make 309, well over the limit.
    const auto cjk = fileNameStemFromText ("Artist - " + juce::String::repeatedString (utf8 ("\xe9\x9f\xb3"), 100));
    ASSERT_EQ (cjk.getNumBytesAsUTF8(), 309u);

    for (const juce::String suffix : {"", " 2", " 12345"})
    {
        const auto name = fileNameWithin (cjk, suffix, "flac");
        EXPECT_LE (name.getNumBytesAsUTF8(), largestFileNameBytes) << suffix;
        // A 3-byte character that doesn't fit leaves at most 2 bytes unused. With " 2" and
        // ".flac", 193 bytes remain for the stem: 9 and 61 characters take 192, so the name has
        // 199.
        EXPECT_GE (name.getNumBytesAsUTF8(), largestFileNameBytes - 2) << "cut no more than one character";
        EXPECT_TRUE (isWholeUtf8 (name));
        EXPECT_TRUE (name.endsWith (suffix + ".flac"));
        EXPECT_TRUE (name.startsWith ("Artist - "));
    }

    EXPECT_EQ (fileNameWithin ("Short", " 2", "mp3"), "Short 2.mp3");
    EXPECT_EQ (fileNameWithin ("Artist - Vol.", "", "mp3"), "Artist - Vol..mp3");
    EXPECT_EQ (fileNameWithin ("noext", "", ""), "noext");
    // Of 7 bytes, ".x" takes 2; the 5 left hold "ab" and three spaces, which are then trimmed.
    EXPECT_EQ (fileNameWithin ("ab   cdef", "", "x", 7), "ab.x") << "trimmed after the cut";
    EXPECT_EQ (fileNameWithin (juce::String::repeatedString ("a", 300), "", "mp3").length(), 200);
}

TEST (FileNaming, outsideTextOfAMebibyteIsCutToWhatARowOrAFileNameShows)
{
    const auto mebibyteOf = [] (const juce::String& piece)
    { return juce::String::repeatedString (piece, (1 << 20) / piece.getNumBytesAsUTF8()); };

    struct Row
    {
        const char* name;
        juce::String text;
        juce::String expectedStart;
    };
    // The last row puts about 350,000 invisible marks before the title, so a cut made before they
    // are dropped would leave nothing to show.
    const Row rows[] = {
        {"letters", mebibyteOf ("a"), "aaaa"},
        {"words", mebibyteOf ("Lorem ipsum "), "Lorem ipsum Lorem"},
        {"runs of controls", mebibyteOf ("x\t\r\n"), "x x x"},
        {"invisible marks before the text", mebibyteOf (utf8 ("\xe2\x80\xae")) + "Title", "Title"},
    };
    for (const auto& row : rows)
    {
        const auto shown = displayableText (row.text);
        EXPECT_LE (shown.length(), largestShownTextCharacters) << row.name;
        EXPECT_TRUE (shown.startsWith (row.expectedStart)) << row.name;
        EXPECT_EQ (shown, shown.trim()) << row.name;

        const auto stem = fileNameStemFromText (row.text);
        EXPECT_LE (stem.length(), 128) << row.name;
        EXPECT_LE (safeFileName (row.text).getNumBytesAsUTF8(), largestFileNameBytes) << row.name;
    }

    // Ordinary text is never cut; a run of blanks at the cut does not leave a space at the end.
    const auto exactlyShown = juce::String::repeatedString ("b", largestShownTextCharacters);
    EXPECT_EQ (displayableText (exactlyShown), exactlyShown);
    // The blanks start at the last place the limit allows, so the result is one character shorter
    // than the limit.
    EXPECT_EQ (displayableText (exactlyShown.dropLastCharacters (1) + "  \n tail"),
               exactlyShown.dropLastCharacters (1));
    EXPECT_EQ (displayableText (" \t Padded\r\n "), "Padded");
}
