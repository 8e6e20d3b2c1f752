/*
 * Turns a track's stored fields into display text, status keys and optional musical values, and
 * keeps the stamp that says how its file was last read. A stamp is one string, either a reason
 * alone or a reason followed by the mark of an earlier read, so the methods that write and test it
 * must agree on the "; " between them.
 */
#include "model/Track.h"

#include <cmath>

namespace tarnwick
{
const juce::String& analysisStatusKey (AnalysisStatus status)
{
    // Static, so the returned reference stays valid after the call; the order must follow the
    // enum's values, which serve as indices.
    static const juce::String keys[] = {"pending", "analyzing", "done", "failed"};
    const auto index = static_cast<int> (status);
    return index >= 0 && index < 4 ? keys[index] : keys[0];
}

const juce::String& stemStatusKey (StemStatus status)
{
    static const juce::String keys[] = {"notSplit", "splitting", "ready", "failed"};
    const auto index = static_cast<int> (status);
    return index >= 0 && index < 4 ? keys[index] : keys[0];
}

juce::String Track::artistAndAlbum() const
{
    if (artist.isEmpty())
        return album;
    if (album.isEmpty())
        return artist;
    return artist + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + album; // " · "
}

namespace
{
// A stamp of stampNotRead that keeps the mark of a track analysed on an earlier read.
juce::String keepingTheMark (const char* why)
{
    return juce::String (why) + "; " + Track::analysedOnAnEarlierReadStamp;
}
} // namespace

bool Track::isStamped (const char* stamp) const
{
    // Compares the whole string, so a mark kept behind a reason is found by
    // analysedOnAnEarlierRead, not by passing the mark here.
    return analysedFileStamp == stamp || analysedFileStamp == keepingTheMark (stamp);
}

bool Track::analysedOnAnEarlierRead() const
{
    return analysedFileStamp == analysedOnAnEarlierReadStamp ||
           analysedFileStamp.endsWith (juce::String ("; ") + analysedOnAnEarlierReadStamp);
}

void Track::stampNotRead (const char* why)
{
    // The old stamp is tested before it is overwritten. Only the mark carries over, not the old
    // reason, so repeated stamping never makes the string grow.
    analysedFileStamp = analysedOnAnEarlierRead() ? keepingTheMark (why) : juce::String (why);
}

juce::String Track::whyNotReadableAsStamped() const
{
    if (isStamped (readsNeverReturnedStamp))
        return "reading it never returned when the program last ended (is it on a drive that doesn't answer?); it is "
               "read again at the next start";
    if (isStamped (endedTheProgramStamp))
        return "reading it ended the program";
    if (isStamped (readRefusedStamp))
        return "the system wouldn't let the program read it in whole (no permission, or a drive that gives errors); it "
               "is read again at the next start";
    return {};
}

juce::String Track::durationText() const
{
    // Whole seconds, truncated; a duration that is negative or not a number reads as 0:00.
    const auto wholeSeconds = std::isfinite (duration) && duration > 0.0
                                  ? static_cast<juce::int64> (std::min (duration, 1.0e15))
                                  : juce::int64 {0};
    // 125.9 seconds gives "2:05". The cap at 1.0e15 keeps the cast within int64, as converting a
    // larger double would be undefined.
    return juce::String (wholeSeconds / 60) + ":" + juce::String (wholeSeconds % 60).paddedLeft ('0', 2);
}

juce::String Track::bpmText() const
{
    if (!bpm)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")); // "—"
    return juce::String (*bpm, 1);
}

std::optional<BeatGrid> Track::beatGrid() const
{
    if (!bpm)
        return std::nullopt;
    // Only a missing tempo gives no grid; a stored tempo of 0 is passed on as it is.
    return BeatGrid {*bpm, firstBeat};
}

std::optional<MusicalKey> Track::musicalKey() const
{
    if (key.isEmpty())
        return std::nullopt;
    return MusicalKey::fromCamelot (key);
}
} // namespace tarnwick
