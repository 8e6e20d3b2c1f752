// The MIDI tab of the settings window: registers its five pages, and gives them the running controller
// (the live decks' one) and the one rule that spans them: learning ends when the tab's pages go away.
// Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class MidiController;

namespace MidiSettings
{
/** Puts "Controllers", "Deck A", "Deck B", "Mixer and library" and "Mapping" (orders 0 to 40) on the
    "MIDI" tab of the settings registry. Calling it again replaces the same entries. */
void registerSections();

/** The controller of the running live decks; null without live decks or without a controller. Every page
    operation asks again, since the live decks may come and go while a page is open. */
MidiController* runningController();

/** Makes runningController answer from `lookup` while it exists (tests put a controller on fake devices
    here); the previous lookup comes back when it is destroyed. */
class ScopedControllerLookup final
{
public:
    using Lookup = std::function<MidiController*()>;

    explicit ScopedControllerLookup (Lookup lookup);
    ~ScopedControllerLookup();

    ScopedControllerLookup (const ScopedControllerLookup&) = delete;
    ScopedControllerLookup& operator= (const ScopedControllerLookup&) = delete;

private:
    Lookup previous;
};

/** Held by every MIDI page for its lifetime. When the last one goes (another tab shown, the window closed)
    a running learn is cancelled, so a control touched later in a set is never rebound by surprise. */
class TabPresence final
{
public:
    TabPresence();
    ~TabPresence();

    /** How many MIDI pages exist now. */
    static int openPages() noexcept;

    TabPresence (const TabPresence&) = delete;
    TabPresence& operator= (const TabPresence&) = delete;
};
} // namespace MidiSettings
