/*
 * Finds rows of the effect table by identifier or by kind, searching from the first row; names and
 * identifiers are built from the row that infoFor returns.
 */
#include "fx/builtin/EffectTable.h"

namespace builtin
{
std::optional<EffectKind> kindFromIdentifier (const juce::String& text)
{
    // "tarnwick:drive" finds the drive; "drive" alone finds nothing.
    for (const auto& row : effectTable)
        if (text == juce::String (identifierPrefix) + row.id)
            return row.kind;

    return std::nullopt;
}

juce::String identifierFor (EffectKind kind)
{
    return juce::String (identifierPrefix) + infoFor (kind).id;
}

juce::String nameFor (EffectKind kind)
{
    return infoFor (kind).name;
}

const EffectInfo& infoFor (EffectKind kind) noexcept
{
    for (const auto& row : effectTable)
        if (row.kind == kind)
            return row;

    return effectTable.front();
}
} // namespace builtin
