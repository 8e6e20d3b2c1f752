// libFuzzer entry point: the library file reader on any bytes, as "library.json" is read at start-up,
// then what it read written and read again.
#include "model/LibraryFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // As readLibraryFile turns the file into text: UTF-8, a byte-order mark skipped.
    const auto text = juce::String::createStringFromData (data, static_cast<int> (size));
    const auto contents = tarnwick::readLibraryText (text);

    // Whatever was read saves, and the saved file reads back as the same number of tracks and mixes.
    const auto bytes = tarnwick::libraryFileBytes (contents.tracks, contents.mixes);
    const auto reread = tarnwick::readLibraryText (
        juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize())));
    if (reread.tracks.size() != contents.tracks.size() || reread.mixes.size() != contents.mixes.size() ||
        reread.problem.isNotEmpty())
        __builtin_trap();
    return 0;
}
