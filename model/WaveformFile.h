// The waveform file of one track ("Waveforms/<id>.bin"): points per second as a little-endian double, the
// point count n as a 32-bit integer, then n floats each of the low, mid and high bands.
#pragma once

#include "model/Waveform.h"

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** Writes the file in one step (a temporary file beside it, moved over the old one), creating its folder;
    true when written. Any thread. The count is the length of `low`; shorter bands are padded with 0. */
bool writeWaveformFile (const juce::File& file, const Waveform& waveform);

/** The waveform stored in the bytes of a waveform file. Never fails: fewer than 12 bytes give a default
    waveform; a count of 0 or less, or one that needs more bytes than there are, gives no points but keeps
    the stored points per second (unless that is not a positive finite number). Bytes after the three
    bands are ignored. */
Waveform parseWaveformFile (const void* bytes, size_t size);

/** Loads the whole file and parses it; a missing or unreadable file gives a default waveform. */
Waveform readWaveformFile (const juce::File& file);
} // namespace tarnwick
