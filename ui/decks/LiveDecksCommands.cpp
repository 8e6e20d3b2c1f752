// LiveDecks: what the MIDI controller's commands do, what its lights show, and the browse knob.
#include "ui/decks/LiveDecks.h"

#include <algorithm>
#include <cmath>

using tarnwick::midi::Action;
using tarnwick::midi::ActionType;
using tarnwick::midi::Command;
using tarnwick::midi::Phase;

namespace
{
/** An absolute 0..1 value as −1..1. */
double centred (double value)
{
    return 2.0 * value - 1.0;
}

/** Centred, with a small dead zone so that a knob left near its middle sits exactly there. */
double deadZoned (double value)
{
    const auto position = centred (value);
    // Outside the dead zone the value is not rescaled, so it steps from 0 straight to the zone's
    // edge, and the ends of the travel still reach exactly -1 and 1.
    return std::abs (position) < LiveDecks::knobDeadZone ? 0.0 : position;
}

// The default is true, so a new action type counts as a deck action and is dropped unless it names
// a valid deck. A mixer-wide action has to be listed here to get through.
bool isDeckAction (ActionType type)
{
    switch (type)
    {
        case ActionType::crossfader:
        case ActionType::cueMix:
        case ActionType::headphoneVolume:
        case ActionType::browse:
        case ActionType::browseUp:
        case ActionType::browseDown:
        case ActionType::soundPad:
            return false;
        default:
            return true;
    }
}
} // namespace

// The deck is checked once here, which is what lets handlePress and handleAbsolute index the deck
// arrays without checking again.
void LiveDecks::handleCommand (const Command& command)
{
    const auto& action = command.action;

    // Mixer actions ignore the deck; a deck action aimed elsewhere is dropped.
    if (isDeckAction (action.type) && !isDeck (action.deck))
        return;

    switch (command.phase)
    {
        case Phase::press:
            handlePress (action);
            break;

        case Phase::release:
            // Sound pads are the one action that reacts to letting go: true is passed on press,
            // false on release. The callback may be unset, hence the test.
            if (action.type == ActionType::soundPad && soundPadPress)
                soundPadPress (action.param, false);
            break;

        case Phase::absolute:
            // The finite test has to come before the clamp: a NaN fails both of the clamp's
            // comparisons, would pass through unchanged and be stored in the mixer state.
            if (std::isfinite (command.value))
                handleAbsolute (action, juce::jlimit (0.0, 1.0, command.value));
            break;

        case Phase::relative:
            // A jog passes on the size of the movement, while browse keeps only its direction: a
            // value of 3 still moves one track.
            if (action.type == ActionType::jog)
                jog (action.deck, command.value);
            else if (action.type == ActionType::browse)
                browse (command.value > 0.0 ? 1 : -1);
            break;
    }
}

void LiveDecks::handlePress (const Action& action)
{
    const auto deck = action.deck;

    switch (action.type)
    {
        case ActionType::play:
            togglePlay (deck);
            break;
        case ActionType::cue:
            returnToCue (deck);
            break;
        case ActionType::sync:
            sync (deck);
            break;
        case ActionType::keyLock:
            setKeyLock (deck, !decks[(size_t) deck].keyLock);
            break;
        case ActionType::hotCue:
            hotCue (deck, action.param);
            break; // slots 4..7 are ignored there
        case ActionType::loop:
            // The parameter is the loop length in beats, the same number commandState compares
            // with loopBeats.
            if (action.param >= 1)
                toggleLoop (deck, action.param);
            break;
        case ActionType::stem:
            // The range is checked before the cast, so that only real Stem values reach stemIndex,
            // which finds the slot that kind has on this deck.
            if (action.param >= 0 && action.param <= (int) tarnwick::Stem::piano)
                toggleStem (deck, stemIndex (deck, (tarnwick::Stem) action.param));
            break;
        case ActionType::headphoneCue:
            toggleHeadphoneCue (deck);
            break;
        case ActionType::load:
            loadBrowsed (deck);
            break;
        case ActionType::effect:
            toggleEffect (deck, action.param + 1);
            break;
        case ActionType::browseUp:
            browse (-1);
            break;
        case ActionType::browseDown:
            browse (1);
            break;
        case ActionType::soundPad:
            if (soundPadPress)
                soundPadPress (action.param, true);
            break;
        default:
            break;
    }
}

// Expects a finite value already clamped to 0..1. Each case stores or passes on its own scale:
// -1..1 for controls with a middle position, 0..1 for plain levels.
void LiveDecks::handleAbsolute (const Action& action, double value)
{
    const auto deck = action.deck;

    switch (action.type)
    {
        case ActionType::pitch:
        {
            const auto range = decks[(size_t) deck].pitchRange;
            const auto percent = centred (value) * range;
            // Both sides scale with the range, so the dead zone covers the same part of the
            // fader's travel at any pitch range. With a range of 8, a value of 0.75 gives 0.5 * 8
            // = 4 percent.
            setPitch (deck, std::abs (percent) < pitchDeadZone * range ? 0.0 : percent);
            break;
        }
        case ActionType::eqHigh:
            decks[(size_t) deck].eqHigh = deadZoned (value);
            applyMixer (deck);
            break;
        case ActionType::eqMid:
            decks[(size_t) deck].eqMid = deadZoned (value);
            applyMixer (deck);
            break;
        case ActionType::eqLow:
            decks[(size_t) deck].eqLow = deadZoned (value);
            applyMixer (deck);
            break;
        case ActionType::filter:
            decks[(size_t) deck].filter = deadZoned (value);
            applyMixer (deck);
            break;
        case ActionType::volume:
            decks[(size_t) deck].volume = value;
            applyMixer (deck);
            break;
        case ActionType::effectAmount:
        {
            auto& state = decks[(size_t) deck];
            // With any effect on, the knob changes just those that are on. With none on it sets
            // them all, so whichever is switched on next starts at the knob's amount.
            const auto anyOn = std::find (state.effectOn.begin(), state.effectOn.end(), true) != state.effectOn.end();

            for (size_t effect = 0; effect < state.effectOn.size(); ++effect)
                if (state.effectOn[effect] || !anyOn)
                    state.effectAmount[effect] = value;

            applyEffects (deck);
            break;
        }
        case ActionType::crossfader:
            setCrossfader (deadZoned (value));
            break;
        case ActionType::cueMix:
            setCueMix (value);
            break;
        case ActionType::headphoneVolume:
            setHeadphoneVolume (value);
            break;
        default:
            break;
    }
}

// An empty result means the action has no state to show, which differs from false, a light that is
// off.
std::optional<bool> LiveDecks::commandState (const Action& action) const
{
    if (isDeckAction (action.type) && !isDeck (action.deck))
        return std::nullopt;

    const auto deck = action.deck;
    // A sound pad may carry a deck number out of range. Falling back to the first deck merely
    // keeps the reference valid, as that case doesn't read it.
    const auto& state = isDeck (deck) ? decks[(size_t) deck] : decks[0];

    switch (action.type)
    {
        case ActionType::play:
            return state.playing;
        case ActionType::cue:
            return trackOf (deck) != nullptr && !state.playing;
        case ActionType::sync:
            return state.synced;
        case ActionType::keyLock:
            return state.keyLock;
        case ActionType::hotCue:
            return juce::isPositiveAndBelow (action.param, numDeckHotCues) &&
                   state.hotCues[(size_t) action.param].has_value();
        case ActionType::loop:
            // Only the button of the running length lights: a 4-beat loop lights 4 and leaves 8
            // dark.
            return state.loopOn && state.loopBeats == action.param;
        case ActionType::stem:
        {
            if (action.param < 0 || action.param > (int) tarnwick::Stem::piano || !deckAt (deck).hasStems())
                return false;

            const auto slot = stemIndex (deck, (tarnwick::Stem) action.param);
            // Lit means the stem is heard, so muting turns the light off. The slot is checked
            // before it is used as an index.
            return juce::isPositiveAndBelow (slot, numStemSlots) && !state.stemMuted[(size_t) slot];
        }
        case ActionType::headphoneCue:
            return cueOn[(size_t) deck];
        case ActionType::load:
            return trackOf (deck) != nullptr;
        case ActionType::effect:
            return juce::isPositiveAndBelow (action.param, numEffects) && state.effectOn[(size_t) action.param];
        case ActionType::soundPad:
            if (!soundPadState)
                return std::nullopt;
            return soundPadState (action.param);
        default:
            return std::nullopt;
    }
}

//==============================================================================
// The browse knob

void LiveDecks::browse (int step)
{
    // Runs before the list is read, so the step is taken in the refreshed list.
    if (refreshBrowseList)
        refreshBrowseList();

    // A copy, so that filling it from the whole library below leaves browseList itself empty.
    auto list = browseList;

    if (list.isEmpty())
        for (const auto& track : app.library.tracks)
            list.add (track.id);

    if (list.isEmpty())
        return;

    const auto current = list.indexOf (browseSelection);
    // The ends hold instead of wrapping: in a list of five, a step on from index 4 stays at 4. A
    // selection no longer in the list gives -1, and browsing then enters at the first track going
    // forward or the last going back.
    const auto position = current >= 0 ? juce::jlimit (0, list.size() - 1, current + step)
                          : step > 0   ? 0
                                       : list.size() - 1;

    browseSelection = list[position];
    app.setScreen (AppState::liveDecksScreen);
}

void LiveDecks::loadBrowsed (int deck)
{
    if (!isDeck (deck))
        return;

    // The selection is kept as an id, so its track may have left the library since it was picked.
    if (browseSelection.isEmpty() || app.library.findTrack (browseSelection) == nullptr)
    {
        setStatus (deck, "Turn the browse knob to pick a track first");
        return;
    }

    loadTrack (browseSelection, deck);
}
