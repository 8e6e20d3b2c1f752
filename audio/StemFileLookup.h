// The hook through which the offline mix renderer finds the stems of a track it knows only by its
// audio file. The stem service installs it; it is a plain function so that it stays valid after
// the service is gone. Any thread may install or call it.
#pragma once

#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tarnwick
{
using StemFileLookup = std::optional<std::vector<StemFile>> (*) (const juce::File& audioFile);

/** Replaces the process-wide lookup; null removes it. */
void installStemFileLookup (StemFileLookup lookup) noexcept;

/** The installed lookup, or null when none is. */
StemFileLookup stemFileLookup() noexcept;
} // namespace tarnwick
