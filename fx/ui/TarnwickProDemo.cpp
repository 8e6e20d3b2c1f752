// The demonstration hooks: a small script, driven by TARNWICK_DEMO_* variables, that records the looper, holds
// a pad, loads a pad file, loads an insert after the next scan and sends a catalogue sound to a pad, reporting
// each step and a status line every half second as "[pro]" lines. It runs from the hub's timer.
#include "app/EnvironmentVariable.h"
#include "fx/ui/TarnwickPro.h"
#include "online/CatalogueSearch.h"

#include <climits>

using tarnwick::pro::Looper;

namespace
{
// Counted from the script's first tick.
constexpr double padHoldDelaySeconds = 1.5;
// Counted from the tick that finds deck A loaded and sets it playing if needed, so the deck has
// run for a while when the looper is armed.
constexpr double looperArmDelaySeconds = 1.5;
constexpr double statusIntervalSeconds = 0.5;
constexpr double defaultLogSeconds = 10.0;
// How long status lines go on at least after the looper was armed, unless TARNWICK_DEMO_PRO_LOG
// sets the length.
constexpr double looperLogSeconds = 8.0;
constexpr int bypassDelayMs = 2000;
constexpr double longestSentSoundSeconds = 30.0;

/** Optional blanks and sign, then the leading digits; no digits give 0. Saturates instead of overflowing. */
int leadingWholeNumber (const juce::String& text)
{
    // " -12abc" gives -12 and "abc" gives 0. Only one sign is taken, so "--5" stops at the second
    // sign and gives 0.
    auto rest = text.trimStart();
    bool negative = false;
    if (rest.startsWithChar ('-') || rest.startsWithChar ('+'))
    {
        negative = rest.startsWithChar ('-');
        rest = rest.substring (1);
    }

    juce::int64 value = 0;
    for (auto character : rest)
    {
        if (character < '0' || character > '9')
            break;
        // Limiting after each digit keeps the 64-bit value from overflowing, however long the text
        // is. The limit is one above INT_MAX so that -2147483648 can still be reached; a positive
        // 2147483648 is brought down to 2147483647 at the end.
        value = std::min<juce::int64> (value * 10 + (character - '0'), (juce::int64) INT_MAX + 1);
    }
    value = negative ? -value : value;
    return (int) juce::jlimit<juce::int64> (INT_MIN, INT_MAX, value);
}

double decimalOrZero (const juce::String& text)
{
    const auto value = text.trim().getDoubleValue();
    // An infinite or NaN value would spoil the time comparisons built on it, so it counts as 0.
    return std::isfinite (value) ? value : 0.0;
}

// One non-empty variable of these starts the script. The release, editor and bypass variables are
// left out because they only modify a step that another variable starts.
const char* const activatingVariables[] = {"TARNWICK_DEMO_SEND_TO_PAD", "TARNWICK_DEMO_PAD_FILE",
                                           "TARNWICK_DEMO_PAD_HOLD",    "TARNWICK_DEMO_LOOPER",
                                           "TARNWICK_DEMO_PLUGIN",      "TARNWICK_DEMO_PRO_LOG"};
} // namespace

juce::String TarnwickPro::env (const char* name) const
{
    return services.environment != nullptr ? services.environment (name) : environmentVariable (name);
}

juce::String TarnwickPro::padStatusText()
{
    juce::StringArray held, names;
    for (int pad = 0; pad < tarnwick::pro::SoundPads::numPads; ++pad)
        held.add (pads->isHeld (pad) ? "1" : "0");
    for (const auto& entry : padBank->getEntries())
        names.add (entry.name);

    // With pad 2 held this begins "held 0,0,1,0,0,0 peak". Taking the peak resets it, so each text
    // shows the peak since the one before.
    return "held " + held.joinIntoString (",") + " peak " + juce::String (pads->takePeak(), 3) + " names " +
           names.joinIntoString ("/");
}

// Not a pure read: the pads' part takes their peak, so an extra call lowers what the next line can
// show.
juce::String TarnwickPro::statusLine (double elapsedSeconds)
{
    auto line = "t " + juce::String (elapsedSeconds, 1);
    line << " | looper " << Looper::stateName (looper->getState()) << " " << juce::String (looper->progress(), 2);
    line << " len " << juce::String (looper->getLoopSeconds(), 3) << " bars " << juce::String (looperBars) << " level "
         << juce::String (looper->level.load(), 2);
    line << " | pads " << padStatusText();
    line << " | plug-ins";
    for (int deck = 0; deck < 2; ++deck)
    {
        const auto name = pluginHost->pluginName (deck);
        line << " " << (deck == 0 ? "A" : "B") << " '" << (name.isEmpty() ? juce::String ("-") : name) << "'";
        if (pluginHost->isBypassed (deck))
            line << " bypassed";
        if (pluginHost->editorWindow (deck) != nullptr)
            line << " editor";
    }
    line << " | deck A lvl " << juce::String (liveDecks.decks[0].level, 2) << " playing "
         << (appState.engine.getDeck (0).isPlaying() ? "1" : "0");
    return line;
}

// Called on each timer tick and steered by `demoStep`: 0 is not started, 1 holds the pad and arms
// the looper, 2 writes status lines and -1 is off for good. A step that has to wait returns and is
// tried again on the next tick.
void TarnwickPro::runDemoHooks()
{
    if (demoStep < 0)
        return;

    const double now =
        services.clockSeconds != nullptr ? services.clockSeconds() : juce::Time::getMillisecondCounterHiRes() / 1000.0;

    if (demoStep == 0)
    {
        bool any = false;
        for (auto* name : activatingVariables)
            any = any || env (name).isNotEmpty();
        if (!any)
        {
            // With no variable set, the later ticks stop at the first test and no longer read the
            // environment.
            demoStep = -1;
            return;
        }

        demoStart = now;
        const auto logValue = env ("TARNWICK_DEMO_PRO_LOG");
        // A value of 0, or one that is no number, ends the log at once, so no status line follows
        // unless arming the looper extends it.
        demoLogEnd = now + (logValue.isNotEmpty() ? decimalOrZero (logValue) : defaultLogSeconds);

        if (const auto padFile = env ("TARNWICK_DEMO_PAD_FILE"); padFile.isNotEmpty())
        {
            // Index 5 is the pad that the report calls pad 6.
            constexpr int demoPad = 5;
            // The bank keeps its error on failure, so the next tick also shows it in the "Sound pad" box.
            padBank->loadFile (juce::File::getCurrentWorkingDirectory().getChildFile (padFile), demoPad,
                               [this, padFile] (bool loaded)
                               {
                                   // Only read, not emptied, which leaves the error for
                                   // showPadError().
                                   juce::String result = padBank->lastError;
                                   if (loaded)
                                   {
                                       const auto* sound = pads->soundOf (demoPad);
                                       result = "ok, " + juce::String (sound != nullptr ? sound->getNumSamples() : 0) +
                                                " frames at " + juce::String (pads->getSampleRate(), 0) + " Hz";
                                   }
                                   report ("pad 6 file " + padFile + ": " + result);
                               });
        }

        if (const auto sendTo = env ("TARNWICK_DEMO_SEND_TO_PAD"); sendTo.containsChar (':'))
        {
            // The number counts from 0 and is limited to 0..5: "3:door bell" searches "door bell"
            // for index 3, reported as pad 4, and "9:rain" goes to index 5. Only the first colon
            // separates, so the query may contain more of them, and a value without a colon is
            // skipped.
            const auto pad = juce::jlimit (0, tarnwick::pro::SoundPads::numPads - 1,
                                           leadingWholeNumber (sendTo.upToFirstOccurrenceOf (":", false, false)));
            startDemoSearch (pad, sendTo.fromFirstOccurrenceOf (":", false, false));
        }

        if (const auto wanted = env ("TARNWICK_DEMO_PLUGIN"); wanted.isNotEmpty())
        {
            // Set before the scan is checked or started, so its end is not missed. The constructor
            // has already started a scan; if that one is still running it is used, otherwise a new
            // one begins.
            pluginHost->onScanFinished = [this, wanted] { demoScanFinished (wanted); };
            if (!pluginHost->isScanning())
                pluginHost->startScan();
        }

        // The same tick goes straight on into step 1.
        demoStep = 1;
    }

    if (demoStep == 1)
    {
        const int bars = leadingWholeNumber (env ("TARNWICK_DEMO_LOOPER"));

        if (const auto holdValue = env ("TARNWICK_DEMO_PAD_HOLD"); holdValue.isNotEmpty() && demoPadHoldPending >= 0)
        {
            // Returning here holds back the looper part below as well, so with both variables set
            // the pad is pressed first.
            if (now - demoStart < padHoldDelaySeconds)
                return;

            const int pad = leadingWholeNumber (holdValue);
            padDown (pad);
            report ("pads " + padStatusText());

            if (const auto releaseValue = env ("TARNWICK_DEMO_PAD_RELEASE"); releaseValue.isNotEmpty())
            {
                // Seconds to milliseconds, so "0.5" gives 500. A negative value gives 0, and
                // limiting to INT_MAX before the cast keeps a huge one within int.
                const auto delayMs = (int) juce::jlimit (0.0, (double) INT_MAX, decimalOrZero (releaseValue) * 1000.0);
                schedule (delayMs,
                          [this, pad, weakAlive = std::weak_ptr<bool> (alive)]
                          {
                              if (weakAlive.lock() == nullptr)
                                  return;
                              padUp (pad);
                              // Widened before adding 1, because the pad number may be as large as
                              // INT_MAX.
                              report ("pad " + juce::String ((juce::int64) pad + 1) + " released");
                          });
            }
            // Marks the press as done; step 1 may run for many more ticks while it waits for the
            // deck, and must not press again.
            demoPadHoldPending = -1.0;
        }

        // Without a bar count of at least 1 the looper is left alone and the status lines start on
        // the next tick.
        if (bars < 1)
        {
            demoStep = 2;
            demoNextTime = now;
            return;
        }

        auto& deckA = appState.engine.getDeck (0);
        // Waits without a limit for a track on deck A. Step 2 has not begun, so no status line is
        // written meanwhile.
        if (!deckA.isLoaded())
            return;

        // 0.0 means that the wait has not begun. From here the same field holds the time for
        // arming the looper, and in step 2 the time of the next status line.
        if (demoNextTime == 0.0)
        {
            if (!deckA.isPlaying())
                liveDecks.togglePlay (0);
            demoNextTime = now + looperArmDelaySeconds;
            return;
        }

        if (now < demoNextTime)
            return;

        // The step is over before it acts: whatever the recording shows must not bring it back.
        demoStep = 2;
        demoNextTime = now;
        looperBars = bars;
        looperRecord();
        report ("looper record " + juce::String (bars) + " bar(s): " + Looper::stateName (looper->getState()));
        // With a start at 100 s the log ends at 110 s by default; arming at 105 s moves that to
        // 113 s. When the log variable is set, 0 is added and the chosen end stays, unless it has
        // already passed.
        demoLogEnd = std::max (demoLogEnd, now + (env ("TARNWICK_DEMO_PRO_LOG").isNotEmpty() ? 0.0 : looperLogSeconds));
        return;
    }

    if (demoStep == 2 && now < demoLogEnd && now >= demoNextTime)
    {
        // Counted from this tick and not from the planned time, so a late tick delays the
        // following lines instead of causing a burst.
        demoNextTime = now + statusIntervalSeconds;
        report (statusLine (now - demoStart));
    }
}

void TarnwickPro::startDemoSearch (int pad, const juce::String& query)
{
    // Shares the download pool, so the search stays off the message thread and the destructor's
    // wait covers it too. With a single thread, it also takes turns with the downloads.
    padDownloadPool.addJob (
        [this, pad, query, weakAlive = std::weak_ptr<bool> (alive)]
        {
            std::vector<tarnwick::OnlineTrack> results;
            juce::String error;
            try
            {
                results = tarnwick::online::search (tarnwick::online::Source::bbcSoundEffects, query, 1, {});
            }
            catch (const tarnwick::OnlineMusicError& failure)
            {
                results.clear();
                error = failure.message();
            }

            juce::MessageManager::callAsync (
                [this, pad, query, results, error, weakAlive]
                {
                    if (weakAlive.lock() != nullptr)
                        demoSearchFinished (pad, query, results, error);
                });
        });
}

void TarnwickPro::demoSearchFinished (int pad, const juce::String& query,
                                      const std::vector<tarnwick::OnlineTrack>& results, const juce::String& error)
{
    for (const auto& result : results)
    {
        // Takes the first result with a known length of at most 30 s: 30.0 passes, 30.1 and an
        // unknown length are skipped.
        if (result.source != tarnwick::online::Source::bbcSoundEffects || !result.duration.has_value() ||
            *result.duration > longestSentSoundSeconds)
            continue;

        report ("send \"" + result.title + "\" (" + juce::String (*result.duration, 1) + " s) to pad " +
                juce::String (pad + 1));
        // No callbacks are needed, since reportSendToPad() writes the outcome as a report line
        // anyway.
        sendToPad (result, pad, {}, {});
        return;
    }

    // A failed search also ends here, because its results were cleared; its error text is then
    // added.
    report ("no BBC sound of 30 s or less for \"" + query + "\"" +
            (error.isNotEmpty() ? ": " + error : juce::String()));
}

void TarnwickPro::demoScanFinished (const juce::String& wanted)
{
    pluginHost->onScanFinished = nullptr;

    // Built-in effects come first and the first match wins, so a built-in one is preferred to a
    // scanned plug-in whose name also matches.
    auto candidates = pluginHost->builtInEffects();
    for (auto& description : pluginHost->effectPlugins())
        candidates.push_back (description);

    report ("plug-in scan (" + pluginHost->formatNames().joinIntoString (", ") + ") done in " +
            juce::String (pluginHost->lastScanSeconds, 1) + " s: " + juce::String ((int) candidates.size()) +
            " effects");

    for (const auto& description : candidates)
    {
        // Part of a name is enough and case does not matter: "verb" finds "Reverb".
        if (description.name.containsIgnoreCase (wanted))
        {
            // The list is local to this call, so the load's callback gets a copy of its size.
            const int count = (int) candidates.size();
            pluginHost->load (description, 0,
                              [this, description, count, weakAlive = std::weak_ptr<bool> (alive)]
                              {
                                  if (weakAlive.lock() != nullptr)
                                      demoPluginLoaded (description, count);
                              });
            return;
        }
    }

    // Reached only when no name matched; listing the names with their formats shows what the
    // variable could have asked for.
    juce::StringArray available;
    for (const auto& description : candidates)
        available.add (description.name + " (" + description.pluginFormatName + ")");
    report ("plug-in \"" + wanted + "\" not found; available: " + available.joinIntoString (", "));
}

void TarnwickPro::demoPluginLoaded (const juce::PluginDescription& description, int candidates)
{
    // The editor opens unless the variable is exactly "0", so leaving it unset opens it too.
    if (env ("TARNWICK_DEMO_PLUGIN_EDITOR") != "0")
        pluginHost->openEditor (0);

    const auto* window = pluginHost->editorWindow (0);
    // Without an editor window the size is reported as "none".
    const auto editor =
        window != nullptr ? juce::String (window->getWidth()) + "x" + juce::String (window->getHeight()) : "none";
    report ("plug-in loaded " + pluginHost->pluginName (0) + " (" + description.pluginFormatName +
            ") on deck A, available " + juce::String (candidates) + ", editor " + editor);

    if (env ("TARNWICK_DEMO_PLUGIN_BYPASS") == "1")
    {
        schedule (bypassDelayMs,
                  [this, weakAlive = std::weak_ptr<bool> (alive)]
                  {
                      if (weakAlive.lock() == nullptr)
                          return;
                      pluginHost->toggleBypass (0);
                      // The state is read back after the toggle, so the line shows what the host
                      // now says and not what was asked for.
                      report ("plug-in bypassed " + juce::String (pluginHost->isBypassed (0) ? 1 : 0));
                  });
    }
}
