#include "model/MixTimeline.h"

#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tarnwick
{
namespace
{
constexpr double beatsPerBar = 4.0;
constexpr double secondsPerMinute = 60.0;
constexpr double barSecondsAtOneBpm = beatsPerBar * secondsPerMinute; // a bar at tempo T lasts 240 / T s
constexpr double sixteenthsPerBar = 16.0;
constexpr double layoutTempoLimitPercent = 50.0;
constexpr double playbackTempoLimitPercent = 100.0;
constexpr double smallestSixteenthSeconds = 1.0e-12;

double barsAt (double bpm, double seconds)
{
    return seconds * bpm / barSecondsAtOneBpm;
}

// --- Reading stored values so that the layout stays finite ------------------------------------------------
double usableDuration (double seconds)
{
    if (!std::isfinite (seconds) || seconds < 0.0)
        return 0.0;
    return std::min (seconds, MixTimeline::longestTrackSeconds);
}

std::optional<double> usableTempo (const std::optional<double>& bpm)
{
    if (bpm.has_value() && MixTimeline::isUsableTempo (*bpm))
        return bpm;
    return std::nullopt;
}

double usableFirstBeat (double seconds, double durationSeconds)
{
    return std::isfinite (seconds) ? std::clamp (seconds, -durationSeconds, durationSeconds) : 0.0;
}

/** Leaves out points that are not numbers and limits gains to 0..1 (and x to 0..1 on a transition curve), as
    the editor draws them: a stored gain above 1 would play louder than anything the editor can show. */
void makeCurvePlayable (GainCurve& curve, bool isTransitionCurve)
{
    const auto isFinitePoint = [] (const GainCurve::Point& p) { return std::isfinite (p.x) && std::isfinite (p.gain); };
    const auto hadNonFinite = !std::all_of (curve.points.begin(), curve.points.end(), isFinitePoint);
    std::erase_if (curve.points, [&] (const GainCurve::Point& p) { return !isFinitePoint (p); });
    for (auto& point : curve.points)
    {
        point.gain = std::clamp (point.gain, 0.0, 1.0);
        point.x = isTransitionCurve ? std::clamp (point.x, 0.0, 1.0) : std::max (point.x, 0.0);
    }
    // Points that weren't numbers may have upset the order of the others; a stable sort keeps every step.
    if (hadNonFinite)
        curve = GainCurve::sorted (std::move (curve.points));
}

template <typename Key>
std::map<Key, GainCurve> usableCurves (std::map<Key, GainCurve> curves, bool areTransitionCurves)
{
    for (auto& entry : curves)
        makeCurvePlayable (entry.second, areTransitionCurves);
    return curves;
}

std::map<Stem, double> usableStemGains (std::map<Stem, double> gains)
{
    std::erase_if (gains, [] (const auto& entry) { return std::isnan (entry.second); });
    for (auto& entry : gains)
        entry.second = std::clamp (entry.second, 0.0, 1.0);
    return gains;
}

TransitionSpec usableTransition (const std::optional<TransitionSpec>& stored)
{
    auto spec = stored.value_or (TransitionSpec::defaultTransition());
    if (spec.bars <= 0)
        spec.bars = TransitionSpec::defaultBars (spec.preset);
    spec.bars = std::min (spec.bars, TransitionSpec::longestBars);
    spec.outgoing = usableCurves (std::move (spec.outgoing), true);
    spec.incoming = usableCurves (std::move (spec.incoming), true);
    return spec;
}

/** The track's tempo halved or doubled to lie nearest the master tempo, as matchTempo pairs them. */
double layoutTempoFor (double trackBpm, double masterBpm)
{
    const auto match = matchTempo (trackBpm, masterBpm, playbackTempoLimitPercent);
    if (!match.halfOrDouble)
        return trackBpm;
    return match.bpm > masterBpm ? trackBpm * 0.5 : trackBpm * 2.0;
}

/** Pan and filter are drawn centred on 0.5 and played centred on 0. */
double playedLaneValue (AutomationLane lane, double drawnValue)
{
    if (lane == AutomationLane::pan || lane == AutomationLane::filter)
        return 2.0 * drawnValue - 1.0;
    return drawnValue;
}
} // namespace

bool MixTimeline::isUsableTempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm >= lowestTempoBpm && bpm <= highestTempoBpm;
}

//==============================================================================================================
MixTimeline::MixTimeline (const std::vector<Source>& sources, double masterTempoBpm, bool followTempoOfTracks)
    : masterBPM (isUsableTempo (masterTempoBpm) ? masterTempoBpm : defaultMasterBPM)
    , followTempo (followTempoOfTracks)
{
    placements.reserve (sources.size());
    if (sources.size() > 1)
        transitions.reserve (sources.size() - 1);

    // The bars from the start of a source's file to its end and from its first beat to its end, in bars of
    // the mix.
    struct Span
    {
        double trackBpm = 0.0;
        double layoutBpm = 0.0;
        double firstBeat = 0.0;
        double durationSeconds = 0.0;
        std::optional<TempoMatch> tempoMatch;
    };
    const auto spanOf = [this] (const Source& source)
    {
        Span span;
        span.durationSeconds = usableDuration (source.duration);
        if (const auto bpm = usableTempo (source.bpm))
        {
            span.trackBpm = *bpm;
            span.layoutBpm = layoutTempoFor (*bpm, masterBPM);
            span.firstBeat = usableFirstBeat (source.firstBeat, span.durationSeconds);
            span.tempoMatch = matchTempo (*bpm, masterBPM, layoutTempoLimitPercent);
        }
        else
        {
            span.trackBpm = masterBPM;
            span.layoutBpm = masterBPM;
        }
        return span;
    };

    double entryBar = 0.0;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto& source = sources[i];
        const auto span = spanOf (source);

        Placement placement;
        placement.trackId = source.trackId;
        placement.trackBpm = span.trackBpm;
        placement.layoutBpm = span.layoutBpm;
        placement.firstBeat = span.firstBeat;
        placement.tempoMatch = span.tempoMatch;
        placement.startBar = entryBar - barsAt (span.layoutBpm, span.firstBeat);
        placement.lengthBars = barsAt (span.layoutBpm, span.durationSeconds);
        placement.entryBar = entryBar;
        placement.lane = static_cast<int> (i % 2);
        placement.stemGains = usableStemGains (source.stemGains);
        placement.stemAutomation = usableCurves (source.stemAutomation, false);
        placement.automation = usableCurves (source.automation, false);
        const auto outgoingEndBar = placement.startBar + placement.lengthBars;
        placements.push_back (std::move (placement));

        if (i + 1 >= sources.size())
            break;

        // By default the next track enters spec.bars before the end of this one's last whole bar, but not
        // before half-way through its whole bars; the next entry's offset then moves it, and in the end it
        // enters at least 1 bar after this one and at most max(whole − 1, 1) bars after it.
        const auto& next = sources[i + 1];
        const auto playableBars = std::max (barsAt (span.layoutBpm, span.durationSeconds - span.firstBeat), 1.0);
        const auto wholeBars = std::floor (playableBars);
        const auto halfBars = std::floor (wholeBars * 0.5);
        auto spec = usableTransition (source.transition);
        const auto defaultBar = entryBar + wholeBars - std::min (halfBars, static_cast<double> (spec.bars));
        const auto candidateBar = defaultBar + next.offsetBars;
        entryBar = std::min (entryBar + std::max (wholeBars - 1.0, 1.0), std::max (entryBar + 1.0, candidateBar));

        // The transition ends inside both its tracks: past the end of either file it would only fade silence.
        const auto nextSpan = spanOf (next);
        const auto incomingEndBar =
            entryBar + barsAt (nextSpan.layoutBpm, nextSpan.durationSeconds - nextSpan.firstBeat);
        const auto room = std::floor (std::min (outgoingEndBar, incomingEndBar) - entryBar);
        const auto usedBars = static_cast<int> (std::clamp (room, 1.0, static_cast<double> (spec.bars)));

        Transition transition;
        transition.fromTrackId = source.trackId;
        transition.toTrackId = next.trackId;
        transition.startBar = entryBar;
        transition.bars = usedBars;
        transition.offsetBars = static_cast<int> (entryBar - defaultBar);
        transition.spec = std::move (spec);
        transition.spec.bars = usedBars;
        transitions.push_back (std::move (transition));
    }

    // Nor does a transition run into the next one (possible after a short track): each bar has one tempo rule.
    for (size_t i = 0; i + 1 < transitions.size(); ++i)
    {
        auto& transition = transitions[i];
        const auto room = static_cast<int> (transitions[i + 1].startBar - transition.startBar);
        transition.bars = std::clamp (transition.bars, 1, std::max (room, 1));
        transition.spec.bars = transition.bars;
    }

    fillTimeTable();
}

void MixTimeline::fillTimeTable()
{
    double earliestStartBar = 0.0;
    if (!placements.empty())
    {
        earliestStartBar = placements.front().startBar;
        for (const auto& placement : placements)
            earliestStartBar = std::min (earliestStartBar, placement.startBar);
    }
    startBar = std::floor (earliestStartBar);

    const auto spanSixteenths = std::ceil (endBar() - startBar) * sixteenthsPerBar;
    const auto count = spanSixteenths > 0.0 ? static_cast<size_t> (spanSixteenths) + 1 : size_t {2};

    // Each sixteenth lasts a sixteenth of a bar at the tempo in its middle.
    sixteenthSeconds.assign (count, 0.0);
    for (size_t k = 1; k < count; ++k)
    {
        const auto middleBar = startBar + (static_cast<double> (k) - 0.5) / sixteenthsPerBar;
        sixteenthSeconds[k] = sixteenthSeconds[k - 1] + barSecondsAtOneBpm / tempoAt (middleBar) / sixteenthsPerBar;
    }
}

//==============================================================================================================
double MixTimeline::tempoAt (double bar) const noexcept
{
    if (placements.empty() || !followTempo)
        return masterBPM;

    // Transitions start at ascending bars (each at least a bar after the one before), so no transition after
    // one that starts beyond the bar can hold it or have ended before it.
    size_t tracksEnded = 0;
    for (size_t i = 0; i < transitions.size(); ++i)
    {
        const auto& transition = transitions[i];
        if (bar < transition.startBar)
            break;
        if (bar < transition.startBar + transition.bars)
        {
            const auto fromBpm = placements[i].layoutBpm;
            const auto toBpm = placements[i + 1].layoutBpm;
            switch (transition.spec.tempoMode)
            {
                case TempoMode::ramp:
                {
                    // A smoothstep in the logarithm of the tempo.
                    const auto t = std::clamp ((bar - transition.startBar) / transition.bars, 0.0, 1.0);
                    const auto fromLog = std::log (fromBpm);
                    return std::exp (fromLog + (std::log (toBpm) - fromLog) * (3.0 - 2.0 * t) * t * t);
                }
                case TempoMode::hold:
                    return fromBpm;
                case TempoMode::instant:
                default:
                    return toBpm;
            }
        }
        tracksEnded = i + 1;
    }
    return placements[tracksEnded].layoutBpm;
}

double MixTimeline::barsToSeconds (double bar) const noexcept
{
    const auto x = (bar - startBar) * sixteenthsPerBar;
    const auto count = sixteenthSeconds.size();
    if (count < 2 || !(x > 0.0))
        return x / sixteenthsPerBar * barSecondsAtOneBpm / masterBPM;

    const auto k = std::min (static_cast<double> (count - 2), std::floor (x));
    const auto index = static_cast<size_t> (k);
    const auto from = sixteenthSeconds[index];
    return from + (sixteenthSeconds[index + 1] - from) * (x - k);
}

double MixTimeline::secondsToBars (double seconds) const noexcept
{
    const auto count = sixteenthSeconds.size();
    if (count < 2 || !(seconds > 0.0))
        return seconds * masterBPM / barSecondsAtOneBpm + startBar;

    // Beyond the table the last sixteenth goes on, exactly as barsToSeconds extends it.
    size_t lo = count - 2;
    size_t hi = count - 1;
    if (seconds < sixteenthSeconds[hi])
    {
        lo = 0;
        while (hi - lo > 1)
        {
            const auto middle = (lo + hi) / 2;
            if (seconds >= sixteenthSeconds[middle])
                lo = middle;
            else
                hi = middle;
        }
    }
    const auto sixteenth = std::max (sixteenthSeconds[hi] - sixteenthSeconds[lo], smallestSixteenthSeconds);
    return (static_cast<double> (lo) + (seconds - sixteenthSeconds[lo]) / sixteenth) / sixteenthsPerBar + startBar;
}

double MixTimeline::playbackRatioAt (int placement, double bar) const noexcept
{
    if (!isValidPlacement (placement))
        return 1.0;
    // The tempo over the track's speed in beats of the mix: with followTempo off the ratio matchTempo gives
    // against the master tempo, and inside a ramp it glides without jumping between half and double time.
    return tempoAt (bar) / placements[(size_t) placement].layoutBpm;
}

double MixTimeline::fileSecondsAt (int placement, double bar) const noexcept
{
    if (!isValidPlacement (placement))
        return 0.0;
    const auto& track = placements[(size_t) placement];
    return (bar - track.entryBar) * barSecondsAtOneBpm / track.layoutBpm + track.firstBeat;
}

double MixTimeline::barAtFileSeconds (int placement, double fileSeconds) const noexcept
{
    if (!isValidPlacement (placement))
        return 0.0;
    const auto& track = placements[(size_t) placement];
    return (fileSeconds - track.firstBeat) * track.layoutBpm / barSecondsAtOneBpm + track.entryBar;
}

double MixTimeline::stemGainAt (int placement, Stem stem, double bar) const noexcept
{
    if (!isValidPlacement (placement))
        return 0.0;
    const auto index = (size_t) placement;
    const auto& track = placements[index];

    const auto storedGain = track.stemGains.find (stem);
    const auto staticGain = storedGain != track.stemGains.end() ? storedGain->second : 1.0;

    // Before the transition into it an incoming track holds its curve's first value (silent for a fade-in);
    // after the transition out of it an outgoing track holds its curve's last value.
    double transitionGain = 1.0;
    if (index > 0)
    {
        const auto& into = transitions[index - 1];
        if (bar < into.startBar + into.bars)
            if (const auto* curve = curveForStem (into.spec.incoming, stem))
                transitionGain = std::min (curve->valueAt ((bar - into.startBar) / into.bars), 1.0);
    }
    if (index < transitions.size())
    {
        const auto& out = transitions[index];
        if (bar >= out.startBar)
            if (const auto* curve = curveForStem (out.spec.outgoing, stem))
                transitionGain = std::min (transitionGain, curve->valueAt ((bar - out.startBar) / out.bars));
    }

    double automationGain = 1.0;
    if (const auto drawn = track.stemAutomation.find (stem); drawn != track.stemAutomation.end())
        if (const auto value = drawn->second.sample (bar - track.startBar))
            automationGain = *value;

    const auto gain = transitionGain * staticGain * automationGain;
    return std::isfinite (gain) ? gain : 0.0;
}

double MixTimeline::automationAt (int placement, AutomationLane lane, double bar) const noexcept
{
    const auto fallback = playedLaneValue (lane, defaultLaneValue (lane));
    if (!isValidPlacement (placement))
        return fallback;
    const auto& track = placements[(size_t) placement];
    const auto drawn = track.automation.find (lane);
    if (drawn == track.automation.end())
        return fallback;
    const auto value = playedLaneValue (lane, automationValueAt (lane, drawn->second, bar - track.startBar));
    return std::isfinite (value) ? value : fallback;
}

std::vector<double> MixTimeline::entryStartSeconds() const
{
    std::vector<double> starts;
    starts.reserve (placements.size());
    for (size_t i = 0; i < placements.size(); ++i)
        starts.push_back (i == 0 ? 0.0 : barsToSeconds (transitions[i - 1].startBar));
    return starts;
}

double MixTimeline::endBar() const noexcept
{
    if (placements.empty())
        return 0.0;
    auto end = placements.front().startBar + placements.front().lengthBars;
    for (const auto& placement : placements)
        end = std::max (end, placement.startBar + placement.lengthBars);
    return end;
}

double MixTimeline::lengthSeconds() const noexcept
{
    return placements.empty() ? 0.0 : barsToSeconds (endBar());
}

bool MixTimeline::isValidPlacement (int placement) const noexcept
{
    // Callers take indices from the placements vector; anything else is a bug, answered harmlessly.
    const auto valid = placement >= 0 && (size_t) placement < placements.size();
    jassert (valid);
    return valid;
}

//==============================================================================================================
// Beat-grid phase, kept with the timeline mathematics. A grid without a usable tempo has no phase.
double BeatGrid::beatPhase (double seconds) const noexcept
{
    if (!MixTimeline::isUsableTempo (bpm) || !std::isfinite (firstBeat) || !std::isfinite (seconds))
        return 0.0;
    const auto beats = (seconds - firstBeat) / (secondsPerMinute / bpm);
    const auto phase = beats - std::floor (beats);
    return phase < 1.0 ? phase : 0.0; // a tiny negative beat count rounds up to 1
}

double BeatGrid::phaseOffsetTo (double secondsA, const BeatGrid& gridB, double secondsB) const noexcept
{
    if (!MixTimeline::isUsableTempo (gridB.bpm))
        return 0.0;
    auto difference = beatPhase (secondsA) - gridB.beatPhase (secondsB);
    if (difference > 0.5)
        difference -= 1.0;
    else if (difference < -0.5)
        difference += 1.0;
    return difference * secondsPerMinute / gridB.bpm;
}

double BeatGrid::nearestBeat (double seconds) const noexcept
{
    if (!MixTimeline::isUsableTempo (bpm) || !std::isfinite (firstBeat) || !std::isfinite (seconds))
        return seconds;
    const auto beatSeconds = secondsPerMinute / bpm;
    return std::round ((seconds - firstBeat) / beatSeconds) * beatSeconds + firstBeat;
}
} // namespace tarnwick
