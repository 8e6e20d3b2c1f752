// An MP3 whose tags hold a whole booklet, as rips with pasted liner notes do: a comment of about 150 KB, about
// 44 KB of lyrics and 60 user-defined text frames in an ID3v2.3 tag (UTF-16 texts, as most taggers write them),
// before a few seconds of audio encoded by the ffmpeg command.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::test
{
struct LongTagsMp3
{
    static constexpr int commentBytes = 150 * 1024; // in UTF-8, roughly what a tagger shows as its size
    static constexpr int lyricsBytes = 44 * 1024;
    static constexpr int userTextFrames = 60;

    juce::String title = "Sleeve Notes";
    juce::String artist = "The Archivists";
    /** Paragraphs of liner notes with a few characters beyond Latin-1, starting with an opening line a DJ would
        recognise; what the tag reader should give as the comment. */
    juce::String comment;
    juce::String lyrics;
    int userTextBytes = 0; // the least of the user-defined texts; each later one is longer
};

/** The texts of the fixture, without writing anything; `booklet` false gives the same frames with texts of a line
    each, the tags of an ordinary rip to compare with. */
LongTagsMp3 longTagsMp3Texts (bool booklet = true);

/** Writes the MP3 (a few seconds of clicks) with the long tags; false when the ffmpeg command can't encode. */
bool writeLongTagsMp3 (const juce::File& mp3, const LongTagsMp3& texts = longTagsMp3Texts(), double seconds = 4.0);
} // namespace tarnwick::test
