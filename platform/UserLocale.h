// Replaces the Windows user locale: the region of the process locale, read from the locale variables.
// The catalogue searches send it as the country of a store search.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::platform
{
/** The territory of the first of LC_ALL, LC_MESSAGES, LC_CTYPE and LANG that is set and not empty, as it is
    written there ("en_GB.UTF-8" and "sr_RS@latin" give "GB" and "RS"); empty when that locale names no
    territory ("C", "POSIX", "de") or none of the variables is set. Read afresh each call. */
juce::String userLocaleTerritory();
} // namespace tarnwick::platform
