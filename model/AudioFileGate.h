// The one way into an audio file from outside: every reader of audio (analysis, tag reading, decks,
// previews, the mix renderer, stem splitting, sound pads, find music) opens files here, so a damaged or
// hostile file is refused before a framework reader can crash, spin or allocate what its header claims.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tarnwick
{
/** What any reader may be given: more channels than this no device plays (the framework's WAV and AIFF
    readers stall at 1,440 channels of 32-bit samples), and no real recording has a rate outside these. */
struct AudioFileLimits
{
    static constexpr unsigned int maxChannels = 64;
    static constexpr double lowestSampleRate = 4000.0;
    static constexpr double highestSampleRate = 768000.0;
};

/** A reader opened through the gate, or why the file was refused. */
struct OpenedAudioFile
{
    std::unique_ptr<juce::AudioFormatReader> reader; // null when refused
    juce::InputStream* stream = nullptr;             // what the reader reads, owned by the reader
    /** Why it was refused, as a phrase after "the file" ("is missing", "holds no MPEG audio frames"). Where the system
        wouldn't let the program look at, open or read the file, however far the checks got, it says so and why
        ("couldn't be read, as …"): that is no finding about the file's bytes. */
    juce::String problem;

    explicit operator bool() const noexcept { return reader != nullptr; }
};

/** Checks the file's own bytes first (as the container the chosen format reads, whatever the extension; the
    channel count and rate in its header; chunks holding XML are hidden from the framework's WAV reader, which
    parses them recursively), then opens a reader with the first of `formats` that takes the extension (for an
    Ogg holding Opus, FFmpeg's) and refuses what it reports beyond the limits, or a length the file's bytes
    cannot hold, and a file whose first frames fail to decode or decode to samples no recording holds (far beyond
    full scale, NaN or infinite). A reader of float samples goes on watching for such samples wherever it decodes
    (see problemWhileDecoding).
    Any thread; opens its own streams.
    With `byContentToo`, a file whose name has no known extension is opened by what its bytes hold. */
OpenedAudioFile openAudioFile (const juce::File& file, juce::AudioFormatManager& formats, bool byContentToo = false);

/** Empty when `file` names a regular file (after following links); otherwise why not. A pipe or a device
    given as a track's path would hold whoever opens it for as long as nothing writes to it. "is missing" only when
    nothing is there: a file in a folder the program may not enter "couldn't be read", which the thread's read
    watches are told. */
juce::String whyNotARegularFile (const juce::File& file);

/** The same through the process-wide format manager. */
OpenedAudioFile openAudioFile (const juce::File& file);

/** openAudioFile, for a player that plays a file as far as it can be read, as the readers of a WAV whose reads fail
    partway do: an MP3 whose frames, walked as it opens, could be read only up to a read the system refused opens
    holding those frames, and the read watches of the calling thread are told of the refused read. */
OpenedAudioFile openAudioFileUpToAFailedRead (const juce::File& file, juce::AudioFormatManager& formats);

/** The metadata pairs (RIFF INFO items and similar keys) the reader of a file the gate opens reports; nothing when
    it refuses the file. An MP3, whose reader reports none, is checked by its first frames only, found within a
    megabyte behind its tags: its frames are not walked, so that no caller waits as long as reading the whole file.
    Any thread. */
std::optional<juce::StringPairArray> readerMetadataOf (const juce::File& file);

/** Why a reader that openAudioFile gave stopped giving the file's audio: "decodes to samples far beyond full
    scale" once a block it decoded went there (bytes that are no recording), or "decodes to NaN or infinite
    samples" (a damaged float file); from then on every read gives silence and reports failure. Empty while it
    decodes as audio does. For the thread that reads it. */
juce::String problemWhileDecoding (const juce::AudioFormatReader& reader);

/** Empty when the file is audio the program can play: it opens through the gate and its first frames
    decode to samples. Otherwise the reason, for diagnostics; the library shows such a track as "Can't read". */
juce::String whyNotAudio (const juce::File& file);

/** Why the file is no audio the program can play, as far as its first bytes tell: what kind of file it is, its
    container's header, where an MP3's frames begin within its first megabyte and whether the program's decoder
    decodes them, or that the system wouldn't let the program read them. For saying why beside "Can't read" on the
    message thread, where whyNotAudio would walk the frames of a long MP3. Empty when they tell nothing against it. */
juce::String whyNotAudioAtAGlance (const juce::File& file);

/** True when `whyNotAudio` has nothing to say. */
bool isReadableAudio (const juce::File& file);

/** The most frames a file of `fileBytes` bytes can hold in the reader's format: exact for uncompressed
    samples, the tightest packing any codec here reaches otherwise, unbounded for formats it doesn't know. */
std::int64_t mostFramesIn (const juce::AudioFormatReader& reader, std::int64_t fileBytes);

/** Where the audio of a FLAC file ends by its frames. */
struct FlacFramesEnd
{
    std::int64_t frames = 0;
    /** False when no frame ends the file (it was cut inside its last frame, or bytes follow it): then `frames`
        is where the frame after the last whole one would end, the most the file can hold. */
    bool endsTheFile = true;
};

/** Where the audio of a FLAC file ends by its last frame: the frame that ends the file (before any ID3v1
    tag) and whose checksums hold, or else the last whole frame whose checksums hold up to the header of the
    frame after it. Empty when no such frame is found near the end. */
std::optional<FlacFramesEnd> flacFramesByItsLastFrame (juce::InputStream& input);
} // namespace tarnwick
