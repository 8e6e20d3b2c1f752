/*
 * Parses the saved pad text under size and depth limits and copies it, element by element, into a
 * fixed array of text triples.
 */
#include "fx/performance/StoredPads.h"

#include "model/OutsideText.h"

namespace tarnwick::pro
{
std::optional<std::array<StoredPad, storedPadCount>> readStoredPads (const juce::String& text)
{
    // Six small objects; anything far larger or deeper is not a pad bank.
    constexpr outside::TextLimits storedPadsLimits {1024 * 1024, 16};
    const auto reading = outside::readJson (text, storedPadsLimits);
    const auto* array = reading.value.getArray();

    // A value that is not a list gives a null array. A list of five or seven is refused whole, so
    // an index here is the pad's own number.
    if (array == nullptr || array->size() != storedPadCount)
        return std::nullopt;

    std::array<StoredPad, storedPadCount> pads;

    for (int pad = 0; pad < storedPadCount; ++pad)
    {
        const auto& element = array->getReference (pad);

        if (element.getDynamicObject() == nullptr)
            continue;

        pads[(size_t) pad] = {element.getProperty ("builtIn", "").toString(),
                              element.getProperty ("file", "").toString(), element.getProperty ("name", "").toString()};
    }

    return pads;
}
} // namespace tarnwick::pro
