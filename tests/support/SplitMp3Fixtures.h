// MP3s as a frame-exact splitter leaves them: stretches of an encoder's frames cut out of a longer stream, so that
// their first frames draw on bytes before the file, from LAME's V0, V2, CBR 128 and CBR 320 encodings of clicks at
// 120 BPM over a tone and noise whose level changes every half second (frames of every size, whose main data reaches
// one or two frames back). And where the framework's own MP3 reader, which earlier versions read them with, put
// their audio, found by lining its read up against the whole file.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tarnwick::test
{
/** The encodings a split is cut from, named as "VBR V0", "VBR V2", "CBR 128" and "CBR 320". */
struct Mp3Encoding
{
    const char* name;
    juce::StringArray options;
    int sampleRate = 44100;
    int channels = 2;
};
const std::vector<Mp3Encoding>& splitMp3Encodings();

/** Clicks over a tone under noise whose level changes every half second, stereo at 44.1 kHz: frames of every size,
    whose main data reaches one or two frames back. */
juce::AudioBuffer<float> splitMp3SourceSignal (double seconds);

/** The signal, `seconds` long, encoded as `encoding` into `folder`. */
juce::File writeMp3ToSplit (const juce::File& folder, const Mp3Encoding& encoding, double seconds);

struct SplitMp3
{
    juce::String name; // e.g. "CBR 128 from frame 300"
    juce::File file;
    juce::File whole;   // the encoder's file it was cut from
    int firstFrame = 0; // the whole file's audio frame it begins with
};

/** `frames` audio frames of `whole` from its frame `firstFrame` on, written beside it; with `tagged`, behind a small
    ID3v2 tag, as splitters write one. */
SplitMp3 splitMp3 (const juce::File& whole, int firstFrame, int frames, bool tagged = false);

/** How many samples later than the framework's own reader the program's reader gives the split's audio: where the
    framework's read of the split lines up best with the whole file, against where the split's frames stand in the
    whole file. Found by correlation over a stretch a little past the split's front, independently of how the
    program measures it. */
juce::int64 samplesTheFrameworkReadPutTheAudioEarly (const SplitMp3& split);

/** True when the first audio frame's main data begins before it, in bytes the file doesn't hold. */
bool firstFrameDrawsOnBytesBefore (const juce::File& mp3);

/** The same for the version that read MP3s with the framework's decoder from their front, standing one frame of
    silence in for a first frame whose main data lies before the file (the decoder makes nothing of it). */
juce::int64 samplesThePreviousVersionPutTheAudioEarly (const SplitMp3& split);

/** How many samples further into the whole file `splitReader`'s read of the split lines up than where the split's
    frames stand in it: 0 for a reader that gives each frame at its own place. */
juce::int64 samplesReadOff (const SplitMp3& split, juce::AudioFormatReader& splitReader);
} // namespace tarnwick::test
