// Which files the library takes as audio, and the one format manager every reader of audio opens through
// (analysis, tag reading, deck loading, the mix renderer, previews and stem splitting).
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwick
{
/** True for the extensions mp3, m4a, aac, wav, aif, aiff, flac, caf, alac and ogg in any case. The
    extension follows the last "." of the path, and only when no "/" or "\" comes after that dot. */
bool isSupportedAudioFile (const juce::File& file);

/** The process-wide format manager with the framework's basic formats, created on first use (thread-safe). */
juce::AudioFormatManager& sharedFormatManager();
} // namespace tarnwick
