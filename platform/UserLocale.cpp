// Replaces the Windows user locale with the POSIX locale variables.
#include "platform/UserLocale.h"

#include <cstdlib>

namespace tarnwick::platform
{
juce::String userLocaleTerritory()
{
    // The precedence the C library gives a category, with messages before character types: the first
    // variable that is set decides, even when it names no territory.
    for (const auto* name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG"})
    {
        const char* value = std::getenv (name);
        if (value == nullptr || *value == 0)
            continue;

        // language[_territory][.codeset][@modifier]
        const auto locale = juce::String::fromUTF8 (value)
                                .upToFirstOccurrenceOf (".", false, false)
                                .upToFirstOccurrenceOf ("@", false, false);
        return locale.fromFirstOccurrenceOf ("_", false, false);
    }
    return {};
}
} // namespace tarnwick::platform
