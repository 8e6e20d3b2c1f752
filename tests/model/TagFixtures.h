// Audio-file tag structures built byte by byte (ID3v2.2/2.3/2.4 frames and tags, RIFF/AIFF chunks, FLAC
// metadata blocks, MP4 boxes) for the tag reader's tests and for the fuzzer's seed corpus.
#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace tarnwick::test::tags
{
using Bytes = std::vector<juce::uint8>;

Bytes bytes (std::initializer_list<int> values);
Bytes ascii (const std::string& text);
Bytes concat (std::initializer_list<Bytes> parts);

Bytes bigEndian (juce::uint64 value, int byteCount);
Bytes littleEndian (juce::uint64 value, int byteCount);
Bytes syncsafe (juce::uint32 value);

/** UTF-16 of `text` (UTF-8 in the source), with an optional byte-order mark. */
Bytes utf16 (const juce::String& text, bool bigEndianOrder, bool withMark);

/** Fake pictures that pass or fail the signature test: `length` bytes after the signature. */
Bytes jpegPicture (size_t length = 32, juce::uint8 fill = 0x11);
Bytes pngPicture (size_t length = 32, juce::uint8 fill = 0x22);
Bytes bmpPicture (size_t length = 32);

// --- ID3v2 -------------------------------------------------------------------------------------------
/** A frame of version 2, 3 or 4: id, size (24-bit, 32-bit or syncsafe), flags (none in version 2). */
Bytes id3Frame (int version, const std::string& id, const Bytes& body, int secondFlagByte = 0);
/** A text frame with encoding 0 (Latin-1 bytes of `text`), 3 (UTF-8), 1 (UTF-16 LE with mark) or 2. */
Bytes id3TextFrame (int version, const std::string& id, const juce::String& text, int encoding = 3);
/** An APIC (PIC in version 2) frame; the description is "cover" in the given encoding. */
Bytes id3PictureFrame (int version, int pictureType, const Bytes& picture, int encoding = 0,
                       bool dataLengthIndicator = false);
/** The tag header (size syncsafe) before the frames, optional padding after them. */
Bytes id3Tag (int version, const Bytes& frames, size_t padding = 0, const Bytes& extendedHeader = {}, int flags = 0);

// --- Containers ------------------------------------------------------------------------------------
/** A mono 16-bit WAV of `frames` samples with optional "id3 " and LIST/INFO chunks (INFO items as id → text). */
Bytes wavFile (int frames, const Bytes& id3Chunk = {},
               const std::vector<std::pair<std::string, std::string>>& info = {});
/** An AIFF file with an "ID3 " chunk. */
Bytes aiffFile (int frames, const Bytes& id3Chunk);
/** A FLAC metadata block (type, last flag, body). */
Bytes flacBlock (int type, bool isLast, const Bytes& body);
/** A FLAC PICTURE block body. */
Bytes flacPictureBody (int pictureType, const Bytes& picture, const std::string& mime = "image/jpeg",
                       const std::string& description = "front");
/** "fLaC", a STREAMINFO block and the given blocks (the last one marked last). */
Bytes flacFile (const std::vector<Bytes>& blocks, const Bytes& leadingId3 = {});

/** An MP4 box; `largeSize` writes the 64-bit size form. */
Bytes mp4Box (const std::string& type, const Bytes& content, bool largeSize = false);
/** ftyp, then moov/udta/meta/ilst/covr/data holding `picture` (covr and the others with 64-bit sizes on request). */
Bytes mp4FileWithCover (const Bytes& picture, bool largeSizes = false);

// --- A named set of all of them, for the fuzzer's seed corpus and the truncation tests -----------------
struct NamedFile
{
    std::string name;
    Bytes content;
};
std::vector<NamedFile> seedFiles();
} // namespace tarnwick::test::tags
