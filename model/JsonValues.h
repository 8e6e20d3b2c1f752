// Tolerant reading of single values from parsed JSON: readers of stored data never fail, so a missing or
// malformed value takes the caller's default. Shared by the track and mix readers.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::json
{
/** The framework's conversion to a number (text is parsed, a missing value or a container gives 0); a
    result that is not finite, from text such as "nan" or "inf", gives `fallback`. */
double toNumber (const juce::var& value, double fallback = 0.0);

/** The framework's conversion to an integer, but clamped to the int range instead of overflowing;
    text that reads as no number ("nan") gives `fallback`. */
int toInt (const juce::var& value, int fallback = 0);

/** The framework's conversion to text; an object or array (which has no text form) gives "". */
juce::String toText (const juce::var& value);

/** The framework's conversion to a boolean. */
bool toBool (const juce::var& value);

/** The named property of an object, or a void value when `object` holds no object. */
const juce::var& property (const juce::var& object, const juce::Identifier& name);

/** True when `object` is an object that has the named property (whatever its value, null included). */
bool hasProperty (const juce::var& object, const juce::Identifier& name);

/** A new, empty object value. */
juce::var newObject();

/** Sets a property of an object made by newObject. */
void set (juce::var& object, const juce::Identifier& name, juce::var value);
} // namespace tarnwick::json
