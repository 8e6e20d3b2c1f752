// Measuring again the length of a track analysed before MP3s were read by their frames: the framework's reader
// guessed an MP3's length from its first frame when no Xing/Info frame counted them, counted MPEG-2 frames twice
// and placed the audio of a file cut out of a longer stream early. The library runs this on its analysis pool for
// every such track whose file can be opened, and merges what it finds without touching what the DJ set.
#pragma once

#include "model/TrackAnalyser.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarnwick
{
/** What the library held of the track when its measure was queued. */
struct StoredLength
{
    double seconds = 0.0;
    bool failed = false;     // the analysis refused the file: it is analysed in full once the file changed
    juce::String fileStamp;  // the file as the last analysis read it, if any
    bool gridAndKey = false; // tempo and key known: nothing but the length needs the audio
};

/** What measuring one track found. */
struct LengthMeasure
{
    enum class Finding
    {
        fileAway,      // not there (a drive not mounted): still to do
        readRefused,   // there, but the system wouldn't let it be read in whole, or it changed while read: still to do
        fileUnchanged, // refused before, and the file is as it was then
        notAudio,      // read in whole, and its bytes are no audio the program plays: stored, as the refusal it is
        lengthRight,   // the stored length is the frames' length
        lengthOnly,    // the stored length is a little off: heldSeconds replaces it, nothing else moves
        audioRead      // the audio was analysed again: `analysis` holds the outcome
    };

    Finding finding = Finding::fileAway;
    juce::String fileStamp; // the file as read now
    double heldSeconds = 0.0;
    /** How much later the program's read has the file's audio than the read the track was analysed on: its stored
        positions move by as much, and the audio is read again. 0 where it didn't move, or where nothing told. */
    double audioMovedSeconds = 0.0;
};

/** Lengths closer than this are the same length: the analysis keeps the decoder's sample count. */
constexpr double sameLengthSeconds = 0.001;

/** Pool thread. Measures the file against what was stored; where the audio must be read again it runs `analyser`
    and leaves its outcome in `analysis`. Only a file whose every read succeeded, and that stayed as it was while it was
    read, is judged; any other is found readRefused. Touches no library state. */
LengthMeasure measureTrackLength (const juce::File& audioFile, const StoredLength& stored, TrackAnalyser& analyser,
                                  const std::function<bool()>& shouldStop, TrackAnalysis& analysis);
} // namespace tarnwick
