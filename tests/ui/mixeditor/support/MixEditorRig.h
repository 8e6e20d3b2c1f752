// A real application state on the virtual audio device with a fixture library written as "library.json"
// before it starts (click tracks at known tempi and stored mixes), and the mix editor controller on a clock
// the test steps. Tests render audio block by block and fire the rebuild timer by hand, so nothing depends
// on wall-clock time.
#pragma once

#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/ScopedEnvironment.h"
#include "support/SteppedClock.h"
#include "ui/mixeditor/MixEditorController.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::test
{
class MixEditorRig final
{
public:
    static constexpr int blockFrames = 512;
    static constexpr double sampleRate = 44100.0;
    static constexpr double blockSeconds = blockFrames / sampleRate;

    MixEditorRig();
    ~MixEditorRig();

    // --- Before start ---------------------------------------------------------------------------
    /** An analysed track whose file is a click track at its tempo (quiet without one): stereo 44.1 kHz, or mono
        8 kHz for tracks over a minute. */
    Track& addTrack (const juce::String& id, std::optional<double> bpm, double seconds = 12.0,
                     const juce::String& key = {}, double energy = 0.5);
    /** A stored mix of (entry id, track id) pairs; a track id may name no fixture track. */
    Mix& addMix (const juce::String& id, const juce::String& name,
                 const std::vector<std::pair<juce::String, juce::String>>& entries, double masterBpm = 124.0);
    /** Writes "library.json", builds the application state and the controller on the stepped clock. */
    MixEditorController& start();

    // --- Running ---------------------------------------------------------------------------------
    AppState& app() { return *state; }
    MixEditorController& controller() { return *editor; }
    Library& library() { return state->library; }
    Track& track (const juce::String& id);
    Mix& mix (const juce::String& id);
    VirtualAudioDevice& device();
    juce::File libraryFile() const;

    /** Callbacks of 512 frames on this thread, each once the mix player's ring holds a block (or its render
        has finished), so that nothing underruns. Stops early when the player stops; false when the render stalled
        or a callback failed. */
    [[nodiscard]] bool play (int blocks);
    /** The same for another controller's player (a screen's own). */
    [[nodiscard]] bool play (MixPlayer& player, int blocks);
    /** Plays until the player stops by itself; false when it has not after `maxBlocks`. */
    bool playToEnd (int maxBlocks = 4000);
    /** Advances the clock and fires the controller's timer as the framework would. */
    void advanceAndTick (double ms);

    SteppedClock clock;

private:
    ScopedEnvironment environment;
    std::vector<Track> fixtureTracks;
    std::vector<Mix> fixtureMixes;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MixEditorController> editor;
};

/** A folder for fixture audio inside the test's data folder. */
juce::File fixtureFolder();
} // namespace tarnwick::test
