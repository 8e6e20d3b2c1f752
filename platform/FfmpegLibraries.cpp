// Replaces linking the platform media framework with loading FFmpeg's libraries on first use.
#include "platform/FfmpegLibraries.h"

#include <cassert>
#include <dlfcn.h>
#include <memory>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnwick::platform::ffmpeg
{
namespace
{
// By the major version of the headers the code was compiled against: another major is another ABI.
const char* const libraryNames[] = {
    "libavutil.so." AV_STRINGIFY (LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY (LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY (LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR),
};

struct LibraryCloser
{
    void operator() (void* handle) const { dlclose (handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

void* findFunction (const std::vector<Library>& libraries, const char* name)
{
    for (const auto& library : libraries)
        if (void* address = dlsym (library.get(), name))
            return address;
    return nullptr;
}

/** The libraries stay loaded until the process ends: readers and encoders may be alive until then. */
std::unique_ptr<Functions> loadOnce()
{
    std::vector<Library> libraries;
    for (const char* name : libraryNames)
    {
        Library library (dlopen (name, RTLD_NOW | RTLD_LOCAL));
        if (library == nullptr)
            return nullptr;
        libraries.push_back (std::move (library));
    }

    auto functions = std::make_unique<Functions>();
    bool complete = true;
#define TARNWICK_FFMPEG_LOOKUP(name)                                                                                   \
    functions->name = reinterpret_cast<decltype (&::name)> (findFunction (libraries, #name));                          \
    complete = complete && functions->name != nullptr;
    TARNWICK_FFMPEG_FUNCTIONS (TARNWICK_FFMPEG_LOOKUP)
#undef TARNWICK_FFMPEG_LOOKUP
    if (!complete)
        return nullptr;

    for (auto& library : libraries)
        library.release();

    functions->av_log_set_level (AV_LOG_QUIET);
    return functions;
}
} // namespace

const Functions* load() noexcept
{
    // Never freed: a reader on another thread may still call through it while the process exits.
    static const Functions* const functions = loadOnce().release();
    return functions;
}

void loadInBackground()
{
    try
    {
        std::thread loader (
            []
            {
                pthread_setname_np (pthread_self(), "Tarnwick FFmpeg");
                load();
            });
        // Not joined: it touches only the table, which lives until the process ends, and the loader's own state.
        loader.detach();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the first file that needs the libraries loads them.
    }
}

const Functions& api() noexcept
{
    const auto* functions = load();
    assert (functions != nullptr);
    return *functions;
}
} // namespace tarnwick::platform::ffmpeg
