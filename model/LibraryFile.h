// "library.json": every track and mix of the library in one JSON document {"version": 1, "tracks": [...],
// "mixes": [...]}, read once when the library is built and rewritten whole, atomically, after each change.
#pragma once

#include "model/Mix.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace tarnwick
{
struct LibraryFileContents
{
    std::vector<Track> tracks;
    std::vector<Mix> mixes;

    /** Empty when the file was missing, empty or read in whole. Otherwise why it could not be (not JSON,
        no object, a newer version, an unreadable file…): whatever could be read is still in `tracks` and
        `mixes`, and the file must be kept before anything is saved over it. */
    juce::String problem;
};

/** The tracks as a save hands them to the writer's thread: each one shared and never changed again, so that the
    next save copies only the tracks that changed since. */
using TrackSnapshot = std::vector<std::shared_ptr<const Track>>;

/** Reads the document from its bytes (UTF-8, or UTF-16 after a byte-order mark); never fails (see
    LibraryFileContents::problem). */
LibraryFileContents readLibraryBytes (const void* bytes, std::size_t size);

/** Reads the document from text. */
LibraryFileContents readLibraryText (const juce::String& text);

/** Reads the file as text (UTF-8); a missing file reads as an empty library without a problem. */
LibraryFileContents readLibraryFile (const juce::File& file);

/** The document as a value: "version" 1, then "tracks" and "mixes" in their order. */
juce::var libraryDocument (const std::vector<Track>& tracks, const std::vector<Mix>& mixes);

/** Writes the document's text to `out` as libraryFileBytes makes it, one track or mix at a time. */
void writeLibraryJson (juce::OutputStream& out, const std::vector<Track>& tracks, const std::vector<Mix>& mixes);
void writeLibraryJson (juce::OutputStream& out, const TrackSnapshot& tracks, const std::vector<Mix>& mixes);

/** The document's bytes: UTF-8 without a byte-order mark, every line ending in CR LF. */
juce::MemoryBlock libraryFileBytes (const std::vector<Track>& tracks, const std::vector<Mix>& mixes);

/** Writes a temporary file beside `file` and renames it over `file`, so that a crash or a failed write
    never leaves a truncated library; on failure the previous file stays as it was. */
juce::Result writeLibraryFile (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes);
juce::Result writeLibraryFile (const juce::File& file, const TrackSnapshot& tracks, const std::vector<Mix>& mixes);

/** Copies `file` to `copy`, the name chosen for it beside it; when there is none, or something has taken it
    by now, to the next free "<its name>.bad-<date>-<time>", which `copy` then names. */
juce::Result keepCopyOfLibraryFile (const juce::File& file, juce::File& copy);
} // namespace tarnwick
