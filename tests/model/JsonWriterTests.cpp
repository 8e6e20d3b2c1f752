// The library file's JSON: the framework's layout with CR LF line ends, raw UTF-8, and numbers that read
// back as exactly the doubles written.
#include "LibraryTestSupport.h"
#include "model/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace tarnwick;

TEST (JsonWriter, EveryDoubleReadsBackExactly)
{
    // The fixed seed repeats the same bit patterns on every run, so a failing value can be found
    // again.
    std::mt19937_64 random (7);
    // Chosen by hand because they are awkward to print: 0.1 + 0.2, for one, is not the double
    // nearest to 0.3 and needs 17 significant digits to read back.
    std::vector<double> values {0.0,
                                -0.0,
                                1.0,
                                0.1,
                                0.1 + 0.2,
                                1.0 / 3.0,
                                124.0,
                                1e-7,
                                123456789.123456789,
                                1e300,
                                -2.5e-300,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                0.000390288123456789,
                                -0.0011769412345678};
    for (int i = 0; i < 2000; ++i)
    {
        // Any 64 random bits are viewed as a double, which spreads the values over the whole range
        // of exponents. Copying the bytes avoids the undefined behaviour of a pointer cast.
        // Infinities and NaN are dropped below, as JSON has no number for them.
        auto bits = random();
        double value;
        std::memcpy (&value, &bits, sizeof (value));
        // Below 1e-300 the framework's reader gives 0; nothing stored is that small.
        if (std::isfinite (value) && std::abs (value) >= 1e-300)
            values.push_back (value);
        // Added on every pass, whether or not the bit pattern was kept, so that ordinary
        // magnitudes are well covered too.
        values.push_back (std::uniform_real_distribution<double> (0.0, 600.0) (random));
    }

    juce::Array<juce::var> array;
    for (const auto value : values)
        array.add (value);
    const auto parsed = juce::JSON::parse (toJsonText (array));
    ASSERT_TRUE (parsed.isArray());
    // Sizes must match before the loop pairs the elements by index. The comparison there is exact
    // on purpose: EXPECT_DOUBLE_EQ would let a result a few units off in the last place through.
    ASSERT_EQ (parsed.size(), static_cast<int> (values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (static_cast<double> (parsed[static_cast<int> (i)]), values[i]) << "value " << i;
}

TEST (JsonWriter, LaysOutObjectsOneMemberALineWithCrLf)
{
    // Members are expected in the order they are set here, so moving one of these calls means
    // moving its line in the expected text.
    auto object = juce::var (new juce::DynamicObject());
    // The accented letter must come out as itself, while the quotes and the line feed are escaped.
    object.getDynamicObject()->setProperty ("name", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \"1\"\n")));
    // A whole double keeps its ".0" and the integer 3 below has none, so the two kinds of number
    // stay distinct in the text.
    object.getDynamicObject()->setProperty ("whole", 128.0);
    object.getDynamicObject()->setProperty ("count", 3);
    object.getDynamicObject()->setProperty ("flag", false);
    object.getDynamicObject()->setProperty ("none", juce::var());
    // NaN cannot be written as a JSON number, so null takes its place and the reader gets no
    // number back.
    object.getDynamicObject()->setProperty ("nan", std::numeric_limits<double>::quiet_NaN());
    object.getDynamicObject()->setProperty ("list", juce::Array<juce::var> {1, juce::var()});
    object.getDynamicObject()->setProperty ("empty", juce::Array<juce::var> {});

    // Each level indents by two spaces, an empty array stays on its member's line, and no line end
    // follows the last brace.
    const auto expected = juce::String (juce::CharPointer_UTF8 ("{\r\n"
                                                                "  \"name\": \"Caf\xc3\xa9 \\\"1\\\"\\n\",\r\n"
                                                                "  \"whole\": 128.0,\r\n"
                                                                "  \"count\": 3,\r\n"
                                                                "  \"flag\": false,\r\n"
                                                                "  \"none\": null,\r\n"
                                                                "  \"nan\": null,\r\n"
                                                                "  \"list\": [\r\n"
                                                                "    1,\r\n"
                                                                "    null\r\n"
                                                                "  ],\r\n"
                                                                "  \"empty\": []\r\n"
                                                                "}"));
    EXPECT_EQ (toJsonText (object), expected);
}

TEST (JsonWriter, OneLineLayoutMatchesTheFrameworksOneLineForm)
{
    auto inner = juce::var (new juce::DynamicObject());
    inner.getDynamicObject()->setProperty ("from", 80);
    inner.getDynamicObject()->setProperty ("query", "say \"hi\" \\ bye\n");
    // An empty array inside an array, and the empty object below, check that empty containers get
    // no inner space or separator.
    inner.getDynamicObject()->setProperty ("list", juce::Array<juce::var> {1, "two", juce::Array<juce::var> {}});
    auto outer = juce::var (new juce::DynamicObject());
    outer.getDynamicObject()->setProperty ("criteria", inner);
    outer.getDynamicObject()->setProperty ("empty", juce::var (new juce::DynamicObject()));

    const auto text = toJsonText (outer, JsonLayout::oneLine);
    // The literal fixes the exact text, with a space after each colon and comma. The comparison
    // after it ties the same text to the framework in use, so a change in either one's format
    // shows up.
    EXPECT_EQ (text, "{\"criteria\": {\"from\": 80, \"query\": \"say \\\"hi\\\" \\\\ bye\\n\", "
                     "\"list\": [1, \"two\", []]}, \"empty\": {}}");
    EXPECT_EQ (text, juce::JSON::toString (outer, true));
}

TEST (JsonWriter, TextsAreEscapedExactlyAsTheFrameworkDoes)
{
    juce::String controls;
    // Starts at 1 because a zero character would end the string. With 0x7f added below, the text
    // covers the control characters on both sides of the printable ASCII range.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        controls += juce::String::charToString (c);
    const juce::String texts[] = {"", "plain", "\"quoted\" and \\back\\slashed", controls + "\x7f",
                                  juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x80\x93\xf0\x9f\x8e\xa7 ok"))};
    for (const auto& text : texts)
        EXPECT_EQ (toJsonText (text), juce::JSON::toString (text)) << text.toStdString();
}
