// libFuzzer entry point: "library.json" as any bytes, read by the library's reader; whatever it reads is
// written again and must read back to as many records.
#include "model/LibraryFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto contents = tarnwick::readLibraryBytes (data, size);
    if (contents.tracks.empty() && contents.mixes.empty())
        return 0;

    const auto bytes = tarnwick::libraryFileBytes (contents.tracks, contents.mixes);
    const auto again = tarnwick::readLibraryBytes (bytes.getData(), bytes.getSize());
    if (again.problem.isNotEmpty() || again.tracks.size() != contents.tracks.size() ||
        again.mixes.size() != contents.mixes.size())
        std::abort();
    return 0;
}
