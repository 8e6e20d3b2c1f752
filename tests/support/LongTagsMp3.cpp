/*
 * Writes an MP3 by putting a hand-built ID3v2.3 tag in front of audio that ffmpeg encoded.
 * longTagsMp3Texts() makes up the texts, and writeLongTagsMp3() wraps each in a frame body, the
 * bodies in frames and the frames in the tag. The prose comes from fixed seeds, so the texts are
 * the same on each call and a test can compare them with what a reader finds in the file.
 */
#include "support/LongTagsMp3.h"

#include "support/AudioFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tarnwick::test
{
namespace
{
using Bytes = std::vector<juce::uint8>;

// Frame sizes in version 2.3 are plain 32-bit numbers, unlike the tag's own size: 300 becomes 00
// 00 01 2c.
void appendBigEndian32 (Bytes& out, juce::uint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((juce::uint8) (value >> shift));
}

/** UTF-16 little-endian with its byte-order mark and a terminating zero unit: ID3 text encoding 1. */
void appendUtf16Text (Bytes& out, const juce::String& text, bool terminated)
{
    out.push_back (0xff);
    out.push_back (0xfe);
    const auto appendUnit = [&out] (juce::uint32 unit)
    {
        out.push_back ((juce::uint8) (unit & 0xff));
        out.push_back ((juce::uint8) (unit >> 8));
    };
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto codePoint = (juce::uint32) *p;
        if (codePoint < 0x10000)
        {
            appendUnit (codePoint);
            continue;
        }
        // A code point beyond 16 bits takes two units, ten bits in each: U+1F3B5 less 0x10000 is
        // 0xf3b5, which gives d83c and dfb5.
        appendUnit (0xd800 + ((codePoint - 0x10000) >> 10));
        appendUnit (0xdc00 + ((codePoint - 0x10000) & 0x3ff));
    }
    if (terminated)
        out.insert (out.end(), {0, 0});
}

// `id` must have four characters. The size counts the body alone, without the ten bytes of frame
// header, and the two zeros are the frame's flags.
void appendFrame (Bytes& tag, const char* id, const Bytes& body)
{
    tag.insert (tag.end(), id, id + 4);
    appendBigEndian32 (tag, (juce::uint32) body.size());
    tag.insert (tag.end(), {0, 0});
    tag.insert (tag.end(), body.begin(), body.end());
}

Bytes textFrameBody (const juce::String& text)
{
    // The first byte names the encoding. The text needs no terminator, as the frame's size tells
    // where it ends.
    Bytes body {1};
    appendUtf16Text (body, text, false);
    return body;
}

/** COMM and USLT: encoding, language, a description, then the text. */
Bytes languageFrameBody (const juce::String& description, const juce::String& text)
{
    Bytes body {1, 'e', 'n', 'g'};
    // The terminator is what separates the description from the text, so even an empty description
    // is written, as ff fe 00 00.
    appendUtf16Text (body, description, true);
    appendUtf16Text (body, text, false);
    return body;
}

Bytes userTextFrameBody (const juce::String& description, const juce::String& value)
{
    Bytes body {1};
    appendUtf16Text (body, description, true);
    appendUtf16Text (body, value, false);
    return body;
}

/** Paragraphs of made-up prose until the text holds `utf8Bytes` bytes of UTF-8. */
juce::String paragraphs (const juce::String& opening, int utf8Bytes, int seed)
{
    static const char* const words[] = {"recorded",     "live",    "at",     "the",      "old",         "ballroom",
                                        "in",           "late",    "autumn", "with",     "a",           "borrowed",
                                        "tape",         "machine", "and",    "two",      "microphones", "café",
                                        "session",      "players", "mixed",  "later",    "by",          "hand",
                                        "\xe2\x80\x94", "no",      "edits",  "straight", "through",     "night"};
    juce::Random random (seed);
    juce::String text = opening;
    // The target is counted in UTF-8, but the tag stores UTF-16, where mostly Latin prose takes
    // nearly twice the space.
    auto size = (int) text.getNumBytesAsUTF8();
    // Whole paragraphs are added, so the result can run past the target by up to one paragraph; a
    // target of 0 leaves just the opening.
    while (size < utf8Bytes)
    {
        // Lines broken as the booklet breaks them, a blank line between paragraphs.
        juce::String paragraph ("\r\n\r\n");
        // Words 30, 60 and 90 end a sentence and a line, the other tens only a line.
        for (int word = 1; word <= 90; ++word)
            paragraph << juce::String (juce::CharPointer_UTF8 (words[random.nextInt ((int) std::size (words))]))
                      << (word % 30 == 0   ? ".\r\n"
                          : word % 10 == 0 ? "\r\n"
                                           : " ");
        // Trimmed because the next paragraph brings its own line breaks; the text then also ends
        // without any.
        text << paragraph.trimEnd();
        size = (int) text.getNumBytesAsUTF8();
    }
    return text;
}
} // namespace

LongTagsMp3 longTagsMp3Texts (bool booklet)
{
    LongTagsMp3 texts;
    texts.comment = paragraphs ("Sleeve notes, side one: recorded in one take on a wet Tuesday.",
                                booklet ? LongTagsMp3::commentBytes : 0, 17);
    texts.lyrics = paragraphs ("First verse, sung low", booklet ? LongTagsMp3::lyricsBytes : 0, 23);
    texts.userTextBytes = booklet ? 200 : 0;
    return texts;
}

bool writeLongTagsMp3 (const juce::File& mp3, const LongTagsMp3& texts, double seconds)
{
    // Both working files take their names from the MP3, so fixtures with different names can share
    // a folder.
    const auto source = mp3.getSiblingFile (mp3.getFileNameWithoutExtension() + "-source.wav");
    const auto bare = mp3.getSiblingFile (mp3.getFileNameWithoutExtension() + "-bare.mp3");
    // Version 0 keeps ffmpeg from writing an ID3v2 tag of its own, which would otherwise stand
    // between this tag and the audio.
    const auto encoded =
        writeAudioFile (source, makeClicks (124.0, seconds, 44100.0), 44100.0) &&
        convertWithFfmpeg (source, bare, {"-c:a", "libmp3lame", "-b:a", "192k", "-id3v2_version", "0"});
    // Deleted whether or not the encoding worked, like the bare MP3 below.
    source.deleteFile();
    juce::MemoryBlock audio;
    const auto loaded = encoded && bare.loadFileAsData (audio);
    bare.deleteFile();
    if (!loaded)
        return false;

    Bytes frames;
    appendFrame (frames, "TIT2", textFrameBody (texts.title));
    appendFrame (frames, "TPE1", textFrameBody (texts.artist));
    appendFrame (frames, "COMM", languageFrameBody ({}, texts.comment));
    appendFrame (frames, "USLT", languageFrameBody ({}, texts.lyrics));
    // The least size grows every five frames: 200 bytes for the first five, 400 for the next, 2400
    // for the last. The seed differs per frame, and so does the prose.
    for (int i = 0; i < LongTagsMp3::userTextFrames; ++i)
        appendFrame (frames, "TXXX",
                     userTextFrameBody (
                         "SLEEVE NOTE " + juce::String (i + 1),
                         paragraphs ("Credit " + juce::String (i + 1), texts.userTextBytes * (1 + i / 5), 100 + i)));

    // Header: "ID3", version 2.3, no flags, the frames' size in four 7-bit groups.
    Bytes tag {'I', 'D', '3', 3, 0, 0};
    const auto size = (juce::uint32) frames.size();
    // The top bit of each byte stays clear, so the size can't look like the start of an audio
    // frame: 300 becomes 00 00 02 2c.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back ((juce::uint8) ((size >> shift) & 0x7f));
    tag.insert (tag.end(), frames.begin(), frames.end());

    juce::MemoryBlock file (tag.data(), tag.size());
    file.append (audio.getData(), audio.getSize());
    return mp3.replaceWithData (file.getData(), file.getSize());
}
} // namespace tarnwick::test
