#include "model/SafeFileName.h"

namespace tarnwick
{
juce::String safeFileName (const juce::String& name)
{
    juce::String result;
    result.preallocateBytes (std::min<size_t> (name.getNumBytesAsUTF8(), (size_t) maxFileNameBytes) + 1);

    int bytes = 0;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        auto c = *p;
        if (c < 0x20 || c == 0x7f)
            c = ' ';
        const auto length = (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes + length > maxFileNameBytes)
            break; // whole code points only, so the name stays valid UTF-8
        bytes += length;
        result += juce::String::charToString (c);
    }
    return result;
}
} // namespace tarnwick
