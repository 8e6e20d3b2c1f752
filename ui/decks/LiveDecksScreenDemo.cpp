// The decks screen's scripted demonstration: "TARNWICK_DEMO_…" switches load tracks, start an automatic mix,
// import and drive a controller mapping, type keys, tap the master output and log both decks, printing tagged
// lines. It runs from the screen's 16 ms timer; nothing happens unless one of the trigger switches is set, and
// every delayed step holds the screen weakly.
#include "app/EnvironmentVariable.h"
#include "midi/MappingJson.h"
#include "model/GainCurve.h"
#include "model/OutsideText.h"
#include "ui/decks/LiveDecksScreen.h"

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace tarnwick;

namespace
{
/** Any of these set starts the script; with none set no other switch is ever read. */
constexpr const char* demoTriggerSuffixes[] = {"DECKS",       "LOAD_A",     "LOAD_B", "AUTOMIX", "TAB", "MIDI_MAP",
                                               "MIDI_EVENTS", "MIDI_LEARN", "LOG",    "QUIT",    "TAP"};

const juce::String demoMixName {"Netlabel Night"};

/** Milliseconds for a switch given in seconds, as whole milliseconds, never negative. */
int wholeMilliseconds (double seconds)
{
    // The clamp comes before the cast because converting a double beyond the int range is
    // undefined. 2.5 s gives 2500, −1 s gives 0, and a very long time stops at the largest int.
    return (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), seconds * 1000.0);
}

/** A relative path counts from the working folder. */
juce::File fileFromSwitch (const juce::String& value)
{
    // getChildFile returns an absolute path as it stands, so a switch may hold either form.
    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}
} // namespace

//==============================================================================
// Plumbing

juce::String LiveDecksScreen::demoVariable (const char* suffix) const
{
    // The suffix alone is passed around in this file: "LOG" reads TARNWICK_DEMO_LOG. Nothing is
    // cached, so a switch read on each tick or in a delayed step gives its value at that moment.
    const auto name = juce::String ("TARNWICK_DEMO_") + suffix;
    // An injected reader replaces the process environment entirely; an empty answer from it does
    // not fall back to the real variable.
    return environment ? environment (name) : environmentVariable (name);
}

void LiveDecksScreen::printDemo (const juce::String& line) const
{
    if (demoOutput)
    {
        demoOutput (line);
        return;
    }

    // Written as bytes, never as a format: a title like "%s%n" prints as it is.
    const auto bytes = line.toStdString();
    std::fwrite (bytes.data(), 1, bytes.size(), stdout);
    // Flushed per line, so a reader on a pipe sees each line at once instead of when the buffer
    // fills.
    std::fflush (stdout);
}

// Seconds on the same clock the decks were given: the constructor copies it into demoClock before
// LiveDecks takes the original over. The clock counts milliseconds, hence the division. demoStart,
// demoNextLog and demoLogEnd are all on this scale.
double LiveDecksScreen::demoNow() const
{
    return (demoClock ? demoClock() : juce::Time::getMillisecondCounterHiRes()) / 1000.0;
}

void LiveDecksScreen::scheduleDemoStep (int delayMs, std::function<void (LiveDecksScreen&)> step)
{
    // The step receives the screen as a parameter instead of capturing `this`, so the weak
    // reference checked here is its only way to the screen. A step that needs other data must
    // capture it by value, since it runs after its caller has returned.
    auto run = [weakScreen = juce::WeakReference<LiveDecksScreen> (this), step = std::move (step)]
    {
        if (auto* screen = weakScreen.get())
            step (*screen);
    };

    // `schedule` may still be empty here: the constructor's start-up code fills in the default
    // only for a smoke run.
    if (schedule)
        schedule (delayMs, std::move (run));
    else
        juce::Timer::callAfterDelay (delayMs, std::move (run));
}

//==============================================================================
// The script

void LiveDecksScreen::runDemoHooks()
{
    if (demoPhase < 0)
        return;

    // Read before the set-up can run. In the tick that does the set-up, demoStart is therefore not
    // earlier than `now`, and the phase 2 test below returns; the start steps wait for a later
    // tick.
    const auto now = demoNow();

    if (demoPhase == 0)
    {
        // Only the trigger list counts here. Switches such as KEYS, PITCH or LOOP have no effect
        // unless one of the triggers is set with them.
        const auto triggered = std::any_of (std::begin (demoTriggerSuffixes), std::end (demoTriggerSuffixes),
                                            [this] (const char* suffix) { return demoVariable (suffix).isNotEmpty(); });
        if (!triggered)
        {
            // Final: the switches are looked at once, on the first tick, and every later tick
            // leaves at the top of the method.
            demoPhase = -1;
            return;
        }

        // Counted from the first tick, not from the set-up, so the program still quits on time
        // when the analyses take longer than the given seconds.
        if (const auto quitAfter = demoVariable ("QUIT"); quitAfter.isNotEmpty())
            scheduleDemoStep (wholeMilliseconds (deckdemo::leadingNumber (quitAfter)),
                              [] (LiveDecksScreen& screen)
                              {
                                  // The injected request takes precedence. getInstance() is null
                                  // when no JUCE application object exists, and then nothing
                                  // happens.
                                  if (screen.quitRequest)
                                      screen.quitRequest();
                                  else if (auto* application = juce::JUCEApplicationBase::getInstance())
                                      application->systemRequestedQuit();
                              });
        demoPhase = 1;
    }

    if (demoPhase == 1)
    {
        // The set-up uses the analysed tracks: it waits for imports to be analysed.
        if (appState.library.analysesRunning >= 1)
            return;
        runDemoSetup();
        demoPhase = 2;
    }

    if (demoPhase == 2)
    {
        // Gives the tracks loaded in the set-up a second before anything plays. The tick comes
        // every 16 ms, so the start falls on the first tick more than 1.0 s after demoStart.
        if (now - demoStart <= demoStartAfterSeconds)
            return;
        demoPhase = 3;
        runDemoStart();
    }

    runDemoSkip (now);

    // demoNextLog starts at 0, so the first line is printed in the same tick as the start steps.
    // The end counts from the set-up, not from the start: the default 12 s leaves about 11 s of
    // lines, and a LOG of 1 or less prints none.
    if (now < demoLogEnd && now >= demoNextLog)
    {
        // Counted from this tick rather than from the planned time, so a stalled message thread
        // leads to one late line and not to a burst of overdue ones.
        demoNextLog = now + demoLogIntervalSeconds;
        printDemoLogLine();
    }
}

// Runs once, when no analysis is left running. Later blocks build on earlier ones: the track list
// feeds the deck loads and the auto-mix, and demoStart is taken last so that the time spent here
// does not count.
void LiveDecksScreen::runDemoSetup()
{
    auto& library = appState.library;

    juce::StringArray analysedIds;
    // Kept in library order, which decides what DECKS loads, which title match wins and which
    // tracks a new mix gets. A finished analysis without a tempo does not qualify.
    for (const auto& track : library.tracks)
        if (track.analysis == AnalysisStatus::done && track.bpm.has_value())
            analysedIds.add (track.id);

    // With fewer than two analysed tracks neither deck is loaded. LOAD_A and LOAD_B come
    // afterwards, so they can replace one of these two tracks.
    if (deckdemo::isExactlyOne (demoVariable ("DECKS")) && analysedIds.size() >= 2)
    {
        liveDecks.loadTrackNow (analysedIds[0], 0, true);
        liveDecks.loadTrackNow (analysedIds[1], 1, true);
    }

    for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
    {
        const auto wanted = demoVariable (deck == 0 ? "LOAD_A" : "LOAD_B");
        if (wanted.isEmpty())
            continue;
        // The first analysed track whose title contains the text, in any case, is loaded, and the
        // search stops there. Without a match the deck stays as it was.
        for (const auto& id : analysedIds)
            if (const auto* track = library.findTrack (id);
                track != nullptr && track->title.containsIgnoreCase (wanted))
            {
                liveDecks.loadTrackNow (id, deck, true);
                break;
            }
    }

    if (const auto tab = demoVariable ("TAB"); tab.isNotEmpty())
        sidePanel.setTab (tab);

    // The count matters only if a mix has to be created; any positive number also starts a mix
    // that is already in the library.
    if (const auto count = deckdemo::leadingInteger (demoVariable ("AUTOMIX")); count > 0)
        runDemoAutoMix (count, analysedIds);

    auto& midi = liveDecks.midiController();

    if (const auto mapPath = demoVariable ("MIDI_MAP"); mapPath.isNotEmpty())
    {
        const auto file = fileFromSwitch (mapPath);
        // An empty error text means success. The binding count printed below is read from the
        // controller after the attempt, so it describes the mapping then in force.
        const auto error =
            midi.importMapping (MidiController::readMappingFile (file)); // a developer's switch, read once
        printDemo ("[midi] import " + file.getFullPathName() + ": " + (error.isEmpty() ? juce::String ("ok") : error) +
                   " (" + juce::String ((int) midi.mapping.bindings.size()) + " bindings)\n");
    }

    // Text that does not decode to an action leaves the controller's learn state untouched.
    if (const auto learn = demoVariable ("MIDI_LEARN"); learn.isNotEmpty())
        if (const auto action = midi::actionFromJson (outside::readJson (learn, {64 * 1024, 8}).value))
        {
            // The state the MIDI page's Learn button sets: the next control moved is bound to it.
            midi.learnAction = *action;
            midi.learning = true;
            // The two fields are written directly, so the listeners have to be told separately.
            midi.sendChangeMessage();
        }

    if (deckdemo::isExactlyOne (demoVariable ("TAP")))
    {
        auto& engine = appState.engine;
        // Shared between the hook, which counts on the audio thread, and the screen, which reads
        // the totals in reportDemoTap.
        tapCounters = std::make_shared<deckdemo::TapCounters>();
        // In front of the hook that is there (the feature hub's looper), which keeps getting every block.
        auto hookToRestore = engine.getMasterHook();
        engine.setMasterHook (deckdemo::makeTapHook (tapCounters, hookToRestore));
        // The step carries its own copy of the previous hook and puts it back after 4 s. The tap
        // therefore lasts for that time only, whether or not the log is still running.
        scheduleDemoStep (demoTapReportDelayMs,
                          [hookToRestore] (LiveDecksScreen& screen) { screen.reportDemoTap (hookToRestore); });
    }

    // Read again instead of reusing the tick's time: loading tracks and importing a mapping can
    // take a while, and the one-second wait should begin after them.
    const auto now = demoNow();
    demoStart = now;
    const auto logLength = demoVariable ("LOG");
    demoLogEnd = now + (logLength.isNotEmpty() ? deckdemo::leadingNumber (logLength) : demoDefaultLogSeconds);
    std::fflush (stdout);
}

// Uses the first stored mix with at least two entries and creates one only when there is none. The
// transition switches are applied next, then the mix is saved and started on deck A. Later steps
// find it again by its id.
void LiveDecksScreen::runDemoAutoMix (int trackCount, const juce::StringArray& analysedIds)
{
    auto& library = appState.library;

    Mix* mix = nullptr;
    for (auto& stored : library.mixes)
        if (stored.entries.size() >= 2)
        {
            mix = &stored;
            break;
        }

    if (mix == nullptr)
    {
        if (analysedIds.size() < 2)
            return;
        juce::StringArray ids;
        // Bounded by both numbers: a count of 8 with five analysed tracks gives a mix of five.
        for (int i = 0; i < trackCount && i < analysedIds.size(); ++i)
            ids.add (analysedIds[i]);
        // createMix puts them in auto-mix order.
        mix = library.createMix (demoMixName, ids);
        if (mix == nullptr)
            return;
    }

    // A missing or unknown preset name leaves the transitions alone. A valid one replaces each
    // entry's whole specification except its tempo mode.
    if (const auto preset = parseTransitionPreset (demoVariable ("PRESET").toStdString()))
        for (auto& entry : mix->entries)
            entry.transition = TransitionSpec (*preset, std::nullopt, entry.transition.tempoMode);

    // Must follow PRESET, whose new specification would overwrite the bar count. With both
    // switches set, every entry ends up with the preset and this number of bars.
    if (const auto bars = deckdemo::leadingInteger (demoVariable ("BARS")); bars > 0)
        for (auto& entry : mix->entries)
            entry.transition.bars = bars;

    if (deckdemo::isExactlyOne (demoVariable ("FOLLOW")))
        mix->followTempo = true;

    // Copies: the mix pointer is good only until the library's mixes next change.
    const auto mixId = mix->id;
    const auto mixName = mix->name;
    const auto entryCount = (int) mix->entries.size();
    const auto masterBpm = mix->masterBPM;

    // The changed transitions and tempo setting are stored with the mix, also when it was in the
    // library before the demonstration.
    library.save();
    appState.currentMixId = mixId;
    liveDecks.startAutoMix (mixId, 0);
    printDemo ("[decks] auto-mix \"" + mixName + "\" " + juce::String (entryCount) + " tracks at " +
               deckdemo::fixed (masterBpm, 1) + " BPM\n");

    // Counted from the set-up, so 5 means about four seconds after the start steps. This edits the
    // mix while it may already be playing.
    if (const auto dotsAfter = deckdemo::leadingNumber (demoVariable ("EDIT_DOTS")); dotsAfter > 0.0)
        scheduleDemoStep (wholeMilliseconds (dotsAfter),
                          [mixId] (LiveDecksScreen& screen)
                          {
                              auto& lib = screen.appState.library;
                              // Looked up by id when the step runs, because the mix may have been
                              // deleted or moved in memory since the step was scheduled.
                              auto* edited = lib.findMix (mixId);
                              if (edited == nullptr || edited->entries.empty())
                                  return;
                              auto& first = edited->entries.front();
                              // Working on a copy carries the other stems' curves over unchanged;
                              // only the vocals get the new single point.
                              auto curves = first.stemAutomation;
                              curves[Stem::vocals] = GainCurve ({{0.0, 0.0}});
                              assignNonEmptyCurves (first.stemAutomation, curves);
                              lib.save();
                              screen.printDemo ("[decks] edited the first track's vocal dots to 0\n");
                          });

    if (deckdemo::isExactlyOne (demoVariable ("MANUAL_LOAD")))
    {
        // Looked up again instead of using `mix`, which may no longer be valid after the save and
        // the start above.
        const auto* started = library.findMix (mixId);
        if (started == nullptr)
            return;
        // Loads just one track: the first analysed one that the mix does not contain. If the mix
        // holds them all, nothing is loaded or printed.
        for (const auto& id : analysedIds)
        {
            const auto inMix = std::any_of (started->entries.begin(), started->entries.end(),
                                            [&id] (const MixEntry& entry) { return entry.trackId == id; });
            if (inMix)
                continue;
            // The title is copied before the load, so the message below does not depend on the
            // library's track entry afterwards.
            const auto title = library.findTrack (id)->title;
            liveDecks.loadTrack (id, 1);
            printDemo ("[decks] manual load \"" + title + "\" onto B\n");
            break;
        }
    }
}

// Sets the decks up first and starts them afterwards, so they are heard with the requested pitch,
// effects and mixer settings from the first moment. The delayed steps are scheduled last, and
// their delays count from here.
void LiveDecksScreen::runDemoStart()
{
    if (const auto pitch = demoVariable ("PITCH"); pitch.isNotEmpty())
        liveDecks.setPitch (1, deckdemo::leadingNumber (pitch));

    if (const auto keyLock = demoVariable ("KEYLOCK"); keyLock.isNotEmpty())
    {
        // Any value other than an exact one switches key lock off on both decks; leaving the
        // switch out keeps the saved setting.
        const auto on = deckdemo::isExactlyOne (keyLock);
        for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
        {
            liveDecks.decks[(size_t) deck].keyLock = on;
            // Writing the field only changes the controller's state; applyMixer passes it on for
            // that deck. The same holds for the EQ and filter fields below.
            liveDecks.applyMixer (deck);
            liveDecks.saveSettings();
        }
    }

    if (const auto effects = demoVariable ("FX"); effects.isNotEmpty())
    {
        auto& deckA = liveDecks.decks[0];
        // Amount and beats are set before the effects are switched on, so they start with these
        // values. Both switches are read only when FX is set.
        if (const auto amount = demoVariable ("FX_AMOUNT"); amount.isNotEmpty())
            deckA.effectAmount.fill (deckdemo::leadingNumber (amount));
        if (const auto beats = demoVariable ("FX_BEATS"); beats.isNotEmpty())
            deckA.echoBeats = deckdemo::leadingNumber (beats);
        for (const auto& item : deckdemo::splitList (effects))
            if (const auto effect = deckdemo::effectNumber (item); effect > 0)
                liveDecks.toggleEffect (0, effect);
    }

    // Four values in the order low, mid, high, filter. A text that does not give them yields
    // nothing, and then no knob moves.
    if (const auto knobs = deckdemo::eqKnobs (demoVariable ("EQ")))
    {
        auto& deckA = liveDecks.decks[0];
        deckA.eqLow = (*knobs)[0];
        deckA.eqMid = (*knobs)[1];
        deckA.eqHigh = (*knobs)[2];
        deckA.filter = (*knobs)[3];
        liveDecks.applyMixer (0);
    }

    if (const auto crossfader = demoVariable ("XFADE"); crossfader.isNotEmpty())
    {
        liveDecks.crossfader = deckdemo::leadingNumber (crossfader);
        // The position is kept in two places, the controller for the display and the engine for
        // the sound, and both must be written.
        appState.engine.setCrossfader (liveDecks.crossfader);
    }

    if (const auto cueChannel = demoVariable ("CUE_CHANNEL"); cueChannel.isNotEmpty())
        liveDecks.setCueChannel (deckdemo::leadingInteger (cueChannel));

    // Only a capital "B" selects deck B; every other non-empty value, "b" included, selects deck
    // A.
    if (const auto cue = demoVariable ("CUE"); cue.isNotEmpty())
        liveDecks.toggleHeadphoneCue (cue == "B" ? 1 : 0);

    // Names that are not stems are skipped. The mute works on deck A's slot number, so the stem is
    // first translated into its slot there.
    for (const auto& item : deckdemo::splitList (demoVariable ("MUTE")))
        if (const auto stem = parseStem (item.toStdString()))
            liveDecks.toggleStem (0, liveDecks.stemIndex (0, *stem));

    const auto play = demoVariable ("PLAY");
    // Case matters and the order does not: "AB" and "BA" both press play on the two decks, A
    // first.
    if (play.containsChar ('A'))
        liveDecks.togglePlay (0);
    if (play.containsChar ('B'))
        liveDecks.togglePlay (1);

    scheduleDemoSteps();
    std::fflush (stdout);
}

// The delays all count from the start, which gives a fixed sequence: sync at 500 ms, hot cue at
// 600, loop at 700, MIDI at 800, keys at 1000 and next beat at 1500. A step may rely on those
// before it having run, so changing one delay can change what the others find.
void LiveDecksScreen::scheduleDemoSteps()
{
    if (deckdemo::isExactlyOne (demoVariable ("SYNC")))
        scheduleDemoStep (demoSyncDelayMs,
                          [] (LiveDecksScreen& screen)
                          {
                              auto& live = screen.liveDecks;
                              live.sync (1);
                              const auto& deckB = live.decks[1];
                              screen.printDemo ("[decks] sync B -> A: pitch " +
                                                deckdemo::signedFixed (deckB.pitchPercent, 2) + "% synced " +
                                                juce::String (deckB.synced ? 1 : 0) + "\n");
                          });

    if (deckdemo::isExactlyOne (demoVariable ("HOTCUE")))
        scheduleDemoStep (
            demoHotCueDelayMs,
            [] (LiveDecksScreen& screen)
            {
                screen.liveDecks.hotCue (0, 0);
                // The slot is read back instead of assuming success; a cue that was not set prints
                // as −1.000.
                const auto cue = screen.liveDecks.decks[0].hotCues[0];
                screen.printDemo ("[decks] hot cue 1 set at " + deckdemo::fixed (cue.value_or (-1.0), 3) + " s\n");
                // Scheduled from inside the first step, so the jump comes 2600 ms after the start.
                // It repeats the same call, which now finds the slot filled.
                screen.scheduleDemoStep (demoHotCueJumpDelayMs,
                                         [] (LiveDecksScreen& jumping)
                                         {
                                             jumping.liveDecks.hotCue (0, 0);
                                             const auto position = jumping.appState.engine.getDeck (0).position();
                                             jumping.printDemo ("[decks] jump to hot cue 1 from " +
                                                                deckdemo::fixed (position, 3) + " s\n");
                                         });
            });

    if (const auto beats = deckdemo::leadingInteger (demoVariable ("LOOP")); beats > 0)
        scheduleDemoStep (demoLoopDelayMs,
                          [beats] (LiveDecksScreen& screen)
                          {
                              screen.liveDecks.toggleLoop (0, beats);
                              // Read after the toggle, so a loop that did not start prints −1.000.
                              const auto start = screen.liveDecks.decks[0].loopStart;
                              screen.printDemo ("[decks] loop " + juce::String (beats) + " beats from " +
                                                deckdemo::fixed (start.value_or (-1.0), 3) + " s\n");
                          });

    if (const auto eventList = demoVariable ("MIDI_EVENTS"); eventList.isNotEmpty())
    {
        std::vector<midi::Message> events;
        // Parsed now rather than when the step runs. Items that are not valid events are dropped,
        // and the rest keep their order.
        for (const auto& item : deckdemo::splitList (eventList))
            if (const auto event = deckdemo::parseMidiEvent (item))
                events.push_back (*event);
        scheduleDemoStep (demoMidiDelayMs, [events] (LiveDecksScreen& screen) { screen.runDemoMidiEvents (events); });
    }

    if (const auto keys = demoVariable ("KEYS"); keys.isNotEmpty())
        scheduleDemoStep (demoKeysDelayMs, [keys] (LiveDecksScreen& screen) { screen.runDemoKeys (keys); });

    // Only "1" and "bar" are accepted. The step reads the switch again to choose between the next
    // beat and the next bar.
    if (const auto nextBeat = demoVariable ("NEXTBEAT"); nextBeat == "1" || nextBeat == "bar")
    {
        scheduleDemoStep (demoNextBeatDelayMs,
                          [] (LiveDecksScreen& screen)
                          {
                              auto& live = screen.liveDecks;
                              const auto positionA = screen.appState.engine.getDeck (0).position();
                              live.playOnNext (1, screen.demoVariable ("NEXTBEAT") == "bar");
                              screen.printDemo (
                                  "[nextbeat] armed at A " + deckdemo::fixed (positionA, 3) + " s: B armed " +
                                  juce::String (live.decks[1].playOnNextArmed ? 1 : 0) + " playing " +
                                  juce::String (screen.appState.engine.getDeck (1).isPlaying() ? 1 : 0) + "\n");
                          });
        // These also count from the start, so the two reports come 800 ms and 2000 ms after deck B
        // was armed.
        for (const auto delayMs : demoBarPhaseDelaysMs)
            scheduleDemoStep (delayMs, [delayMs] (LiveDecksScreen& screen) { screen.printDemoBarPhases (delayMs); });
    }
}

void LiveDecksScreen::runDemoMidiEvents (const std::vector<midi::Message>& events)
{
    auto& midi = liveDecks.midiController();

    for (const auto& event : events)
    {
        // Handled as if it came from a device named "demo". The name lookup below follows, so it
        // uses the mapping as this event left it.
        midi.handleMessage (event, "demo");

        // What the event did, by the same rules the controller resolves it with.
        juce::String actionName ("unmapped");
        if (const auto command = midi.mapping.resolve (event))
            actionName = midi::displayName (command->action);
        printDemo (deckdemo::midiLineText (event, actionName) + "\n");
    }

    // Comes after the events, so the file holds the mapping they left. MIDI_EXPORT is read only
    // here and therefore needs MIDI_EVENTS as well.
    if (const auto exportPath = demoVariable ("MIDI_EXPORT"); exportPath.isNotEmpty())
    {
        const auto file = fileFromSwitch (exportPath);
        const auto written = midi.exportMapping (file);
        printDemo ("[midi] export " + file.getFullPathName() + ": " + juce::String (written ? 1 : 0) + "\n");
    }
    std::fflush (stdout);
}

void LiveDecksScreen::runDemoKeys (const juce::String& text)
{
    // The keys go straight to keyPressed, so the script works without keyboard focus and while the
    // screen is hidden.
    for (const auto& key : deckdemo::scriptedKeys (text))
        keyPressed (juce::KeyPress (key.keyCode,
                                    key.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys::noModifiers,
                                    key.character));

    // Collected after the last key, so the line shows the combined result: a key typed twice may
    // leave no trace. Playing comes from the engine, the other values from the controller and the
    // screen.
    deckdemo::KeysLineValues values;
    values.text = text;
    values.aPlaying = appState.engine.getDeck (0).isPlaying();
    for (size_t slot = 0; slot < values.aMuted.size(); ++slot)
        values.aMuted[slot] = liveDecks.decks[0].stemMuted[slot];
    values.aCue = liveDecks.cueOn[0];
    values.bPlaying = appState.engine.getDeck (1).isPlaying();
    values.bSynced = liveDecks.decks[1].synced;
    values.bPitchPercent = liveDecks.decks[1].pitchPercent;
    values.bCue = liveDecks.cueOn[1];
    values.crossfader = liveDecks.crossfader;
    values.overlay = shortcutsShown;
    printDemo (deckdemo::keysLineText (values) + "\n");
}

void LiveDecksScreen::printDemoBarPhases (int delayMs)
{
    auto& engine = appState.engine;
    const auto phaseOf = [&engine] (int deck)
    {
        const auto& played = engine.getDeck (deck);
        // Position and beat grid are taken from the same deck, so the two phases can be compared:
        // equal numbers for A and B mean the bars line up.
        return deckdemo::barPhase (played.snapshot(), played.getBeatGrid());
    };

    const auto& deckB = engine.getDeck (1);
    printDemo ("[nextbeat] t " + deckdemo::fixed (delayMs / 1000.0, 1) + " s: B playing " +
               juce::String (deckB.isPlaying() ? 1 : 0) + " armed " +
               juce::String (liveDecks.decks[1].playOnNextArmed ? 1 : 0) + " | bar phase A " +
               deckdemo::fixed (phaseOf (0), 3) + " B " + deckdemo::fixed (phaseOf (1), 3) + "\n");
}

void LiveDecksScreen::reportDemoTap (const DeckEngine::MasterHook& hookToRestore)
{
    auto& engine = appState.engine;
    // Reported before the hook is changed, while the tap is still in place. The restore below
    // happens even without counters.
    if (tapCounters != nullptr)
        printDemo (deckdemo::tapReportText (*tapCounters, engine.getSampleClock()) + "\n");
    // The hook the tap stood in front of goes back, so the looper keeps hearing the master.
    engine.setMasterHook (hookToRestore);
}

// Tried on every tick once the demonstration runs, but acts at most once in a row for the same
// auto-mix entry. Each check that fails simply leaves the skip for a later tick.
void LiveDecksScreen::runDemoSkip (double now)
{
    const auto skip = demoVariable ("SKIP");
    if (skip.isEmpty() || !liveDecks.autoMix.has_value())
        return;

    const auto& mix = *liveDecks.autoMix;
    // demoSkippedEntry starts at −1, so entry 0 qualifies. Nothing is skipped during a transition
    // or in the first 1.5 s after the set-up, which is about half a second after the start.
    if (mix.currentEntry == demoSkippedEntry || mix.inTransition || now - demoStart <= demoSkipAfterSeconds)
        return;

    const auto& lead = appState.engine.getDeck (mix.currentDeck);
    if (!lead.isLoaded())
        return;

    // Recorded only once the lead deck is loaded, so the earlier returns do not use up the entry.
    // Without it every tick would seek again.
    demoSkippedEntry = mix.currentEntry;
    const auto seconds = deckdemo::leadingNumber (skip);
    liveDecks.seekAutoMix (seconds);
    printDemo ("[decks] skip to " + deckdemo::fixed (seconds, 1) + " s before transition " +
               juce::String (demoSkippedEntry) + "\n");
}

void LiveDecksScreen::printDemoLogLine()
{
    auto& engine = appState.engine;
    juce::String line;
    // Time counts from the set-up, so the first line shows slightly more than one second.
    line << "[decks] t " << deckdemo::fixed (demoNow() - demoStart, 1) << " |";

    for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
    {
        const auto& played = engine.getDeck (deck);
        const auto& state = liveDecks.decks[(size_t) deck];

        deckdemo::DeckLogValues values;
        values.letter = deck == 0 ? "A" : "B";
        values.position = played.position();
        values.playing = played.isPlaying();
        values.rate = played.getRate();
        values.pitchPercent = state.pitchPercent;
        // The track's own tempo with the controller's pitch applied: 120 BPM at +2.5 % gives 123.
        // The rate logged above is the engine's own, so a difference between the two can be seen
        // in the log.
        if (const auto* track = liveDecks.trackOf (deck); track != nullptr && track->bpm.has_value())
            values.bpm = *track->bpm * (1.0 + state.pitchPercent / 100.0);
        values.level = played.getPeakLevel();
        values.loopWraps = played.getLoopWraps();
        values.stems = played.getStemKinds();
        // Bounded by the stems the deck has and by the controller's slots, since a track may have
        // fewer stems than there are slots.
        for (int slot = 0; slot < values.stems.size() && slot < LiveDecks::numStemSlots; ++slot)
            if (state.stemMuted[(size_t) slot])
                values.muted.add (values.stems[slot]);
        if (state.autoStemGainsOn)
            values.autoStemGains = state.autoStemGains;
        values.keyLock = played.isKeyLockOn();
        line << deckdemo::deckLogText (values);
    }

    const auto& deckA = engine.getDeck (0);
    const auto& deckB = engine.getDeck (1);
    // Taken once per deck, one right after the other, so the offset compares nearly the same
    // moment and the values tested are the ones used. Without a snapshot and a beat grid on both
    // decks the phase is left out of the line.
    const auto snapshotA = deckA.snapshot(), snapshotB = deckB.snapshot();
    if (snapshotA && snapshotB && deckA.getBeatGrid() && deckB.getBeatGrid())
        line << " phase "
             << deckdemo::fixed (deckdemo::phaseOffsetMs ({*snapshotA, *deckA.getBeatGrid()},
                                                          {*snapshotB, *deckB.getBeatGrid()},
                                                          engine.deviceSampleRate()),
                                 1)
             << " ms |";

    if (liveDecks.autoMix.has_value())
        line << " automix " << liveDecks.autoMixStatusText();

    printDemo (line + "\n");
}
