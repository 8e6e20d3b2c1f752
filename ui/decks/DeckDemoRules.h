// The pure side of the decks screen's scripted runs: how the "TARNWICK_DEMO_" switches read their values,
// how a scripted MIDI event is written, the beat arithmetic the script reports, the texts of its tagged
// lines, and the tap that counts what reaches the master output. LiveDecksScreen runs the script; these are
// free functions so that every rule can be checked without a running program. The tap's hook runs on the
// audio thread; everything else on the message thread.
#pragma once

#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "midi/ControllerMapping.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace deckdemo
{
//==============================================================================
// Reading the switches

/** The value is the single character "1". */
bool isExactlyOne (const juce::String& value);
/** The value's leading decimal number (spaces, sign, digits, a point and digits); 0 when it has none. */
double leadingNumber (const juce::String& value);
/** The value's leading whole number (spaces, sign, digits); 0 when it has none. */
int leadingInteger (const juce::String& value);
/** The value split at every ",", nothing trimmed: "a, b" gives "a" and " b"; an empty value gives one empty
    item. */
juce::StringArray splitList (const juce::String& value);

/** The effect number (1 echo, 2 reverb, 3 crush) of an exact, lower-case list item; 0 for anything else. */
int effectNumber (const juce::String& item);
/** The four knob values of an EQ list, only when it has exactly four items. */
std::optional<std::array<double, 4>> eqKnobs (const juce::String& value);

/** One "kind:channel:number:value" item: kind "cc" or "pb", anything else a note. Items without exactly four
    parts, or whose channel (0..15) or number (0..127) is not a whole number in range, are none. The value is
    kept within what the wire can carry for the kind. */
std::optional<tarnwick::midi::Message> parseMidiEvent (const juce::String& item);

/** One scripted key press: the key code (arrows for "<" and ">", else the upper-cased character), whether
    Shift is held and the character typed. */
struct ScriptedKey
{
    int keyCode = 0;
    bool shift = false;
    juce::juce_wchar character = 0;
};
/** The key sequence of a text, where "^" shifts the next character. */
std::vector<ScriptedKey> scriptedKeys (const juce::String& text);

//==============================================================================
// Beat arithmetic

/** Where a playing deck is within its bar (0..1), from its snapshot and beat grid; −1 without either. */
double barPhase (const std::optional<tarnwick::Deck::Snapshot>& snapshot,
                 const std::optional<tarnwick::BeatGrid>& grid);

/** One deck's published playing state and beat grid, as the phase comparison reads them. */
struct PhaseSource
{
    tarnwick::Deck::Snapshot snapshot;
    tarnwick::BeatGrid grid;
};

/** How far deck B's beat lies from deck A's, in milliseconds of A's playing time (−half a beat .. half a
    beat), with both positions carried to the later snapshot's clock at `sampleRate`. */
double phaseOffsetMs (const PhaseSource& a, const PhaseSource& b, double sampleRate);

//==============================================================================
// Line texts (each ends without its newline)

/** What one deck's part of the log line shows. */
struct DeckLogValues
{
    juce::String letter;
    double position = 0.0;
    bool playing = false;
    double rate = 1.0;
    double pitchPercent = 0.0;
    double bpm = 0.0;
    float level = 0.0f;
    int loopWraps = 0;
    juce::Array<tarnwick::Stem> stems;
    juce::Array<tarnwick::Stem> muted;
    /** The automatic mix's stem levels by slot, when it sets them. */
    std::optional<std::array<double, 6>> autoStemGains;
    bool keyLock = false;
};

/** " A pos … key 1 |". */
juce::String deckLogText (const DeckLogValues& deck);

/** "[midi] Note 36 · ch 1 on -> Play / Pause". */
juce::String midiLineText (const tarnwick::midi::Message& message, const juce::String& actionName);

/** What the "[keys]" line shows after a key sequence. */
struct KeysLineValues
{
    juce::String text;
    bool aPlaying = false;
    std::array<bool, 4> aMuted {};
    bool aCue = false;
    bool bPlaying = false;
    bool bSynced = false;
    double bPitchPercent = 0.0;
    bool bCue = false;
    double crossfader = 0.0;
    bool overlay = false;
};

juce::String keysLineText (const KeysLineValues& values);

/** The framework's fixed-decimal text: `decimals` digits after the point, trailing zeros kept. */
juce::String fixed (double value, int decimals);
/** A fixed-decimal text with its sign always shown ("+0.00", "-1.25"). */
juce::String signedFixed (double value, int decimals);

//==============================================================================
// The master tap

/** What the tap has counted; written on the audio thread, read on the message thread. */
struct TapCounters
{
    std::atomic<juce::int64> tapFirstClock {-1};
    std::atomic<juce::int64> tapSamples {0};
    std::atomic<float> tapPeak {0.0f};
};

/** A master hook that counts every block into `counters` and then hands it to `next` (when not empty), so the
    hook it stands in front of keeps getting every block. Audio thread: no locks, no allocation. */
tarnwick::DeckEngine::MasterHook makeTapHook (std::shared_ptr<TapCounters> counters,
                                              tarnwick::DeckEngine::MasterHook next);

/** "[tap] N samples from engine time …, peak …, engine time now …". */
juce::String tapReportText (const TapCounters& counters, juce::int64 engineTimeNow);
} // namespace deckdemo
