/*
 * Checks the JSON text that the statistics service posts for an event, down to spacing and member
 * order, and the small functions that supply its parts. The payload tests go through one helper
 * with a fixed client id, session start, version and system, so a result varies only with the
 * event name and its parameters. The client id test draws real random ids and checks their form
 * instead of a fixed text.
 */
#include "app/statistics/AnalyticsService.h"

#include <gtest/gtest.h>

namespace
{
// With these constants the expected texts can be written out in full: the session start 1700000123
// reappears as the string "session_id", and version and system appear both as user properties and
// as event parameters.
juce::String payload (const juce::String& eventName, const juce::NamedValueSet& parameters)
{
    return Analytics::buildPayload ("123456789.1700000000", 1700000123, eventName, parameters, "0.1.6", "linux");
}

// The text is compared as a whole, so the space after each colon and comma counts, as does the
// number type of "engagement_time_msec".
TEST (AnalyticsPayload, IsOneLineWithTheMembersInTheirFixedOrder)
{
    EXPECT_EQ (payload ("screen_view", {{"screen_name", "library"}}),
               R"({"client_id": "123456789.1700000000", "user_properties": {"app_version": {"value": "0.1.6"}, )"
               R"("os": {"value": "linux"}}, "events": [{"name": "screen_view", "params": {"screen_name": )"
               R"("library", "session_id": "1700000123", "engagement_time_msec": 100, "app_version": "0.1.6", )"
               R"("os": "linux"}}]})");
}

// A caller's parameter that bears a fixed name keeps its position but gets the fixed value, and
// fixed names not yet present are appended. So format, os, stems become format, os "linux", stems,
// followed by the three remaining fixed ones.
TEST (AnalyticsPayload, EventParametersComeFirstInTheCallersOrderThenTheFixedOnes)
{
    const struct
    {
        const char* what;
        juce::NamedValueSet parameters;
        const char* expectedParams;
    } cases[] = {
        {"none",
         {},
         R"({"session_id": "1700000123", "engagement_time_msec": 100, "app_version": "0.1.6", "os": "linux"})"},
        {"string and integer",
         {{"source", "Jamendo"}, {"preview", 0}},
         R"({"source": "Jamendo", "preview": 0, "session_id": "1700000123", "engagement_time_msec": 100, )"
         R"("app_version": "0.1.6", "os": "linux"})"},
        {"a caller's os is replaced in its place",
         {{"format", "wav"}, {"os", "beos"}, {"stems", 1}},
         R"({"format": "wav", "os": "linux", "stems": 1, "session_id": "1700000123", "engagement_time_msec": 100, )"
         R"("app_version": "0.1.6"})"},
        {"all four fixed names replaced",
         {{"engagement_time_msec", 5}, {"session_id", "x"}, {"app_version", "9"}, {"os", "y"}},
         R"({"engagement_time_msec": 100, "session_id": "1700000123", "app_version": "0.1.6", "os": "linux"})"},
        {"flags are integers, not booleans",
         {{"stems", true}, {"soundcloud", false}},
         R"({"stems": 1, "soundcloud": 0, "session_id": "1700000123", "engagement_time_msec": 100, )"
         R"("app_version": "0.1.6", "os": "linux"})"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Parsing and printing again cuts out the "params" object alone. JUCE keeps the members of
        // an object in the order read, so the comparison still tests the order.
        const auto parsed = juce::JSON::parse (payload ("mix_export", c.parameters));
        const auto params = parsed["events"][0]["params"];
        EXPECT_EQ (juce::JSON::toString (params, true), c.expectedParams);
    }
}

TEST (AnalyticsPayload, UserPropertyIsAnObjectWithOneValue)
{
    EXPECT_EQ (juce::JSON::toString (Analytics::userProperty ("0.1.6"), true), R"({"value": "0.1.6"})");
}

TEST (AnalyticsPayload, TheOperatingSystemIsThePlatformsName)
{
    EXPECT_EQ (Analytics::operatingSystemName(), "linux");
}

TEST (AnalyticsPayload, NewClientIdsAreARandomUnsigned32BitNumberAPointAndTheCurrentSeconds)
{
    // Read once before the loop; the tolerance of 5 seconds below covers the time the twenty draws
    // take.
    const auto nowSeconds = juce::Time::currentTimeMillis() / 1000;
    juce::StringArray numbers;
    for (int i = 0; i < 20; ++i)
    {
        const auto id = Analytics::newClientId();
        SCOPED_TRACE (id);
        ASSERT_TRUE (id.containsOnly ("0123456789.")) << id;
        // Equal first and last positions rule out a second point; the check that both halves hold
        // text rules out a missing one.
        ASSERT_EQ (id.indexOfChar ('.'), id.lastIndexOfChar ('.'));
        const auto number = id.upToFirstOccurrenceOf (".", false, false);
        const auto seconds = id.fromFirstOccurrenceOf (".", false, false);
        ASSERT_TRUE (number.isNotEmpty() && seconds.isNotEmpty());
        // The limit is 2 to the power of 32, minus 1.
        EXPECT_LE (number.getLargeIntValue(), (juce::int64) 4294967295);
        EXPECT_EQ (juce::String (number.getLargeIntValue()), number); // plain decimal, no leading zeros
        EXPECT_NEAR ((double) seconds.getLargeIntValue(), (double) nowSeconds, 5.0);
        numbers.addIfNotAlreadyThere (number);
    }
    // Twenty random draws from that range practically cannot all be equal, so a single distinct
    // number would mean a constant.
    EXPECT_GT (numbers.size(), 1); // drawn, not fixed
}
} // namespace
