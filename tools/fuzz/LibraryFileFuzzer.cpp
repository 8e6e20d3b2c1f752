// libFuzzer entry point: the library file reader on any bytes, as "library.json" is read at start-up,
// then what it read written and read again; and the text read value by value against the whole document.
#include "model/LibraryFile.h"
#include "model/LibraryFileReading.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The bytes as readLibraryFile hands them over from the file.
    const auto contents = tarnwick::readLibraryBytes (data, size);

    // Whatever was read saves, and the saved file reads back as the same number of tracks and mixes.
    const auto bytes = tarnwick::libraryFileBytes (contents.tracks, contents.mixes);
    const auto reread = tarnwick::readLibraryBytes (bytes.getData(), bytes.getSize());
    if (reread.tracks.size() != contents.tracks.size() || reread.mixes.size() != contents.mixes.size() ||
        reread.problem.isNotEmpty())
        __builtin_trap();

    // Whatever reading value by value takes, it reads as the whole document does.
    const simdjson::padded_string text (reinterpret_cast<const char*> (data), size);
    if (const auto valueByValue = tarnwick::libraryreading::readValueByValue (text.data(), text.size()))
    {
        simdjson::error_code error;
        const auto whole = tarnwick::libraryreading::readWholeDocument (text.data(), text.size(), error);
        if (valueByValue->problem != whole.problem || valueByValue->tracks != whole.tracks ||
            valueByValue->mixes != whole.mixes)
            __builtin_trap();
    }
    return 0;
}
