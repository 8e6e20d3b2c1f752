// The four pages of the settings window's "General" tab that belong to the application shell:
// "Watched folder", "Find music", "Privacy" and "About". The window registers these factories and
// builds a fresh page each time the tab is shown. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppState;
class DownloadsWatcher;

std::unique_ptr<juce::Component> makeWatchedFolderSection (AppState& app);
std::unique_ptr<juce::Component> makeFindMusicSection (AppState& app);
std::unique_ptr<juce::Component> makePrivacySection();
std::unique_ptr<juce::Component> makeAboutSection();

/** The last part of a folder path: the text after its last "/" or "\" (the whole path without one,
    empty when it ends with a separator). */
juce::String folderDisplayName (const juce::String& fullPath);

/** The watched-folder page's switch label: what the switch imports, or, while its drive doesn't answer, that. */
juce::String watchedFolderSwitchLabel (const DownloadsWatcher& watcher);

/** "0.1.6 (" followed by the system's description and ")", as the About page shows it. */
juce::String aboutVersionText();

/** The credit of the stem-separation model, as the About page closes with it. */
juce::String stemModelCredit();
