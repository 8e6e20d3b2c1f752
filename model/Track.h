// The record of one library track: its file, tags, analysis results, cues and stem state, and the text
// through which screens show it. A plain value; the library owns every track.
#pragma once

#include "model/MixEnums.h"
#include "model/MusicalKey.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace tarnwick
{
/** State of a track's background analysis; stored as its int value. */
enum class AnalysisStatus : int
{
    pending = 0,
    analyzing = 1,
    done = 2,
    failed = 3
};

/** State of a track's stem separation; stored as its int value. */
enum class StemStatus : int
{
    notSplit = 0,
    splitting = 1,
    ready = 2,
    failed = 3
};

/** "pending", "analyzing", "done", "failed"; "pending" for any other value. */
const juce::String& analysisStatusKey (AnalysisStatus status);

/** "notSplit", "splitting", "ready", "failed"; "notSplit" for any other value. */
const juce::String& stemStatusKey (StemStatus status);

/** A track's beat grid as a deck receives it. */
struct BeatGrid
{
    double bpm = 0.0;       // beats per minute
    double firstBeat = 0.0; // seconds

    bool operator== (const BeatGrid&) const = default;

    /** Where `seconds` lies within its beat, 0..1 (0 on a beat); 0 without a usable tempo. Defined with the
        timeline mathematics in MixTimeline.cpp. */
    double beatPhase (double seconds) const noexcept;
    /** The shift in seconds to add to B's position so that B's beat phase at secondsB meets this grid's phase
        at secondsA, by less than half a beat either way; 0 when B has no usable tempo. */
    double phaseOffsetTo (double secondsA, const BeatGrid& gridB, double secondsB) const noexcept;
    /** The beat of this grid nearest to `seconds` (halves round away from the first beat); it lies before 0
        when the first beat is less than half a beat into the track. `seconds` unchanged without a usable
        tempo. */
    double nearestBeat (double seconds) const noexcept;
};

/** One separated stem of a track and its audio file. */
struct StemFile
{
    Stem stem = Stem::other;
    juce::File file;

    bool operator== (const StemFile&) const = default;
};

struct Track
{
    static constexpr int numHotCues = 8;
    /** How far what a file holds may fall short of the track's analysed duration and still count as all of it: a
        length measured through another decoder may differ by a codec frame or two. */
    static constexpr double durationToleranceSeconds = 0.1;

    juce::String id; // unique in the library
    juce::String title;
    juce::String artist;
    bool artistFromFileName = false;         // the import's stand-in: a tag's artist may replace it
    juce::String path;                       // full path of the audio file
    double duration = 0.0;                   // seconds
    std::optional<double> bpm;               // beats per minute of the grid; none until known
    double firstBeat = 0.0;                  // seconds; the downbeat the user may move
    std::optional<double> detectedFirstBeat; // seconds; as the analysis found it
    std::optional<double> cuePoint;          // seconds
    juce::String key;                        // Camelot code such as "8A"; empty until known
    double energy = 0.5;                     // 0..1
    AnalysisStatus analysis = AnalysisStatus::pending;
    StemStatus stemStatus = StemStatus::notSplit;
    double stemProgress = 0.0; // 0..1, not stored
    int stemCount = 0;         // stems present once ready, not stored
    juce::Time addedAt {};     // milliseconds since 1970
    juce::String album;
    juce::String albumArtist;
    juce::String label; // record label
    juce::String isrc;
    juce::String genre;
    juce::String composer;
    juce::String comment;
    int year = 0; // 0 means no year
    juce::String license;
    juce::String sourceURL;
    std::array<std::optional<double>, numHotCues> hotCues {}; // seconds; pad i is entry i
    std::array<juce::String, numHotCues> hotCueNames {};
    /** The file as the analysis last read it ("<bytes>:<modified ms>", see fileStampOf), or one of the stamps below.
        Empty on tracks analysed before MP3s were read by their frames: their stored lengths may be guesses. */
    juce::String analysedFileStamp;
    /** Stamps a track whose reading ended the program: it is not read again unless the user asks. */
    static constexpr const char* endedTheProgramStamp = "ended the program";
    /** Stamps a track analysed before MP3s were read by their frames that is being analysed again: its cues follow
        the audio if the program reads it elsewhere. Kept by the stamps below until an analysis has read the file. */
    static constexpr const char* analysedOnAnEarlierReadStamp = "analysed on an earlier read";
    /** Stamps a track failed because the system wouldn't let its file be read in whole (no permission, I/O errors, a
        drive gone while it was read): it is analysed again at the next start. */
    static constexpr const char* readRefusedStamp = "the system wouldn't let it be read";
    /** Stamps a track whose analysis was stuck in a read when the program last ended (a drive that doesn't answer): it
        is analysed again at the next start. */
    static constexpr const char* readsNeverReturnedStamp = "its reads never returned";

    /** True when the track is stamped `stamp`, alone or keeping the mark of analysedOnAnEarlierReadStamp. */
    bool isStamped (const char* stamp) const;
    /** True when the track's cues were placed on an earlier read of its file: the mark analysedOnAnEarlierReadStamp,
        alone or kept by a stamp of stampNotRead. The analysis that reads the file moves them with its audio. */
    bool analysedOnAnEarlierRead() const;
    /** Stamps what kept the analysis from reading the file (endedTheProgramStamp, readRefusedStamp,
        readsNeverReturnedStamp), keeping the mark analysedOnAnEarlierReadStamp where the track has it. */
    void stampNotRead (const char* why);

    bool operator== (const Track&) const = default;

    /** Artist and album, each only when not empty, joined by " · ". */
    juce::String artistAndAlbum() const;

    /** Whole seconds as minutes and two-digit seconds: "0:59", "60:00". */
    juce::String durationText() const;

    /** The tempo with one decimal ("128.0"), or "—" when unknown. */
    juce::String bpmText() const;

    /** Why the library holds the track's file as not readable where its stamp says so (its reading ended the program,
        its reads never returned, the system wouldn't let it be read), as a clause for "Can't read this file: …";
        empty for any other track. Looking at such a file again could wait as long as its reads did. */
    juce::String whyNotReadableAsStamped() const;

    /** The grid when the tempo is known. */
    std::optional<BeatGrid> beatGrid() const;

    /** The key parsed from its Camelot code; none when empty or not a code. */
    std::optional<MusicalKey> musicalKey() const;
};
} // namespace tarnwick
