/*
 * Turns single parsed values into plain C++ types, and looks up or sets properties of object
 * values. A reader can pass what the look-up returns straight to a conversion: a missing name
 * yields a shared void value, which converts to 0 or empty text, so absence needs no branch of its
 * own.
 */
#include "model/JsonValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick::json
{
namespace
{
// Clamps before the cast, because casting a double outside the int range is undefined:
// 2147483648.0 becomes 2147483647. NaN passes through the clamp, so callers rule it out first.
int clampToInt (double number)
{
    constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
    return static_cast<int> (std::trunc (std::clamp (number, lowest, highest)));
}

bool isContainer (const juce::var& value)
{
    return value.isArray() || value.isObject() || value.isBinaryData() || value.isMethod();
}
} // namespace

double toNumber (const juce::var& value, double fallback)
{
    const auto number = static_cast<double> (value);
    return std::isfinite (number) ? number : fallback;
}

int toInt (const juce::var& value, int fallback)
{
    if (value.isInt())
        return static_cast<int> (value);
    if (value.isInt64())
        return clampToInt (static_cast<double> (static_cast<juce::int64> (value)));
    if (value.isBool())
        return static_cast<bool> (value) ? 1 : 0;
    if (isContainer (value) || value.isVoid() || value.isUndefined())
        return 0;

    // Doubles and text: through a double, so that "1e20" or "-2147483649" clamp instead of wrapping.
    const auto number = value.isString() ? value.toString().getDoubleValue() : static_cast<double> (value);
    return std::isnan (number) ? fallback : clampToInt (number);
}

juce::String toText (const juce::var& value)
{
    return isContainer (value) ? juce::String() : value.toString();
}

bool toBool (const juce::var& value)
{
    return static_cast<bool> (value);
}

// The reference points into the object's own property set, so use it before that property is
// changed or removed, or the object goes.
const juce::var& property (const juce::var& object, const juce::Identifier& name)
{
    static const juce::var none;
    if (auto* dynamicObject = object.getDynamicObject())
        if (auto* found = dynamicObject->getProperties().getVarPointer (name))
            return *found;
    return none;
}

bool hasProperty (const juce::var& object, const juce::Identifier& name)
{
    auto* dynamicObject = object.getDynamicObject();
    return dynamicObject != nullptr && dynamicObject->hasProperty (name);
}

juce::var newObject()
{
    return juce::var (new juce::DynamicObject());
}

// Does nothing when the value holds no object. Copies of a var share one DynamicObject, so they
// see the change too.
void set (juce::var& object, const juce::Identifier& name, juce::var value)
{
    if (auto* dynamicObject = object.getDynamicObject())
        dynamicObject->setProperty (name, std::move (value));
}
} // namespace tarnwick::json
