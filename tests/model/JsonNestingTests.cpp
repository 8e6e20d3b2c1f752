/*
 * Tests a guard that measures how deeply brackets nest in a JSON text, so that text nested too
 * deeply can be turned away before the recursive parser sees it. A table of small texts fixes the
 * verdicts at a limit of four, and a second test compares the guard with the real parser at 256.
 * Both lean on quoting, because a guard that disagrees with the parser about where a string ends
 * would miscount the levels.
 */
#include "model/JsonNesting.h"

#include <gtest/gtest.h>

namespace tarnwick::json
{
namespace
{
// The brackets stay unclosed, so the guard has to judge depth from the openings alone.
juce::String opened (int levels)
{
    return juce::String::repeatedString ("[", levels);
}

TEST (JsonNesting, countsLevelsAsTheParserReadsThemWhateverTheQuotes)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool tooDeep; // deeper than 4 levels
    };
    // Objects and arrays both count, so the first text has one brace and three brackets, four
    // levels. Depth is what is open at one time: [[[[]]]] twice has eight openings but never more
    // than four open. In the rows with a quoted quote, the outer bracket plus four more make five;
    // taking the inner quote for the start of a string would hide those four and give the wrong
    // verdict.
    const Case cases[] = {
        {"four levels", "{\"a\": [[[1]]]}", false},
        {"five levels", "{\"a\": [[[[1]]]]}", true},
        {"five levels, closed in between", "[[[[]]]] [[[[]]]]", false},
        {"brackets inside a double-quoted string", "[\"[[[[[[\"]", false},
        {"brackets inside a single-quoted string", "['[[[[[[']", false},
        {"a double quote inside a single-quoted string", "['\"'," + opened (4), true},
        {"a single quote inside a double-quoted string", "[\"'\"," + opened (4), true},
        {"an escaped single quote", "['\\'[[[[[[']", false},
        {"an escaped double quote", "[\"\\\"[[[[[[\"]", false},
        {"an escaped backslash ends the string", "['\\\\'," + opened (4), true},
        {"a string left open", "['" + opened (10), false},
        {"a backslash at the very end", "['\\", false},
        {"a million levels after a quoted quote", "['\"'," + opened (1000000), true},
        {"empty text", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (nestsDeeperThan (c.text, 4), c.tooDeep);
    }
}

TEST (JsonNesting, singleQuotedStringsAreReadLikeTheFrameworksParserReadsThem)
{
    // The parser takes single-quoted strings too, so text that passes the guard at 256 levels must parse
    // (or fail) without ever going deeper.
    const juce::String hidden = "['\"'," + opened (1000);
    ASSERT_TRUE (nestsDeeperThan (hidden, 256));

    // One outer bracket and 200 inner ones make 201 levels, under the limit, and every one is
    // closed so that the parser can accept the text.
    const juce::String shallow = "['\"', " + opened (200) + juce::String::repeatedString ("]", 200) + "]";
    ASSERT_FALSE (nestsDeeperThan (shallow, 256));
    juce::var parsed;
    EXPECT_TRUE (juce::JSON::parse (shallow, parsed).wasOk());
    // The first element is a lone double quote, which proves that the parser took the single
    // quotes as the string's ends.
    EXPECT_EQ (parsed[0].toString(), "\"");
}
} // namespace
} // namespace tarnwick::json
