// libFuzzer entry point: the reader of the stored sound pad choice ("soundPads") on any bytes, then what it
// read written as the pad bank writes it and read again.
#include "fx/performance/StoredPads.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace tarnwick::pro;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    const auto pads = readStoredPads (text);
    if (!pads)
        return 0;

    juce::Array<juce::var> list;
    for (const auto& pad : *pads)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("builtIn", pad.builtInId);
        object->setProperty ("file", pad.file);
        object->setProperty ("name", pad.name);
        list.add (juce::var (object.release()));
    }

    // What was read saves, and the saved text reads back as the same six pads.
    const auto reread = readStoredPads (juce::JSON::toString (juce::var (list), true));
    if (!reread)
        __builtin_trap();
    for (int pad = 0; pad < storedPadCount; ++pad)
        if ((*reread)[(size_t) pad].file != (*pads)[(size_t) pad].file)
            __builtin_trap();
    return 0;
}
