// MP3 lengths measured again: tracks analysed before MP3s were read by their frames may hold a guessed length,
// and those the old reader refused may open now. Each is measured once its file can be opened, at a start or when
// a deck or an export uses it; what a measure finds is stored with the track, so no quit, kill or missing drive
// makes the library forget one still to do.
#include "model/AudioFileGate.h"
#include "model/DataFolder.h"
#include "model/FileReads.h"
#include "model/LengthMeasure.h"
#include "model/Library.h"
#include "model/Mp3FrontMove.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace tarnwick
{
namespace
{
/** The measure by what the file's bytes hold, as far as they could be read. */
LengthMeasure measureWhatTheFileHolds (const juce::File& audioFile, const StoredLength& stored, TrackAnalyser& analyser,
                                       const std::function<bool()>& shouldStop, TrackAnalysis& analysis)
{
    using Finding = LengthMeasure::Finding;
    LengthMeasure measure;
    if (audioFile == juce::File() || !audioFile.existsAsFile())
    {
        // Away (tried again at the next start, load or export), unless the system wouldn't let the program look: a
        // file in a folder it may not enter is there, and a refused read.
        const FileReadWatch look;
        (void) whyNotARegularFile (audioFile);
        if (look.systemRefusedARead())
            measure.finding = Finding::readRefused;
        return measure;
    }

    measure.fileStamp = Library::fileStampOf (audioFile);
    const auto readAgain = [&]() -> void
    {
        try
        {
            analysis = analyser.analyse (audioFile, shouldStop);
        }
        catch (const std::exception&)
        {
            analysis = {};
        }
        measure.finding = analysis.result ? Finding::audioRead : Finding::notAudio;
    };

    if (stored.failed)
    {
        if (measure.fileStamp == stored.fileStamp)
            measure.finding = Finding::fileUnchanged;
        else
            readAgain();
        return measure;
    }

    {
        const auto opened = openAudioFile (audioFile);
        if (!opened || opened.reader->sampleRate <= 0.0)
        {
            measure.finding = Finding::notAudio;
            return measure;
        }
        measure.heldSeconds = (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
    }
    const auto move = measureMp3FrontMove (audioFile);
    if (move.finding == Mp3FrontMove::Finding::unknown)
        std::cout << "[library] nothing at the front of " << audioFile.getFileName()
                  << " tells whether the program reads its audio where it was analysed; its positions stay"
                  << std::endl;
    measure.audioMovedSeconds = move.seconds();
    const bool audioMoved = measure.audioMovedSeconds != 0.0;

    // Where its audio didn't move, a file holds the samples it was analysed on up to its old end: a length a little
    // off moves nothing else.
    const auto difference = std::abs (measure.heldSeconds - stored.seconds);
    if (!audioMoved && difference <= sameLengthSeconds)
        measure.finding = Finding::lengthRight;
    else if (!audioMoved && difference <= Track::durationToleranceSeconds && stored.gridAndKey)
        measure.finding = Finding::lengthOnly;
    else
        readAgain();
    return measure;
}
} // namespace

LengthMeasure measureTrackLength (const juce::File& audioFile, const StoredLength& stored, TrackAnalyser& analyser,
                                  const std::function<bool()>& shouldStop, TrackAnalysis& analysis)
{
    const FileReadWatch reads;
    auto measure = measureWhatTheFileHolds (audioFile, stored, analyser, shouldStop, analysis);

    // What the system wouldn't let it read (no permission, I/O errors), or what changed or went while it was read (a
    // folder renamed, a drive unmounted), was not judged: it waits, as a file that isn't there does.
    if (measure.finding != LengthMeasure::Finding::fileAway &&
        (reads.systemRefusedARead() || Library::fileStampOf (audioFile) != measure.fileStamp))
    {
        measure.finding = LengthMeasure::Finding::readRefused;
        analysis = {};
    }
    return measure;
}

//==============================================================================================================
bool Library::lengthMeasureDue (const Track& track)
{
    if (track.analysis != AnalysisStatus::done && track.analysis != AnalysisStatus::failed)
        return false;
    // A track whose analysis, asked for, is still to read its file is analysed in full at the next start.
    if (track.isStamped (Track::endedTheProgramStamp) || track.analysedOnAnEarlierRead() ||
        !track.path.endsWithIgnoreCase (".mp3"))
        return false;
    // A file refused since may have changed: the measure looks at its stamp before reading it again.
    return track.analysis == AnalysisStatus::failed || track.analysedFileStamp.isEmpty();
}

void Library::measureLengthIfDue (const juce::String& trackId)
{
    const auto* track = findTrack (trackId);
    if (track == nullptr || !lengthMeasureDue (*track) || !lengthMeasuresQueued.insert (trackId).second)
        return;
    queueAnalysis ({trackId, true});
}

juce::String Library::fileStampOf (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    return juce::String (file.getSize()) + ":" + juce::String (file.getLastModificationTime().toMilliseconds());
}

void Library::forgetMeasuresOfEarlierVersions()
{
    // The marker of a one-time measure that gave up on files it couldn't open: the tracks say what is left to do.
    (void) dataFolder().getChildFile ("mp3-lengths-measured").deleteFile();
}

void Library::noteStartMeasureMerged (const juce::String& trackId, const LengthMeasure* measure)
{
    if (startMeasures.erase (trackId) == 0)
        return;
    if (measure != nullptr && measure->finding == LengthMeasure::Finding::fileAway)
        ++startMeasuresAway;
    if (measure != nullptr && measure->finding == LengthMeasure::Finding::readRefused)
        ++startMeasuresNotRead;
    tellStartMeasuresOnceDone();
}

void Library::noteStartMeasureWaiting (const juce::String& trackId)
{
    if (startMeasures.erase (trackId) == 0)
        return;
    ++startMeasuresWaiting;
    tellStartMeasuresOnceDone();
}

void Library::tellStartMeasuresOnceDone()
{
    if (!startMeasures.empty())
        return;
    std::cout << "[library] MP3 lengths measured; " << startMeasuresAway << " files weren't there"
              << (startMeasuresWaiting > 0 ? ", " : " and ") << startMeasuresNotRead << " couldn't be read";
    if (startMeasuresWaiting > 0)
        std::cout << " and " << startMeasuresWaiting << (startMeasuresWaiting == 1 ? " waits" : " wait")
                  << " on reads that haven't come back";
    std::cout << "; they are measured when they can be" << std::endl;
}

void Library::followTheAudio (Track& track, double movedSeconds, bool gridToo)
{
    // None goes before the file's start: a first beat stays on its grid a beat later.
    if (gridToo && track.bpm.value_or (0.0) > 0.0)
    {
        const auto moveBeat = [beatSeconds = 60.0 / *track.bpm, movedSeconds] (double& beat)
        {
            beat += movedSeconds;
            if (beat < 0.0)
                beat -= std::floor (beat / beatSeconds) * beatSeconds;
            if (!std::isfinite (beat) || beat < 0.0)
                beat = 0.0;
        };
        moveBeat (track.firstBeat);
        if (track.detectedFirstBeat)
            moveBeat (*track.detectedFirstBeat);
    }
    if (track.cuePoint)
        track.cuePoint = std::max (*track.cuePoint + movedSeconds, 0.0);
    for (auto& cue : track.hotCues)
        if (cue)
            cue = std::max (*cue + movedSeconds, 0.0);
    // Before the save that stores the moved positions: a kill in between leaves nothing out of step.
    if (onAudioMoved)
        onAudioMoved (track.id, movedSeconds);
}

bool Library::mergeLengthMeasure (Track& track, const LengthMeasure& measure, std::optional<AnalysisResult>& result)
{
    using Finding = LengthMeasure::Finding;
    switch (measure.finding)
    {
        case Finding::fileAway:
        case Finding::readRefused:
        case Finding::fileUnchanged:
            return false;
        case Finding::notAudio:
        case Finding::lengthRight:
            break;
        case Finding::lengthOnly:
            track.duration = measure.heldSeconds;
            break;
        case Finding::audioRead:
        {
            if (!result.has_value())
                break;
            // What the wrong length made wrong, and what the track never had; the tempo, key and texts the DJ may
            // have set stay, and the positions move only as far as the audio did.
            track.duration = result->duration;
            track.energy = result->energy;
            if (measure.audioMovedSeconds != 0.0)
                followTheAudio (track, measure.audioMovedSeconds, true);
            if (result->tempo && !track.bpm.has_value())
            {
                track.bpm = result->tempo->bpm;
                track.firstBeat = result->tempo->firstBeat;
                track.detectedFirstBeat = result->tempo->firstBeat;
            }
            if (result->key && track.key.isEmpty())
                track.key = result->key->camelotCode();
            adoptAnalysedWaveform (track.id, result->waveform);
            break;
        }
    }
    track.analysedFileStamp = measure.fileStamp;
    return true;
}
} // namespace tarnwick
