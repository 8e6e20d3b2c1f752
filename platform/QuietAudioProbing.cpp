// The libraries are reached through the loader, as the framework reaches JACK: the handlers land in the same
// loaded library the framework then uses, and a machine without one of them loses nothing.
#include "platform/QuietAudioProbing.h"

#include <cstdarg>
#include <dlfcn.h>

namespace tarnwick::platform
{
namespace
{
void dropAlsaMessage (const char*, int, const char*, int, const char*, ...) {}
void dropJackMessage (const char*) {}

using AlsaHandler = void (*) (const char*, int, const char*, int, const char*, ...);

void* openLibrary (const char* name)
{
    // Kept open for the life of the process, so the handlers stay in place.
    return dlopen (name, RTLD_LAZY | RTLD_GLOBAL);
}
} // namespace

void quietenAudioProbing()
{
    if (void* alsa = openLibrary ("libasound.so.2"))
        if (auto* setHandler = reinterpret_cast<int (*) (AlsaHandler)> (dlsym (alsa, "snd_lib_error_set_handler")))
            setHandler (&dropAlsaMessage);

    if (void* jack = openLibrary ("libjack.so.0"))
    {
        using JackSetter = void (*) (void (*) (const char*));
        for (const char* setterName : {"jack_set_error_function", "jack_set_info_function"})
            if (auto* setter = reinterpret_cast<JackSetter> (dlsym (jack, setterName)))
                setter (&dropJackMessage);
    }
}
} // namespace tarnwick::platform
