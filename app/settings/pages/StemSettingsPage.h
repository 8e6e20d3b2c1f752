// The "Stem separation" page of the settings window's "General" tab: whether the models are
// installed, the stem count of new splits, the compute device, the size of the stem cache with the
// command that clears it, and the model's credit. It lives above the stem service, which knows
// nothing of the application state; the application registers it at start-up. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppState;

/** A new page acting on the application's stem service and settings file. */
std::unique_ptr<juce::Component> makeStemSettingsPage (AppState& app);

/** Registers the page: tab "General", title "Stem separation", order 20 (again, in place, when
    called again). */
void registerStemSettingsPage();
