// Turns a text that came from outside (a track title, a catalogue name) into something the file system
// takes as one file or folder name: the stems folders beside an export are named through it.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** The name with every control character (below U+0020, and U+007F) replaced by a space, cut to at most
    maxFileNameBytes bytes of UTF-8 on a code-point boundary. Characters that are only illegal on some
    systems are the caller's concern (juce::File::createLegalFileName removes those). */
juce::String safeFileName (const juce::String& name);

/** Leaves room below the usual 255-byte limit of a name for a suffix such as ".partial". */
inline constexpr int maxFileNameBytes = 200;
} // namespace tarnwick
