/*
 * Turns the text of scripted demo options into numbers, lists, knob settings, MIDI messages and
 * key presses, works out beat phases from deck snapshots, and formats the results as log lines.
 * The parsers share a lenient number reader that takes what leads the text and falls back to zero,
 * while malformed lists and MIDI items come back as nullopt. Apart from the tap hook, which
 * updates shared counters on the audio thread, the functions keep no state between calls.
 */
#include "ui/decks/DeckDemoRules.h"

#include "model/MixEnums.h"

#include <cmath>
#include <limits>

namespace deckdemo
{
namespace
{
/** Skips spaces and tabs, then reads an optional sign. */
bool readSign (juce::String::CharPointerType& p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    const auto negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    return negative;
}

bool isWholeNumber (const juce::String& text)
{
    // Nine digits at most keep the later getIntValue within an int (999999999 is below
    // 2147483647). Signs and spaces are refused too.
    return text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789");
}

/** Every piece between separators, empty ones included. */
juce::StringArray splitAt (const juce::String& value, juce::juce_wchar separator)
{
    juce::StringArray items;
    auto rest = value;
    for (auto at = rest.indexOfChar (separator); at >= 0; at = rest.indexOfChar (separator))
    {
        items.add (rest.substring (0, at));
        rest = rest.substring (at + 1);
    }
    // The remainder is added even when empty, so "a,,b" gives three items, "a," gives two and an
    // empty text gives one empty item. Callers that check the item count rely on this.
    items.add (rest);
    return items;
}

double fractionalPart (double value)
{
    // Rounding down rather than towards zero keeps the result from going negative: -0.25 gives
    // 0.75.
    return value - std::floor (value);
}
} // namespace

bool isExactlyOne (const juce::String& value)
{
    return value == "1";
}

// Reads as far as the text looks like a plain decimal and ignores the rest: "-0.5x" gives -0.5,
// ".5" gives 0.5, and "1e3" gives 1 because exponents are not read. Without any digit the result
// is 0.
double leadingNumber (const juce::String& value)
{
    auto p = value.getCharPointer();
    const auto negative = readSign (p);

    // The digits are collected and read in one go, so that "0.3" is the same double as the literal.
    juce::String digits;
    auto digitCount = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digitCount)
        digits += *p;
    if (*p == '.')
        for (digits += *p++; *p >= '0' && *p <= '9'; ++p, ++digitCount)
            digits += *p;

    if (digitCount == 0)
        return 0.0;
    const auto number = digits.getDoubleValue();
    // A long enough run of digits overflows to infinity, which counts as no number.
    if (!std::isfinite (number))
        return 0.0;
    return negative ? -number : number;
}

int leadingInteger (const juce::String& value)
{
    auto p = value.getCharPointer();
    const auto negative = readSign (p);

    juce::int64 number = 0;
    // Capping after each digit means the 64-bit product never exceeds ten times the int maximum
    // plus nine, so no length of input overflows. The result stays within plus or minus
    // 2147483647, and "12.7" gives 12.
    for (; *p >= '0' && *p <= '9'; ++p)
        number = std::min<juce::int64> (number * 10 + (*p - '0'), std::numeric_limits<int>::max());
    return (int) (negative ? -number : number);
}

juce::StringArray splitList (const juce::String& value)
{
    return splitAt (value, ',');
}

int effectNumber (const juce::String& item)
{
    if (item == "echo")
        return 1;
    if (item == "reverb")
        return 2;
    if (item == "crush")
        return 3;
    // Zero stands for no effect; the match is exact, so " echo" or "Echo" ends here.
    return 0;
}

std::optional<std::array<double, 4>> eqKnobs (const juce::String& value)
{
    const auto items = splitList (value);
    if (items.size() != 4)
        return std::nullopt;

    std::array<double, 4> knobs {};
    // An empty or unreadable item becomes 0 rather than failing the list: "0.5,,1,0" gives 0.5, 0,
    // 1, 0. Values are not limited to a range here.
    for (int i = 0; i < 4; ++i)
        knobs[(size_t) i] = leadingNumber (items[i]);
    return knobs;
}

// Reads "kind:channel:number:value", with the channel counted from 0 to 15.
std::optional<tarnwick::midi::Message> parseMidiEvent (const juce::String& item)
{
    const auto parts = splitAt (item, ':');
    if (parts.size() != 4)
        return std::nullopt;

    // A wrong channel or number would name a control no controller has: the item is malformed.
    if (!isWholeNumber (parts[1]) || !isWholeNumber (parts[2]))
        return std::nullopt;
    const auto channel = parts[1].getIntValue(), number = parts[2].getIntValue();
    if (channel > 15 || number > 127)
        return std::nullopt;

    using tarnwick::midi::ControlKind;
    // Any other first part, not just a note's name, is taken as a note.
    const auto kind = parts[0] == "cc"   ? ControlKind::cc
                      : parts[0] == "pb" ? ControlKind::pitchBend
                                         : ControlKind::note;
    // Unlike channel and number, the value is clamped instead of refused: "cc:0:7:200" yields 127.
    // Pitch bend has 14 bits, hence 16383.
    const auto value = juce::jlimit (0, kind == ControlKind::pitchBend ? 16383 : 127, leadingInteger (parts[3]));
    return tarnwick::midi::Message {kind, channel, number, value};
}

std::vector<ScriptedKey> scriptedKeys (const juce::String& text)
{
    std::vector<ScriptedKey> keys;
    auto shiftNext = false;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '^')
        {
            // The caret yields no key itself and shifts only the next one: "^<a" gives shift with
            // the left arrow, then a plain A. A caret at the end of the text has no effect.
            shiftNext = true;
            continue;
        }

        ScriptedKey key;
        key.keyCode = c == '<'   ? juce::KeyPress::leftKey
                      : c == '>' ? juce::KeyPress::rightKey
                                 : (int) juce::CharacterFunctions::toUpperCase (c);
        key.shift = shiftNext;
        key.character = c;
        keys.push_back (key);
        shiftNext = false;
    }
    return keys;
}

double barPhase (const std::optional<tarnwick::Deck::Snapshot>& snapshot, const std::optional<tarnwick::BeatGrid>& grid)
{
    // -1 lies outside the 0 to 1 range of a real phase, so callers can tell it apart. The negated
    // comparison also catches a NaN tempo.
    if (!snapshot.has_value() || !grid.has_value() || !(grid->bpm > 0.0))
        return -1.0;

    const auto barSeconds = 4.0 * 60.0 / grid->bpm;
    // At 120 bpm a bar lasts 2 s, so 5 s past the first beat is 2.5 bars and gives 0.5.
    return fractionalPart ((snapshot->positionSeconds - grid->firstBeat) / barSeconds);
}

// Tells how far deck a's beat is ahead of deck b's, in milliseconds, negative when it is behind.
// Both tempos and a's rate are divisors, so they must not be zero.
double phaseOffsetMs (const PhaseSource& a, const PhaseSource& b, double sampleRate)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto later = std::max (a.snapshot.sampleClock, b.snapshot.sampleClock);

    const auto beatCount = [&] (const PhaseSource& deck)
    {
        // The snapshots may come from different moments, so the older one is moved on to the later
        // clock: 44100 samples at 44100 Hz and rate 1.05 add 1.05 s of track.
        const auto position =
            deck.snapshot.positionSeconds + (double) (later - deck.snapshot.sampleClock) / rate * deck.snapshot.rate;
        return (position - deck.grid.firstBeat) / (60.0 / deck.grid.bpm);
    };

    auto difference = fractionalPart (beatCount (a)) - fractionalPart (beatCount (b));
    // Takes the shorter way round the beat: phases 0.95 and 0.05 differ by 0.9, which becomes
    // -0.1. At 120 bpm and rate 1 that is -50 ms.
    if (difference > 0.5)
        difference -= 1.0;
    else if (difference < -0.5)
        difference += 1.0;

    // A beat's length in track time is divided by a's rate to give the time as heard.
    return difference * 60.0 / a.grid.bpm / a.snapshot.rate * 1000.0;
}

juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

juce::String signedFixed (double value, int decimals)
{
    const auto text = fixed (value, decimals);
    return text.startsWithChar ('-') ? text : "+" + text;
}

juce::String deckLogText (const DeckLogValues& deck)
{
    juce::String text;
    text << " " << deck.letter << " pos " << fixed (deck.position, 3) << " play " << (deck.playing ? 1 : 0) << " rate "
         << fixed (deck.rate, 4) << " pitch " << fixed (deck.pitchPercent, 2) << "% bpm " << fixed (deck.bpm, 2)
         << " lvl " << fixed (deck.level, 2) << " wraps " << deck.loopWraps << " stems " << deck.stems.size();

    if (!deck.stems.isEmpty())
    {
        juce::StringArray names;
        for (const auto stem : deck.stems)
            names.add (tarnwick::stemKey (stem));
        text << " (" << names.joinIntoString (",") << ")";
    }

    if (!deck.muted.isEmpty())
    {
        juce::StringArray names;
        for (const auto stem : deck.muted)
            names.add (tarnwick::stemKey (stem));
        text << " muted " << names.joinIntoString (" ");
    }

    text << " lv ";
    if (deck.autoStemGains.has_value())
    {
        // Prints four gains when there are fewer than five stems, none included; the loop also
        // stops at the end of the gains array.
        const auto count = deck.stems.size() >= 5 ? deck.stems.size() : 4;
        juce::StringArray gains;
        for (int slot = 0; slot < count && slot < (int) deck.autoStemGains->size(); ++slot)
            gains.add (fixed ((*deck.autoStemGains)[(size_t) slot], 2));
        text << gains.joinIntoString (",");
    }
    else
    {
        text << "-";
    }

    text << " key " << (deck.keyLock ? 1 : 0) << " |";
    return text;
}

juce::String midiLineText (const tarnwick::midi::Message& message, const juce::String& actionName)
{
    auto control = tarnwick::midi::describeControl (message.control());
    // A note with value 0 counts as a release, as MIDI treats a note-on with zero velocity.
    if (message.kind == tarnwick::midi::ControlKind::note)
        control << (message.value > 0 ? " on" : " off");
    else
        control << " = " << message.value;
    return "[midi] " + control + " -> " + actionName;
}

juce::String keysLineText (const KeysLineValues& values)
{
    juce::String muted;
    // One digit per entry, run together: only the second muted of four reads "0100".
    for (const auto on : values.aMuted)
        muted << (on ? 1 : 0);

    juce::String text;
    text << "[keys] '" << values.text << "': A playing " << (values.aPlaying ? 1 : 0) << " muted " << muted << " cue "
         << (values.aCue ? 1 : 0) << " | B playing " << (values.bPlaying ? 1 : 0) << " synced "
         << (values.bSynced ? 1 : 0) << " pitch " << signedFixed (values.bPitchPercent, 2) << "% cue "
         << (values.bCue ? 1 : 0) << " | xfade " << fixed (values.crossfader, 1) << " | overlay "
         << (values.overlay ? 1 : 0);
    return text;
}

tarnwick::DeckEngine::MasterHook makeTapHook (std::shared_ptr<TapCounters> counters,
                                              tarnwick::DeckEngine::MasterHook next)
{
    // The hook shares ownership of the counters, so they outlive whichever side lets go first.
    return [counters = std::move (counters), next = std::move (next)] (const juce::AudioBuffer<float>& master,
                                                                       juce::int64 clock)
    {
        // Audio thread.
        auto& counted = *counters;
        // A negative clock means no block has been seen yet, so the counter has to start below
        // zero. The separate load and store, here and for the peak, rely on a single thread
        // calling the hook.
        if (counted.tapFirstClock.load (std::memory_order_relaxed) < 0)
            counted.tapFirstClock.store (clock, std::memory_order_relaxed);
        counted.tapSamples.fetch_add (master.getNumSamples(), std::memory_order_relaxed);

        // A buffer marked as cleared is silent and cannot raise the peak, so the scan is skipped;
        // its samples are already counted.
        if (!master.hasBeenCleared())
        {
            auto peak = 0.0f;
            for (int channel = 0; channel < master.getNumChannels(); ++channel)
                peak = std::max (peak, master.getMagnitude (channel, 0, master.getNumSamples()));
            if (peak > counted.tapPeak.load (std::memory_order_relaxed))
                counted.tapPeak.store (peak, std::memory_order_relaxed);
        }

        // The wrapped hook may be empty; otherwise it gets each block, silent ones included.
        if (next)
            next (master, clock);
    };
}

juce::String tapReportText (const TapCounters& counters, juce::int64 engineTimeNow)
{
    juce::String text;
    // Each counter is loaded on its own, so while audio runs the figures may belong to
    // neighbouring blocks.
    text << "[tap] " << counters.tapSamples.load() << " samples from engine time " << counters.tapFirstClock.load()
         << ", peak " << fixed (counters.tapPeak.load(), 3) << ", engine time now " << engineTimeNow;
    return text;
}
} // namespace deckdemo
