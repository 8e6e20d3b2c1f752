// LiveDecks: the automatic mix. A stored mix plays across both decks: the lead entry on one deck, the next
// entry waiting on the other, started in step where the transition between them begins, both faded through
// the mix's stem curves; at the end of each transition the decks swap roles and the free deck takes the
// entry after next. Message thread only; the incoming deck's start reaches the audio thread as one synced
// start, so its timing does not depend on the tick.
#include "model/Analytics.h"
#include "model/TempoMatch.h"
#include "stems/StemFiles.h"
#include "ui/decks/LiveDecks.h"

#include <algorithm>
#include <cmath>

using tarnwick::Deck;
using tarnwick::Stem;
using tarnwick::TransitionPreset;

namespace
{
/** A deck this close to its end counts as ended, so that a transition or the mix ends on time. */
constexpr double endMarginSeconds = 0.05;
/** The incoming deck is armed this long before its transition: enough for the synced start to reach the
    audio thread, which then starts it on the exact frame. */
constexpr double armAheadSeconds = 1.0;
/** Stem gains from this far before a transition's start, so that the incoming deck starts at its own. */
constexpr double transitionLeadInBars = 0.05;
/** Tempo changes smaller than this are not sent again. */
constexpr double tempoTolerance = 1.0e-5;
/** Gains this close to 1 count as untouched for the display. */
constexpr double unityGain = 0.999;
constexpr float echoOutSendPercent = 45.0f;
constexpr float echoOutBeats = 0.75f;
/** An echo-out leaves the outgoing deck ringing: the entry after next loads this many bars after it ends, or
    one bar before the next transition when that comes sooner. */
constexpr double echoOutLoadDelayBars = 2.0;
constexpr double deferredLoadLatestBarsBeforeTransition = 1.0;
/** The transition a track loaded onto the free deck after the last entry comes in with. */
constexpr int appendedTransitionBars = 16;

juce::String deckLetter (int deck)
{
    return deck == 0 ? "A" : "B";
}
} // namespace

//==============================================================================
// Starting and stopping

void LiveDecks::startAutoMix (const juce::String& mixId, int startEntry)
{
    const auto* mix = app.library.findMix (mixId);
    if (mix == nullptr)
        return;

    const auto entryCount = (int) mix->entries.size();
    AutoMix copy;

    for (const auto& entry : mix->entries)
    {
        if (app.library.findTrack (entry.trackId) == nullptr)
            return;

        rememberTrackShape (copy, entry.trackId);
        copy.trackIds.add (entry.trackId);
        copy.entryIds.add (entry.id);
        copy.offsetBars.push_back (entry.offsetBars);
        copy.stemGains.push_back (entry.stemGains);
        copy.stemAutomation.push_back (entry.stemAutomation);
    }

    if (!juce::isPositiveAndBelow (startEntry, entryCount))
        return;

    // The start entry must load; a file missing or unreadable shows its box and leaves the decks as they were.
    if (const auto why = whyTrackWontLoad (*app.library.findTrack (copy.trackIds[startEntry])); why.isNotEmpty())
    {
        reportError (why);
        return;
    }

    for (int index = 0; index + 1 < entryCount; ++index)
        copy.transitions.push_back (mix->entries[(size_t) index].transition);

    copy.mixId = mix->id;
    copy.masterBPM = mix->masterBPM;
    copy.followTempo = mix->followTempo;
    copy.currentEntry = startEntry;
    copy.currentDeck = 0;
    copy.timeline = buildAutoMixTimeline (copy);

    if (app.onStopMixPlayback)
        app.onStopMixPlayback();
    app.preview.stop();

    for (int deck = 0; deck < numDecks; ++deck)
    {
        sendHeldMove (deck);
        deckAt (deck).pause();
        deckAt (deck).clearStemGains();
        deckAt (deck).setEchoOut (0.0f, echoOutBeats);
        decks[(size_t) deck].autoStemGainsOn = false;
        decks[(size_t) deck].playOnNextArmed = false;
    }

    crossfader = 0.0;
    engine.setCrossfader (0.0);

    autoMix = std::move (copy);

    if (!loadAutoMixEntry (startEntry, 0))
    {
        autoMix.reset(); // the deck's queue refused the load
        return;
    }

    if (startEntry + 1 < entryCount)
        loadAutoMixEntryOrSkip (startEntry + 1, 1);

    startAutoMixLead (0);
    app.setScreen (AppState::liveDecksScreen);

    juce::NamedValueSet parameters;
    parameters.set ("tracks", entryCount);
    Analytics::send ("auto_mix_start", parameters);
}

void LiveDecks::stopAutoMix()
{
    if (!autoMix.has_value())
        return;

    autoMix.reset();

    for (int deck = 0; deck < numDecks; ++deck)
    {
        deckAt (deck).setStemGains ({});
        deckAt (deck).setEchoOut (0.0f, echoOutBeats);
        decks[(size_t) deck].autoStemGainsOn = false;
    }
}

void LiveDecks::startAutoMixLead (int deck)
{
    auto& mix = *autoMix;
    auto& target = deckAt (deck);
    const auto entry = mix.currentEntry;

    mix.currentDeck = deck;
    mix.inTransition = false;
    sendHeldMove (deck);
    target.pause(); // also cancels a synced start still waiting for a leader
    target.seek (juce::jmax (0.0, autoMixTrackTimeOf (entry, autoMixEntryStartBar (entry))));
    applyAutoMixStemGains (deck, entry, autoMixEntryStartBar (entry));
    target.play();
    decks[(size_t) deck].playing = target.isPlaying();
    decks[(size_t) deck].position = expectedPosition (deck);
}

//==============================================================================
// The timeline and its mapping to the decks

tarnwick::MixTimeline LiveDecks::buildAutoMixTimeline (const AutoMix& mix) const
{
    std::vector<tarnwick::MixTimeline::Source> sources;
    sources.reserve ((size_t) mix.entryCount());

    for (int index = 0; index < mix.entryCount(); ++index)
    {
        // Keyed by position, so that a track used twice has two placements.
        tarnwick::MixTimeline::Source source;
        source.trackId = juce::String (index).toStdString();

        if (const auto* track = app.library.findTrack (mix.trackIds[index]))
        {
            source.duration = track->duration;
            source.bpm = track->bpm;
            source.firstBeat = track->firstBeat;
        }
        else if (const auto known = mix.knownTracks.find (mix.trackIds[index]); known != mix.knownTracks.end())
        {
            source.duration = known->second.duration;
            source.bpm = known->second.bpm;
            source.firstBeat = known->second.firstBeat;
        }

        if (index < (int) mix.transitions.size())
            source.transition = mix.transitions[(size_t) index];
        if (index < (int) mix.offsetBars.size())
            source.offsetBars = mix.offsetBars[(size_t) index];
        if (index < (int) mix.stemGains.size())
            source.stemGains = mix.stemGains[(size_t) index];
        if (index < (int) mix.stemAutomation.size())
            source.stemAutomation = mix.stemAutomation[(size_t) index];

        sources.push_back (std::move (source));
    }

    return tarnwick::MixTimeline (sources, mix.masterBPM, mix.followTempo);
}

double LiveDecks::autoMixBarOf (int entry, double trackSeconds) const
{
    return autoMix->timeline.barAtFileSeconds (entry, trackSeconds);
}

double LiveDecks::autoMixTrackTimeOf (int entry, double bar) const
{
    return autoMix->timeline.fileSecondsAt (entry, bar);
}

double LiveDecks::autoMixEntryStartBar (int entry) const
{
    const auto& timeline = autoMix->timeline;

    if (entry == 0)
        return timeline.placements.front().startBar;

    return timeline.transitions[(size_t) entry - 1].startBar;
}

void LiveDecks::rememberTrackShape (AutoMix& mix, const juce::String& trackId) const
{
    if (const auto* track = std::as_const (app.library).findTrack (trackId))
        mix.knownTracks[trackId] = {track->duration, track->bpm, track->firstBeat};
}

bool LiveDecks::autoMixDeckHolds (int deck, int entry) const
{
    return autoMix->loadedEntry[(size_t) deck] == entry && trackOf (deck) != nullptr &&
           !deckAt (deck).holdsNothingToPlay();
}

//==============================================================================
// Loading entries

bool LiveDecks::loadAutoMixEntry (int entry, int deck)
{
    if (!autoMix.has_value() || !isDeck (deck) || !juce::isPositiveAndBelow (entry, autoMix->entryCount()))
        return false;

    // No box over a live set, and no look at the drive here: a file missing or unreadable ends the deck's load as
    // failed, and the entry is skipped then as one that can't play.
    const auto* track = app.library.findTrack (autoMix->trackIds[entry]);
    if (track == nullptr || !juce::File::isAbsolutePath (track->path))
        return false;

    // Copied: the split request of the load saves the library, which may move its tracks.
    if (const Track copied = *track; !loadTrackUnlooked (copied, deck, false))
        return false;

    auto& mix = *autoMix;
    mix.loadedEntry[(size_t) deck] = entry;

    const auto& placement = mix.timeline.placements[(size_t) entry];
    const auto ratio = mix.timeline.playbackRatioAt (entry, placement.entryBar);
    deckAt (deck).setRate (limitedRate (ratio));

    auto& state = decks[(size_t) deck];
    state.pitchPercent = (ratio - 1.0) * 100.0;
    state.synced = true;
    applyMixer (deck);
    return true;
}

bool LiveDecks::loadAutoMixEntryOrSkip (int entry, int deck)
{
    juce::String skipped;
    auto loaded = false;

    while (autoMix.has_value() && juce::isPositiveAndBelow (entry, autoMix->entryCount()))
    {
        if (loadAutoMixEntry (entry, deck))
        {
            loaded = true;
            break;
        }

        skipped = skipAutoMixEntry (entry);
    }

    // After the load, which clears the deck's status.
    if (skipped.isNotEmpty())
        setStatus (deck, skipped);

    return loaded;
}

juce::String LiveDecks::skipAutoMixEntry (int entry)
{
    auto& mix = *autoMix;
    const auto* track = app.library.findTrack (mix.trackIds[entry]);
    const auto status =
        track != nullptr ? "Skipped " + track->title + ": couldn't load it" : juce::String ("Skipped a removed track");

    if (mix.entryCount() > 1)
    {
        // The transition into the dropped entry now leads into the one after it; the first entry has none
        // into it, and the last none out of it.
        const auto lastTransition = (int) mix.transitions.size() - 1;
        const auto dropped = entry == 0 ? 0 : juce::jmin (entry, lastTransition);
        mix.transitions.erase (mix.transitions.begin() + dropped);
    }

    mix.trackIds.remove (entry);
    mix.entryIds.remove (entry);
    mix.offsetBars.erase (mix.offsetBars.begin() + entry);
    mix.stemGains.erase (mix.stemGains.begin() + entry);
    mix.stemAutomation.erase (mix.stemAutomation.begin() + entry);

    for (auto& held : mix.loadedEntry)
        held = held == entry ? -1 : (held > entry ? held - 1 : held);

    if (mix.currentEntry > entry)
        --mix.currentEntry;

    if (mix.deferredLoad.has_value())
    {
        if (mix.deferredLoad->entry == entry)
            mix.deferredLoad.reset();
        else if (mix.deferredLoad->entry > entry)
            --mix.deferredLoad->entry;
    }

    mix.timeline = buildAutoMixTimeline (mix);
    return status;
}

void LiveDecks::skipAutoMixLead()
{
    auto& mix = *autoMix;
    const auto entry = mix.currentEntry;
    const auto lead = mix.currentDeck;
    const auto free = 1 - lead;

    deckAt (lead).pause();
    decks[(size_t) lead].playing = false;

    const auto status = skipAutoMixEntry (entry); // the next entry now has the lead's index

    if (entry >= mix.entryCount() || (!autoMixDeckHolds (free, entry) && !loadAutoMixEntryOrSkip (entry, free)))
    {
        setStatus (lead, status);
        stopAutoMix(); // nothing after the failed entry could load
        return;
    }

    startAutoMixLead (free);

    if (autoMix->currentEntry + 1 < autoMix->entryCount())
        loadAutoMixEntryOrSkip (autoMix->currentEntry + 1, lead);

    if (decks[(size_t) lead].status.isEmpty())
        setStatus (lead, status);
}

void LiveDecks::loadDuringAutoMix (const juce::String& trackId, int deck)
{
    if (!isDeck (deck))
        return;

    auto& mix = *autoMix;

    if (deck == mix.currentDeck)
    {
        setStatus (deck,
                   juce::String::fromUTF8 (deck == 0 ? "Deck A is playing the mix \xe2\x80\x94 load onto deck B to "
                                                       "change what's next"
                                                     : "Deck B is playing the mix \xe2\x80\x94 load onto deck A to "
                                                       "change what's next"));
        return;
    }

    if (mix.inTransition)
    {
        setStatus (deck, "Wait for the transition to finish, then load the next track");
        return;
    }

    // A track that cannot load leaves the next entry as it was: an unknown id quietly, a file missing or unreadable
    // with the same box as any load.
    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    if (const auto why = whyTrackWontLoad (*track); why.isNotEmpty())
    {
        reportError (why);
        return;
    }

    const auto next = mix.currentEntry + 1;
    rememberTrackShape (mix, trackId);

    if (next < mix.entryCount())
    {
        mix.trackIds.set (next, trackId);
        mix.entryIds.set (next, {});
        mix.offsetBars[(size_t) next] = 0;
        mix.stemGains[(size_t) next].clear();
        mix.stemAutomation[(size_t) next].clear();
    }
    else
    {
        // The old last entry had no transition out of it: it gets the standard bass swap.
        mix.transitions.emplace_back (TransitionPreset::bassSwap, appendedTransitionBars, tarnwick::TempoMode::ramp);
        mix.trackIds.add (trackId);
        mix.entryIds.add ({});
        mix.offsetBars.push_back (0);
        mix.stemGains.emplace_back();
        mix.stemAutomation.emplace_back();
    }

    mix.deferredLoad.reset();
    mix.timeline = buildAutoMixTimeline (mix);

    if (loadAutoMixEntry (next, deck))
        setStatus (deck, "Up next in the mix");
}

//==============================================================================
// Tempo and stem gains

void LiveDecks::followAutoMixTempo (int deck, int entry, double bar)
{
    if (!autoMix.has_value() || !isDeck (deck) || !juce::isPositiveAndBelow (entry, autoMix->entryCount()))
        return;

    const auto& timeline = autoMix->timeline;
    const auto ratio = timeline.playbackRatioAt (entry, bar);
    auto& target = deckAt (deck);

    if (std::abs (ratio - target.getRate()) <= tempoTolerance)
        return;

    target.setRate (limitedRate (ratio));
    decks[(size_t) deck].pitchPercent = (ratio - 1.0) * 100.0;
}

void LiveDecks::applyAutoMixStemGains (int deck, int entry, double bar)
{
    if (!autoMix.has_value() || !isDeck (deck) || !juce::isPositiveAndBelow (entry, autoMix->entryCount()))
        return;

    auto& target = deckAt (deck);
    std::vector<Stem> stems (target.getStemKinds().begin(), target.getStemKinds().end());

    if (stems.empty())
        stems = presentStems (autoMix->trackIds[entry]);
    if (stems.empty())
        stems = {Stem::vocals, Stem::drums, Stem::bass, Stem::other};

    std::map<Stem, double> gains;
    std::array<double, numStemSlots> shown {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    auto allUnity = true;

    for (size_t index = 0; index < stems.size(); ++index)
    {
        const auto gain = autoMix->timeline.stemGainAt (entry, stems[index], bar);
        gains[stems[index]] = gain;
        allUnity = allUnity && gain >= unityGain;

        if (index < shown.size())
            shown[index] = gain;
    }

    target.setStemGains (std::move (gains));

    auto& state = decks[(size_t) deck];
    state.autoStemGainsOn = !allUnity;

    if (!allUnity)
        state.autoStemGains = shown;
}

void LiveDecks::syncAutoMixWithLibrary()
{
    if (!autoMix.has_value())
        return;

    const auto* stored = std::as_const (app.library).findMix (autoMix->mixId);
    if (stored == nullptr || stored->entries.empty())
        return;

    auto& mix = *autoMix;
    auto changed = false;

    for (int index = 0; index < mix.entryCount(); ++index)
    {
        const auto& entryId = mix.entryIds[index];
        if (entryId.isEmpty())
            continue; // loaded onto the free deck: not in the stored mix

        // Found by the stored entry's id, so that skipped entries and tracks removed from the library (which
        // leave the stored mix too) shift nothing. Usually it sits at the same index.
        const auto& entries = stored->entries;
        const auto found = index < (int) entries.size() && entries[(size_t) index].id == entryId
                               ? entries.begin() + index
                               : std::find_if (entries.begin(), entries.end(),
                                               [&entryId] (const tarnwick::MixEntry& e) { return e.id == entryId; });

        if (found == entries.end() || found->trackId != mix.trackIds[index])
            continue;

        if (found->stemAutomation != mix.stemAutomation[(size_t) index])
        {
            mix.stemAutomation[(size_t) index] = found->stemAutomation;
            changed = true;
        }

        if (found->stemGains != mix.stemGains[(size_t) index])
        {
            mix.stemGains[(size_t) index] = found->stemGains;
            changed = true;
        }
    }

    if (changed)
        mix.timeline = buildAutoMixTimeline (mix);
}

//==============================================================================
// The step

void LiveDecks::tickAutoMix()
{
    if (!autoMix.has_value())
        return;

    syncAutoMixWithLibrary();

    auto& mix = *autoMix;
    const auto entry = mix.currentEntry;
    const auto lead = mix.currentDeck;
    const auto free = 1 - lead;
    auto& leadDeck = deckAt (lead);
    auto& freeDeck = deckAt (free);

    // A file that opened without a single frame would otherwise hold the mix forever: it never ends.
    if (leadDeck.holdsNothingToPlay())
    {
        skipAutoMixLead();
        return;
    }

    const auto leadSeconds = leadDeck.position();
    const auto bar = autoMixBarOf (entry, leadSeconds);

    if (mix.followTempo)
    {
        followAutoMixTempo (lead, entry, bar);
        if (mix.inTransition)
            followAutoMixTempo (free, entry + 1, bar);
    }

    if (!mix.inTransition)
        applyAutoMixStemGains (lead, entry, bar);

    const auto hasNext = entry + 1 < mix.entryCount();

    // A deck still decoding has no known length yet, and reads as stopped: it has not reached its end.
    const auto leadDuration = leadDeck.duration();
    const auto leadAtEnd = leadDuration > 0.0 && leadSeconds >= leadDuration - endMarginSeconds;
    const auto leadEnded = leadDuration > 0.0 && (!leadDeck.isPlaying() || leadAtEnd);

    // Where the next entry comes in: its transition's start, or where the lead runs out when that is earlier
    // (an entry of a bar or two, or a stored length longer than the file).
    const auto handOverBar =
        hasNext ? juce::jmin (mix.timeline.transitions[(size_t) entry].startBar,
                              leadDuration > 0.0 ? autoMixBarOf (entry, leadDuration - endMarginSeconds)
                                                 : mix.timeline.transitions[(size_t) entry].startBar)
                : 0.0;

    if (mix.deferredLoad.has_value())
    {
        const auto fires =
            bar >= mix.deferredLoad->atBar || (hasNext && bar >= handOverBar - deferredLoadLatestBarsBeforeTransition);
        if (fires)
        {
            const auto load = *mix.deferredLoad;
            mix.deferredLoad.reset();
            loadAutoMixEntryOrSkip (load.entry, load.deck);

            if (!autoMix.has_value())
                return;
        }
    }

    if (entry + 1 >= autoMix->entryCount())
    {
        if (!leadEnded)
            return;

        leadDeck.pause();
        decks[(size_t) lead].playing = false;
        stopAutoMix();
        return;
    }

    // The next entry cannot play (its file did not decode or holds no frame, or its track left the library before
    // it started): it leaves the running copy and the free deck takes the one after it. A track removed once it
    // plays keeps playing from the memory the deck holds.
    const auto nextUnplayable = freeDeck.holdsNothingToPlay() || (!mix.inTransition && trackOf (free) == nullptr);

    if (mix.loadedEntry[(size_t) free] == entry + 1 && !mix.deferredLoad.has_value() && nextUnplayable)
    {
        if (mix.inTransition)
        {
            freeDeck.pause();
            mix.inTransition = false;
            leadDeck.setEchoOut (0.0f, echoOutBeats);
        }

        const auto status = skipAutoMixEntry (entry + 1);
        if (entry + 1 < autoMix->entryCount())
            loadAutoMixEntryOrSkip (entry + 1, free);
        if (decks[(size_t) free].status.isEmpty())
            setStatus (free, status);
        return;
    }

    const auto& transition = mix.timeline.transitions[(size_t) entry];
    const auto startBar = transition.startBar;
    const auto lengthBars = (double) transition.bars;
    const auto isEchoOut = transition.spec.preset == TransitionPreset::echoOut;

    if (!mix.inTransition)
    {
        // Ran out before the start could be armed (it decoded late, or is shorter than the arming time).
        if (leadAtEnd && !mix.deferredLoad.has_value() && mix.loadedEntry[(size_t) free] == entry + 1)
        {
            handAutoMixLeadOnEarly();
            return;
        }

        if (mix.deferredLoad.has_value() || !leadDeck.isPlaying())
            return;

        // The free deck lost its load (a queue that refused it): give it the next entry again.
        if (mix.loadedEntry[(size_t) free] != entry + 1)
        {
            loadAutoMixEntryOrSkip (entry + 1, free);
            return;
        }

        const auto secondsToStart = (handOverBar - bar) * 240.0 / mix.timeline.tempoAt (bar);
        if (secondsToStart >= armAheadSeconds)
            return;

        applyAutoMixStemGains (free, entry + 1, startBar);
        followAutoMixTempo (free, entry + 1, startBar);

        const auto leaderSeconds = autoMixTrackTimeOf (entry, handOverBar);
        const auto ownStartSeconds = juce::jmax (0.0, autoMixTrackTimeOf (entry + 1, handOverBar));
        sendHeldMove (free);

        if (!freeDeck.startSynced (lead, leaderSeconds, ownStartSeconds))
            return; // the queue refused it: the next tick tries again

        mix.inTransition = true;
        return;
    }

    if (bar >= startBar - transitionLeadInBars)
    {
        applyAutoMixStemGains (lead, entry, bar);
        applyAutoMixStemGains (free, entry + 1, bar);

        if (isEchoOut && bar >= startBar)
            leadDeck.setEchoOut (echoOutSendPercent, echoOutBeats);
    }

    // An incoming entry shorter than its transition would run out before it leads: it leads early enough for
    // the entry after it to be armed in time, since two decks cannot play three entries.
    const auto incomingDuration = freeDeck.duration();
    const auto incomingRunsOut = incomingDuration > 0.0 && freeDeck.isPlaying() &&
                                 (incomingDuration - freeDeck.position()) / freeDeck.getRate() < 2.0 * armAheadSeconds;

    if (bar < startBar + lengthBars && !leadEnded && !incomingRunsOut)
        return;

    // The transition is over: the incoming deck leads.
    leadDeck.pause();
    decks[(size_t) lead].playing = false;
    leadDeck.clearStemGains();
    decks[(size_t) lead].autoStemGainsOn = false;
    applyAutoMixStemGains (free, entry + 1, juce::jmax (startBar + lengthBars, bar));

    mix.currentEntry = entry + 1;
    mix.currentDeck = free;
    mix.inTransition = false;

    if (entry + 2 < mix.entryCount())
    {
        if (isEchoOut)
            mix.deferredLoad = DeferredLoad {entry + 2, lead, startBar + lengthBars + echoOutLoadDelayBars};
        else
            loadAutoMixEntryOrSkip (entry + 2, lead);
    }
}

void LiveDecks::handAutoMixLeadOnEarly()
{
    auto& mix = *autoMix;
    const auto entry = mix.currentEntry;
    const auto lead = mix.currentDeck;
    const auto free = 1 - lead;
    auto& leadDeck = deckAt (lead);

    leadDeck.pause();
    decks[(size_t) lead].playing = false;
    leadDeck.clearStemGains();
    decks[(size_t) lead].autoStemGainsOn = false;

    mix.currentEntry = entry + 1;
    startAutoMixLead (free);

    if (autoMix->currentEntry + 1 < autoMix->entryCount())
        loadAutoMixEntryOrSkip (autoMix->currentEntry + 1, lead);
}

void LiveDecks::seekAutoMix (double seconds)
{
    if (!autoMix.has_value())
        return;

    const auto& mix = *autoMix;
    const auto entry = mix.currentEntry;

    if (entry + 1 >= mix.entryCount())
        return;

    auto& target = deckAt (mix.currentDeck);
    const auto transitionStart = autoMixTrackTimeOf (entry, mix.timeline.transitions[(size_t) entry].startBar);
    sendHeldMove (mix.currentDeck);
    target.seek (juce::jmax (0.0, transitionStart - seconds * target.getRate()));
}

//==============================================================================
// Log lines

juce::String LiveDecks::deckStatusText (int deck) const
{
    if (!isDeck (deck))
        return {};

    const auto& state = decks[(size_t) deck];
    const auto& target = deckAt (deck);
    const auto* track = trackOf (deck);

    juce::String levels = "-";

    if (state.autoStemGainsOn)
    {
        const auto stemCount = target.getStemKinds().size();
        const auto shown = stemCount >= 5 ? juce::jmin (stemCount, numStemSlots) : 4;
        juce::StringArray gains;

        for (int slot = 0; slot < shown; ++slot)
            gains.add (juce::String (state.autoStemGains[(size_t) slot], 2));

        levels = gains.joinIntoString (",");
    }

    return deckLetter (deck) + " " + (track != nullptr ? track->title : juce::String ("-")) + " play " +
           (target.isPlaying() ? "1" : "0") + " t " + juce::String (target.position(), 1) + " rate " +
           juce::String (target.getRate(), 4) + " lv " + levels;
}

juce::String LiveDecks::autoMixStatusText() const
{
    if (!autoMix.has_value())
        return "off";

    const auto& mix = *autoMix;
    juce::StringArray titles;

    for (const auto& trackId : mix.trackIds)
        if (const auto* track = std::as_const (app.library).findTrack (trackId))
            titles.add (track->title);

    return "index " + juce::String (mix.currentEntry) + " deck " + juce::String (mix.currentDeck) + " next " +
           (mix.inTransition ? "1" : "0") + " pending " +
           (mix.deferredLoad.has_value() ? juce::String (mix.deferredLoad->entry) : juce::String ("-")) + " | " +
           deckStatusText (0) + " | " + deckStatusText (1) + " | order: " + titles.joinIntoString (" > ");
}
