// The track library: owns every track and stored mix, loads them from "library.json" when built, imports
// audio files and folders, removes tracks with everything that hangs off them, keeps the per-track artwork
// files, runs the background analysis, and saves the whole library after each change (then tells its
// listeners). Message thread only, except the static file helpers.
#pragma once

#include "model/FileReads.h"
#include "model/LengthMeasure.h"
#include "model/LibraryFileWriter.h"
#include "model/Mix.h"
#include "model/MixTimeline.h"
#include "model/RecencyOrder.h"
#include "model/Track.h"
#include "model/TrackAnalyser.h"
#include "model/Waveform.h"
#include "platform/NextLoopTurnCall.h"
#include "platform/WorkerStop.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace tarnwick
{
class Library final : public juce::ChangeBroadcaster
{
public:
    /** Loads "library.json" and starts the analysis of every track still pending, with the default analyser. */
    Library();
    /** The same with the given analyser (tests give their own), and the clock in milliseconds that tells how long an
        analysis has waited on its reads (the system's when none is given; read on any thread). */
    explicit Library (std::shared_ptr<TrackAnalyser> analyserToUse, LibraryFileWriter::WriteFunction writeFile = {},
                      std::function<double()> millisecondsNow = {});
    /** Stops the analyses and waits while they return, at most the patience: one held in a read then is left to run
        on, its result dropped, as later results are. Saves nothing new, but writes a save still waiting and waits until
        it is on disk. */
    ~Library() override;

    // --- Hooks ------------------------------------------------------------------------------------------
    /** Called by removeTracks with the whole list it was given (the stem service deletes stems here). */
    std::function<void (const juce::StringArray&)> onTracksRemoved;
    /** Called while a length measure is merged, before the library saves it, for a track whose file's audio the
        program reads later (or earlier) than the read it was analysed on, with how many seconds: its stored positions
        moved with the audio (the stem service sets aside stems split from that earlier read). */
    std::function<void (const juce::String&, double)> onAudioMoved;
    /** Called after a track was appended to a mix. */
    std::function<void (const juce::String&)> onTrackAddedToMix;
    /** Called by importFiles, once per call, with one sentence for the DJ per file or folder it had to
        leave out although it may hold music (a name that is not UTF-8 text, which no path here can carry). */
    std::function<void (const juce::StringArray&)> onImportRefused;

    // --- State; screens read these directly ----------------------------------------------------------
    std::vector<Track> tracks; // in the order they entered the library
    std::vector<Mix> mixes;    // in the order of the file and of creation
    /** Waveforms kept in memory: the least recently used are dropped, after the message that used them,
        once they hold more than waveformCacheBytes. */
    std::map<juce::String, Waveform> waveforms;
    std::size_t waveformCacheBytes = std::size_t (64) << 20; // about 300 six-minute tracks
    /** Goes up whenever the library replaces or drops a kept waveform. A replaced waveform keeps its address
        and, for the same file, its length, so drawings made from one compare this to know they are stale. */
    std::uint64_t waveformRevision = 0;
    /** Analyses queued or running whose result hasn't been merged yet. */
    int analysesRunning = 0;
    /** The most analysis results merged at once: a burst is taken a batch per turn of the message loop, so a
        key pressed meanwhile waits for one batch, not for the burst. */
    static constexpr int analysisResultsPerBatch = 32;
    /** True when no analysis is handed over or running: every result so far waits for, or has reached, the message
        thread. Any thread. */
    bool analysisWorkersIdle() const { return analysisThreads.running() == 0; }
    /** How long an analysis may go without a read of its file bringing bytes (nor asking whether to stop) before it
        counts as waiting on its reads, as on a drive that doesn't answer or one slower than what the system reads
        ahead in that time: it no longer holds a place of the two that work at once, and goes on as its reads allow. A
        start after a program that ended meanwhile reads its file after the others. */
    static constexpr double readPatienceMs = driveAnswerPatienceMs;
    /** Message thread: looks now whether the reads of each analysis still bring bytes, as a timer does every 250 ms
        while analyses run (a test that steps the clock looks after each step). */
    void lookAtTheReads();

    // --- Look-ups: exact, first match; pointers are valid until tracks or mixes are added or removed ---
    /** Constant time for a track that exists: an index by id, checked on every hit and rebuilt when the
        tracks were changed behind it (screens and tests edit `tracks` directly). */
    Track* findTrack (const juce::String& trackId);
    const Track* findTrack (const juce::String& trackId) const;
    Mix* findMix (const juce::String& mixId);
    const Mix* findMix (const juce::String& mixId) const;
    Track* findTrackByPath (const juce::String& fullPath);

    // --- Changes --------------------------------------------------------------------------------------
    /** Adds the supported audio files among the paths, skipping any whose path is already a track's; starts their
        analysis; saves when something was added. The other paths are searched as folders, recursively, on a thread of
        their own (a folder on a drive that doesn't answer holds that thread alone), and the files found are added the
        same way when the search comes back. Files that may hold music but can't be named (see onImportRefused) are
        reported there, the rest in silence. Returns how many files were added at once. */
    int importFiles (const juce::StringArray& paths);
    /** Folders given to importFiles are being searched. */
    bool searchingFolders() const noexcept { return folderSearchesUnderWay > 0; }

    /** Removes the tracks, their entries in every mix, their waveform and artwork files; calls
        onTracksRemoved with the whole list; saves. */
    void removeTracks (const juce::StringArray& trackIds);

    /** Sets the track pending, analyses it again and saves; an unknown id does nothing, and neither does a track
        whose analysis is under way: that analysis reads the file as it is now. */
    void reanalyse (const juce::String& trackId);

    // --- MP3 lengths (LibraryMp3Lengths.cpp) -----------------------------------------------------------------
    /** True for an MP3 track analysed, or refused, before MP3s were read by their frames (its stored length may be a
        guess, its audio placed early), and for one refused since: until measured, its stored length is not to be
        trusted. Every start measures these in the background, each as soon as its file can be opened. */
    static bool lengthMeasureDue (const Track& track);
    /** Queues the track's measure when it is due and not queued yet: a deck or an export that uses the track asks,
        since its file may be there now when it wasn't at the start. The length, waveform and energy are corrected;
        the tempo, first beat, key, cues and texts stay as stored, unless the track never had them; where the program
        reads the file's audio elsewhere than it was analysed on, the first beats and cues move with it, by as much.
        A track the analysis refused is analysed in full. */
    void measureLengthIfDue (const juce::String& trackId);

    /** Sends a change message and has "library.json" written on the writer's thread. Saves made while a
        write is under way are coalesced: the library is copied once, when the writer is idle again, so a
        burst of changes costs one copy and never more than one copy waits. The copy takes again only the
        tracks the library changed alone since the last one (see tracksChangedSince), and everything after
        any other change. A failed write is reported on standard output and made good by the next save. */
    void save();

    /** Tells the listeners that tracks changed in fields saved later or never (a split's progress and
        status): a change that may touch any track, as a save from a screen is, without writing the file. */
    void noteUnsavedChange();

    /** How many changes (saves, and noted unsaved changes) the library has announced, each with its change
        message: screens note it to ask later what changed since. */
    std::uint64_t changeCount() const noexcept { return changesAnnounced; }
    /** The tracks whose fields the library itself changed (an analysis started or its result merged) in
        the saves after `seenChangeCount`, each once, when those saves changed nothing else; nothing when
        any of them may have changed more (tracks added, removed or edited by a screen, mixes, stems) or when the
        record no longer reaches back that far. Lets screens redraw only what changed. */
    std::optional<std::vector<juce::String>> tracksChangedSince (std::uint64_t seenChangeCount) const;

    /** Blocks until every save so far has been written or has failed; the destructor does the same. A save
        still waiting takes a copy of everything. */
    void waitUntilSaved();

    /** The program begins to quit: notes it beside the analysis markers, so that a marker the quit leaves behind
        (a worker that can't stop ends the process, a kill ends the quit) names no file that ended the program; the
        next start analyses that file again, alone (or, waiting on its reads then, after the others), and a marker left
        after that start names its file again. Call before anything may end the process; the destructor removes the
        note once the analyses have stopped. */
    void noteQuit();

    /** How many copies of the library were handed to the writer so far. */
    int savesHandedOver() { return fileWriter.savesHandedOver(); }
    /** How many tracks were copied for the writer so far. */
    std::size_t tracksCopiedForSaving() const noexcept { return tracksCopied; }

    // --- Mix building (LibraryMixBuilding.cpp) ----------------------------------------------------------
    /** A new mix of the tracks, ordered by autoMixOrder when there are two or more, at the first track's tempo
        to the nearest half beat per minute (else 124); saves. Valid until the mixes next change. */
    Mix* createMix (const juce::String& name, const juce::StringArray& trackIds);
    /** Appends an entry with the default transition and calls onTrackAddedToMix; doesn't look the id up and
        doesn't save. */
    void appendToMix (Mix& mix, const juce::String& trackId);
    /** Appends the ids that name tracks; a mix that was empty takes its first track's tempo. Saves when the
        mix exists. */
    void addTracksToMix (const juce::String& mixId, const juce::StringArray& trackIds);
    /** The ids that name tracks, in mix order, starting at startId when it is among them. */
    juce::StringArray autoMixOrder (const juce::StringArray& trackIds, std::optional<juce::String> startId) const;
    /** The mix laid out in time; entries whose track isn't in the library are left out, and every source is
        keyed by its entry's id, not its track's. */
    MixTimeline buildTimeline (const Mix& mix) const;
    /** What buildTimeline lays out: one source per entry whose track is in the library, keyed by the entry's id. */
    std::vector<MixTimeline::Source> timelineSources (const Mix& mix) const;

    // --- Files (any thread; they touch no library state) ---------------------------------------------
    static juce::File libraryFile();
    /** The track's ".jpg" or ".png" in "Artwork", whichever exists (".jpg" first); else an empty file. */
    static juce::File artworkFile (const juce::String& trackId);
    /** Stores a JPEG or PNG picture as the track's artwork, keeping an existing one unless `replace` is
        set; true when the file was written. */
    static bool saveArtwork (const juce::String& trackId, const juce::MemoryBlock& picture, bool replace);
    /** "Waveforms/<id>.bin"; an empty file for an id that can't name a file. */
    static juce::File waveformFile (const juce::String& trackId);
    /** "Analysing/<id>": present only while the track's file is being analysed, so one found at start names
        a file that was being analysed when the program ended. An empty file for an id that can't name a file. */
    static juce::File analysisMarkerFile (const juce::String& trackId);
    /** The file's size and modification time as one text ("<bytes>:<modified ms>"); empty when it isn't there. */
    static juce::String fileStampOf (const juce::File& file);

    /** The track's waveform, read from its file on the first request and kept; never null, empty when there
        is none yet. Valid until the track is removed, the library destroyed or, when the cache is over its
        bound, the current message has been handled: never keep it across messages. Message thread only. */
    const Waveform* waveform (const juce::String& trackId);
    /** The bytes the kept waveforms' points take: a running total, counted again in whole only after
        waveforms were put in or taken out of `waveforms` directly. */
    std::size_t waveformBytes() const;

private:
    struct AnalysisJob;
    struct AnalysisOutcome;
    struct AnalysisTurns;

    void load();
    /** Adds the candidates not yet tracks as importFiles does, and reports the refused once. */
    int addImported (const std::vector<juce::File>& candidates, const juce::StringArray& refused);
    /** Message thread: copies the library to the writer when a save is wanted and the writer is idle. */
    void handOverSave (bool copyEverything = false);
    /** Brings the copy for the writer in line with the library: only the changed tracks when the library
        changed nothing but some tracks' fields since, else everything. */
    void updateSavedCopy (bool copyEverything);
    /** Copies the tracks again into the writer's copy; false when one is not where the copy has it. */
    bool copyChangedTracks (const std::vector<juce::String>& trackIds);
    std::size_t indexOfTrack (const juce::String& trackId) const;
    /** An analysis, or a length measure, asked for and not handed to the runners yet. */
    struct QueuedAnalysis
    {
        juce::String trackId;
        bool measuresLength = false; // an analysis of the track asked for meanwhile overtakes it
    };
    /** Sets the track analysing and queues its analysis. */
    void startAnalysis (const juce::String& trackId);
    void queueAnalysis (QueuedAnalysis queued);
    /** Hands the runners what may start now: the files to analyse alone, one at a time with nothing else at work;
        then the rest, taken in turn by at most two runners at work. A runner whose analysis waits on its reads works
        at nothing, and another starts in its place. */
    void startWhatMayStart();
    /** Drops the analyses handed to the runners and not begun yet that `dropped` names: nothing waits for them. */
    void dropAnalysesNotBegun (const std::function<bool (const AnalysisJob&)>& dropped);
    /** Starts runners while fewer than two are at work and analyses wait their turn. */
    void startRunners();
    /** A runner's thread: takes the analyses in turn while it is one of the two at work. */
    static void runAnalyses (const std::shared_ptr<AnalysisTurns>& turns,
                             const std::shared_ptr<const std::atomic<bool>>& stop);
    /** The queued analysis as a job, its reads watched from now on; none, with nothing left to wait for, when its track
        went or an analysis overtook its measure. */
    std::unique_ptr<AnalysisJob> prepareAnalysis (const QueuedAnalysis& queued, bool alone);
    static void runAnalysisJob (AnalysisJob& job, const std::function<bool()>& shouldExit);
    static void askToCollectAnalyses (Library* library, std::shared_ptr<std::atomic<bool>> alive);
    /** Message thread: merges a batch of the results that arrived; the next batch in the loop's next turn. */
    void applyArrivedAnalyses();
    void applyAnalysis (AnalysisOutcome& outcome);
    void mergeAnalysis (AnalysisOutcome& outcome);
    // --- MP3 lengths measured again (LibraryMp3Lengths.cpp) ---------------------------------------------
    void forgetMeasuresOfEarlierVersions();
    /** Stores what the measure found in the track; false when it found nothing to store (the file away or unchanged).
     */
    bool mergeLengthMeasure (Track& track, const LengthMeasure& measure, std::optional<AnalysisResult>& result);
    /** Moves the track's cues, and with `gridToo` its first beats, by `movedSeconds`, as its audio moved, and tells
        onAudioMoved: before the save that stores them. */
    void followTheAudio (Track& track, double movedSeconds, bool gridToo);
    // Measures queued and not merged yet; a track analysed again meanwhile leaves, and its late measure is dropped.
    std::set<juce::String> lengthMeasuresQueued;
    // The measures the start queued of tracks read before MP3s' frames were counted, told on standard output when the
    // last of them is merged (or dropped: then without a measure).
    std::set<juce::String> startMeasures;
    int startMeasuresAway = 0;
    int startMeasuresNotRead = 0;
    int startMeasuresWaiting = 0;
    void noteStartMeasureMerged (const juce::String& trackId, const LengthMeasure* measure);
    /** A start measure waits on its reads: told as such, and not waited for before the line. */
    void noteStartMeasureWaiting (const juce::String& trackId);
    void tellStartMeasuresOnceDone();

    std::shared_ptr<TrackAnalyser> analyser;
    // The runners, "Tarnwick analysis", each on a thread of its own: two at work, and one more for each analysis that
    // waits on reads that may never return, so that the rest go on beside them however many wait.
    platform::ThreadsOfTheirOwn analysisThreads {"the library's analyses"};
    // Captured by every job and posted result; false from the start of destruction, so late results drop.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    // The searches of imported folders. Their jobs own what they use: nothing here waits for one.
    platform::ThreadsOfTheirOwn folderSearches {"the library's folder searches", 0};
    int folderSearchesUnderWay = 0;
    struct AnalysisInbox;
    std::shared_ptr<AnalysisInbox> analysisInbox; // results the jobs handed over, not merged yet
    std::shared_ptr<AnalysisTurns> analysisTurns; // analyses handed to the runners, not begun yet
    platform::NextLoopTurnCall analysisCollection {[this] { applyArrivedAnalyses(); }};
    // Files whose analysis was under way when the program last ended, each to be analysed once more alone, before
    // any other; and the analyses asked for meanwhile, handed to the runners once no file is analysed alone.
    std::deque<QueuedAnalysis> toAnalyseAlone, toAnalyse;
    struct AnalysisInFlight;
    std::vector<std::shared_ptr<AnalysisInFlight>> analysesInFlight; // handed to the runners, not merged yet
    std::vector<std::shared_ptr<AnalysisInFlight>> analysedAlone;    // of those, the files analysed alone
    std::function<double()> clockMs;
    /** Drops the least recently used waveforms until the rest fit waveformCacheBytes. */
    void trimWaveforms();
    /** Keeps a waveform an analysis just made, as the most recently used, and tells drawings made before. */
    void adoptAnalysedWaveform (const juce::String& trackId, const Waveform& waveform);
    /** Keeps the waveform under the id, replacing one kept before, and counts its bytes. */
    void keepWaveform (const juce::String& trackId, Waveform waveform);
    std::map<juce::String, Waveform>::iterator dropWaveform (std::map<juce::String, Waveform>::iterator kept);
    // The kept waveforms' bytes and how many waveforms they count; counted again when the map's size says
    // waveforms came or went behind the library's back.
    mutable std::size_t keptWaveformBytes = 0;
    mutable std::size_t countedWaveforms = 0;

    struct LaterCall final : juce::AsyncUpdater
    {
        std::function<void()> run;
        void handleAsyncUpdate() override { run(); }
    };

    RecencyOrder waveformUse; // may name waveforms dropped from the map behind its back
    LaterCall waveformTrim;

    struct RepeatingCall final : juce::Timer
    {
        std::function<void()> run;
        void timerCallback() override { run(); }
    };
    RepeatingCall readWatch; // looks at the reads while analyses are in flight

    /** save() after changing only this track's fields, so screens can redraw its row alone. */
    void saveTrackChange (const juce::String& trackId);

    static constexpr std::size_t trackChangeNoteLimit = 4096;
    std::uint64_t changesAnnounced = 0;
    std::uint64_t lastWholeChange = 0;                                   // the last save that may have changed anything
    std::deque<std::pair<std::uint64_t, juce::String>> trackChangeNotes; // (save, track), oldest first

    bool saveWanted = false;
    // What the writer was last handed: every track (the tracks shared with the writer until it lets go) and
    // the mixes, as they were at change savedChangeCount.
    std::shared_ptr<TrackSnapshot> savedTracks;
    std::shared_ptr<const std::vector<Mix>> savedMixes;
    std::optional<std::uint64_t> savedChangeCount;
    std::size_t tracksCopied = 0;
    LaterCall saveHandOver; // outlives the writer, whose thread triggers it
    LibraryFileWriter fileWriter;
    mutable std::unordered_map<juce::String, std::size_t> trackIndex; // first position of each id

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Library)
};
} // namespace tarnwick
