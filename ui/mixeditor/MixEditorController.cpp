/*
 * Looks up the edited mix in the library for each call, changes it there, and keeps one player in
 * step with it. Edits of entries end in saveAndScheduleRebuild, which while playing arms a
 * deadline; timerCallback then calls playFrom, which lays the mix out anew and starts the player
 * at the position reached. playingMixId, resumeSeconds and playing together say whose position is
 * remembered and whether it is moving, so they must stay in agreement. pollPlayback has to be
 * called regularly during playback, since it is what notices that the player has stopped by
 * itself.
 */
#include "ui/mixeditor/MixEditorController.h"

#include "model/AutoMixOrder.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace tarnwick;

namespace
{
constexpr double defaultMasterBpm = 124.0;

// Doubling, rounding and halving leaves steps of 0.5: 123.7 becomes 247.4, then 247, then 123.5.
double nearestHalfBpm (double bpm)
{
    return std::round (bpm * 2.0) / 2.0; // halves away from zero
}

double highResolutionMilliseconds()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** A play position from a caller: at least 0, and 0 for a value that is not a number of seconds at all. */
double validStartSeconds (double seconds)
{
    // std::max alone would hand NaN through, because every comparison with NaN is false; a
    // negative position such as -3 becomes 0.
    return std::isfinite (seconds) ? std::max (seconds, 0.0) : 0.0;
}

// A template so that one lookup serves both callers: a const library yields a pointer to a const
// mix for playPosition, a mutable one yields the editable mix for currentMix.
template <typename LibraryType>
auto* resolveCurrentMix (LibraryType& library, const juce::String& currentMixId)
{
    auto* mix = library.findMix (currentMixId);

    // The fallback is not written back: only an explicit choice changes the current mix id.
    if (mix == nullptr && !library.mixes.empty())
        mix = &library.mixes.front();

    return mix;
}
} // namespace

MixEditorController::MixEditorController (AppState& appState, Clock clockToUse)
    : app (appState)
    , library (appState.library)
    , player (appState.engine)
    , clock (clockToUse ? std::move (clockToUse) : Clock (highResolutionMilliseconds))
{
}

MixEditorController::~MixEditorController()
{
    stopTimer();
}

//==============================================================================
Mix* MixEditorController::currentMix()
{
    return resolveCurrentMix (library, app.currentMixId);
}

MixTimeline MixEditorController::currentTimeline()
{
    const auto* mix = currentMix();

    if (mix == nullptr)
        return MixTimeline ({}, defaultMasterBpm, false);

    // Without a drag the stored mix is laid out directly, which saves copying it.
    if (!offsetPreview.has_value() && !barsPreview.has_value())
        return library.buildTimeline (*mix);

    // A drag in progress shows on a copy; the stored mix changes only when the drag ends.
    auto preview = *mix;

    for (auto& entry : preview.entries)
    {
        if (offsetPreview.has_value() && entry.id == offsetPreview->entryId)
            entry.offsetBars = offsetPreview->value;

        if (barsPreview.has_value() && entry.id == barsPreview->entryId)
            entry.transition.bars = barsPreview->value;
    }

    return library.buildTimeline (preview);
}

// Finds the length by trial: the asked value takes the place of barsPreview for one layout and the
// previous preview is put back afterwards, so a drag under way is undisturbed. An offsetPreview
// stays in force and counts in the result. The stored mix is not touched; storing the returned
// length is up to the caller.
int MixEditorController::fittingTransitionBars (const juce::String& entryId, int wanted)
{
    const auto asked = std::clamp (wanted, TransitionSpec::shortestBars, TransitionSpec::longestBars);
    const auto heldPreview = barsPreview;
    barsPreview = DragPreview {entryId, asked};
    const auto fitting = laidOutTransitionBars (entryId);
    barsPreview = heldPreview;
    return fitting.value_or (asked); // the last entry: its transition is not laid out
}

std::optional<int> MixEditorController::laidOutTransitionBars (const juce::String& entryId)
{
    const auto timeline = currentTimeline();

    // fromTrackId is matched against an entry id, not a library track id, so a track placed twice
    // in the mix keeps its two transitions apart.
    for (const auto& transition : timeline.transitions)
        if (juce::String (transition.fromTrackId) == entryId)
            return transition.bars;

    return std::nullopt;
}

// Keyed by entry id rather than track id, so two placements of one track each get an element.
// libraryChanged compares a fresh map with playedTrackFiles, so a removed track, a changed path or
// an added entry with a known track shows up as a difference.
std::map<std::string, juce::File> MixEditorController::trackFiles()
{
    std::map<std::string, juce::File> files;

    if (const auto* mix = currentMix())
        for (const auto& entry : mix->entries)
            if (const auto* track = library.findTrack (entry.trackId))
                // A hand-edited library may hold a relative path, which names no file; the renderer then
                // plays that placement silent, as it does for any file it cannot open.
                files[entry.id.toStdString()] =
                    juce::File::isAbsolutePath (track->path) ? juce::File (track->path) : juce::File();

    return files;
}

//==============================================================================
void MixEditorController::playFrom (double seconds)
{
    const auto* mix = currentMix();

    if (mix == nullptr || mix->entries.empty())
        return;

    app.engine.getDeck (0).pause();
    app.engine.getDeck (1).pause();
    // Only the transport: the preview keeps its file, key and position for the library screen.
    app.preview.pause();

    const auto startSeconds = validStartSeconds (seconds);
    // From here the remembered position belongs to this mix; playPosition and togglePlay compare
    // this id before they use resumeSeconds.
    playingMixId = mix->id;
    resumeSeconds = startSeconds;

    // The very map given to the player is kept, so that libraryChanged later compares against what
    // this playback started with.
    playedTrackFiles = trackFiles();
    player.play (currentTimeline(), playedTrackFiles, startSeconds);
    ++playerStarts;
    playing = true;
    playbackProblem.clear();

    // Only tracks whose stems are ready now are recorded. One that becomes ready later is then
    // missing from the map, which restartIfStemsChanged takes as a reason to rebuild.
    playedStemCounts.clear();

    for (const auto& entry : mix->entries)
        if (const auto* track = library.findTrack (entry.trackId);
            track != nullptr && track->stemStatus == StemStatus::ready)
            playedStemCounts[track->id] = track->stemCount;

    notify();
}

void MixEditorController::stop()
{
    // The position is taken before the player is stopped, and togglePlay resumes from it.
    // playingMixId stays set, so playPosition goes on reporting the place while stopped.
    resumeSeconds = player.positionSeconds();
    player.stop();
    playing = false;
    playbackProblem.clear();
    notify();
}

void MixEditorController::togglePlay()
{
    const auto* mix = currentMix();

    if (mix == nullptr)
        return;

    if (isPlayingCurrentMix (*mix))
    {
        stop();
        return;
    }

    // Another mix may still be playing after a switch of mixes: the current one then starts from its beginning.
    playFrom (playingMixId == mix->id ? resumeSeconds : 0.0);
}

void MixEditorController::seek (double seconds)
{
    const auto* mix = currentMix();

    if (mix == nullptr)
        return;

    const auto target = validStartSeconds (seconds); // no upper bound: the player renders nothing past the end

    // A running player is started afresh at the target with a new timeline, so edits still waiting
    // for their rebuild are heard from here on.
    if (isPlayingCurrentMix (*mix))
    {
        playFrom (target);
        return;
    }

    // The player and the one remembered position serve one mix: another mix still playing stops here, or
    // its position would later be taken for this one's.
    if (playing)
    {
        player.stop();
        playing = false;
        playbackProblem.clear();
    }

    playingMixId = mix->id;
    resumeSeconds = target;
    notify();
}

std::optional<double> MixEditorController::playPosition() const
{
    const auto* mix = resolveCurrentMix (std::as_const (library), app.currentMixId);

    if (mix == nullptr || playingMixId != mix->id)
        return std::nullopt;

    return playing ? player.positionSeconds() : resumeSeconds;
}

void MixEditorController::pollPlayback()
{
    if (!playing)
        return;

    // Read on every poll, including the one that finds the player stopped, so that a playback that
    // stopped short of the end can resume from where it got to.
    resumeSeconds = player.positionSeconds();

    if (player.isPlaying())
    {
        // The sentence is worked out anew on each poll, so it disappears once the file answers.
        // This branch sends no notification; whoever shows playbackProblem has to read it after
        // polling.
        const auto waitedOn = player.fileNotAnswering (clock());
        playbackProblem =
            waitedOn.has_value() ? driveNotAnsweringText (waitedOn->getFileName().quoted()) : juce::String();
        return;
    }

    playing = false;
    playbackProblem.clear();

    if (player.hasEnded())
        resumeSeconds = 0.0; // the next play starts the mix again

    notify();
}

void MixEditorController::restartIfStemsChanged()
{
    const auto* mix = currentMix();

    if (mix == nullptr || !isPlayingCurrentMix (*mix))
        return;

    for (const auto& entry : mix->entries)
    {
        const auto* track = library.findTrack (entry.trackId);

        if (track == nullptr || track->stemStatus != StemStatus::ready)
            continue;

        // A track counts as unchanged only if it was recorded with the same number of stems: 4 at
        // the start and 6 now arms a rebuild, as does a track with no record. One such track is
        // enough, since the rebuild takes in the whole mix.
        const auto played = playedStemCounts.find (track->id);

        if (played != playedStemCounts.end() && played->second == track->stemCount)
            continue;

        scheduleRebuild();
        return;
    }
}

void MixEditorController::libraryChanged()
{
    const auto* mix = currentMix();
    // With no mix at all this is false for every id, so the steps below clear both selections and
    // all open lanes.
    const auto hasEntry = [mix] (const juce::String& entryId)
    {
        return mix != nullptr && std::any_of (mix->entries.begin(), mix->entries.end(),
                                              [&entryId] (const MixEntry& entry) { return entry.id == entryId; });
    };
    // A transition is selected by its outgoing entry, which must still have one after it.
    const auto hasTransitionFrom = [mix] (const juce::String& entryId)
    {
        // The size check also keeps end() - 1 valid for an empty list. In a mix of A, B and C,
        // transitions can be selected from A and B but not from C.
        return mix != nullptr && mix->entries.size() > 1 &&
               std::any_of (mix->entries.begin(), mix->entries.end() - 1,
                            [&entryId] (const MixEntry& entry) { return entry.id == entryId; });
    };

    auto selectionChanged = false;
    if (selectedEntry.isNotEmpty() && !hasEntry (selectedEntry))
    {
        selectedEntry = {};
        selectionChanged = true;
    }
    if (selectedTransition.isNotEmpty() && !hasTransitionFrom (selectedTransition))
    {
        selectedTransition = {};
        selectionChanged = true;
    }
    std::erase_if (expanded, [&] (const juce::String& entryId) { return !hasEntry (entryId); });

    restartIfStemsChanged();

    // Playing on with the old timeline would play a removed track until the next edit.
    if (mix != nullptr && isPlayingCurrentMix (*mix) && trackFiles() != playedTrackFiles)
    {
        // The immediate restart below covers whatever an armed rebuild would have done, including
        // one that restartIfStemsChanged has just armed, so the deadline is dropped to avoid
        // starting the player twice.
        rebuildDueMs.reset();
        stopTimer();
        // playFrom returns at once for an empty mix and would leave the old playback running, so
        // that case has to go through stop.
        if (mix->entries.empty())
            stop();
        else
            playFrom (player.positionSeconds());
        return; // both notify
    }

    if (selectionChanged)
        notify();
}

void MixEditorController::timerCallback()
{
    // A juce::Timer fires on the message thread's own schedule; the deadline on the injected clock decides.
    if (rebuildDueMs.has_value() && clock() < *rebuildDueMs)
    {
        // The remaining time is rounded up, and is at least 1 ms, so the timer doesn't fire just
        // short of the deadline: 0.4 ms left waits 1 ms.
        startTimer (std::max (1, (int) std::ceil (*rebuildDueMs - clock())));
        return;
    }

    stopTimer();
    const auto wasArmed = rebuildDueMs.has_value();
    rebuildDueMs.reset();

    if (!wasArmed)
        return;

    // The mix may have been stopped or switched during the delay. Nothing needs rebuilding then,
    // because playFrom lays the mix out from the library whenever it next starts.
    if (const auto* mix = currentMix(); mix != nullptr && isPlayingCurrentMix (*mix))
        playFrom (player.positionSeconds());
}

//==============================================================================
void MixEditorController::commit()
{
    saveAndScheduleRebuild();
}

void MixEditorController::addTracks (const juce::StringArray& trackIds)
{
    auto* mix = currentMix();

    if (mix == nullptr)
    {
        newMix();
        mix = currentMix();

        if (mix == nullptr)
            return;
    }

    // Ids that the library doesn't know are skipped, so the mix gets no entry without a track from
    // here.
    for (const auto& trackId : trackIds)
        if (library.findTrack (trackId) != nullptr)
            library.appendToMix (*mix, trackId);

    // A mix that holds a single entry takes its master tempo from that track, to the nearest half
    // BPM. With more entries, or a track of unknown tempo, the master tempo stays as it is.
    if (mix->entries.size() == 1)
        if (const auto* track = library.findTrack (mix->entries.front().trackId);
            track != nullptr && track->bpm.has_value())
            mix->masterBPM = nearestHalfBpm (*track->bpm);

    saveAndScheduleRebuild();
}

void MixEditorController::moveEntry (int from, int to)
{
    auto* mix = currentMix();

    if (mix == nullptr)
        return;

    auto& entries = mix->entries;
    const auto count = (int) entries.size();

    if (from < 0 || from >= count)
        return;

    // A gap beyond either end is pulled to the nearest one: with 4 entries, 9 becomes gap 4, after
    // the last.
    to = juce::jlimit (0, count, to);

    if (to == from || to == from + 1)
        return; // the entry would stay where it is: nothing to save

    // The entry is copied out before the erase, which shifts the later entries down by one. A gap
    // behind the old place therefore moves down too: in A B C D, moving entry 1 to gap 3 erases B
    // and inserts it at index 2, giving A C B D.
    auto moved = entries[(size_t) from];
    entries.erase (entries.begin() + from);
    entries.insert (entries.begin() + (to > from ? to - 1 : to), std::move (moved));
    commit();
}

void MixEditorController::removeEntry (const juce::String& entryId)
{
    auto* mix = currentMix();

    if (mix == nullptr)
        return;

    std::erase_if (mix->entries, [&entryId] (const MixEntry& entry) { return entry.id == entryId; });

    if (selectedEntry == entryId)
        selectedEntry = {};

    if (selectedTransition == entryId)
        selectedTransition = {};

    // Open lanes are remembered by entry id, so the removed entry's id must go as well or it would
    // linger in the set.
    expanded.erase (entryId);
    // No notification: the library's change broadcast refreshes the screen.
    saveAndScheduleRebuild();
}

void MixEditorController::autoArrange()
{
    auto* mix = currentMix();

    if (mix == nullptr || mix->entries.size() < 2)
        return;

    std::vector<AutoMixCandidate> candidates;
    std::vector<MixEntry> withoutTrack;

    // An entry whose track is not in the library has no tempo, key or energy to sort by. It is set
    // aside and put back at the end in its old relative order, so arranging doesn't lose it.
    for (const auto& entry : mix->entries)
    {
        if (const auto* track = library.findTrack (entry.trackId))
            candidates.push_back ({entry.id, track->bpm, track->musicalKey(), track->energy});
        else
            withoutTrack.push_back (entry);
    }

    // The ordering works on entry ids, with the present first entry's id as its starting point;
    // the loop below turns the ids back into full entries, with their offsets and transitions.
    const auto order = tarnwick::autoMixOrder (std::move (candidates), mix->entries.front().id);
    std::vector<MixEntry> arranged;
    arranged.reserve (mix->entries.size());

    for (const auto& candidate : order)
    {
        const auto found = std::find_if (mix->entries.begin(), mix->entries.end(),
                                         [&candidate] (const MixEntry& entry) { return entry.id == candidate.id; });

        if (found != mix->entries.end())
            arranged.push_back (*found);
    }

    arranged.insert (arranged.end(), withoutTrack.begin(), withoutTrack.end());
    mix->entries = std::move (arranged);

    // The master tempo follows whichever entry now comes first, and is left alone if that track is
    // unknown or has no tempo.
    if (const auto* first = library.findTrack (mix->entries.front().trackId);
        first != nullptr && first->bpm.has_value())
        mix->masterBPM = nearestHalfBpm (*first->bpm);

    saveAndScheduleRebuild();
}

void MixEditorController::newMix()
{
    const auto name = "Mix " + juce::String ((int) library.mixes.size() + 1);
    const auto* mix = library.createMix (name, {});

    if (mix == nullptr)
        return;

    // The selections and open lanes name entries of the mix being left, so they are cleared before
    // onMixChanged lets the panels read the new state.
    app.currentMixId = mix->id;
    selectedTransition = {};
    selectedEntry = {};
    expanded.clear();

    if (onMixChanged)
        onMixChanged();
}

//==============================================================================
void MixEditorController::selectEntry (const juce::String& entryId)
{
    // An entry and a transition are never selected together through these two methods: each clears
    // the other's selection.
    selectedEntry = entryId;
    selectedTransition = {};
    notify();
}

void MixEditorController::selectTransition (const juce::String& entryId)
{
    selectedTransition = entryId;
    selectedEntry = {};
    notify();
}

void MixEditorController::toggleExpanded (const juce::String& entryId)
{
    // erase returns the number of ids removed, so 0 means that the entry was closed and is to be
    // opened.
    if (expanded.erase (entryId) == 0)
        expanded.insert (entryId);

    notify();
}

std::set<AutomationLane> MixEditorController::lanesFor (const juce::String& entryId) const
{
    // An element holding an empty set is returned as it is, so an entry with all lanes hidden
    // differs from one with no element, which gets the default pair.
    const auto found = shownLanes.find (entryId);
    return found != shownLanes.end() ? found->second
                                     : std::set<AutomationLane> {AutomationLane::volume, AutomationLane::pan};
}

std::vector<Stem> MixEditorController::stemOrder (const juce::String& entryId)
{
    if (const auto* mix = currentMix())
    {
        const auto entry = std::find_if (mix->entries.begin(), mix->entries.end(),
                                         [&entryId] (const MixEntry& candidate) { return candidate.id == entryId; });

        if (entry != mix->entries.end())
            if (const auto* track = library.findTrack (entry->trackId); track != nullptr && track->stemCount > 0)
                return stemsForCount (track->stemCount);
    }

    // Reached when there is no mix, the entry or its track isn't found, or the track has no stems
    // yet.
    return {Stem::vocals, Stem::drums, Stem::bass, Stem::other};
}

int MixEditorController::indexOfEntry (const juce::String& entryId)
{
    if (const auto* mix = currentMix())
        for (size_t index = 0; index < mix->entries.size(); ++index)
            if (mix->entries[index].id == entryId)
                return (int) index;

    return -1;
}

//==============================================================================
void MixEditorController::notify()
{
    if (onChange)
        onChange();
}

void MixEditorController::saveAndScheduleRebuild()
{
    library.save();

    // This asks whether any mix is playing, not whether it is the edited one; timerCallback checks
    // that when the delay is over.
    if (playing)
        scheduleRebuild();
}

void MixEditorController::scheduleRebuild()
{
    // Re-arming moves the deadline, so a burst of edits rebuilds once, a quiet 250 ms after the last.
    rebuildDueMs = clock() + rebuildDelayMs;
    // Starting a running timer again restarts its countdown. Edits at 1000 and 1100 on the clock
    // leave one deadline, at 1350.
    startTimer (rebuildDelayMs);
}

//==============================================================================
juce::String formatMinutesSeconds (double seconds)
{
    // Truncated towards zero; a value beyond any real length (or not a number) must not overflow the cast.
    const auto whole = std::isfinite (seconds) ? (juce::int64) juce::jlimit (0.0, 1.0e15, seconds) : (juce::int64) 0;
    // The seconds are padded to two digits and the minutes run on past 60: 125.9 gives "2:05" and
    // 3725 gives "62:05".
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String driveNotAnsweringText (const juce::String& shownAs)
{
    return "Waiting for " + shownAs + ": the drive doesn't answer";
}
