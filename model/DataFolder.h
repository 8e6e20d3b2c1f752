// The per-user folder that holds the library, caches, settings and stems.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** TARNWICK_DATA when it is set and not empty (a relative value from the working folder), else "Tarnwick" in
    the per-user application-data folder ($XDG_DATA_HOME or ~/.local/share). Computed afresh on every call;
    nothing is created. */
juce::File dataFolderLocation();

/** dataFolderLocation, created when missing. */
juce::File dataFolder();
} // namespace tarnwick
