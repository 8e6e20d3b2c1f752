// A mix laid out in time: where each track sits in bars, where each transition starts and how long it
// lasts, the tempo at every bar, bars to seconds and back, and every stem's and lane's gain at any bar.
// Built from a mix by the library and read by playback, the automatic mix and the export; never stored.
#pragma once

#include "model/GainCurve.h"
#include "model/MixEnums.h"
#include "model/TempoMatch.h"
#include "model/TransitionSpec.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick
{
/** Mix time is counted in bars of four beats; a bar at tempo T lasts 240 / T seconds.

    The fields are filled by the constructor and not changed afterwards, so every query is read-only and
    a timeline may be read by any thread that holds it. The queries allocate nothing.

    Stored values that would make the timeline infinite or undefined are read as follows, so that no query
    returns anything but a finite number for a finite argument:
    - a track tempo that isn't a finite number within lowestTempoBpm..highestTempoBpm counts as no tempo;
      a master tempo outside that range is defaultMasterBPM;
    - a duration that is negative or not a number is 0, and one longer than longestTrackSeconds is cut
      there; a first beat that is not a number is 0, and it is limited to ± the duration;
    - a transition of 0 bars or fewer has its preset's default length, one longer than
      TransitionSpec::longestBars is cut there, and every transition ends inside both its tracks and before
      the next transition begins (Transition::bars holds the length used);
    - a stem gain or transition-curve point outside 0..1 is limited to it;
    - a stem gain or curve point that is not a finite number is left out (a stem without a gain plays at 1);
      a gain that still comes out non-finite (from astronomical stored gains) is silence, and such a lane
      value is the lane's default. */
class MixTimeline final
{
public:
    static constexpr double defaultMasterBPM = 124.0;
    static constexpr double lowestTempoBpm = 1.0;
    static constexpr double highestTempoBpm = 1000.0;
    static constexpr double longestTrackSeconds = 24.0 * 60.0 * 60.0;

    /** A tempo the timeline can lay out: finite and within lowestTempoBpm..highestTempoBpm. */
    static bool isUsableTempo (double bpm) noexcept;

    /** One playable mix entry, in play order. */
    struct Source
    {
        std::string trackId;   // the source's key: the mix entry's id for timelines built by the library
        double duration = 0.0; // seconds of audio in the track's file
        std::optional<double> bpm;
        double firstBeat = 0.0;                   // seconds from the file's start to the first beat
        std::optional<TransitionSpec> transition; // into the next source; ignored for the last
        int offsetBars = 0;                       // moves the start of the transition into this source
        std::map<Stem, double> stemGains;
        std::map<Stem, GainCurve> stemAutomation;
        std::map<AutomationLane, GainCurve> automation;
    };

    /** One track on the timeline. */
    struct Placement
    {
        std::string trackId;     // the source's key
        double startBar = 0.0;   // where the start of the track's file lies
        double lengthBars = 0.0; // the file's length in bars of the mix (at layoutBpm)
        double entryBar = 0.0;   // the bar of the track's first beat, where it enters the mix
        int lane = 0;            // index modulo 2: successive tracks alternate between two voices
        double trackBpm = 0.0;   // the track's tempo, or the master tempo when it has none
        /** The track's own speed counted in beats of the mix: its tempo halved or doubled to lie nearest the
            master tempo, as it is matched. A 174 BPM track in a 100 BPM mix plays two of its beats to one
            beat of the mix, so its bars on the timeline are counted at 87. */
        double layoutBpm = 0.0;
        double firstBeat = 0.0;               // seconds; 0 when the track has no tempo
        std::optional<TempoMatch> tempoMatch; // to the master tempo within 50 %, when the track has a tempo
        std::map<Stem, double> stemGains;
        std::map<Stem, GainCurve> stemAutomation;       // x in bars from startBar
        std::map<AutomationLane, GainCurve> automation; // x in bars from startBar
    };

    /** The transition between two consecutive placements. */
    struct Transition
    {
        std::string fromTrackId;
        std::string toTrackId;
        double startBar = 0.0; // also the incoming placement's entryBar
        int bars = 1;          // the length used, equal to spec.bars; always 1 or more
        /** The entry's offset as the layout applied it: the stored one, limited to where the track can enter. */
        int offsetBars = 0;
        TransitionSpec spec;
    };

    /** An empty timeline with an empty time table; its conversions run at the master tempo throughout. */
    MixTimeline() = default;

    /** Lays the sources out and fills the time table. Never fails. */
    MixTimeline (const std::vector<Source>& sources, double masterTempoBpm, bool followTempoOfTracks);

    // --- Layout -------------------------------------------------------------------------------------------
    double masterBPM = defaultMasterBPM;
    bool followTempo = false;
    std::vector<Placement> placements;   // one per source, same order
    std::vector<Transition> transitions; // one between each pair of consecutive placements; starts ascending
    /** Element k is the time in seconds of bar startBar + k / 16; element 0 is 0. */
    std::vector<double> sixteenthSeconds;
    /** The bar at which time 0 lies: the whole bar at or before the earliest file start. */
    double startBar = 0.0;

    // --- Queries ------------------------------------------------------------------------------------------
    /** Beats per minute at the bar: the master tempo, or with followTempo the tracks' own tempi, changing
        inside transitions by their tempo mode. */
    double tempoAt (double bar) const noexcept;

    /** Seconds from the start bar: linear between sixteenths, beyond the table with its last sixteenth's
        slope, before the start bar at the master tempo. */
    double barsToSeconds (double bar) const noexcept;
    /** The inverse of barsToSeconds, beyond both ends of the table too. */
    double secondsToBars (double seconds) const noexcept;

    /** The speed factor at which the placement's track plays at the bar: the tempo over its layoutBpm. */
    double playbackRatioAt (int placement, double bar) const noexcept;
    /** The position in the placement's file that plays at the bar, in seconds (outside the file too). Every
        mix bar holds 240 / layoutBpm seconds of the file, whatever the tempo, as the ratio follows it. */
    double fileSecondsAt (int placement, double bar) const noexcept;
    /** The bar at which that position of the placement's file plays; the inverse of fileSecondsAt. */
    double barAtFileSeconds (int placement, double fileSeconds) const noexcept;
    /** Transition curve × static stem level × stem automation. */
    double stemGainAt (int placement, Stem stem, double bar) const noexcept;
    /** The lane's value at the bar: pan and filter centred on 0 (−1..1), the others as drawn (0..1). */
    double automationAt (int placement, AutomationLane lane, double bar) const noexcept;

    /** When each placement starts, as track lists and cue sheets show it: 0 for the first, then the start of
        the transition into it. (Allocates its result.) */
    std::vector<double> entryStartSeconds() const;
    /** The largest placement end; 0 without placements. */
    double endBar() const noexcept;
    /** Seconds from the start bar to the largest placement end; 0 without placements. */
    double lengthSeconds() const noexcept;

private:
    void fillTimeTable();
    bool isValidPlacement (int placement) const noexcept;
};
} // namespace tarnwick
