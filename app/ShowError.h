// The application's one generic error box, for failures that no screen reports in its own status
// line (a track that cannot be loaded onto a deck, for instance). Message thread.
#pragma once

#include <juce_core/juce_core.h>

/** Shows an asynchronous warning box titled "Something went wrong" with the message and one button,
    and returns at once. */
void showError (const juce::String& message);
