#include "model/IsoTime.h"

#include <cstdio>
#include <cstdlib>

namespace tarnwick
{
namespace
{
constexpr juce::int64 millisPerDay = 86400000;

juce::int64 floorDivide (juce::int64 value, juce::int64 divisor)
{
    const auto quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

struct CivilDate
{
    juce::int64 year;
    int month; // 1..12
    int day;   // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilDate civilFromDays (juce::int64 days)
{
    days += 719468;
    const auto era = floorDivide (days, 146097);
    const auto dayOfEra = days - era * 146097;
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const auto monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<int> (dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const auto month = static_cast<int> (monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}
} // namespace

juce::String isoTimeText (juce::Time time)
{
    // The wall-clock time is computed as UTC plus the offset in whole minutes that is written beside it,
    // so the text always names the same instant, even in zones whose offset has seconds.
    const auto offsetMinutes = time.getUTCOffsetSeconds() / 60;
    const auto wallMillis = time.toMilliseconds() + static_cast<juce::int64> (offsetMinutes) * 60000;

    const auto days = floorDivide (wallMillis, millisPerDay);
    const auto millisOfDay = static_cast<int> (wallMillis - days * millisPerDay);
    const auto date = civilFromDays (days);

    char text[80];
    std::snprintf (text, sizeof (text), "%04lld-%02d-%02dT%02d:%02d:%02d.%03d", static_cast<long long> (date.year),
                   date.month, date.day, millisOfDay / 3600000, millisOfDay / 60000 % 60, millisOfDay / 1000 % 60,
                   millisOfDay % 1000);
    juce::String result (text);

    if (offsetMinutes == 0)
        return result + "Z";

    char offset[16];
    std::snprintf (offset, sizeof (offset), "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', std::abs (offsetMinutes) / 60,
                   std::abs (offsetMinutes) % 60);
    return result + juce::String (offset);
}

juce::Time timeFromIsoText (const juce::String& text)
{
    // The framework's reader asserts on text that doesn't start with a four-digit year; such text is
    // unreadable anyway.
    const auto trimmed = text.trim();
    auto year = trimmed.getCharPointer();
    for (int i = 0; i < 4; ++i)
        if (const auto c = year.getAndAdvance(); c < '0' || c > '9') // also stops at the end of the text
            return juce::Time (0);
    return juce::Time::fromISO8601 (trimmed);
}
} // namespace tarnwick
