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
// How many analyses work at once; those waiting on their reads are not counted.
constexpr int analysesAtWork = 2;
// How often the library looks whether the reads of an analysis still bring bytes.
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

// What a marker says of its file's analysis. A marker found at a start names the file that ended the program only when
// it says the file was analysed alone: any other may be a bystander of a kill or a crash.
enum class MarkerKind
{
    beside,           // analysed beside others (an empty file)
    alone,            // analysed with nothing else at work
    waitingOnReads,   // analysed, but its reads stopped bringing bytes: it runs nothing that could end the program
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

/** What the marker's first line says (a marker an earlier version wrote may hold more lines). */
MarkerKind readMarker (const juce::File& marker)
{
    const auto firstLine = marker.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();
    for (const auto& known : markerTexts)
        if (firstLine == known.text)
            return known.kind;
    return MarkerKind::beside;
}

/** Replaces the marker in one step, so that a kill at any moment leaves the old content or the new. */
void writeMarker (const juce::File& marker, MarkerKind kind)
{
    juce::String text;
    for (const auto& known : markerTexts)
        if (known.kind == kind)
            text = known.text;
    // Two analyses starting together may both make the folder; the one that finds it made meanwhile is told it
    // failed, and its file must be marked all the same.
    (void) marker.getParentDirectory().createDirectory();
    if (marker.getParentDirectory().isDirectory())
        (void) (text.isEmpty() && !marker.exists() ? marker.create()
                                                   : marker.replaceWithText (text, false, false, "\n"));
}

/** What a start makes of a marker it finds. */
enum class MarkerVerdict
{
    analyseAloneAgain, // it may have been a bystander, or its analysis was cut short by the quit
    endedTheProgram,   // analysed alone, and nothing else at work, when the program ended with no quit under way
    readAfterTheOthers // waiting on its reads when the program ended: it ran nothing, and its drive may answer now
};

/** `working` counts the markers found of analyses at work (alone or beside): one marked alone whose reads came back
    while others had started beside it is no longer the only one that could have ended the program. */
MarkerVerdict judgeMarker (MarkerKind found, bool aQuitEndedTheProgram, int working)
{
    if (found == MarkerKind::waitingOnReads)
        return MarkerVerdict::readAfterTheOthers;
    if (found == MarkerKind::alone && !aQuitEndedTheProgram && working == 1)
        return MarkerVerdict::endedTheProgram;
    return MarkerVerdict::analyseAloneAgain;
}

juce::File markersFolder()
{
    return dataFolder().getChildFile ("Analysing");
}

// Written beside the markers when the program begins to quit: a marker found with it was left by the quit (a worker
// that could not stop ended the process, or a kill ended the quit), not by its file. No track's id holds a dot.
juce::File quitNoteFile()
{
    return markersFolder().getChildFile ("quitting.note");
}

// An audio file named by a stored path; a path that is not absolute names no file.
juce::File audioFileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

// One analysis handed to the runners, shared by its job and the library's watch for reads that never return. The job
// marks its file while it runs (the marker outlives the analysis only if the program does not); the watch marks it
// waiting on its reads while they bring nothing, and the analysis marks it as it began again as soon as one comes back,
// before it uses what came: an end of the program right after is judged as one while it read.
struct Library::AnalysisInFlight
{
    AnalysisInFlight (juce::String id, juce::File marker, bool runsAlone, std::function<double()> millisecondsNow)
        : trackId (std::move (id))
        , markerFile (std::move (marker))
        , alone (runsAlone)
        , clockMs (std::move (millisecondsNow))
    {
    }

    const juce::String trackId;
    const juce::File markerFile;
    const bool alone; // begun with nothing else at work

    /** The runner's thread, as the analysis begins. */
    void begin()
    {
        const std::scoped_lock sl (lock);
        begunAtMs = clockMs();
        begun = true;
        mark (kindAsBegun());
    }

    /** The runner's thread, as the analysis ends. */
    void end()
    {
        const std::scoped_lock sl (lock);
        if (markerFile != juce::File())
            (void) markerFile.deleteFile();
        ended = true;
    }

    /** The runner's thread: a read came back, or the analysis asked whether to stop: it goes on. */
    void stepTaken()
    {
        steps.fetch_add (1);
        if (markedWaiting.load())
        {
            const std::scoped_lock sl (lock);
            mark (kindAsBegun());
        }
    }

    /** Reads that came back and questions whether to stop: while it goes up, the analysis works. */
    std::uint64_t stepsTaken() const { return steps.load(); }

    /** Message thread: marks it waiting on its reads, unless it took a step since `stepsSeen`; true when it did. */
    bool markWaitingUnlessStepped (std::uint64_t stepsSeen)
    {
        const std::scoped_lock sl (lock);
        if (!begun || ended)
            return false;
        // Said before the steps are counted, as stepTaken counts before it looks: one of the two sees the other.
        markedWaiting = true;
        if (steps.load() != stepsSeen)
        {
            markedWaiting = false;
            return false;
        }
        mark (MarkerKind::waitingOnReads);
        return true;
    }

    /** Message thread: its reads bring bytes again. */
    void markAsBegun()
    {
        const std::scoped_lock sl (lock);
        mark (kindAsBegun());
    }

    MarkerKind kindAsBegun() const { return alone ? MarkerKind::alone : MarkerKind::beside; }

    /** When it began, once it has. */
    std::optional<double> begunAt()
    {
        const std::scoped_lock sl (lock);
        return begun ? std::optional<double> (begunAtMs) : std::nullopt;
    }

    bool hasEnded()
    {
        const std::scoped_lock sl (lock);
        return ended;
    }

    /** Judged waiting on its reads: its runner works at nothing. Changed only under the AnalysisTurns' lock. */
    std::atomic<bool> waitingOnReads {false};

    // Message thread: what the watch saw last.
    bool watched = false;
    std::uint64_t stepsSeen = 0;
    double lastStepSeenAtMs = 0.0;

private:
    /** Under the lock: the marker says `kind` from now on, while the analysis runs. */
    void mark (MarkerKind kind)
    {
        markedWaiting = kind == MarkerKind::waitingOnReads;
        if (begun && !ended && kind != marked && markerFile != juce::File())
            writeMarker (markerFile, kind);
        marked = kind;
    }

    const std::function<double()> clockMs;
    std::atomic<std::uint64_t> steps {0};
    std::atomic<bool> markedWaiting {false};
    std::mutex lock;
    bool begun = false, ended = false;
    std::optional<MarkerKind> marked;
    double begunAtMs = 0.0;
};

// One analysis or length measure as the message thread queued it: copies only, and the shared liveness flag. It never
// touches the library object.
struct Library::AnalysisJob
{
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

// The analyses handed to the runners, which they take in turn: one that ends an analysis takes the next, without
// waiting for the message thread. Shared by the library and the runners; everything under the lock.
struct Library::AnalysisTurns
{
    std::mutex lock;
    std::deque<std::unique_ptr<AnalysisJob>> waiting;
    int runnersAtWork = 0; // runners started whose analysis doesn't wait on its reads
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
    , analysisInbox (std::make_shared<AnalysisInbox>())
    , analysisTurns (std::make_shared<AnalysisTurns>())
    , clockMs (millisecondsNow ? std::move (millisecondsNow) : [] { return juce::Time::getMillisecondCounterHiRes(); })
    , fileWriter ([this] { saveHandOver.triggerAsyncUpdate(); }, std::move (writeFile))
{
    saveHandOver.run = [this] { handOverSave(); };
    waveformTrim.run = [this] { trimWaveforms(); };
    readWatch.run = [this] { lookAtTheReads(); };
    load();

    // The file never holds "analyzing", so analyses cut short by quitting start again here. A marker that
    // survived says the program ended while its file was analysed: by that file, or by a kill, a crash
    // elsewhere or a power cut. Those files are analysed again one at a time, each alone, before any other;
    // a marker left by a file analysed alone names the file that ended the program, and would at every start,
    // unless the program was quitting then. One left by a file whose reads brought nothing names a file on a drive
    // that didn't answer then, or answered slowly: it is read again after the others, as a file an earlier version
    // stamped as never returning is. Lengths still to measure go the same way: their measure reads the whole file too.
    const auto quitNote = quitNoteFile();
    const bool quitEndedTheProgram = quitNote.existsAsFile();
    int workingMarkers = 0;
    for (const auto& marker : markersFolder().findChildFiles (juce::File::findFiles, false))
        if (const auto kind = readMarker (marker);
            marker != quitNote && (kind == MarkerKind::alone || kind == MarkerKind::beside))
            ++workingMarkers;
    juce::StringArray pending, lengthsToMeasure, afterTheOthers;
    std::vector<juce::File> markersOfTracksMarked; // removed once the library that says why is on disk
    for (auto& track : tracks)
    {
        // The system may let these be read now. An earlier version stamped a measure that never returned too.
        const bool hungBefore =
            track.isStamped (Track::readsNeverReturnedStamp) ||
            (track.analysis == AnalysisStatus::done && track.analysedFileStamp == Track::readsNeverReturnedStamp);
        if (track.analysis == AnalysisStatus::failed && (track.isStamped (Track::readRefusedStamp) || hungBefore))
            track.analysis = AnalysisStatus::pending;
        if (track.analysis == AnalysisStatus::done && track.analysedFileStamp == Track::readsNeverReturnedStamp)
            track.analysedFileStamp = {};

        const bool measure = track.analysis != AnalysisStatus::pending && lengthMeasureDue (track);
        if (track.analysis != AnalysisStatus::pending && !measure)
            continue;
        const auto marker = analysisMarkerFile (track.id);
        if (!marker.existsAsFile())
        {
            (hungBefore ? afterTheOthers : measure ? lengthsToMeasure : pending).add (track.id);
            continue;
        }

        switch (judgeMarker (readMarker (marker), quitEndedTheProgram, workingMarkers))
        {
            case MarkerVerdict::analyseAloneAgain:
                // Marked as such before the quit note goes: a kill before it begins blames nothing.
                writeMarker (marker, MarkerKind::toBeAnalysedAlone);
                if (measure)
                    lengthMeasuresQueued.insert (track.id);
                else
                    track.analysis = AnalysisStatus::analyzing;
                ++analysesRunning;
                toAnalyseAlone.push_back ({track.id, measure});
                continue;
            case MarkerVerdict::readAfterTheOthers:
                // Its marker stays until it begins: a kill before then leaves it to the start after, the same way.
                afterTheOthers.add (track.id);
                continue;
            case MarkerVerdict::endedTheProgram:
                markersOfTracksMarked.push_back (marker);
                // Not read again unless the user asks; a measured track keeps its stored analysis.
                track.stampNotRead (Track::endedTheProgramStamp);
                if (!measure)
                    track.analysis = AnalysisStatus::failed;
                printLibraryLine ((measure ? "measuring the length of " : "the analysis of ") +
                                  audioFileOf (track.path).getFileName() + " ended the program last time" +
                                  (measure ? "; it keeps its stored analysis" : "; it is marked as not readable"));
                continue;
        }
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
    for (const auto& trackId : afterTheOthers)
        if (const auto* track = findTrack (trackId); track != nullptr && track->analysis == AnalysisStatus::pending)
            startAnalysis (trackId);
        else
            measureLengthIfDue (trackId);
    // A track refused since MP3s' frames were counted is looked at again only once its file changed: not counted here.
    for (const auto& trackId : lengthMeasuresQueued)
        if (const auto* track = findTrack (trackId);
            track != nullptr && !(track->analysis == AnalysisStatus::failed && track->analysedFileStamp.isNotEmpty()))
            startMeasures.insert (trackId);
    if (!startMeasures.empty())
        printLibraryLine ("measuring the lengths of " + juce::String ((int) startMeasures.size()) +
                          " MP3 tracks read before their frames were counted");
    startWhatMayStart();
    forgetMeasuresOfEarlierVersions();
}

Library::~Library()
{
    readWatch.stopTimer();
    alive->store (false);
    // An analysis held in a read past the patience is left to run on with its marker on disk: the quit's note stays
    // beside it, so that the marker names no file that ended the program. Every other marker went with its job.
    if (analysisThreads.stopAll())
        (void) quitNoteFile().deleteFile();
    else
        noteQuit();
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
    // A path named as an audio file is looked at here, as one dropped or downloaded is; anything else may be a folder,
    // whose search reads the drive for as long as it takes.
    std::vector<juce::File> candidates;
    juce::StringArray refused, folders;
    for (const auto& path : paths)
    {
        if (path.isEmpty() || !juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (isSupportedAudioFile (file) && file.existsAsFile())
            candidates.push_back (file);
        else if (isSupportedAudioFile (file) && path.containsChar (replacementCharacter) && !file.exists())
            // A dropped or listed file whose name was decoded on the way here: the path no longer names it.
            refused.add (nameNotTextSentence (file, false));
        else
            folders.add (path);
    }
    if (folders.isEmpty())
        return addImported (candidates, refused);

    // The files refused here are told with what the search finds, in one report.
    const auto added = addImported (candidates, {});
    const auto started = folderSearches.start (
        "Tarnwick folder search",
        [folders, refusedHere = refused, library = this, flag = alive, stop = folderSearches.stopFlag()]
        {
            std::vector<juce::File> found;
            auto refusedAll = refusedHere;
            for (const auto& path : folders)
            {
                if (stop->load() || !flag->load())
                    return; // the library is gone
                if (!juce::File (path).isDirectory())
                    continue;
                auto inFolder = findAudioFiles (juce::File (path));
                for (auto& audioFile : inFolder.files)
                    found.push_back (std::move (audioFile));
                for (const auto& shown : inFolder.namesNotText)
                    refusedAll.add (nameNotTextSentence (juce::File (shown), false));
                for (const auto& shown : inFolder.foldersNotText)
                    refusedAll.add (nameNotTextSentence (juce::File (shown), true));
            }
            juce::MessageManager::callAsync (
                [found = std::move (found), refusedAll, library, flag]
                {
                    if (!flag->load())
                        return;
                    --library->folderSearchesUnderWay;
                    library->addImported (found, refusedAll);
                });
        });
    if (started)
        ++folderSearchesUnderWay;
    else
        (void) addImported ({}, refused);
    return added;
}

int Library::addImported (const std::vector<juce::File>& candidates, const juce::StringArray& refused)
{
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

    dropAnalysesNotBegun ([&] (const AnalysisJob& job) { return isRemoved (job.trackId); });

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
    // An analysis under way reads the file as it is now: asked for again, it is the analysis asked for.
    if (track == nullptr || track->analysis == AnalysisStatus::analyzing)
        return;
    // Analysed on a read that may have had its audio elsewhere: the new analysis tells how far its cues follow it.
    if (track->analysedOnAnEarlierRead() ||
        (track->analysis == AnalysisStatus::done &&
         (lengthMeasureDue (*track) || track->isStamped (Track::endedTheProgramStamp))))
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
    return trackFile (markersFolder(), trackId);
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
    // A measure still to come would merge into the new analysis, and mark the file beside it.
    if (lengthMeasuresQueued.erase (trackId) > 0)
        dropAnalysesNotBegun ([&] (const AnalysisJob& job) { return job.trackId == trackId && job.storedLength; });
    queueAnalysis ({trackId, false});
}

void Library::dropAnalysesNotBegun (const std::function<bool (const AnalysisJob&)>& dropped)
{
    const std::scoped_lock sl (analysisTurns->lock);
    std::erase_if (analysisTurns->waiting,
                   [&] (const auto& job)
                   {
                       if (!dropped (*job))
                           return false;
                       --analysesRunning;
                       lengthMeasuresQueued.erase (job->trackId);
                       std::erase (analysesInFlight, job->flight);
                       noteStartMeasureMerged (job->trackId, nullptr);
                       return true;
                   });
}

void Library::queueAnalysis (QueuedAnalysis queued)
{
    ++analysesRunning;
    toAnalyse.push_back (std::move (queued));
    startWhatMayStart();
}

void Library::startWhatMayStart()
{
    // At work: handed to the runners, neither ended nor waiting on its reads.
    const auto atWork = [] (const auto& flight) { return !flight->waitingOnReads.load() && !flight->hasEnded(); };
    std::vector<std::unique_ptr<AnalysisJob>> released;
    while (!toAnalyseAlone.empty() && released.empty())
    {
        if (std::any_of (analysesInFlight.begin(), analysesInFlight.end(), atWork))
            return;
        const auto next = toAnalyseAlone.front();
        toAnalyseAlone.pop_front();
        if (auto job = prepareAnalysis (next, true))
        {
            analysedAlone.push_back (job->flight);
            released.push_back (std::move (job));
        }
    }
    // A crash while a file is analysed alone names that file: the rest wait until it is done.
    std::erase_if (analysedAlone, [] (const auto& flight) { return flight->hasEnded(); });
    if (released.empty() && !std::any_of (analysedAlone.begin(), analysedAlone.end(), atWork))
        for (; !toAnalyse.empty(); toAnalyse.pop_front())
            if (auto job = prepareAnalysis (toAnalyse.front(), false))
                released.push_back (std::move (job));
    {
        const std::scoped_lock sl (analysisTurns->lock);
        for (auto& job : released)
            analysisTurns->waiting.push_back (std::move (job));
    }
    startRunners();
}

void Library::startRunners()
{
    const std::scoped_lock sl (analysisTurns->lock);
    auto& turns = *analysisTurns;
    // One runner for each analysis waiting its turn, up to the two at work.
    for (std::size_t started = 0; turns.runnersAtWork < analysesAtWork && started < turns.waiting.size(); ++started)
    {
        ++turns.runnersAtWork;
        if (!analysisThreads.start ("Tarnwick analysis", [turns = analysisTurns, stop = analysisThreads.stopFlag()]
                                    { runAnalyses (turns, stop); }))
        {
            --turns.runnersAtWork; // tried again as the reads are next looked at
            return;
        }
    }
}

void Library::runAnalyses (const std::shared_ptr<AnalysisTurns>& turns,
                           const std::shared_ptr<const std::atomic<bool>>& stop)
{
    const auto shouldExit = [&stop] { return stop->load(); };
    for (;;)
    {
        std::unique_ptr<AnalysisJob> next;
        {
            const std::scoped_lock sl (turns->lock);
            // Beyond the two at work once an analysis that waited on its reads came back: this one leaves.
            if (shouldExit() || turns->waiting.empty() || turns->runnersAtWork > analysesAtWork)
            {
                --turns->runnersAtWork;
                return;
            }
            next = std::move (turns->waiting.front());
            turns->waiting.pop_front();
        }
        runAnalysisJob (*next, shouldExit);
        const std::scoped_lock sl (turns->lock);
        if (next->flight->waitingOnReads.exchange (false))
            ++turns->runnersAtWork; // at work again
    }
}

std::unique_ptr<Library::AnalysisJob> Library::prepareAnalysis (const QueuedAnalysis& queued, bool alone)
{
    const auto* track = findTrack (queued.trackId);
    if (track == nullptr || (queued.measuresLength && lengthMeasuresQueued.count (queued.trackId) == 0))
    {
        --analysesRunning; // removed while it waited, or its measure overtaken by an analysis
        noteStartMeasureMerged (queued.trackId, nullptr);
        return nullptr;
    }

    // A track analysed before keeps its status while its length is measured.
    std::optional<StoredLength> storedLength;
    if (queued.measuresLength)
        storedLength = StoredLength {track->duration, track->analysis == AnalysisStatus::failed,
                                     track->analysedFileStamp, track->bpm.has_value() && track->key.isNotEmpty()};
    auto flight = std::make_shared<AnalysisInFlight> (track->id, analysisMarkerFile (track->id), alone, clockMs);
    analysesInFlight.push_back (flight);
    if (!readWatch.isTimerRunning())
        readWatch.startTimer (readWatchIntervalMs);
    return std::unique_ptr<AnalysisJob> (new AnalysisJob {
        this, analysisInbox, track->id, audioFileOf (track->path), waveformFile (track->id), std::move (flight),
        std::move (storedLength), track->analysedOnAnEarlierRead(), analyser, alive});
}

void Library::lookAtTheReads()
{
    if (analysesInFlight.empty())
    {
        readWatch.stopTimer();
        return;
    }
    startRunners(); // one the system wouldn't start before
    const auto now = clockMs();
    std::vector<std::shared_ptr<AnalysisInFlight>> nowWaiting;
    for (const auto& flight : analysesInFlight)
    {
        const auto begunAt = flight->begunAt();
        if (!begunAt)
            continue;
        if (!std::exchange (flight->watched, true))
            flight->lastStepSeenAtMs = *begunAt;
        const std::scoped_lock sl (analysisTurns->lock);
        if (const auto steps = flight->stepsTaken(); steps != flight->stepsSeen)
        {
            flight->stepsSeen = steps;
            flight->lastStepSeenAtMs = now;
            if (flight->waitingOnReads.exchange (false))
            {
                ++analysisTurns->runnersAtWork; // its reads bring bytes again
                flight->markAsBegun();
            }
        }
        else if (!flight->waitingOnReads.load() && now - flight->lastStepSeenAtMs >= readPatienceMs &&
                 flight->markWaitingUnlessStepped (steps))
        {
            flight->waitingOnReads = true;
            --analysisTurns->runnersAtWork;
            nowWaiting.push_back (flight);
        }
    }
    if (nowWaiting.empty())
        return;

    startWhatMayStart(); // in their places
    bool othersToAnalyse = !toAnalyse.empty() || !toAnalyseAlone.empty();
    {
        const std::scoped_lock sl (analysisTurns->lock);
        othersToAnalyse = othersToAnalyse || analysisTurns->runnersAtWork > 0 || !analysisTurns->waiting.empty();
    }
    for (const auto& flight : nowWaiting)
    {
        const auto* track = findTrack (flight->trackId);
        printLibraryLine ("reading " + (track != nullptr ? audioFileOf (track->path).getFileName() : flight->trackId) +
                          " hasn't come back for " +
                          juce::String (juce::roundToInt ((now - flight->lastStepSeenAtMs) / 1000.0)) + " s" +
                          (othersToAnalyse ? "; the other files are analysed meanwhile" : ""));
        if (lengthMeasuresQueued.count (flight->trackId) > 0)
            noteStartMeasureWaiting (flight->trackId);
    }
}

void Library::runAnalysisJob (AnalysisJob& job, const std::function<bool()>& shouldExit)
{
    auto& flight = *job.flight;
    const auto shouldStop = [&shouldExit, &flight]
    {
        flight.stepTaken();
        return shouldExit();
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
        const FileReadWatch reads ([&flight] { flight.stepTaken(); });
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
    if (shouldExit())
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
    startWhatMayStart(); // in its place, at work while this one is merged
    mergeAnalysis (outcome);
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
        track->stampNotRead (Track::readRefusedStamp);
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
