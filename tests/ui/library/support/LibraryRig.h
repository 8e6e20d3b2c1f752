// A real application state on the virtual audio device over a fixture library that the test writes as
// "library.json" in a fresh data folder before the state starts, for the library screen's components.
// Tracks get short WAV files, so that the preview player really opens them.
#pragma once

#include "app/AppState.h"
#include "model/Mix.h"
#include "support/ScopedEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tarnwick::test
{
class LibraryRig final
{
public:
    LibraryRig();
    ~LibraryRig();

    /** Adds an analysed, not split track with a 4 s stereo WAV file (or none when `withFile` is false). */
    Track& addTrack (const juce::String& id, const juce::String& title = {}, bool withFile = true);
    /** Adds an empty mix. */
    void addMix (const juce::String& id, const juce::String& name);
    /** Writes "library.json" (and, when asked, the stand-in four-stem model) and builds the state. */
    AppState& start (bool withStemModel = false, const char* modelName = "stems4.onnx");
    /** Ends the state and builds it again over what it saved, as quitting and starting the program do. */
    AppState& restart();

    AppState& app() { return *state; }
    Track& track (const juce::String& id);
    /** The track as "library.json" holds it once every save so far is on disk; throws when it isn't there. */
    Track storedTrack (const juce::String& id);

    juce::StringArray stemErrors; // what the stem service would have shown in its message box
    /** Set before start to analyse the tracks instead of the signal analysis. */
    std::shared_ptr<TrackAnalyser> analyser;

private:
    AppState& buildState();

    ScopedEnvironment environment;
    std::vector<Track> fixtureTracks;
    std::vector<Mix> fixtureMixes;
    std::unique_ptr<AppState> state;
};

/** A mouse event at (x, y) of a component with the given buttons and click count. */
juce::MouseEvent libraryMouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1);

/** Selects exactly the rows of these ids in a track table, as clicks would (the table is told). */
void selectTrackIds (juce::TableListBox& table, const juce::StringArray& shownIds, const juce::StringArray& ids);

/** Presses and releases on a row of a table as the list delivers it (selection and cell click), `x`
    pixels into the given column, with the given buttons; `clicks` 2 adds the double click. */
void clickTableCell (juce::TableListBox& table, int row, int columnId, int x,
                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1);
} // namespace tarnwick::test
