/*
 * Connects the MIDI pages to the settings window and to the controller. Pages are built by
 * factories when asked for, and they reach the controller through one replaceable lookup. A count
 * of open pages decides when a running learn is cancelled. The lookup and the count are shared
 * without locks.
 */
#include "midi/pages/MidiSettings.h"

#include "app/settings/SettingsWindow.h"
#include "midi/MidiController.h"
#include "midi/pages/ActionSection.h"
#include "midi/pages/ControllersSection.h"
#include "midi/pages/MappingSection.h"
#include "ui/decks/LiveDecks.h"

namespace MidiSettings
{
namespace
{
ScopedControllerLookup::Lookup& currentLookup()
{
    static ScopedControllerLookup::Lookup lookup = []() -> MidiController*
    {
        auto* decks = LiveDecks::instance();
        return decks != nullptr ? &decks->midiController() : nullptr;
    };
    return lookup;
}

int pagesOpen = 0;
} // namespace

void registerSections()
{
    using tarnwick::midi::deckActions;
    using tarnwick::midi::mixerActions;

    SettingsWindow::registerSection (
        {"MIDI", "Controllers", 0, [] (AppState&) { return std::make_unique<ControllersSection>(); }});
    // The action list is a temporary: ActionSection reads it only while being constructed, and
    // each row copies its action.
    SettingsWindow::registerSection (
        {"MIDI", "Deck A", 10, [] (AppState&) { return std::make_unique<ActionSection> (deckActions (0)); }});
    SettingsWindow::registerSection (
        {"MIDI", "Deck B", 20, [] (AppState&) { return std::make_unique<ActionSection> (deckActions (1)); }});
    SettingsWindow::registerSection (
        {"MIDI", "Mixer and library", 30, [] (AppState&) { return std::make_unique<ActionSection> (mixerActions()); }});
    SettingsWindow::registerSection (
        {"MIDI", "Mapping", 40, [] (AppState&) { return std::make_unique<MappingSection>(); }});
}

MidiController* runningController()
{
    const auto& lookup = currentLookup();
    // An empty lookup counts as no controller; calling it would throw.
    return lookup ? lookup() : nullptr;
}

ScopedControllerLookup::ScopedControllerLookup (Lookup lookup)
    : previous (std::exchange (currentLookup(), std::move (lookup)))
{
}

// Nested lookups must be destroyed in reverse order, or an older one would be put back last.
ScopedControllerLookup::~ScopedControllerLookup()
{
    currentLookup() = std::move (previous);
}

TabPresence::TabPresence()
{
    ++pagesOpen;
}

TabPresence::~TabPresence()
{
    if (--pagesOpen > 0)
        return;

    // toggleLearn would start a learn if none were running, hence the check of learning first.
    if (auto* controller = runningController(); controller != nullptr && controller->learning)
        controller->toggleLearn (controller->learnAction);
}

int TabPresence::openPages() noexcept
{
    return pagesOpen;
}
} // namespace MidiSettings
