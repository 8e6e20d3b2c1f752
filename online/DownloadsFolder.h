// Where catalogue downloads go: one folder, with a sub-folder per catalogue, that the import, the settings
// window (as the default watched folder) and the sound pads all use. Any thread; nothing is created here.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** TARNWICK_DOWNLOADS when set and not empty (a relative value is taken from the working folder); else
    "Tarnwick/Downloads" in the user's music folder (the XDG music folder, or ~/Music). */
juce::File downloadsFolder();

/** "Sound pads" beside the downloads folder: where sounds sent to the pads are downloaded. */
juce::File soundPadsFolder();
} // namespace tarnwick
