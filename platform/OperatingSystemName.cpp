#include "platform/OperatingSystemName.h"

namespace tarnwick::platform
{
namespace
{
/** A value of an os-release assignment: double or single quotes with backslash escapes, or a bare
    word; empty for a value with an unclosed quote. */
juce::String unquotedValue (const juce::String& raw)
{
    const auto value = raw.trim();
    if (value.isEmpty())
        return {};

    const auto quote = value[0];
    if (quote != '"' && quote != '\'')
        return value;

    juce::String text;
    for (auto character = value.getCharPointer() + 1; !character.isEmpty(); ++character)
    {
        if (*character == quote)
            return text;
        if (*character == '\\' && quote == '"' && !(character + 1).isEmpty())
            ++character;
        text += *character;
    }
    return {};
}
} // namespace

juce::String prettyNameFromOsRelease (const juce::String& osReleaseText)
{
    juce::String prettyName;
    for (const auto& line : juce::StringArray::fromLines (osReleaseText))
    {
        const auto trimmed = line.trimStart();
        if (!trimmed.startsWith ("PRETTY_NAME="))
            continue;
        prettyName = unquotedValue (trimmed.fromFirstOccurrenceOf ("=", false, false));
    }
    // Control characters would break the one-line row the name is shown in.
    return prettyName.removeCharacters ("\r\n\t").trim();
}

juce::String operatingSystemDescription (const juce::File& osReleaseFile)
{
    // Bounded read: the file is a few hundred bytes; anything far larger is not an os-release file.
    constexpr juce::int64 largestOsReleaseBytes = 64 * 1024;
    juce::String prettyName;
    if (osReleaseFile.existsAsFile() && osReleaseFile.getSize() <= largestOsReleaseBytes)
        prettyName = prettyNameFromOsRelease (osReleaseFile.loadFileAsString());
    return prettyName.isEmpty() ? juce::String ("Linux") : "Linux, " + prettyName;
}

juce::String operatingSystemDescription()
{
    return operatingSystemDescription (juce::File ("/etc/os-release"));
}
} // namespace tarnwick::platform
