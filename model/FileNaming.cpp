#include "model/FileNaming.h"

namespace tarnwick
{
namespace
{
bool isControlCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

/** Blanks that a run of becomes one space when text is shown. */
bool isBlank (juce::juce_wchar c)
{
    return isControlCharacter (c) || c == 0x2028 || c == 0x2029 || c == ' ';
}

bool isInvisibleFormatCharacter (juce::juce_wchar c)
{
    return c == 0x061c || c == 0x180e || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}

/** The longest prefix of `text` that takes at most `maxBytes` UTF-8 bytes, ending between two code points. */
juce::String utf8Prefix (const juce::String& text, size_t maxBytes)
{
    size_t bytes = 0;
    auto end = text.getCharPointer();
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
    {
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (*c);
        if (bytes > maxBytes)
            break;
        end = c + 1;
    }
    return juce::String (text.getCharPointer(), end);
}
} // namespace

juce::String displayableText (const juce::String& text, int largestCharacters)
{
    // Written into a stream: appending to a juce::String looks for its end at every character.
    juce::MemoryOutputStream cleaned;
    int kept = 0;
    bool blankBefore = false; // a run of blanks becomes one space, written only when text follows it
    for (auto c = text.getCharPointer(); !c.isEmpty() && kept < largestCharacters;)
    {
        const auto character = c.getAndAdvance();
        if (isBlank (character))
        {
            blankBefore = kept > 0;
            continue;
        }
        if (isInvisibleFormatCharacter (character))
            continue;

        if (blankBefore)
        {
            cleaned.appendUTF8Char (' ');
            blankBefore = false;
            if (++kept == largestCharacters)
                break;
        }
        cleaned.appendUTF8Char (character);
        ++kept;
    }
    return cleaned.toUTF8().trim();
}

juce::String fileNameStemFromText (const juce::String& text)
{
    const auto shown = displayableText (text).replaceCharacters ("/:", "--");
    auto legal = juce::File::createLegalFileName (shown).trim();
    while (legal.startsWithChar ('.') || legal.startsWithChar (' '))
        legal = legal.substring (1);
    return legal.trimEnd();
}

juce::String safeFileName (const juce::String& name, size_t maxBytes)
{
    juce::MemoryOutputStream spaced;
    for (auto c = name.getCharPointer(); !c.isEmpty();)
    {
        const auto character = c.getAndAdvance();
        if (spaced.getDataSize() + juce::CharPointer_UTF8::getBytesRequiredFor (character) > maxBytes)
            break; // cut between two code points
        spaced.appendUTF8Char (isControlCharacter (character) ? juce::juce_wchar (' ') : character);
    }
    return spaced.toUTF8();
}

juce::String fileNameWithin (const juce::String& stem, const juce::String& suffix, const juce::String& extension,
                             size_t maxBytes)
{
    const auto ending = suffix + (extension.isEmpty() ? juce::String() : "." + extension);
    const auto endingBytes = ending.getNumBytesAsUTF8();
    if (stem.getNumBytesAsUTF8() + endingBytes <= maxBytes)
        return stem + ending;

    const auto room = maxBytes > endingBytes ? maxBytes - endingBytes : 0;
    return utf8Prefix (stem, room).trimEnd() + ending;
}
} // namespace tarnwick
