#include "model/Library.h"

#include "model/AudioFileSearch.h"
#include "model/AudioFileTypes.h"
#include "model/DataFolder.h"
#include "model/FileReads.h"
#include "model/Identifiers.h"
#include "model/LibraryFile.h"
#include "model/Mp3FrontMove.h"
#include "model/TagReader.h"
#include "model/TrackFiles.h"
#include "model/TrackNaming.h"
#include "model/UnreadableData.h"
#include "model/WaveformFile.h"
#include "platform/WorkerStop.h"

#include <iostream>
#include <mutex>
#include <set>
#include <unordered_set>

namespace tarnwick
{
namespace
{
constexpr int analysisThreads = 2;
// How often the library looks whether the reads of an analysis still come back.
constexpr int readWatchIntervalMs = 250;

void printLibraryLine (const juce::String& text)
{
    std::cout << "[library] " << text << std::endl;
}

constexpr juce::juce_wchar replacementCharacter = 0xfffd;

juce::String nameNotTextSentence (const juce::File& shown, bool isFolder)
{
    return "Couldn't import " + juce::String (isFolder ? "the folder \"" : "\"") + shown.getFileName() + "\" in " +
           shown.getParentDirectory().getFullPathName() +
           ": its name isn't valid UTF-8 text, so the program can't open it by that name. Rename it and import "
           "it again.";
}

juce::File artworkFolder()
{
    return dataFolder().getChildFile ("Artwork");
}

enum class PictureType
{
    none,
    jpeg,
    png
};

PictureType sniffPicture (const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() <= 8)
        return PictureType::none;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    if (data[0] == 0xFF && data[1] == 0xD8)
        return PictureType::jpeg;
    if (data[0] == 0x89 && data[1] == 0x50)
        return PictureType::png;
    return PictureType::none;
}

// What a marker says of its file's analysis, on its first line. A marker found at a start names the file that ended
// the program only when it says the file was analysed alone: any other may be a bystander of a kill or a crash.
enum class MarkerKind
{
    beside,           // analysed beside others (an empty line)
    alone,            // analysed with nothing else running
    waitingOnReads,   // analysed, but its reads stopped coming back: it runs nothing that could end the program
    toBeAnalysedAlone // in flight when the program ended; to be analysed alone, and not begun yet
};

struct MarkerText
{
    MarkerKind kind;
    const char* text;
};
constexpr MarkerText markerTexts[] = {{MarkerKind::alone, "alone"},
                                      {MarkerKind::waitingOnReads, "waiting on its reads"},
                                      {MarkerKind::toBeAnalysedAlone, "to be analysed alone"}};
// The second line, when there is one: how many quits in a row had to end the program while the file's reads never
// returned.
constexpr const char* quitsEndedText = "quits that ended while its reads never returned: ";

struct MarkerContent
{
    MarkerKind kind = MarkerKind::beside;
    int quitsEndedWhileWaiting = 0;
};

MarkerContent readMarker (const juce::File& marker)
{
    juce::StringArray lines;
    lines.addLines (marker.loadFileAsString());
    MarkerContent content;
    for (const auto& known : markerTexts)
        if (lines.size() > 0 && lines[0].trim() == known.text)
            content.kind = known.kind;
    if (lines.size() > 1 && lines[1].startsWith (quitsEndedText))
        content.quitsEndedWhileWaiting =
            std::max (0, lines[1].fromFirstOccurrenceOf (quitsEndedText, false, false).getIntValue());
    return content;
}

/** Replaces the marker in one step, so that a kill at any moment leaves the old content or the new. */
void writeMarker (const juce::File& marker, MarkerContent content)
{
    juce::String text;
    for (const auto& known : markerTexts)
        if (known.kind == content.kind)
            text = known.text;
    if (content.quitsEndedWhileWaiting > 0)
        text << "\n" << quitsEndedText << content.quitsEndedWhileWaiting;
    // Two analyses starting together may both make the folder; the one that finds it made meanwhile is told it
    // failed, and its file must be marked all the same.
    (void) marker.getParentDirectory().createDirectory();
    if (marker.getParentDirectory().isDirectory())
        (void) (text.isEmpty() && !marker.exists() ? marker.create()
                                                   : marker.replaceWithText (text, false, false, "\n"));
}

/** What a start makes of a marker it finds. */
struct MarkerVerdict
{
    enum
    {
        analyseAloneAgain, // it may have been a bystander, or its analysis was cut short by the quit
        endedTheProgram,   // analysed alone when the program ended, with no quit under way
        readsNeverReturned // its reads never returned while quits had to end the program, twice in a row
    } verdict;
    int quitsEndedWhileWaiting = 0; // carried into its next analysis
};

/** Two quits in a row ended while a file's reads never returned: a file on a drive that doesn't answer. */
constexpr int quitsEndedBeforeItIsMarked = 2;

MarkerVerdict judgeMarker (const MarkerContent& found, bool aQuitEndedTheProgram)
{
    if (aQuitEndedTheProgram)
    {
        // The patience rule (or a kill) ended a quit: no file ended the program. One whose reads never returned counts
        // that quit; one that read on breaks its row; one not begun yet carries it.
        const auto quits = found.kind == MarkerKind::waitingOnReads      ? found.quitsEndedWhileWaiting + 1
                           : found.kind == MarkerKind::toBeAnalysedAlone ? found.quitsEndedWhileWaiting
                                                                         : 0;
        if (quits >= quitsEndedBeforeItIsMarked)
            return {MarkerVerdict::readsNeverReturned, quits};
        return {MarkerVerdict::analyseAloneAgain, quits};
    }
    if (found.kind == MarkerKind::alone)
        return {MarkerVerdict::endedTheProgram, 0};
    // A crash or a kill elsewhere: a file waiting on its reads ran nothing, and keeps what it counted.
    return {MarkerVerdict::analyseAloneAgain, found.quitsEndedWhileWaiting};
}

// Written beside the markers when the program begins to quit: a marker found with it was left by the quit (a worker
// that could not stop ended the process, or a kill ended the quit), not by its file. No track's id holds a dot.
juce::File quitNoteFile()
{
    return dataFolder().getChildFile ("Analysing").getChildFile ("quitting.note");
}

// An audio file named by a stored path; a path that is not absolute names no file.
juce::File audioFileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

// One analysis on the pool, shared by its job and the library's watch for reads that never return. The job marks its
// file while it runs (the marker outlives the analysis only if the program does not); the watch marks it anew when its
// reads stop coming back, or come back again.
struct Library::AnalysisInFlight
{
    AnalysisInFlight (juce::String id, juce::File marker, bool runsAlone, int quitsEnded,
                      std::function<double()> millisecondsNow)
        : trackId (std::move (id))
        , markerFile (std::move (marker))
        , alone (runsAlone)
        , quitsEndedWhileWaiting (quitsEnded)
        , clockMs (std::move (millisecondsNow))
    {
    }

    const juce::String trackId;
    const juce::File markerFile;
    const bool alone;
    const int quitsEndedWhileWaiting; // carried over from the starts before, while its reads never returned
    /** Reads that came back and questions whether to stop: while it goes up, the analysis works. */
    std::atomic<std::uint64_t> steps {0};

    /** Pool thread, as the analysis begins. */
    void begin()
    {
        const std::scoped_lock sl (lock);
        if (markerFile != juce::File())
            writeMarker (markerFile, {alone ? MarkerKind::alone : MarkerKind::beside, quitsEndedWhileWaiting});
        begunAtMs = clockMs();
        begun = true;
    }

    /** Pool thread, as the analysis ends. */
    void end()
    {
        const std::scoped_lock sl (lock);
        if (markerFile != juce::File())
            (void) markerFile.deleteFile();
        ended = true;
    }

    /** Message thread: marks it anew while it runs; nothing once it has ended, whose marker is gone. */
    void remark (MarkerContent content)
    {
        const std::scoped_lock sl (lock);
        if (begun && !ended && markerFile != juce::File())
            writeMarker (markerFile, content);
    }

    /** When it began, once it has. */
    std::optional<double> begunAt()
    {
        const std::scoped_lock sl (lock);
        return begun ? std::optional<double> (begunAtMs) : std::nullopt;
    }

    // Message thread: what the watch saw last.
    bool watched = false;
    std::uint64_t stepsSeen = 0;
    double stepsSeenAtMs = 0.0;
    bool waitingOnReads = false;
    bool markedAlone = alone; // false once another analysis ran beside it

private:
    const std::function<double()> clockMs;
    std::mutex lock;
    bool begun = false, ended = false;
    double begunAtMs = 0.0;
};

// What a job captures: copies only, and the shared liveness flag. It never touches the library object.
struct Library::AnalysisJob final : public juce::ThreadPoolJob
{
    AnalysisJob (Library* ownerToPostTo, std::shared_ptr<AnalysisInbox> resultInbox, juce::String id, juce::File audio,
                 juce::File waveform, std::shared_ptr<AnalysisInFlight> inFlight,
                 std::optional<StoredLength> lengthToMeasure, std::shared_ptr<TrackAnalyser> analyserToRun,
                 std::shared_ptr<std::atomic<bool>> liveness)
        : juce::ThreadPoolJob ("Tarnwick analysis job")
        , owner (ownerToPostTo)
        , inbox (std::move (resultInbox))
        , trackId (std::move (id))
        , audioFile (std::move (audio))
        , waveformFile (std::move (waveform))
        , flight (std::move (inFlight))
        , storedLength (std::move (lengthToMeasure))
        , trackAnalyser (std::move (analyserToRun))
        , alive (std::move (liveness))
    {
    }

    JobStatus runJob() override
    {
        Library::runAnalysisJob (*this);
        return jobHasFinished;
    }

    Library* owner;
    std::shared_ptr<AnalysisInbox> inbox;
    juce::String trackId;
    juce::File audioFile;
    juce::File waveformFile;
    std::shared_ptr<AnalysisInFlight> flight;
    std::optional<StoredLength> storedLength; // set when the job measures a length instead of analysing
    bool measuresTheAudiosMove = false;       // analysed on an earlier read: where that read had the audio
    std::shared_ptr<TrackAnalyser> trackAnalyser;
    std::shared_ptr<std::atomic<bool>> alive;
};

// What a job hands to the message thread: the tags without their picture, and the result if any.
struct Library::AnalysisOutcome
{
    juce::String trackId;
    TrackTags tags;
    std::optional<AnalysisResult> result;
    std::shared_ptr<AnalysisInFlight> flight;
    juce::String fileStamp;                     // the file as the analysis read it
    std::optional<LengthMeasure> lengthMeasure; // what a measure found, when the job measured
    bool readRefused = false; // the system wouldn't let the analysis read the file in whole, or it changed meanwhile
    double audioMovedSeconds = 0.0; // an analysis again after an earlier read: how far the audio moved
};

// Where jobs leave their results for the message thread. One message collects whatever has arrived, so a
// burst of results costs a few messages instead of one each, all queued ahead of the user's next key.
struct Library::AnalysisInbox
{
    /** Any thread. True when the message thread must be asked to come: nothing was waiting, or it stopped
        asking after finding the inbox empty. */
    bool add (AnalysisOutcome outcome)
    {
        const std::scoped_lock lock (mutex);
        waiting.push_back (std::move (outcome));
        return !std::exchange (collectionAsked, true);
    }

    /** Message thread. The oldest result; none once empty, after which the next add asks again. */
    std::optional<AnalysisOutcome> takeOldest()
    {
        const std::scoped_lock lock (mutex);
        if (waiting.empty())
        {
            collectionAsked = false;
            return std::nullopt;
        }
        auto oldest = std::move (waiting.front());
        waiting.pop_front();
        return oldest;
    }

private:
    std::mutex mutex;
    std::deque<AnalysisOutcome> waiting;
    bool collectionAsked = false;
};

//==============================================================================================================
Library::Library()
    : Library (makeDefaultTrackAnalyser())
{
}

Library::Library (std::shared_ptr<TrackAnalyser> analyserToUse, LibraryFileWriter::WriteFunction writeFile,
                  std::function<double()> millisecondsNow)
    : analyser (analyserToUse != nullptr ? std::move (analyserToUse) : makeDefaultTrackAnalyser())
    , analysisPool (
          juce::ThreadPoolOptions {}.withThreadName ("Tarnwick analysis").withNumberOfThreads (analysisThreads),
          "the analysis pool")
    , analysisInbox (std::make_shared<AnalysisInbox>())
    , clockMs (millisecondsNow ? std::move (millisecondsNow) : [] { return juce::Time::getMillisecondCounterHiRes(); })
    , fileWriter ([this] { saveHandOver.triggerAsyncUpdate(); }, std::move (writeFile))
{
    saveHandOver.run = [this] { handOverSave(); };
    waveformTrim.run = [this] { trimWaveforms(); };
    readWatch.run = [this] { watchForReadsThatNeverReturn(); };
    load();

    // The file never holds "analyzing", so analyses cut short by quitting start again here. A marker that
    // survived says the program ended while its file was analysed: by that file, or by a kill, a crash
    // elsewhere or a power cut. Those files are analysed again one at a time, each alone, before any other;
    // a marker left by a file analysed alone names the file that ended the program, and would at every start,
    // unless the program was quitting then. One left by a file whose reads never returned, when quits had to end
    // the program without it twice in a row, names a file on a drive that doesn't answer. Lengths still to measure
    // go the same way: their measure reads the whole file too.
    const auto quitNote = quitNoteFile();
    const bool quitEndedTheProgram = quitNote.existsAsFile();
    juce::StringArray pending, lengthsToMeasure;
    std::vector<juce::File> markersOfTracksMarked; // removed once the library that says why is on disk
    for (auto& track : tracks)
    {
        if (track.analysis == AnalysisStatus::failed && track.analysedFileStamp == Track::readRefusedStamp)
            track.analysis = AnalysisStatus::pending; // the system may let it be read now

        const bool measure = track.analysis != AnalysisStatus::pending && lengthMeasureDue (track);
        if (track.analysis != AnalysisStatus::pending && !measure)
            continue;
        const auto marker = analysisMarkerFile (track.id);
        if (!marker.existsAsFile())
        {
            (measure ? lengthsToMeasure : pending).add (track.id);
            continue;
        }

        const auto judged = judgeMarker (readMarker (marker), quitEndedTheProgram);
        if (judged.verdict == MarkerVerdict::analyseAloneAgain)
        {
            // Marked as such before the quit note goes, so that a kill in between counts no quit twice.
            writeMarker (marker, {MarkerKind::toBeAnalysedAlone, judged.quitsEndedWhileWaiting});
            quitsEndedWhileWaiting[track.id] = judged.quitsEndedWhileWaiting;
            if (measure)
                lengthMeasuresQueued.insert (track.id);
            else
                track.analysis = AnalysisStatus::analyzing;
            ++analysesRunning;
            tracksToAnalyseAlone.add (track.id);
            continue;
        }

        markersOfTracksMarked.push_back (marker);
        const bool neverReturned = judged.verdict == MarkerVerdict::readsNeverReturned;
        const auto name = audioFileOf (track.path).getFileName();
        const auto why =
            neverReturned
                ? "reading " + name + " never returned, and quits had to end the program without it twice in a row"
                : (measure ? "measuring the length of " : "the analysis of ") + name + " ended the program last time";
        // Not read again unless the user asks; a measured track keeps its stored analysis.
        track.analysedFileStamp = neverReturned ? Track::readsNeverReturnedStamp : Track::endedTheProgramStamp;
        if (!measure)
            track.analysis = AnalysisStatus::failed;
        printLibraryLine (why + (measure ? "; it keeps its stored analysis" : "; it is marked as not readable"));
    }
    if (!markersOfTracksMarked.empty())
    {
        save();
        waitUntilSaved();
    }
    for (const auto& marker : markersOfTracksMarked)
        (void) marker.deleteFile();
    (void) quitNote.deleteFile(); // before any analysis starts: a marker left from now on is this run's

    for (const auto& trackId : pending)
        startAnalysis (trackId);
    for (const auto& trackId : lengthsToMeasure)
        measureLengthIfDue (trackId);
    // A track refused since MP3s' frames were counted is looked at again only once its file changed: not counted here.
    for (const auto& trackId : lengthMeasuresQueued)
        if (const auto* track = findTrack (trackId);
            track != nullptr && !(track->analysis == AnalysisStatus::failed && track->analysedFileStamp.isNotEmpty()))
            startMeasures.insert (trackId);
    if (!startMeasures.empty())
        printLibraryLine ("measuring the lengths of " + juce::String ((int) startMeasures.size()) +
                          " MP3 tracks read before their frames were counted");
    analyseNextAlone();
    forgetMeasuresOfEarlierVersions();
}

Library::~Library()
{
    readWatch.stopTimer();
    alive->store (false);
    platform::stopPoolJobs (analysisPool, "the analysis pool");
    // Every marker went with its job.
    (void) quitNoteFile().deleteFile();
    waitUntilSaved(); // a save still coalescing is written, not lost
    saveHandOver.cancelPendingUpdate();
    waveformTrim.cancelPendingUpdate();
}

void Library::noteQuit()
{
    const auto note = quitNoteFile();
    (void) note.getParentDirectory().createDirectory();
    (void) note.create();
}

//==============================================================================================================
std::size_t Library::indexOfTrack (const juce::String& trackId) const
{
    if (const auto hit = trackIndex.find (trackId);
        hit != trackIndex.end() && hit->second < tracks.size() && tracks[hit->second].id == trackId)
        return hit->second;

    // A miss, or an index left behind by a change: scan, and rebuild the index only when the scan finds
    // the track, so looking up a removed id costs a scan but never a rebuild.
    const auto found = std::find_if (tracks.begin(), tracks.end(), [&] (const Track& t) { return t.id == trackId; });
    if (found == tracks.end())
        return tracks.size();

    trackIndex.clear();
    trackIndex.reserve (tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        trackIndex.emplace (tracks[i].id, i); // emplace keeps the first of duplicate ids
    return (std::size_t) std::distance (tracks.begin(), found);
}

Track* Library::findTrack (const juce::String& trackId)
{
    const auto index = indexOfTrack (trackId);
    return index < tracks.size() ? &tracks[index] : nullptr;
}

const Track* Library::findTrack (const juce::String& trackId) const
{
    const auto index = indexOfTrack (trackId);
    return index < tracks.size() ? &tracks[index] : nullptr;
}

Mix* Library::findMix (const juce::String& mixId)
{
    const auto found = std::find_if (mixes.begin(), mixes.end(), [&] (const Mix& m) { return m.id == mixId; });
    return found != mixes.end() ? &*found : nullptr;
}

const Mix* Library::findMix (const juce::String& mixId) const
{
    return const_cast<Library*> (this)->findMix (mixId);
}

Track* Library::findTrackByPath (const juce::String& fullPath)
{
    const auto found = std::find_if (tracks.begin(), tracks.end(), [&] (const Track& t) { return t.path == fullPath; });
    return found != tracks.end() ? &*found : nullptr;
}

//==============================================================================================================
int Library::importFiles (const juce::StringArray& paths)
{
    std::vector<juce::File> candidates;
    juce::StringArray refused;
    for (const auto& path : paths)
    {
        if (path.isEmpty() || !juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (file.isDirectory())
        {
            auto found = findAudioFiles (file);
            for (auto& audioFile : found.files)
                candidates.push_back (std::move (audioFile));
            for (const auto& shown : found.namesNotText)
                refused.add (nameNotTextSentence (juce::File (shown), false));
            for (const auto& shown : found.foldersNotText)
                refused.add (nameNotTextSentence (juce::File (shown), true));
        }
        else if (file.existsAsFile() && isSupportedAudioFile (file))
        {
            candidates.push_back (file);
        }
        else if (isSupportedAudioFile (file) && path.containsChar (replacementCharacter) && !file.exists())
        {
            // A dropped or listed file whose name was decoded on the way here: the path no longer names it.
            refused.add (nameNotTextSentence (file, false));
        }
    }

    // Paths compare exactly, as stored; a set keeps the duplicate test fast for large libraries.
    std::set<juce::String> knownPaths;
    for (const auto& track : tracks)
        knownPaths.insert (track.path);

    int added = 0;
    for (const auto& candidate : candidates)
    {
        const auto path = candidate.getFullPathName();
        if (!knownPaths.insert (path).second)
            continue;

        Track track;
        track.id = newId();
        track.path = path;
        const auto naming = TagReader::tagsFromFileName (path);
        track.artist = naming.artist;
        track.artistFromFileName = true;
        track.title = naming.title;
        track.addedAt = juce::Time::getCurrentTime();
        tracks.push_back (std::move (track));

        startAnalysis (tracks.back().id);
        ++added;
    }

    if (added > 0)
        save();
    if (!refused.isEmpty())
    {
        for (const auto& sentence : refused)
            printLibraryLine (sentence);
        if (onImportRefused)
            onImportRefused (refused);
    }
    return added;
}

void Library::removeTracks (const juce::StringArray& trackIds)
{
    const std::set<juce::String> removed (trackIds.begin(), trackIds.end());
    const auto isRemoved = [&removed] (const juce::String& trackId) { return removed.count (trackId) > 0; };

    std::erase_if (tracks, [&] (const Track& track) { return isRemoved (track.id); });
    for (auto& mix : mixes)
        std::erase_if (mix.entries, [&] (const MixEntry& entry) { return isRemoved (entry.trackId); });

    // Only ids that can name a file reach the disk (see trackFile); failures to delete are ignored.
    for (const auto& trackId : removed)
    {
        if (const auto kept = waveforms.find (trackId); kept != waveforms.end())
            dropWaveform (kept);
        waveformUse.erase (trackId);
        (void) waveformFile (trackId).deleteFile();
        for (const auto* extension : {".jpg", ".png"})
            if (const auto picture = trackFile (artworkFolder(), trackId, extension); picture.existsAsFile())
                (void) picture.deleteFile();
    }

    if (onTracksRemoved)
        onTracksRemoved (trackIds);
    save();
}

void Library::reanalyse (const juce::String& trackId)
{
    auto* track = findTrack (trackId);
    if (track == nullptr)
        return;
    // Analysed on a read that may have had its audio elsewhere: the new analysis tells how far its cues follow it.
    if (track->analysis == AnalysisStatus::done &&
        (lengthMeasureDue (*track) || track->analysedFileStamp == Track::endedTheProgramStamp))
        track->analysedFileStamp = Track::analysedOnAnEarlierReadStamp;
    track->analysis = AnalysisStatus::pending;
    startAnalysis (trackId);
    saveTrackChange (trackId);
}

//==============================================================================================================
void Library::load()
{
    auto contents = readLibraryFile (libraryFile());
    tracks = std::move (contents.tracks);
    mixes = std::move (contents.mixes);

    if (contents.problem.isNotEmpty())
    {
        // The copy is named now, so that the report names the very file that is kept.
        const auto copy = asideFileFor (libraryFile());
        fileWriter.keepFileBeforeFirstWrite (contents.problem, copy);
        printLibraryLine ("library.json can't be read in whole: " + contents.problem + ". It will be kept as " +
                          copy.getFileName() + " before anything is saved over it.");
        // Only what the file held in whole is read: damage anywhere before its end leaves nothing.
        const bool nothingRead = tracks.empty() && mixes.empty();
        reportUnreadableData ("The library file couldn't be read in whole: " + contents.problem +
                              (nothingRead ? ". The program started with an empty library"
                                           : ". The program started with what could be read") +
                              ", and a copy of the file is kept as \"" + copy.getFileName() + "\" in " +
                              libraryFile().getParentDirectory().getFullPathName() +
                              " before anything is saved over it.");
    }
}

void Library::save()
{
    // Every finished analysis saves: copying the whole library each time, faster than the writer frees the
    // copies, is what made a burst of failures cost gigabytes. The copy waits for an idle writer instead.
    saveWanted = true;
    saveHandOver.triggerAsyncUpdate();
    lastWholeChange = ++changesAnnounced;
    sendChangeMessage();
}

void Library::noteUnsavedChange()
{
    lastWholeChange = ++changesAnnounced;
    sendChangeMessage();
}

void Library::saveTrackChange (const juce::String& trackId)
{
    const auto wholeBefore = lastWholeChange;
    save();
    lastWholeChange = wholeBefore; // this save is told apart by its note
    trackChangeNotes.emplace_back (changesAnnounced, trackId);
    if (trackChangeNotes.size() > trackChangeNoteLimit)
        trackChangeNotes.pop_front();
}

std::optional<std::vector<juce::String>> Library::tracksChangedSince (std::uint64_t seenChangeCount) const
{
    if (lastWholeChange > seenChangeCount)
        return std::nullopt;
    // Every save after the one seen is a noted track change; the oldest of them must still be on record.
    if (seenChangeCount < changesAnnounced &&
        (trackChangeNotes.empty() || trackChangeNotes.front().first > seenChangeCount + 1))
        return std::nullopt;

    std::vector<juce::String> changed;
    std::unordered_set<juce::String> listed;
    for (auto note = trackChangeNotes.rbegin(); note != trackChangeNotes.rend() && note->first > seenChangeCount;
         ++note)
        if (listed.insert (note->second).second)
            changed.push_back (note->second);
    return changed;
}

void Library::handOverSave (bool copyEverything)
{
    if (!saveWanted || !fileWriter.isIdle())
        return; // the writer calls back when it is idle
    saveWanted = false;
    updateSavedCopy (copyEverything);
    fileWriter.save (libraryFile(), savedTracks, savedMixes);
}

void Library::updateSavedCopy (bool copyEverything)
{
    // Copying 10,000 tracks for every save of an analysis result cost more than the result itself.
    const auto changed =
        savedChangeCount.has_value() && !copyEverything ? tracksChangedSince (*savedChangeCount) : std::nullopt;
    if (!changed.has_value() || !copyChangedTracks (*changed))
    {
        auto copy = std::make_shared<TrackSnapshot>();
        copy->reserve (tracks.size());
        for (const auto& track : tracks)
            copy->push_back (std::make_shared<const Track> (track));
        savedTracks = std::move (copy);
        savedMixes = std::make_shared<const std::vector<Mix>> (mixes);
        tracksCopied += tracks.size();
    }
    savedChangeCount = changesAnnounced;
}

bool Library::copyChangedTracks (const std::vector<juce::String>& trackIds)
{
    if (savedTracks == nullptr || savedMixes == nullptr || savedTracks->size() != tracks.size())
        return false;
    // The writer lets go of its snapshot before it is idle again, so this is the only holder; one it still
    // held would be left as it is.
    if (savedTracks.use_count() > 1)
        savedTracks = std::make_shared<TrackSnapshot> (*savedTracks);

    for (const auto& trackId : trackIds)
    {
        const auto index = indexOfTrack (trackId);
        if (index >= tracks.size() || (*savedTracks)[index]->id != trackId)
            return false; // moved behind the library's back
        (*savedTracks)[index] = std::make_shared<const Track> (tracks[index]);
        ++tracksCopied;
    }
    return true;
}

void Library::waitUntilSaved()
{
    if (saveWanted)
    {
        fileWriter.waitUntilWritten();
        // The last save before quitting also takes edits a screen made without saving yet.
        handOverSave (true);
    }
    fileWriter.waitUntilWritten();
}

//==============================================================================================================
juce::File Library::libraryFile()
{
    return dataFolder().getChildFile ("library.json");
}

juce::File Library::artworkFile (const juce::String& trackId)
{
    for (const auto* extension : {".jpg", ".png"})
        if (const auto picture = trackFile (artworkFolder(), trackId, extension); picture.existsAsFile())
            return picture;
    return {};
}

bool Library::saveArtwork (const juce::String& trackId, const juce::MemoryBlock& picture, bool replace)
{
    const auto type = sniffPicture (picture);
    if (type == PictureType::none || !isUsableTrackFileId (trackId))
        return false;
    if (!replace && artworkFile (trackId) != juce::File())
        return false;

    const auto folder = artworkFolder();
    (void) folder.createDirectory();
    const auto target = trackFile (folder, trackId, type == PictureType::jpeg ? ".jpg" : ".png");
    const auto otherType = trackFile (folder, trackId, type == PictureType::jpeg ? ".png" : ".jpg");

    // Written first and the other type deleted after, so a failed write keeps the picture there was.
    if (!target.replaceWithData (picture.getData(), picture.getSize()))
        return false;
    (void) otherType.deleteFile();
    return true;
}

juce::File Library::waveformFile (const juce::String& trackId)
{
    return trackFile (dataFolder().getChildFile ("Waveforms"), trackId, ".bin");
}

juce::File Library::analysisMarkerFile (const juce::String& trackId)
{
    return trackFile (dataFolder().getChildFile ("Analysing"), trackId);
}

const Waveform* Library::waveform (const juce::String& trackId)
{
    waveformUse.touch (trackId);
    if (const auto cached = waveforms.find (trackId); cached != waveforms.end())
        return &cached->second;

    // Callers draw with the pointer within this message, so nothing is dropped before the next one.
    waveformTrim.triggerAsyncUpdate();
    keepWaveform (trackId, readWaveformFile (waveformFile (trackId)));
    return &waveforms.find (trackId)->second;
}

namespace
{
std::size_t bytesOf (const Waveform& waveform)
{
    return (waveform.low.size() + waveform.mid.size() + waveform.high.size()) * sizeof (float);
}
} // namespace

std::size_t Library::waveformBytes() const
{
    if (countedWaveforms != waveforms.size())
    {
        keptWaveformBytes = 0;
        for (const auto& [trackId, kept] : waveforms)
            keptWaveformBytes += bytesOf (kept);
        countedWaveforms = waveforms.size();
    }
    return keptWaveformBytes;
}

void Library::keepWaveform (const juce::String& trackId, Waveform waveform)
{
    (void) waveformBytes(); // counts any put in directly first
    const auto bytes = bytesOf (waveform);
    if (const auto kept = waveforms.find (trackId); kept != waveforms.end())
    {
        keptWaveformBytes -= std::min (keptWaveformBytes, bytesOf (kept->second));
        kept->second = std::move (waveform);
    }
    else
    {
        waveforms.emplace (trackId, std::move (waveform));
        ++countedWaveforms;
    }
    keptWaveformBytes += bytes;
}

std::map<juce::String, Waveform>::iterator Library::dropWaveform (std::map<juce::String, Waveform>::iterator kept)
{
    (void) waveformBytes();
    keptWaveformBytes -= std::min (keptWaveformBytes, bytesOf (kept->second));
    --countedWaveforms;
    ++waveformRevision;
    return waveforms.erase (kept);
}

void Library::adoptAnalysedWaveform (const juce::String& trackId, const Waveform& waveform)
{
    keepWaveform (trackId, waveform);
    waveformUse.touch (trackId);
    waveformTrim.triggerAsyncUpdate();
    ++waveformRevision;
}

void Library::trimWaveforms()
{
    // Waveforms put in the map directly were never asked for: they are the least recently used of all.
    if (waveformBytes() > waveformCacheBytes && waveformUse.size() < waveforms.size())
        for (auto kept = waveforms.begin(); kept != waveforms.end() && waveformBytes() > waveformCacheBytes;)
            kept = waveformUse.contains (kept->first) ? std::next (kept) : dropWaveform (kept);

    while (waveformBytes() > waveformCacheBytes)
    {
        const auto oldest = waveformUse.oldest();
        if (!oldest.has_value())
            break;
        waveformUse.erase (*oldest);
        if (const auto kept = waveforms.find (*oldest); kept != waveforms.end())
            dropWaveform (kept);
    }
}

//==============================================================================================================
void Library::startAnalysis (const juce::String& trackId)
{
    auto* track = findTrack (trackId);
    if (track == nullptr)
        return;

    track->analysis = AnalysisStatus::analyzing;
    lengthMeasuresQueued.erase (trackId); // a measure still to come would merge into the new analysis
    ++analysesRunning;
    if (trackAnalysedAlone.isNotEmpty() || !tracksToAnalyseAlone.isEmpty())
        analysesAfterTheLoneOnes.add (trackId);
    else
        addAnalysisJob (*track, false);
}

void Library::addAnalysisJob (const Track& track, bool alone)
{
    // A track analysed before keeps its status while its length is measured.
    std::optional<StoredLength> storedLength;
    if (track.analysis == AnalysisStatus::done || track.analysis == AnalysisStatus::failed)
        storedLength = StoredLength {track.duration, track.analysis == AnalysisStatus::failed, track.analysedFileStamp,
                                     track.bpm.has_value() && track.key.isNotEmpty()};
    const auto carried = quitsEndedWhileWaiting.find (track.id);
    auto flight =
        std::make_shared<AnalysisInFlight> (track.id, analysisMarkerFile (track.id), alone,
                                            carried != quitsEndedWhileWaiting.end() ? carried->second : 0, clockMs);
    if (carried != quitsEndedWhileWaiting.end())
        quitsEndedWhileWaiting.erase (carried);
    analysesInFlight.push_back (flight);
    if (!readWatch.isTimerRunning())
        readWatch.startTimer (readWatchIntervalMs);
    auto job =
        std::make_unique<AnalysisJob> (this, analysisInbox, track.id, audioFileOf (track.path), waveformFile (track.id),
                                       std::move (flight), std::move (storedLength), analyser, alive);
    job->measuresTheAudiosMove = track.analysedFileStamp == Track::analysedOnAnEarlierReadStamp;
    analysisPool.addJob (job.release(), true);
}

void Library::watchForReadsThatNeverReturn()
{
    if (analysesInFlight.empty())
    {
        readWatch.stopTimer();
        return;
    }
    const auto now = clockMs();
    for (size_t i = 0; i < analysesInFlight.size(); ++i)
    {
        auto& flight = *analysesInFlight[i];
        const auto begunAt = flight.begunAt();
        if (!begunAt)
            continue;
        const auto steps = flight.steps.load();
        if (!flight.watched || steps != flight.stepsSeen)
        {
            const bool readsCameBack = flight.waitingOnReads;
            flight.stepsSeenAtMs = flight.watched ? now : *begunAt;
            flight.watched = true;
            flight.stepsSeen = steps;
            flight.waitingOnReads = false;
            if (readsCameBack)
            {
                // It reads on beside whatever ran meanwhile: no analysis under way is alone any more.
                flight.markedAlone = false;
                flight.remark ({MarkerKind::beside, 0});
                for (auto& other : analysesInFlight)
                    if (other.get() != &flight && other->markedAlone && !other->waitingOnReads && other->begunAt())
                    {
                        other->markedAlone = false;
                        other->remark ({MarkerKind::beside, 0});
                    }
            }
            continue;
        }
        if (flight.waitingOnReads || now - flight.stepsSeenAtMs < readPatienceMs)
            continue;

        flight.waitingOnReads = true;
        flight.remark ({MarkerKind::waitingOnReads, flight.quitsEndedWhileWaiting});
        const auto* track = findTrack (flight.trackId);
        printLibraryLine ("reading " + (track != nullptr ? audioFileOf (track->path).getFileName() : flight.trackId) +
                          " hasn't come back for " +
                          juce::String (juce::roundToInt ((now - flight.stepsSeenAtMs) / 1000.0)) +
                          " s; the other files are analysed meanwhile");
        if (flight.alone && flight.trackId == trackAnalysedAlone)
            analyseNextAlone(); // may add to analysesInFlight
    }
}

void Library::analyseNextAlone()
{
    trackAnalysedAlone = {};
    while (!tracksToAnalyseAlone.isEmpty())
    {
        const auto trackId = tracksToAnalyseAlone[0];
        tracksToAnalyseAlone.remove (0);
        if (const auto* track = findTrack (trackId))
        {
            trackAnalysedAlone = trackId;
            addAnalysisJob (*track, true);
            return;
        }
        --analysesRunning; // removed while it waited
        noteStartMeasureMerged (trackId, nullptr);
    }

    for (const auto& trackId : analysesAfterTheLoneOnes)
    {
        if (const auto* track = findTrack (trackId))
        {
            addAnalysisJob (*track, false);
        }
        else
        {
            --analysesRunning; // removed while it waited
            noteStartMeasureMerged (trackId, nullptr);
        }
    }
    analysesAfterTheLoneOnes.clear();
}

void Library::runAnalysisJob (AnalysisJob& job)
{
    auto& flight = *job.flight;
    const auto shouldStop = [&job, &flight]
    {
        flight.steps.fetch_add (1, std::memory_order_relaxed);
        return job.shouldExit();
    };

    // Every started analysis must come back to the message thread, or analysesRunning never returns to 0:
    // a job that throws ends its track failed. The marker outlives the analysis only if the program does not.
    TrackAnalysis analysis;
    std::optional<LengthMeasure> lengthMeasure;
    juce::String fileStamp;
    double audioMovedSeconds = 0.0;
    bool readRefused = false;
    {
        flight.begin();
        const FileReadWatch reads (flight.steps);
        try
        {
            if (job.storedLength)
            {
                lengthMeasure =
                    measureTrackLength (job.audioFile, *job.storedLength, *job.trackAnalyser, shouldStop, analysis);
            }
            else
            {
                fileStamp = fileStampOf (job.audioFile);
                analysis = job.trackAnalyser->analyse (job.audioFile, shouldStop);
                if (job.measuresTheAudiosMove && analysis.result)
                    audioMovedSeconds = measureMp3FrontMove (job.audioFile).seconds();
                readRefused = reads.systemRefusedARead() || fileStampOf (job.audioFile) != fileStamp;
            }
        }
        catch (const std::exception& error)
        {
            analysis = {};
            printLibraryLine ("couldn't analyse " + job.audioFile.getFileName() + ": " + error.what());
        }
        flight.end();
    }
    if (readRefused)
        analysis = {}; // what it read is not the file's: nothing of it is kept
    if (job.shouldExit())
        return; // the library is going away and would drop the result anyway
    if (job.storedLength && !lengthMeasure)
        lengthMeasure = LengthMeasure {}; // as if away: measured again at the next start

    try
    {
        // A track measured again keeps the picture it has; one the analysis refused takes what it now finds.
        const bool keepsItsPicture = job.storedLength && !job.storedLength->failed;
        if (!analysis.tags.artwork.isEmpty() && !keepsItsPicture)
            (void) saveArtwork (job.trackId, analysis.tags.artwork, true);
        if (analysis.result)
            (void) writeWaveformFile (job.waveformFile, analysis.result->waveform);
    }
    catch (const std::exception&)
    {
        // Failures to write these files are silent; the next start reads whatever exists.
    }
    analysis.tags.artwork.reset(); // pictures never travel to the message thread

    if (job.inbox->add ({job.trackId, std::move (analysis.tags), std::move (analysis.result), job.flight,
                         std::move (fileStamp), std::move (lengthMeasure), readRefused, audioMovedSeconds}))
        askToCollectAnalyses (job.owner, job.alive);
}

void Library::askToCollectAnalyses (Library* library, std::shared_ptr<std::atomic<bool>> alive)
{
    juce::MessageManager::callAsync (
        [library, alive = std::move (alive)]
        {
            // Message thread: the flag is cleared there too, so this can't race.
            if (alive->load())
                library->applyArrivedAnalyses();
        });
}

void Library::applyArrivedAnalyses()
{
    // A batch ends after a count or a few milliseconds, whichever comes first; the rest waits for the loop's
    // next turn, behind the messages posted meanwhile (the screens' updates) and the keys pressed.
    constexpr double batchMilliseconds = 4.0;
    const auto batchEnd = juce::Time::getMillisecondCounterHiRes() + batchMilliseconds;
    for (int merged = 0; merged < analysisResultsPerBatch; ++merged)
    {
        if (merged > 0 && juce::Time::getMillisecondCounterHiRes() >= batchEnd)
            break;
        auto outcome = analysisInbox->takeOldest();
        if (!outcome.has_value())
            return; // the next result to arrive asks again
        applyAnalysis (*outcome);
    }
    analysisCollection.request();
}

void Library::applyAnalysis (AnalysisOutcome& outcome)
{
    std::erase (analysesInFlight, outcome.flight);
    mergeAnalysis (outcome);
    // It ended without taking the program with it; one that waited on its reads let the next begin then.
    if (outcome.flight->alone && outcome.trackId == trackAnalysedAlone)
        analyseNextAlone();
}

void Library::mergeAnalysis (AnalysisOutcome& outcome)
{
    --analysesRunning;
    if (outcome.lengthMeasure)
    {
        noteStartMeasureMerged (outcome.trackId, &*outcome.lengthMeasure);
        // Dropped when the track was analysed again (or removed) meanwhile.
        auto* track = lengthMeasuresQueued.erase (outcome.trackId) > 0 ? findTrack (outcome.trackId) : nullptr;
        if (track == nullptr)
            return;
        const auto& measure = *outcome.lengthMeasure;
        if (track->analysis == AnalysisStatus::failed && measure.finding == LengthMeasure::Finding::audioRead)
        {
            // Refused before, read now: analysed in full.
            outcome.fileStamp = measure.fileStamp;
        }
        else
        {
            if (mergeLengthMeasure (*track, measure, outcome.result))
                saveTrackChange (outcome.trackId);
            return;
        }
    }

    auto* track = findTrack (outcome.trackId);
    if (track == nullptr)
        return; // removed while it was analysed
    if (outcome.readRefused)
    {
        // Neither stored as read nor refused for good: "Can't read" until the next start tries again.
        track->analysis = AnalysisStatus::failed;
        track->analysedFileStamp = Track::readRefusedStamp;
        printLibraryLine ("the system wouldn't let the program read " + audioFileOf (track->path).getFileName() +
                          " in whole; it is analysed again at the next start");
        saveTrackChange (outcome.trackId);
        return;
    }
    track->analysedFileStamp = outcome.fileStamp;

    // Names the user typed stay; only the import's stand-ins (from the file name) give way to the tags.
    const auto& tags = outcome.tags;
    if (tags.title.isNotEmpty() && (track->title.isEmpty() || isTitleFromFileName (track->title, track->path)))
        track->title = tags.title;
    if (tags.artist.isNotEmpty() &&
        (track->artist.isEmpty() || track->artist == unknownArtist() || track->artistFromFileName))
    {
        track->artist = tags.artist;
        track->artistFromFileName = false;
    }
    using TrackText = juce::String Track::*;
    using TagText = juce::String TrackTags::*;
    const std::pair<TrackText, TagText> filledWhenEmpty[] = {
        {&Track::album, &TrackTags::album},     {&Track::albumArtist, &TrackTags::albumArtist},
        {&Track::label, &TrackTags::label},     {&Track::isrc, &TrackTags::isrc},
        {&Track::genre, &TrackTags::genre},     {&Track::composer, &TrackTags::composer},
        {&Track::comment, &TrackTags::comment},
    };
    for (const auto& [trackField, tagField] : filledWhenEmpty)
        if ((track->*trackField).isEmpty())
            track->*trackField = tags.*tagField;
    if (track->year == 0)
        track->year = tags.year;

    if (const auto& result = outcome.result)
    {
        track->duration = result->duration;
        if (result->tempo)
        {
            track->bpm = result->tempo->bpm;
            track->firstBeat = result->tempo->firstBeat;
            track->detectedFirstBeat = result->tempo->firstBeat;
        }
        else
        {
            track->bpm.reset();
            track->detectedFirstBeat.reset();
            track->firstBeat = 0.0;
        }
        track->key = result->key ? result->key->camelotCode() : juce::String();
        track->energy = result->energy;
        adoptAnalysedWaveform (outcome.trackId, result->waveform);
        track->analysis = AnalysisStatus::done;
        if (outcome.audioMovedSeconds != 0.0)
            followTheAudio (*track, outcome.audioMovedSeconds, false);
    }
    else
    {
        track->analysis = AnalysisStatus::failed;
    }
    saveTrackChange (outcome.trackId);
}
} // namespace tarnwick
