// MP3 files as people get them, made with FFmpeg's LAME encoder from one signal: every MPEG version and
// rate, constant and variable bit rates, with and without the encoder's Xing/Info frame, and two files
// joined end to end; and the tags taggers write around an MP3's frames, built byte by byte.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tarnwick::test
{
struct Mp3Kind
{
    const char* name;
    int sampleRate;
    int channels;
    juce::StringArray encoding; // the encoder's rate options
    bool withInfoFrame;
    bool joinedTwice = false; // the file written twice, one after the other (each with its tags)
};

/** The table: MPEG-1 CBR 128/192/320, VBR V0/V2 and ABR; MPEG-2 and 2.5 at every rate; each with and without
    the Info frame; and two joined files. */
const std::vector<Mp3Kind>& everyMp3Kind();

/** Clicks at 120 BPM over a quiet sine to the very end, stereo at 44.1 kHz: what every table entry encodes. */
juce::AudioBuffer<float> mp3SourceSignal (double seconds);

/** Writes `source` (a WAV of mp3SourceSignal) as `kind` into `mp3`. */
bool writeMp3 (const juce::File& source, const Mp3Kind& kind, const juce::File& mp3);

/** The length in seconds the framework's own MP3 reader gives the file: what earlier versions stored as its track's
    length, a guess from the first frame when no Xing/Info frame counts the frames. */
double secondsTheFrameworkGuesses (const juce::File& file);

/** How many frames FFmpeg decodes from the file (it leaves out the encoder's delay and padding when the Info
    frame gives them); −1 when it can't. */
juce::int64 framesFfmpegDecodes (const juce::File& file);

/** How far a length read from an MP3's frames may lie beyond FFmpeg's: the encoder's delay and padding, which
    the program keeps as the framework's decoder gives them (at most 1105 + 1152 samples), and a frame. */
juce::int64 mostFramesBeyondFfmpeg (int samplesPerFrame);

/** The file as FFmpeg decodes it, in its own channels and rate (two channels at most); empty when it can't. */
juce::AudioBuffer<float> decodeWithFfmpeg (const juce::File& file, int channels);

/** Where each audio frame of an MP3 an encoder wrote begins: frames chained from the first after the ID3v2 tag,
    the encoder's Info frame left out. */
std::vector<juce::int64> mp3AudioFrameOffsets (const juce::MemoryBlock& bytes);

/** An ID3v2 tag holding a title and a front cover of `coverBytes` bytes (a JPEG's first bytes, then random ones):
    version 2.3, or 2.4 with the footer taggers write after a tag at the end of a file. */
juce::MemoryBlock id3v2TagWithCover (int coverBytes, bool withFooter = false, juce::int64 seed = 1);

/** An APEv2 tag holding a title and a front cover of `coverBytes` random bytes: its header, items and footer, or
    its items and footer only, as some taggers write it at the end of a file. */
juce::MemoryBlock apeTagWithCover (int coverBytes, bool withHeader, juce::int64 seed = 2);

/** A Lyrics3 v2 tag holding `lyricsBytes` of lyrics: "LYRICSBEGIN", its fields, its size in six digits and
    "LYRICS200", as taggers write it before an ID3v1 tag. */
juce::MemoryBlock lyrics3Tag (int lyricsBytes);

/** An ID3v1 tag: "TAG" and its 125 bytes of fields. */
juce::MemoryBlock id3v1Tag();
} // namespace tarnwick::test
