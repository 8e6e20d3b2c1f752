// Stored times name the same instant to the millisecond, whatever time zone wrote or reads them.
#include "LibraryTestSupport.h"
#include "model/IsoTime.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// POSIX zone texts, so the table needs no zone database: half and quarter hours both ways, an offset with
// seconds, summer time in both hemispheres, fourteen hours ahead.
const char* const zones[] = {"UTC0",
                             "<+0545>-5:45",
                             "<-0330>3:30",
                             "<-0044>0:44:30",
                             "<-0030>0:30",
                             "EST5EDT,M3.2.0,M11.1.0",
                             "GMT0BST,M3.5.0/1,M10.5.0",
                             "AEST-10AEDT,M10.1.0,M4.1.0/3",
                             "<+14>-14"};

// The values on both sides of zero catch mistakes in splitting off milliseconds, as -1 is 999
// milliseconds into the second before 1970. At the British change the local clock jumps from
// 00:59:59.999 to 02:00:00.000, so those two neighbours differ in offset as well.
const juce::int64 instants[] = {0,
                                1,
                                -1,
                                999,
                                1700000000123,
                                1719835696789,  // July
                                1705321234567,  // January
                                1711846799999,  // the last millisecond before British summer time 2024
                                1711846800000,  // its first
                                4102444799999}; // 2099-12-31T23:59:59.999Z
} // namespace

TEST (IsoTime, EveryInstantReadsBackToTheMillisecondAcrossTimeZones)
{
    for (const auto* writingZone : zones)
    {
        for (const auto millis : instants)
        {
            // The text outlives the inner block while the writing zone does not, so reading can
            // depend only on the offset in the text. In the zone 44 minutes 30 seconds behind, a
            // whole-minute offset beside the true local clock would come back 30 seconds out.
            juce::String text;
            {
                ScopedTimeZone zone (writingZone);
                text = isoTimeText (juce::Time (millis));
            }
            for (const auto* readingZone : {"UTC0", "<+0545>-5:45", "EST5EDT,M3.2.0,M11.1.0"})
            {
                ScopedTimeZone zone (readingZone);
                EXPECT_EQ (timeFromIsoText (text).toMilliseconds(), millis)
                    << text << " written in " << writingZone << ", read in " << readingZone;
            }
        }
    }
}

TEST (IsoTime, TextShowsLocalTimeWithMillisecondsAndTheOffset)
{
    struct Case
    {
        const char* zone;
        juce::int64 millis;
        const char* expected;
    };
    // POSIX zone texts give the time to add to reach UTC, so -5:45 means ahead: 22:13:20.123 in
    // UTC becomes 03:58:20.123 on the next day. An offset under an hour must keep its minus sign,
    // as in -00:30. The two New York style rows show that the offset belongs to the instant,
    // -04:00 in July and -05:00 in January.
    const Case cases[] = {
        {"UTC0", 1700000000123, "2023-11-14T22:13:20.123Z"},
        {"<+0545>-5:45", 1700000000123, "2023-11-15T03:58:20.123+05:45"},
        {"<-0330>3:30", 1700000000123, "2023-11-14T18:43:20.123-03:30"},
        {"<-0030>0:30", 0, "1969-12-31T23:30:00.000-00:30"},
        {"EST5EDT,M3.2.0,M11.1.0", 1719835696789, "2024-07-01T08:08:16.789-04:00"},
        {"EST5EDT,M3.2.0,M11.1.0", 1705321234567, "2024-01-15T07:20:34.567-05:00"},
        {"UTC0", -1, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases)
    {
        ScopedTimeZone zone (c.zone);
        EXPECT_EQ (isoTimeText (juce::Time (c.millis)), juce::String (c.expected)) << c.zone;
    }
}

TEST (IsoTime, UnreadableTextGivesTimeZero)
{
    // Zero doubles as the result for failure, so it cannot be told from a stored
    // 1970-01-01T00:00:00Z. " 201 " is five characters long but holds only three digits, and the
    // Arabic-Indic text holds digits that are not ASCII.
    for (const auto* text : {"", "   ", "yesterday", "12", "201", " 201 ", "20x6-02-16", "-2024-01-01", "T12:00:00Z",
                             "\xd9\xa2\xd9\xa0\xd9\xa1\xd9\xa6-02-16"}) // the last in Arabic-Indic digits
        EXPECT_EQ (timeFromIsoText (juce::CharPointer_UTF8 (text)).toMilliseconds(), 0) << text;
    // These two show that the refusals above are not blanket ones: +00:00 and Z name the same
    // instant, and white space around the text is ignored.
    EXPECT_EQ (timeFromIsoText ("2016-02-16T15:03:57.999+00:00").toMilliseconds(), 1455635037999);
    EXPECT_EQ (timeFromIsoText (" \t2016-02-16T15:03:57.999Z\r\n").toMilliseconds(), 1455635037999);
}
