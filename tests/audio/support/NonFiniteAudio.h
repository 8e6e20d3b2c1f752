// Audio as a damaged or hostile float file holds it: a tone with NaN and infinite samples scattered over both
// channels, written as a 32-bit float WAV so that the readers see exactly those values.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tarnwick::test
{
/** Frames of nonFiniteTone that hold NaN, +inf or −inf (in turn) on both channels. */
std::vector<int> nonFiniteFrames (double seconds, double sampleRate);

/** A 440 Hz sine at 0.5 with NaN, +inf and −inf over the frames of nonFiniteFrames. */
juce::AudioBuffer<float> nonFiniteTone (double seconds, double sampleRate);

/** Writes nonFiniteTone as a 32-bit float WAV; an empty file when the value did not survive the round trip. */
juce::File writeNonFiniteWav (const juce::File& file, double seconds, double sampleRate);

/** Whether every sample of every channel is a finite number. */
bool allFinite (const juce::AudioBuffer<float>& audio);
} // namespace tarnwick::test
