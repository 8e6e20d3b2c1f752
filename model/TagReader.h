// Reads what an audio file says about itself (texts, year, one cover picture) into TrackTags: its own
// parsers for ID3v2 (at the start of a file or in a WAV/AIFF chunk), MP4 cover boxes and FLAC picture
// blocks, then the audio reader's metadata for whatever is still empty. Used by the analysis jobs.
#pragma once

#include "model/TrackNaming.h"
#include "model/TrackTags.h"

#include <juce_core/juce_core.h>

namespace tarnwick
{
/** Every offset and length from a file is checked by subtraction against what remains, in 64-bit unsigned
    arithmetic; a parser that meets anything inconsistent stops quietly and keeps what it has. */
class TagReader final
{
public:
    TagReader() = delete;

    /** Never fails: an unreadable file gives empty tags. Any thread. The file's own tags win; the audio
        reader's metadata only fills fields that are still empty. */
    static TrackTags read (const juce::File& audioFile);

    /** The file name after the last "/" or "\", without its extension, split at the first " - " (after a
        leading track number) into artist and title; a name without " - " is all title, with the artist
        "Unknown artist". */
    static ArtistAndTitle tagsFromFileName (const juce::String& fullPath);

    // --- The parts of read(), open for tests and the fuzzer -------------------------------------------
    static constexpr juce::uint64 firstLookBytes = 524288;    // read at once from the start of the file
    static constexpr juce::uint64 largestTagBytes = 33554432; // an ID3 tag or MP4 cover read on its own
    static constexpr int largestFlacBlockCount = 128;

    /** ID3v2 (at the start or in an "ID3 "/"id3 " chunk), MP4 cover art, then FLAC pictures. */
    static void readEmbeddedTags (const juce::File& audioFile, TrackTags& tags);
    static void readEmbeddedTags (juce::InputStream& file, TrackTags& tags);

    /** Parses an ID3v2.2, 2.3 or 2.4 tag that starts `tagOffset` bytes into `bytes`. */
    static void parseId3v2 (const juce::MemoryBlock& bytes, juce::uint64 tagOffset, TrackTags& tags);
    static void parseId3v2 (const juce::uint8* bytes, juce::uint64 size, juce::uint64 tagOffset, TrackTags& tags);

    /** A text frame's body (encoding byte first): its first string, trimmed. */
    static juce::String decodeId3Text (const juce::uint8* body, juce::uint64 length);

    /** The "data" payload of moov/udta/meta/ilst/covr, when it is a JPEG or PNG picture. */
    static void readMP4Artwork (juce::InputStream& file, TrackTags& tags);

    /** One FLAC PICTURE block's body. */
    static void parseFlacPicture (const juce::uint8* body, juce::uint64 length, TrackTags& tags);

    /** Fills empty fields from an audio reader's metadata (RIFF INFO and similar keys, any letter case). */
    static void applyReaderMetadata (TrackTags& tags, const juce::StringPairArray& metadata);

    /** More than 8 bytes starting with the JPEG (FF D8) or PNG (89 "PNG") signature. */
    static bool isImage (const void* bytes, juce::uint64 length);
};
} // namespace tarnwick
