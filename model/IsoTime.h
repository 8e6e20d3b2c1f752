// Times as the library file stores them: ISO 8601 local date and time with milliseconds and the offset
// from UTC ("2024-05-01T21:07:03.250+02:00", "Z" for a zero offset), read back to the same millisecond
// whatever the time zone of the reader.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** "%04d-%02d-%02dT%02d:%02d:%06.03f" in local time followed by "%+03d:%02d", or "Z" for offset zero. */
juce::String isoTimeText (juce::Time time);

/** The framework's ISO 8601 reading; time 0 for empty or unreadable text. */
juce::Time timeFromIsoText (const juce::String& text);
} // namespace tarnwick
