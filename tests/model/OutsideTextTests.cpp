/*
 * Checks that JSON and XML text from outside is measured against a size and a nesting limit, and
 * either read or refused with a reason. The tables pair each text with the start of the problem
 * expected, an empty one meaning that it must be read. Many texts hide their depth behind quotes,
 * comments or broken tags, since a guard that counts differently from the parser would let deep
 * nesting through to it. One XML test therefore parses what the guard passed and measures the tree
 * itself. The rest covers overlong numbers, oversized input and reading from a file.
 */
#include "model/OutsideText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace tarnwick::outside
{
namespace
{
// The size limit in bytes, here 1 MiB, then the deepest nesting allowed. Eight levels keep the
// cases on either side of the limit short enough to write out.
constexpr TextLimits smallLimits {1024 * 1024, 8};

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

/** How deep elements open inside each other in a parsed document. */
int depthOf (const juce::XmlElement& element)
{
    // Starts at 0 so that an element without child elements has depth 1. Text is a child node as
    // well in JUCE and is skipped, so <a>x</a> counts as one level.
    int deepestChild = 0;
    for (const auto* child : element.getChildIterator())
        if (!child->isTextElement())
            deepestChild = std::max (deepestChild, depthOf (*child));
    return 1 + deepestChild;
}

TEST (OutsideJson, refusesHostileTextWithAReasonAndReadsTheRest)
{
    struct Case
    {
        const char* name;
        juce::String text;
        const char* problemStart; // empty: read
    };
    // The quote cases catch a scan that knows only one kind of quote: it would take the brackets
    // that follow for part of a string and miss 200,000 levels. Brackets really inside strings
    // must count for nothing. The cap on members holds for each object, so 50,000 objects of two
    // members pass while one object of 100,001 is refused.
    const Case cases[] = {
        {"a mapping-like object", R"({"name": "x", "bindings": [{"control": {"number": 3}}]})", ""},
        {"eight levels", repeated ("[", 8) + repeated ("]", 8), ""},
        {"nine levels", repeated ("[", 9) + repeated ("]", 9), "it nests deeper than 8 levels"},
        {"deep arrays after a double-quoted quote", "[\"'\"," + repeated ("[", 200000), "it nests deeper"},
        {"deep arrays after a single-quoted quote", "['\"'," + repeated ("[", 200000), "it nests deeper"},
        {"deep objects after a single-quoted string", "{'a': " + repeated ("{\"b\": ", 100000), "it nests deeper"},
        {"brackets inside strings of both quotes", "['[[[[[[[[[[', \"{{{{{{{{{{{\"]", ""},
        {"larger than the limit", "[\"" + repeated ("x", 1024 * 1024) + "\"]", "it is larger than"},
        // The parser looks every member's name up among those before it.
        {"an object of 100,000 members", "{" + repeated ("'a': 1, ", 100000) + "'b': 2}",
         "it has an object of more than 10000 members"},
        {"an array of 50,000 objects", "[" + repeated ("{\"a\": 1, \"b\": 2}, ", 50000) + "{}]", ""},
        {"cut short", R"({"name": "x", "bindings": [{"con)", "it is not valid JSON"},
        {"not JSON", "<PROPERTIES/>", "it is not valid JSON"},
        {"empty", "", "it is empty"},
        {"blank", " \r\n\t", "it is empty"},
        {"a bare text", "'text'", ""},
        {"a bare number", " 12 ", ""},
        // The parser reads whatever follows a minus and its blanks as digits, unchecked.
        {"a minus before a quoted run of digits", "[{\"name\": - \"" + repeated ("5", 60) + "A\"}]",
         "it is not valid JSON"},
        {"a minus before a letter", "[-x]", "it is not valid JSON"},
        {"a minus at the end", "[1, -", "it is not valid JSON"},
        {"a minus and a blank before a number", "[- 5, -2.5e3]", ""},
        {"null", "null", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reading = readJson (c.text, smallLimits);
        EXPECT_EQ (reading.wasRead(), juce::String (c.problemStart).isEmpty()) << reading.problem;
        // Every string starts with the empty one, so for texts that must be read this line proves
        // nothing and the check on wasRead above decides.
        EXPECT_TRUE (reading.problem.startsWith (c.problemStart)) << reading.problem;
        if (!reading.wasRead())
        {
            // A refusal hands out no partly parsed value. This is asked of refusals only, because
            // a bare null is a text that reads successfully.
            EXPECT_TRUE (reading.value.isVoid());
        }
    }
}

TEST (OutsideJson, readsNumbersTooLongForTheParserAsTheSameValue)
{
    struct Case
    {
        const char* name;
        const char* text;
        double expected;
    };
    // Too large an exponent gives the largest finite double with its sign, not infinity, and too
    // small a one gives 0. The long exponent is just 3 behind zeros, so it must still give 1000.
    const Case cases[] = {
        {"a 30-digit integer", "[123456789012345678901234567890]", 1.2345678901234568e29},
        {"a negative 40-digit integer", "[-1000000000000000000000000000000000000000]", -1.0e39},
        {"a long exponent", "[1e0000000000000000000000000003]", 1000.0},
        {"beyond the largest double", "[1e99999]", std::numeric_limits<double>::max()},
        {"below the smallest", "[-1e99999]", -std::numeric_limits<double>::max()},
        {"a tiny number", "[1e-99999]", 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reading = readJson (c.text, smallLimits);
        // Stops the test here on a refusal, since there would be no element 0 to compare below.
        ASSERT_TRUE (reading.wasRead()) << reading.problem;
        EXPECT_DOUBLE_EQ ((double) reading.value[0], c.expected);
    }

    // Digits inside strings of either quote are text and stay exactly as they were.
    const auto inStrings = readJson ("['123456789012345678901234567890', \"1e99999\"]", smallLimits);
    ASSERT_TRUE (inStrings.wasRead());
    EXPECT_EQ (inStrings.value[0].toString(), "123456789012345678901234567890");
    EXPECT_EQ (inStrings.value[1].toString(), "1e99999");
    // Text made from broken UTF-8 is read over exactly its stored bytes.
    const auto broken = juce::String::fromUTF8 ("[\"\xff\xff\xff\xff\xff\xff\", 123456789012345678901234567890]");
    // The long number stands after the broken bytes, so a rewrite that lost count of them would
    // spoil element 1.
    EXPECT_DOUBLE_EQ ((double) readJson (broken, smallLimits).value[1], 1.2345678901234568e29);
    // Ordinary integers keep their type.
    EXPECT_TRUE (readJson ("[2147483647, 9000000000]", smallLimits).value[1].isInt64());
}

TEST (OutsideJson, refusesAHundredMegabytesUnread)
{
    // Two characters 50 * 1024 * 1024 times make 104,857,600 bytes, far over the 4 MiB allowed
    // below.
    const auto huge = repeated ("1,", 50 * 1024 * 1024);
    const auto reading = readJson (huge, {4 * 1024 * 1024, 64});
    // The text isn't valid JSON either, so getting the size as the reason shows that size is
    // judged before syntax. The same goes for XML in the next check, where the text doesn't even
    // start with a tag.
    EXPECT_EQ (reading.problem, "it is larger than 4.0 MB");
    EXPECT_EQ (readXml (huge, {4 * 1024 * 1024, 64}).problem, "it is larger than 4.0 MB");
}

TEST (OutsideXml, refusesHostileTextWithAReasonAndReadsTheRest)
{
    struct Case
    {
        const char* name;
        juce::String text;
        const char* problemStart; // empty: read
    };
    // Quoted "/>" and "</a>" would make a plain count close elements that are still open, and the
    // broken tags and ampersands test where the parser picks up again. Tags inside comments and
    // CDATA add no depth. References are limited within an attribute only: 200,000 of them are
    // refused there but read as element text. A document type is refused in either case of
    // letters, even when it follows the XML declaration.
    const Case cases[] = {
        {"a settings file",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n  <VALUE name=\"a\" val=\"1\"/>\r\n"
         "  <VALUE name=\"b\"><X y=\"&lt;&amp;&#65;&#x42;\"><Z/></X></VALUE>\r\n</PROPERTIES>\r\n",
         ""},
        {"eight levels", repeated ("<a>", 8) + repeated ("</a>", 8), ""},
        {"nine levels", repeated ("<a>", 9) + repeated ("</a>", 9), "it nests deeper than 8 levels"},
        {"40,000 levels", "<r>" + repeated ("<a x='1'>", 40000), "it nests deeper"},
        {"elements behind a quoted '/>'", repeated ("<a x=\"/>\">", 10000), "it nests deeper"},
        {"elements behind a single-quoted '</a>'", repeated ("<a x='</a>'>", 10000), "it nests deeper"},
        {"elements after a tag the parser gives up on", "<r><b \">" + repeated ("<c>", 10000), "it nests deeper"},
        {"elements after a bare ampersand", "<r>&x " + repeated ("</r><r>", 10000) + ";", "it nests deeper"},
        {"elements inside comments and CDATA",
         "<r><!--" + repeated ("<a>", 100) + "--><![CDATA[" + repeated ("<a>", 100) + "]]></r>", ""},
        {"a document type whose entity names itself", "<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>",
         "it declares a document type"},
        {"a document type reading a file", "<?xml version=\"1.0\"?><!doctype r SYSTEM \"/etc/passwd\"><r/>",
         "it declares a document type"},
        {"an attribute of 200,000 references", "<r a=\"" + repeated ("&lt;", 200000) + "\"/>",
         "it holds too many escaped characters"},
        {"an attribute of 200,000 references before an unknown one",
         "<r a=\"" + repeated ("&lt;", 200000) + "&l t;\"/>", "it holds too many escaped characters"},
        {"an attribute of 200,000 references before a bare ampersand",
         "<r a=\"" + repeated ("&lt;", 200000) + " & \"/>", "it holds too many escaped characters"},
        {"text of 200,000 references", "<r>" + repeated ("&lt;", 200000) + "</r>", ""},
        {"larger than the limit", "<r>" + repeated ("x", 1024 * 1024) + "</r>", "it is larger than"},
        {"cut inside the first tag", "<DEVICESETUP deviceType=\"Virtual\" audioOutputDeviceName=", "it is cut short"},
        {"cut after a child", "<PROPERTIES><VALUE name=\"a\" val=\"1\"/>", "it is not valid XML"},
        {"JSON", "{\"a\": 1}", "it is not XML"},
        {"empty", "", "it is empty"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reading = readXml (c.text, smallLimits);
        EXPECT_EQ (reading.wasRead(), juce::String (c.problemStart).isEmpty()) << reading.problem;
        EXPECT_TRUE (reading.problem.startsWith (c.problemStart)) << reading.problem;
        // The element exists exactly when the text was read, so callers may rely on either test.
        EXPECT_EQ (reading.element != nullptr, reading.wasRead());
    }
}

TEST (OutsideXml, whatPassesTheGuardNeverParsesDeeperThanItsLimit)
{
    // Texts built to hide depth from a simple count; the parser may read each at all only because the
    // guard passed it at 4 levels, so the depth it built shows whether the guard counted as it reads.
    const juce::String texts[] = {
        "<a x=\"/>\"><a x=\"/>\"><a x=\"/>\"><a/></a></a></a>",
        "<a x='</a>'><a x='</a>'><a x='</a>'><a/></a></a></a>",
        "<a><b \"><c><c><c>",
        "<a><b x=1><c><c><c>",
        "<a>&x <c><c>;<c><c>",
        "<a>&#1<c>;<c><c><c>",
        "<a><!-- <c><c><c><c> --><c><c><c></c></c></c></a>",
        "<a><![CDATA[<c><c><c>]]><c><c><c></c></c></c></a>",
        "< a><c><c><c><c>",
        "\v<a><c><c><c><c>",
        "<a\t><c\r\n><c\f><c ></c></c></c></a>",
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        // A refusal is a good outcome for any of these texts, so the test sets no expectation on
        // which of them pass. The first one nests exactly 4 deep, right at the limit.
        if (xmlProblem (text, {1024, 4}).isNotEmpty())
            continue;
        juce::XmlDocument document (text);
        // Passing the guard doesn't promise a well-formed document: the parser may still return
        // null, and then there is no depth to measure.
        if (const auto element = document.getDocumentElement())
        {
            EXPECT_LE (depthOf (*element), 4);
        }
    }
}

TEST (OutsideXml, readsAFileAndRefusesALargeOneUnread)
{
    // Only picks a free name and creates nothing, which is why the file can be reported missing
    // first. Its destructor deletes whatever was written there.
    const juce::TemporaryFile temporary (".xml");
    const auto& file = temporary.getFile();

    EXPECT_EQ (readXmlFile (file, smallLimits).problem, "it is missing");

    ASSERT_TRUE (file.replaceWithText ("<KNOWNPLUGINS><PLUGIN name=\"x\"/></KNOWNPLUGINS>"));
    const auto reading = readXmlFile (file, smallLimits);
    ASSERT_TRUE (reading.wasRead()) << reading.problem;
    EXPECT_TRUE (reading.element->hasTagName ("KNOWNPLUGINS"));

    // The same 47 bytes that were just read are refused once the limit is 16, so the limit alone
    // makes the difference.
    EXPECT_EQ (readXmlFile (file, {16, 8}).problem, "it is larger than 16 bytes");
}
} // namespace
} // namespace tarnwick::outside
