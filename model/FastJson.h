// Values of a document parsed by simdjson, read exactly as JsonAccess.h reads the framework's juce::var:
// the same numbers (integers as int or int64 by size, as the framework's parser makes them), the same
// conversions and defaults, and the last of duplicate keys winning. Include it only from .cpp files: the
// parser's header is large.
#pragma once

#include "model/JsonAccess.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::json
{
/** One value of a parsed document, or no value (an absent key). Valid while its parser lives. */
class FastValue
{
public:
    FastValue() = default;
    explicit FastValue (simdjson::dom::element value)
        : element (value)
        , present (true)
    {
    }

    bool is (simdjson::dom::element_type type) const { return present && element.type() == type; }

    simdjson::dom::element element;
    bool present = false;
};

/** An object's properties in document order, duplicates included: a look-up takes the last of a key. Held
    in place up to a size that covers every object the library writes, so reading one costs no allocation. */
class FastFields
{
public:
    struct Property
    {
        std::string_view name;
        simdjson::dom::element value;
    };

    void add (std::string_view name, simdjson::dom::element value)
    {
        if (count < inlineCapacity)
            inlineProperties[count] = {name, value};
        else
        {
            if (count == inlineCapacity)
                moreProperties.assign (inlineProperties.begin(), inlineProperties.end());
            moreProperties.push_back ({name, value});
        }
        ++count;
    }

    const Property* begin() const { return count <= inlineCapacity ? inlineProperties.data() : moreProperties.data(); }
    const Property* end() const { return begin() + count; }

    /** The last property of that name, or nullptr. */
    const Property* find (std::string_view name) const
    {
        for (auto* property = end(); property != begin();)
        {
            --property;
            // Most keys differ in length or first letter: both are checked before the whole name.
            if (property->name.size() == name.size() && (name.empty() || property->name[0] == name[0]) &&
                property->name == name)
                return property;
        }
        return nullptr;
    }

private:
    static constexpr std::size_t inlineCapacity = 32;
    std::array<Property, inlineCapacity> inlineProperties;
    std::vector<Property> moreProperties; // all of them, once there are more than fit in place
    std::size_t count = 0;
};

struct FastAccess
{
    using Value = FastValue;
    using Fields = FastFields;
    using Type = simdjson::dom::element_type;

    static FastFields fields (const FastValue& object)
    {
        FastFields result;
        simdjson::dom::object properties;
        if (!object.is (Type::OBJECT) || object.element.get (properties) != simdjson::SUCCESS)
            return result;
        for (const auto [name, value] : properties)
            result.add (name, value);
        return result;
    }

    static FastValue property (const FastFields& object, const Key& key)
    {
        if (const auto* found = object.find (key.text))
            return FastValue (found->value);
        return {};
    }

    static bool has (const FastFields& object, const Key& key) { return property (object, key).present; }

    static bool isVoid (const FastValue& value) { return !value.present || value.is (Type::NULL_VALUE); }
    static bool isObject (const FastValue& value) { return value.is (Type::OBJECT); }

    template <typename Visit>
    static bool forEachElement (const FastValue& value, Visit&& visit)
    {
        simdjson::dom::array elements;
        if (!value.present || value.element.get (elements) != simdjson::SUCCESS)
            return false;
        int index = 0;
        for (const auto element : elements)
            if (!visit (index++, FastValue (element)))
                break;
        return true;
    }

    /** Each name once, at its first place, with the value of its last. */
    template <typename Visit>
    static void forEachProperty (const FastValue& value, Visit&& visit)
    {
        const auto properties = fields (value);
        for (const auto& property : properties)
        {
            const auto isFirst = std::none_of (properties.begin(), &property,
                                               [&] (const auto& earlier) { return earlier.name == property.name; });
            if (isFirst)
                visit (std::string (property.name), FastValue (properties.find (property.name)->value));
        }
    }

    /** The value the framework's parser would have made of this one; containers come out empty, which
        converts as a full one does. */
    static juce::var scalar (const FastValue& value)
    {
        if (!value.present)
            return {};
        const auto& element = value.element;
        switch (element.type())
        {
            case Type::INT64:
            {
                // An int when its magnitude fits in 31 bits, else an int64, as the framework's parser decides.
                const auto number = element.get_int64().value_unsafe();
                const auto magnitude =
                    number < 0 ? 0 - static_cast<std::uint64_t> (number) : static_cast<std::uint64_t> (number);
                return (magnitude >> 31) != 0 ? juce::var (static_cast<juce::int64> (number))
                                              : juce::var (static_cast<int> (number));
            }
            case Type::UINT64: // wraps past the int64 range, as the framework's parser does
                return juce::var (static_cast<juce::int64> (element.get_uint64().value_unsafe()));
            case Type::DOUBLE:
                return juce::var (element.get_double().value_unsafe());
            case Type::STRING:
                return juce::var (text (element));
            case Type::BOOL:
                return juce::var (element.get_bool().value_unsafe());
            case Type::ARRAY:
                return juce::var (juce::Array<juce::var>());
            case Type::OBJECT:
                return juce::var (new juce::DynamicObject());
            case Type::NULL_VALUE:
                break;
        }
        return {};
    }

    static double toNumber (const FastValue& value, double fallback = 0.0)
    {
        if (value.is (Type::DOUBLE)) // the parser refuses numbers beyond the double range, so this is finite
            return value.element.get_double().value_unsafe();
        return json::toNumber (scalar (value), fallback);
    }

    static int toInt (const FastValue& value) { return json::toInt (scalar (value)); }

    static juce::String toText (const FastValue& value)
    {
        if (value.is (Type::STRING))
            return text (value.element);
        return json::toText (scalar (value));
    }

    static bool toBool (const FastValue& value) { return json::toBool (scalar (value)); }

private:
    static juce::String text (const simdjson::dom::element& element)
    {
        const auto chars = element.get_string().value_unsafe();
        return juce::String::fromUTF8 (chars.data(), static_cast<int> (chars.size()));
    }
};
} // namespace tarnwick::json
