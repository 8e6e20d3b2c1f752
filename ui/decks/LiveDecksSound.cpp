// LiveDecks: effects, key lock, stem mutes and solos, the headphone cue and its output, mix and level.
#include "model/Analytics.h"
#include "ui/decks/LiveDecks.h"

#include <algorithm>
#include <cmath>

using tarnwick::Stem;
using tarnwick::StemStatus;

namespace
{
// The text holds bytes outside ASCII, so it must be marked as UTF-8; a plain char literal given to
// juce::String is expected to be ASCII.
const juce::String splittingStatus {
    juce::CharPointer_UTF8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done")};
const juce::String noHeadphonesStatus {
    juce::CharPointer_UTF8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio")};

const char* effectName (int effect)
{
    switch (effect)
    {
        case 1:
            return "echo";
        case 2:
            return "reverb";
        default:
            return "crush";
    }
}

// Holds are found by polling, so a solo can begin roughly this much later than the hold time
// itself.
constexpr double pendingCheckIntervalMs = 10;
} // namespace

//==============================================================================
// Effects and key lock

void LiveDecks::toggleEffect (int deck, int effect)
{
    if (!isDeck (deck) || effect < 1 || effect > numEffects)
        return;

    // Effects are numbered from 1 but stored from 0: effect 2 lives at index 1. The range check
    // above keeps the subtraction from wrapping.
    auto& on = decks[(size_t) deck].effectOn[(size_t) effect - 1];
    on = !on;

    // Only switching on is reported; switching off sends nothing.
    if (on)
    {
        juce::NamedValueSet parameters;
        parameters.set ("effect", effectName (effect));
        Analytics::send ("deck_effect", parameters);
    }

    applyEffects (deck);
}

void LiveDecks::setEffectAmount (int deck, int effect, double amount)
{
    if (!isDeck (deck) || effect < 1 || effect > numEffects)
        return;

    decks[(size_t) deck].effectAmount[(size_t) effect - 1] = juce::jlimit (0.0, 1.0, amount);
    applyEffects (deck);
}

void LiveDecks::setKeyLock (int deck, bool on)
{
    if (!isDeck (deck))
        return;

    decks[(size_t) deck].keyLock = on;
    applyMixer (deck);
    saveSettings();
}

void LiveDecks::toggleKeyLockBoth()
{
    // Turns the lock off only when both decks have it. If just one has it, both end up on, so the
    // decks agree after one press.
    const auto on = !(decks[0].keyLock && decks[1].keyLock);
    setKeyLock (0, on);
    setKeyLock (1, on);
}

//==============================================================================
// Stems

int LiveDecks::stemIndex (int deck, Stem stem) const
{
    if (!isDeck (deck))
        return -1;

    const auto& target = deckAt (deck);

    // With stems loaded, the index is the stem's place in this deck's own list, or -1 if the list
    // lacks it.
    if (target.hasStems())
        return target.getStemKinds().indexOf (stem);

    // Without stems, the first four enum values serve as their own index; a value of 4 or more
    // gives -1.
    return (int) stem < 4 ? (int) stem : -1;
}

void LiveDecks::toggleStem (int deck, int slot)
{
    const auto* track = trackOf (deck);
    if (track == nullptr)
        return;

    auto& target = deckAt (deck);
    auto& state = decks[(size_t) deck];

    // What a press does depends on the track: with stems it flips a mute; otherwise it reports a
    // split under way or a missing model, or requests a split. The press that requests the split
    // mutes nothing.
    if (target.hasStems())
    {
        // The smaller count wins: with four stems loaded, slots 0 to 3 work and slot 4 is ignored.
        if (!juce::isPositiveAndBelow (slot, juce::jmin (target.getStemKinds().size(), numStemSlots)))
            return;

        auto& muted = state.stemMuted[(size_t) slot];
        muted = !muted;
        target.setStemMuted (slot, muted);
        return;
    }

    // The service's queue is asked as well as the track's status, so pressing again while the
    // track waits does not request a second split.
    if (track->stemStatus == StemStatus::splitting || app.stems.isQueuedOrSplitting (track->id))
    {
        setStatus (deck, splittingStatus);
        return;
    }

    const auto stemCount = app.stems.effectiveStemCount();
    if (!StemService::isModelInstalled (stemCount))
    {
        // Said on the deck's status line: a box here would take the keys the DJ presses next.
        const auto model = StemService::modelFile (stemCount);
        setStatus (deck,
                   "No stem model: put " + model.getFileName() + " in " + model.getParentDirectory().getFullPathName());
        return;
    }

    const auto trackId = track->id; // the request may save the library, which may move its tracks
    app.stems.split (juce::StringArray (trackId), stemCount, false);
    setStatus (deck, splittingStatus);
}

// Pressing only records the time and queues a hold check. Whether it was a tap or a hold is
// settled later, by stemPadUp() or soloIfHeld().
void LiveDecks::stemPadDown (int deck, int slot)
{
    if (!isDeck (deck) || !juce::isPositiveAndBelow (slot, numStemSlots))
        return;

    const auto pressTime = millisecondCounter();
    stemPadPressTime[(size_t) deck][(size_t) slot] = pressTime;
    pendingHoldChecks.push_back ({deck, slot, pressTime, nowMs() + stemPadHoldMs});

    if (!stemPadTimer.isTimerRunning())
        stemPadTimer.startTimer ((int) pendingCheckIntervalMs);
}

void LiveDecks::stemPadUp (int deck, int slot)
{
    if (!isDeck (deck) || !juce::isPositiveAndBelow (slot, numStemSlots))
        return;

    // Clearing the time disarms the queued check, which stays in the list until due and then no
    // longer matches.
    stemPadPressTime[(size_t) deck][(size_t) slot] = 0;
    auto& state = decks[(size_t) deck];

    if (state.soloStem != slot)
    {
        toggleStem (deck, slot); // a tap, or the release of a pad that was not the soloed one
        return;
    }

    // Letting go of the soloed pad ends the solo and leaves its mute as it was.
    state.soloStem = -1;
    deckAt (deck).setSoloStem (-1);
}

// The press time identifies the press. If a pad goes down at 5000, up, and down again at 5100, the
// check carrying 5000 finds 5100 and does nothing; only the second press can solo.
void LiveDecks::soloIfHeld (int deck, int slot, juce::uint32 pressTime)
{
    if (!isDeck (deck) || !juce::isPositiveAndBelow (slot, numStemSlots))
        return;

    // A release, or a later press of the same pad, makes this check moot.
    if (stemPadPressTime[(size_t) deck][(size_t) slot] != pressTime || !deckAt (deck).hasStems())
        return;

    decks[(size_t) deck].soloStem = slot;
    deckAt (deck).setSoloStem (slot);
}

void LiveDecks::runDueStemPadChecks()
{
    const auto now = nowMs();
    // Due checks are moved out first and run after the loop, so nothing they do can disturb the
    // list being walked.
    std::vector<PendingHoldCheck> due;

    for (auto check = pendingHoldChecks.begin(); check != pendingHoldChecks.end();)
    {
        if (check->dueMs <= now)
        {
            due.push_back (*check);
            check = pendingHoldChecks.erase (check);
        }
        else
        {
            ++check;
        }
    }

    // The timer runs only while checks wait; the next stemPadDown() starts it again.
    if (pendingHoldChecks.empty())
        stemPadTimer.stopTimer();

    for (const auto& check : due)
        soloIfHeld (check.deck, check.slot, check.pressTime);
}

//==============================================================================
// Headphone cue

void LiveDecks::toggleHeadphoneCue (int deck)
{
    if (!isDeck (deck))
        return;

    // Refused before the flag changes, so a cue is never marked on without an output to hear it.
    if (!engine.hasHeadphoneOutput())
    {
        setStatus (deck, noHeadphonesStatus);
        return;
    }

    auto& on = cueOn[(size_t) deck];
    on = !on;
    engine.setCue (deck, on);
}

void LiveDecks::endCuesWithoutHeadphones()
{
    if (engine.hasHeadphoneOutput())
        return;

    // Flag and engine are cleared together for each deck, so a cue does not come back by itself
    // when headphones return.
    for (int deck = 0; deck < numDecks; ++deck)
    {
        cueOn[(size_t) deck] = false;
        engine.setCue (deck, false);
    }
}

void LiveDecks::setCueChannel (int pair)
{
    // Any negative pair is stored as -1. The engine gets the pair before the cues are checked, so
    // that the check sees the new choice.
    engine.setHeadphonePair (pair < 0 ? -1 : pair);
    endCuesWithoutHeadphones();
    updatePreviewRouting();
    saveSettings();
}

void LiveDecks::setCueMix (double value)
{
    // A value that is not finite becomes 0 before clamping, so even positive infinity gives 0
    // rather than 1.
    cueMix = juce::jlimit (0.0, 1.0, std::isfinite (value) ? value : 0.0);
    engine.setCueMix ((float) cueMix);
    saveSettings();
}

void LiveDecks::setHeadphoneVolume (double value)
{
    cueVolume = juce::jlimit (0.0, 1.0, std::isfinite (value) ? value : 0.0);
    engine.setHeadphoneLevel ((float) cueVolume);
    saveSettings();
}

void LiveDecks::setCrossfader (double position)
{
    // A position that is not finite falls back to the centre. Unlike the cue mix and headphone
    // volume, the crossfader is not saved.
    crossfader = juce::jlimit (-1.0, 1.0, std::isfinite (position) ? position : 0.0);
    engine.setCrossfader (crossfader);
}

void LiveDecks::outputDeviceChanged()
{
    endCuesWithoutHeadphones();
    updatePreviewRouting();
    saveSettings();
}
