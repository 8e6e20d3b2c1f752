// The non-visual centre of the mix editor: which stored mix is edited, the view state that the timeline,
// toolbar, tracklist, inspectors, library browser and export dialog share, the operations on the mix that
// several of them need, and playback of the mix through its own mix player. The mix editor screen owns the
// one instance and hands it to its panels by reference. It keeps no copy of the mix: every call looks it up
// in the library again. Message thread only; the player renders on its own thread.
#pragma once

#include "app/AppState.h"
#include "audio/MixPlayer.h"
#include "model/Library.h"
#include "model/MixEnums.h"
#include "model/MixTimeline.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class MixEditorController : public juce::Timer
{
public:
    /** The quiet time after the last edit before a playing mix is rebuilt with it. */
    static constexpr int rebuildDelayMs = 250;

    /** The live value of a timeline drag: the entry it moves and the bars it would take. */
    struct DragPreview
    {
        juce::String entryId;
        int value = 0;
    };

    /** Milliseconds on any steadily rising scale; the rebuild delay is measured on it. */
    using Clock = std::function<double()>;

    /** Registers the player with the engine. `clock` defaults to the high-resolution millisecond counter;
        tests pass one they step. */
    explicit MixEditorController (AppState& app, Clock clock = {});
    /** Stops the rebuild timer first; the player then unregisters and stops its render thread. */
    ~MixEditorController() override;

    //==============================================================================
    // The edited mix

    /** The mix named by AppState::currentMixId, else the library's first mix (without writing the id back),
        else null. */
    tarnwick::Mix* currentMix();
    /** The current mix laid out in time, with any drag preview applied to a copy; an empty 124 BPM timeline
        when there is no mix. */
    tarnwick::MixTimeline currentTimeline();
    /** The length a transition out of the entry would get when asked for `wanted` bars: the editor's range, cut
        to end inside both its tracks and before the next transition, as the layout cuts it. Every way of
        setting a length stores this, so what is stored is what plays and shows. */
    int fittingTransitionBars (const juce::String& entryId, int wanted);
    /** The length of the transition out of the entry as the current timeline lays it out, drawn and played
        (the stored length clamped and cut to fit, or a drag's preview); empty for the last entry. */
    std::optional<int> laidOutTransitionBars (const juce::String& entryId);
    /** Entry id → audio file of its track, for the entries whose track is in the library. */
    std::map<std::string, juce::File> trackFiles();

    //==============================================================================
    // Playback

    /** Pauses both decks and the preview's transport, then plays the current mix from max(seconds, 0). A
        missing or empty mix changes nothing. */
    void playFrom (double seconds);
    /** Keeps the position reached and stops the player. Call only while playing. */
    void stop();
    /** Stops the playing current mix, or plays it from where it was left (another mix from 0). */
    void togglePlay();
    /** Plays the playing current mix from max(seconds, 0), or only remembers that position (stopping
        another mix that still plays). */
    void seek (double seconds);
    /** The play position of the current mix; empty when the remembered position belongs to another mix. */
    std::optional<double> playPosition() const;
    /** Follows the player; the screen calls it every 33 ms. A mix played to its end rewinds to 0; a playback
        that waits on a track file whose drive doesn't answer is said in playbackProblem. */
    void pollPlayback();
    /** Schedules a rebuild when a track of the playing mix has stems that playback did not start with. */
    void restartIfStemsChanged();
    /** After any change of the library: selections and open lanes of entries that are gone are dropped, and a
        playing current mix whose tracks or files changed (a library track removed) is rebuilt at once. */
    void libraryChanged();

    //==============================================================================
    // Edits

    /** Saves the library after an in-place edit of the current mix; a playing mix is rebuilt 250 ms after
        the last such call. */
    void commit();
    /** Appends the tracks that the library holds, making a mix first when there is none. */
    void addTracks (const juce::StringArray& trackIds);
    /** Moves entry `from` into gap `to` (gap k lies before entry k, gap n after the last). */
    void moveEntry (int from, int to);
    void removeEntry (const juce::String& entryId);
    /** Orders the entries for mixing, keeping the first entry first where the ordering allows. */
    void autoArrange();
    /** Creates "Mix N" (N = number of mixes + 1) and makes it current. */
    void newMix();

    //==============================================================================
    // View state

    void selectEntry (const juce::String& entryId);
    void selectTransition (const juce::String& entryId);
    void toggleExpanded (const juce::String& entryId);
    /** The automation lanes shown for the entry: its element of shownLanes, else volume and pan. */
    std::set<tarnwick::AutomationLane> lanesFor (const juce::String& entryId) const;
    /** The stems of the entry's track in display order; the four basic stems when unknown. */
    std::vector<tarnwick::Stem> stemOrder (const juce::String& entryId);
    /** Index of the first entry of the current mix with the id, -1 when none. */
    int indexOfEntry (const juce::String& entryId);

    /** Rebuilds the playing mix once the quiet time after the last edit has passed. */
    void timerCallback() override;

    /** How many times playback was (re)built with a new renderer; for tests and measurements. */
    int playerStartCount() const noexcept { return playerStarts; }

    //==============================================================================
    AppState& app;
    tarnwick::Library& library;

    juce::String selectedTransition; // entry whose transition into the next is selected
    juce::String selectedEntry;
    std::set<juce::String> expanded; // entries whose lanes are open
    std::map<juce::String, std::set<tarnwick::AutomationLane>> shownLanes;
    double pixelsPerBar = 14.0;
    bool showBrowser = true;
    std::optional<DragPreview> offsetPreview; // a track block being dragged
    std::optional<DragPreview> barsPreview;   // a transition's length handle being dragged

    tarnwick::MixPlayer player;

    std::function<void()> onMixChanged; // another or a new mix became current; browser shown or hidden
    std::function<void()> onChange;     // selection, open lanes or playback changed

    juce::String playingMixId; // the mix the player plays, or to which resumeSeconds belongs
    double resumeSeconds = 0.0;
    bool playing = false; // player plays playingMixId, as far as the controller has seen; see pollPlayback
    std::map<juce::String, int> playedStemCounts;       // track id → stem count ready when playback last started
    std::map<std::string, juce::File> playedTrackFiles; // entry id → file, as playback last started
    /** Why the playing mix is silent, in one sentence the timeline shows; empty while it plays as it should. */
    juce::String playbackProblem;

private:
    void notify();
    /** Saves the library and, while playing, (re)arms the rebuild. */
    void saveAndScheduleRebuild();
    void scheduleRebuild();
    bool isPlayingCurrentMix (const tarnwick::Mix& mix) const { return playing && playingMixId == mix.id; }

    Clock clock;
    std::optional<double> rebuildDueMs; // clock time at which an armed rebuild may run
    int playerStarts = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixEditorController)
};

/** Whole seconds as minutes (not wrapped into hours), a colon and two-digit seconds; negatives give "0:00". */
juce::String formatMinutesSeconds (double seconds);

/** What the mix editor and the export say of work waiting on a file whose drive doesn't answer; `shownAs` names the
    file as the place it shows in has room for. */
juce::String driveNotAnsweringText (const juce::String& shownAs);
