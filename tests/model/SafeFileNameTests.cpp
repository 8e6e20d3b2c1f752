// Names from outside turned into one safe file name: control characters become spaces and long names are cut
// to whole UTF-8 characters.
#include "model/FileNaming.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST (SafeFileName, ReplacesControlCharactersAndCutsOnACodePointBoundary)
{
    EXPECT_EQ (safeFileName ("plain name.flac"), "plain name.flac");
    EXPECT_EQ (safeFileName (juce::String ("a\tb\r\nc") + juce::String::charToString (0x7f) + "d"), "a b  c d");
    EXPECT_EQ (safeFileName (""), "");

    const auto euro = juce::String::charToString (0x20ac); // three bytes in UTF-8
    struct Case
    {
        juce::String name;
        size_t expectedBytes;
    };
    for (const auto& c :
         {Case {juce::String::repeatedString ("x", 250), 200}, Case {juce::String::repeatedString (euro, 70), 198},
          Case {"ab" + juce::String::repeatedString (euro, 70), 200},
          Case {juce::String::repeatedString ("y", 200), 200}})
    {
        const auto safe = safeFileName (c.name);
        EXPECT_EQ (safe.getNumBytesAsUTF8(), c.expectedBytes);
        EXPECT_TRUE (c.name.startsWith (safe));
    }
}
