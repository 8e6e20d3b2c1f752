// libFuzzer entry point: the controller mapping reader on any bytes, as "Import mapping" and the stored
// "midi.mapping" hand text to it, then what it read written and read again.
#include "midi/ControllerMapping.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // UTF-8, or whatever a byte-order mark says, as the import reads a file.
    const auto text = juce::String::createStringFromData (data, static_cast<int> (size));
    const auto mapping = tarnwick::midi::Mapping::fromJson (text);
    if (!mapping)
        return 0;

    // A mapping that was read saves, and the saved text reads back with every binding.
    const auto reread = tarnwick::midi::Mapping::fromJson (mapping->toJson());
    if (!reread || reread->bindings.size() != mapping->bindings.size())
        __builtin_trap();
    return 0;
}
