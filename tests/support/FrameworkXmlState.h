// A plug-in state in the framework's XML form, around any text: the stored state of a test whose plug-in is
// to be handed something the framework would never write itself (elements nested a million deep, say).
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::test
{
/** The framework's tag, the text's length in bytes (with its closing zero), the text and the zero. */
inline juce::MemoryBlock frameworkXmlState (const juce::String& text)
{
    juce::MemoryOutputStream state;
    state.writeInt (0x21324356);
    state.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    state << text;
    state.writeByte (0);
    return state.getMemoryBlock();
}
} // namespace tarnwick::test
