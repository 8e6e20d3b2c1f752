// A real application state on the virtual audio device, with a fixture library written as "library.json"
// before it starts, and the live decks controller on a clock the test steps. The controller's own timer is
// stopped: a test ticks it explicitly and renders audio block by block, so nothing depends on wall-clock time.
#pragma once

#include "app/AppState.h"
#include "model/Analytics.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "support/ScopedEnvironment.h"
#include "support/SteppedClock.h"
#include "ui/decks/LiveDecks.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::test
{
/** Holds the engine's loads started while it lives before their files open, until released, so that they stay
    undecoded meanwhile. */
class DecodeHold
{
public:
    explicit DecodeHold (DeckEngine& engineToHold);
    ~DecodeHold();
    void end() { release->signal(); }

private:
    DeckEngine& engine;
    // Shared with the held jobs, which may still be leaving the wait when the hold is gone.
    std::shared_ptr<juce::WaitableEvent> release = std::make_shared<juce::WaitableEvent> (true);
};

/** Keeps the name of every statistics event; with a parameter name, that parameter's value after a colon. */
class RecordingSink final : public Analytics::Sink
{
public:
    explicit RecordingSink (juce::Identifier parameterToRecord = {})
        : parameter (parameterToRecord)
    {
    }

    bool isActive() override { return true; }
    void send (const juce::String& eventName, const juce::NamedValueSet& parameters) override
    {
        events.add (parameter.isValid() ? eventName + ":" + parameters[parameter].toString() : eventName);
    }

    juce::StringArray events;

private:
    juce::Identifier parameter;
};

class DecksRig final
{
public:
    static constexpr int blockFrames = 512;
    static constexpr double sampleRate = 44100.0;
    static constexpr double blockSeconds = blockFrames / sampleRate;

    /** The device opens with `outputs` outputs (2, 4, 5 or 8). */
    explicit DecksRig (int outputs = 2);
    ~DecksRig();

    // --- Before start ---------------------------------------------------------------------------
    /** Adds an analysed track (a tempo makes clicks on its beats; without one it is quiet) whose file is a
        stereo 44.1 kHz WAV, or a mono 8 kHz one for long tracks, written now. */
    Track& addTrack (const juce::String& id, const juce::String& title, std::optional<double> bpm,
                     double firstBeat = 0.0, double seconds = 12.0);
    /** Leaves the track as an earlier version stored it, its MP3 length not yet measured from the frames. Every
        other track is stored as analysed from its file as the file is when the state is built. */
    void storeAsAnalysedBeforeFramesWereCounted (const juce::String& trackId) { unmeasured.add (trackId); }
    /** Writes "library.json" and builds the application state. */
    AppState& createState();
    /** Builds the controller on the stepped clock, without MIDI devices, and stops its timer; builds the
        state first if needed. */
    LiveDecks& createDecks();
    /** Both, for tests that need nothing in between. */
    LiveDecks& start();

    // --- Running ---------------------------------------------------------------------------------
    AppState& app() { return *state; }
    LiveDecks& live() { return *decks; }
    Deck& deck (int index) { return state->engine.getDeck (index); }
    Track& track (const juce::String& id);
    VirtualAudioDevice& device();

    /** One audio callback of 512 frames on this thread. */
    void render (int blocks = 1);
    /** One tick of the controller at the clock's present time. */
    void tick() { decks->timerCallback(); }
    void advanceAndTick (double ms)
    {
        clock.advance (ms);
        tick();
    }
    /** Waits (pumping messages) until the deck's load has ended, decoded in full or failed; false on timeout. */
    [[nodiscard]] bool loadEnds (int deckIndex, int timeoutMs = 60000);
    /** Waits (pumping messages) until the deck's media is decoded in full; false on failure or timeout. */
    bool waitUntilDecoded (int deckIndex, int timeoutMs = 60000);
    /** loadTrackNow, the decode and one callback, so that the deck has applied the load. */
    bool loadAndSettle (const juce::String& trackId, int deckIndex);

    SteppedClock clock;
    juce::StringArray errors; // what the controller would have shown in the error box

private:
    ScopedEnvironment environment; // no stem model from outside the test
    int outputCount;
    std::vector<Track> fixtureTracks;
    juce::StringArray unmeasured;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LiveDecks> decks;
};

/** MIDI devices that list nothing, for a LiveDecks that must not open the system's. */
std::unique_ptr<midi::MidiDevices> makeNoMidiDevices();

/** A folder for fixture audio inside the test's data folder. */
juce::File fixtureFolder();

/** Writes stem files for the track where a finished split leaves them, each a 24-bit FLAC of the track's own audio, so
    that the track sounds the same split or not. */
void writeStemsOfOwnAudio (const Track& track, std::initializer_list<Stem> stems);

/** The same before the state starts, and the track marked split. */
void addStemsOfOwnAudio (Track& track, std::initializer_list<Stem> stems);

/** Stem files that open, or not, but can't stand for the whole track: what a crashed split, a full disk or a
    stray copy leaves. */
struct StemDamage
{
    enum class Kind
    {
        notAudio,     // text where the stem should be
        noBytes,      // an empty file
        cutInHeader,  // cut off inside its header
        noFrames,     // a valid header and not a single frame
        cutToAThird,  // cut off after a third of its bytes
        aThirdAsLong, // whole, but holding a third of the track
    };

    Kind kind = Kind::notAudio;
    bool allStems = true; // otherwise only the "other" stem, the others whole

    juce::String describe() const;
};

/** The track's four stems, each a 24-bit FLAC of `audio`, where a finished split leaves them; damaged as asked. */
void writeStems (const juce::String& trackId, const juce::AudioBuffer<float>& audio, double sampleRate,
                 std::optional<StemDamage> damage = std::nullopt);

/** The damage that goes with every way a set of stems can hold less than the track, for a table of cases. */
std::vector<StemDamage> everyStemDamage();
} // namespace tarnwick::test
