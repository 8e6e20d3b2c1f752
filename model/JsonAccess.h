// The questions the readers of "library.json" ask of a parsed value, answered for the framework's
// juce::var. The track and mix readers are written once against this shape, so that values from the
// fast parser (FastJson.h) read exactly as values from the framework's parser.
#pragma once

#include "model/JsonValues.h"

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

namespace tarnwick::json
{
/** A key of a stored object, as the framework's identifier (for writing and juce::var look-ups) and as text. */
struct Key
{
    explicit Key (const char* name)
        : id (name)
        , text (name)
    {
    }

    juce::Identifier id;
    std::string_view text;
};

struct VarAccess
{
    using Value = juce::var;
    using Fields = const juce::var&; // an object's properties, ready for look-ups

    static Fields fields (const juce::var& object) { return object; }
    static const juce::var& property (Fields object, const Key& key) { return json::property (object, key.id); }
    static bool has (Fields object, const Key& key) { return json::hasProperty (object, key.id); }

    /** True for an absent value and for null. */
    static bool isVoid (const juce::var& value) { return value.isVoid(); }
    /** Arrays are no objects here, though juce::var counts them as such. */
    static bool isObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

    /** Calls visit (index, element) for each element in order until it returns false; false for a non-array. */
    template <typename Visit>
    static bool forEachElement (const juce::var& value, Visit&& visit)
    {
        const auto* array = value.getArray();
        if (array == nullptr)
            return false;
        for (int i = 0; i < array->size(); ++i)
            if (!visit (i, array->getReference (i)))
                break;
        return true;
    }

    /** Calls visit (name, value) for each property of an object, in order. */
    template <typename Visit>
    static void forEachProperty (const juce::var& value, Visit&& visit)
    {
        if (auto* object = value.getDynamicObject())
            for (const auto& property : object->getProperties())
                visit (property.name.toString().toStdString(), property.value);
    }

    static double toNumber (const juce::var& value, double fallback = 0.0) { return json::toNumber (value, fallback); }
    static int toInt (const juce::var& value) { return json::toInt (value); }
    static juce::String toText (const juce::var& value) { return json::toText (value); }
    static bool toBool (const juce::var& value) { return json::toBool (value); }
};
} // namespace tarnwick::json
