/*
 * Builds the pads, the looper and the plug-in host, connects them to the engine, the screen and
 * the decks, and undoes those connections in a set order when the hub goes. Presses and menu
 * choices arrive on the message thread, while a catalogue sound goes from there to the pool thread
 * for its download and back again to be loaded, named and reported. Callbacks that may run late
 * carry a weak pointer to `alive`, which the destructor resets on the same thread that tests it.
 * Errors from the bank and the host wait in their `lastError` until the timer shows them.
 */
#include "fx/ui/TarnwickPro.h"

#include "app/ShowError.h"
#include "app/WarningBox.h"
#include "fx/performance/LooperStart.h"
#include "fx/ui/LooperStrip.h"
#include "fx/ui/PluginEditorWindow.h"
#include "fx/ui/PluginSlot.h"
#include "fx/ui/SoundPadStrip.h"
#include "online/CatalogueDownload.h"
#include "online/DownloadsFolder.h"
#include "platform/WorkerStop.h"

#include <cstdio>

using tarnwick::pro::Looper;

namespace
{
// Set by the constructor; a hub clears it only while it still points to itself, so an old hub
// going away cannot wipe out a newer one.
TarnwickPro* runningHub = nullptr;

/** Writes one report line; the text is an argument, never a format. */
void printReport (const juce::String& text)
{
    std::printf ("[pro] %s\n", text.toRawUTF8());
    std::fflush (stdout);
}

// Zero, negative, infinite and NaN rates all become 44100, while 48000 stays 48000, so the pads
// and the looper can be built before the engine has a usable rate.
double positiveRateOr44100 (double rate)
{
    return std::isfinite (rate) && rate > 0.0 ? rate : 44100.0;
}
} // namespace

TarnwickPro::TarnwickPro (AppState& state, LiveDecks& decks, LiveDecksScreen& decksScreen, Services servicesToUse)
    : appState (state)
    , liveDecks (decks)
    , screen (decksScreen)
    , services (std::move (servicesToUse))
{
    auto& engine = appState.engine;
    const auto handOver = tarnwick::pro::AudioHandOver::forEngine (engine);

    pads = std::make_shared<tarnwick::pro::SoundPads> (positiveRateOr44100 (engine.deviceSampleRate()), handOver);
    padBank = std::make_unique<tarnwick::pro::SoundPadBank> (*pads, appState.settings());
    looper = std::make_shared<Looper> (
        positiveRateOr44100 (engine.deviceSampleRate()), [&engine] { return engine.getSampleClock(); }, handOver);
    pluginHost = std::make_unique<tarnwick::PluginHost> (
        engine, appState.settings(),
        services.pluginFormats != nullptr ? services.pluginFormats() : tarnwick::PluginHost::defaultFormats());
    pluginHost->setEditorWindowFactory (tarnwick::editorWindowFactory());

    // Set before the strips and slots are built, so instance() already answers during their
    // construction.
    runningHub = this;

    // The weak pointer is tested on the message thread, where the destructor also runs, so the hub
    // cannot go between the test and the call.
    pads->onSampleRateChange = [this, weakAlive = std::weak_ptr<bool> (alive)] (double rate)
    {
        // Possibly on the device's thread: only post.
        juce::MessageManager::callAsync (
            [this, weakAlive, rate]
            {
                if (weakAlive.lock() != nullptr)
                    onPadRateChange (rate);
            });
    };

    engine.addAuxSource (pads);
    engine.addAuxSource (looper);
    // The hook holds a plain pointer and does not keep the looper alive, so the destructor must
    // clear the hook before it lets the looper go.
    engine.setMasterHook (
        [capturing = looper.get()] (const juce::AudioBuffer<float>& master, juce::int64 clock)
        {
            capturing->capture (master, clock); // audio thread
        });

    auto padStripComponent = std::make_unique<ProUI::SoundPadStrip> (*this);
    // Taken before ownership moves to the screen. The member is a SafePointer, so it turns null by
    // itself once the strip is deleted.
    padStripRef = padStripComponent.get();
    screen.setPadStrip (std::move (padStripComponent));

    for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
        screen.getDeckPanel (deck).setPluginSlot (std::make_unique<ProUI::PluginSlot> (*this, deck));

    auto looperStripComponent = std::make_unique<ProUI::LooperStrip> (*this);
    looperStripRef = looperStripComponent.get();
    screen.getMixer().setLooperStrip (std::move (looperStripComponent));

    // These two callbacks use the hub without an `alive` check; they rely on the destructor
    // setting them to null.
    liveDecks.soundPadPress = [this] (int pad, bool down)
    {
        if (down)
            padDown (pad);
        else
            padUp (pad);
    };
    liveDecks.soundPadState = [this] (int pad) -> std::optional<bool> { return padLight (pad); };

    pluginHost->restoreInserts();
    pluginHost->startScan();

    // Started last, because the callback uses the looper, the bank, the host and the strips.
    startTimer (timerIntervalMs);
}

TarnwickPro::~TarnwickPro()
{
    // Stopped first, so no tick reaches parts that are being taken down.
    stopTimer();

    pluginHost->onScanFinished = nullptr;
    pluginHost->saveInserts(); // before any wait, which may end a quitting program

    // A running download only stops through its cancel check, so the flag goes up before the wait; the pool's
    // thread is never killed, however long the download takes to notice.
    cancelDownloads->store (true);
    tarnwick::platform::stopPoolJobs (padDownloadPool, "the sound pad download pool");
    padBank->releaseAll();

    liveDecks.soundPadPress = nullptr;
    liveDecks.soundPadState = nullptr;

    // The strips and slots were built with a reference to this hub, so they go while its parts
    // still exist.
    screen.setPadStrip (nullptr);
    for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
        screen.getDeckPanel (deck).setPluginSlot (nullptr);
    screen.getMixer().setLooperStrip (nullptr);

    auto& engine = appState.engine;
    // The hook goes before the looper it points into, and both sources leave the engine before the
    // hub drops its own shares of them.
    engine.setMasterHook ({});
    engine.removeAuxSource (looper.get());
    engine.removeAuxSource (pads.get());
    pads->onSampleRateChange = nullptr;

    if (runningHub == this)
        runningHub = nullptr;

    alive.reset(); // every posted completion and delayed step is dropped from here on
}

TarnwickPro* TarnwickPro::instance() noexcept
{
    return runningHub;
}

LiveDecksScreen::FeatureHubFactory TarnwickPro::factory()
{
    // No services are passed, so each empty member falls back to the real thing.
    return [] (AppState& state, LiveDecks& decks, LiveDecksScreen& screen) -> std::unique_ptr<juce::Timer>
    { return std::make_unique<TarnwickPro> (state, decks, screen); };
}

//==============================================================================
void TarnwickPro::looperRecord()
{
    std::array<tarnwick::pro::LooperDeck, 2> decks;
    for (int index = 0; index < 2; ++index)
    {
        const auto& deck = appState.engine.getDeck (index);
        // Copies playing state, beat grid and snapshot of both decks first, so that looperStart()
        // chooses the deck and the start sample from one set of values.
        decks[(size_t) index] = {deck.isPlaying(), deck.getBeatGrid(), deck.snapshot()};
    }

    const auto start = tarnwick::pro::looperStart (decks, liveDecks.crossfader, appState.engine.deviceSampleRate());
    const auto fail = [this] (const juce::String& message)
    {
        if (services.showError != nullptr)
            services.showError (message);
        else
            showError (message);
    };

    if (!start.has_value())
    {
        fail (playADeckFirstText);
        return;
    }

    // The looper can still refuse after a deck was found; its message then goes the same way as
    // the "Play a deck first" text.
    if (const auto result = looper->record (looperBars, start->bpm, start->startSample); result.failed())
        fail (result.getErrorMessage());
}

// A press while the looper waits or records cancels the take; only a finished loop is toggled
// between playing and stopped.
void TarnwickPro::looperButton()
{
    switch (looper->getState())
    {
        case Looper::State::empty:
            looperRecord();
            break;
        case Looper::State::waiting:
        case Looper::State::recording:
            looper->clear();
            break;
        case Looper::State::playing:
        case Looper::State::stopped:
            looper->toggle();
            break;
    }
}

void TarnwickPro::looperClear()
{
    looper->clear();
}

//==============================================================================
void TarnwickPro::padDown (int pad)
{
    padBank->press (pad);
}

void TarnwickPro::padUp (int pad)
{
    padBank->release (pad);
}

bool TarnwickPro::padLight (int pad) const
{
    // The range test must come first, so that a number such as 6 or -1 gives "not lit" without
    // reaching isHeld().
    return pad >= 0 && pad < tarnwick::pro::SoundPads::numPads && pads->isHeld (pad);
}

void TarnwickPro::sendToPad (const tarnwick::OnlineTrack& track, int pad, std::function<void()> onStart,
                             std::function<void (const juce::String&)> onDone)
{
    if (onStart != nullptr)
        onStart();

    // Looked up here on the message thread and copied into the job. On the pool thread the job
    // only passes `this` along; it is first used in the posted call, after the `alive` check.
    const auto folder = tarnwick::soundPadsFolder();
    padDownloadPool.addJob (
        [this, track, pad, folder, onDone = std::move (onDone), weakAlive = std::weak_ptr<bool> (alive),
         cancel = cancelDownloads]
        {
            // True once shut-down has raised the shared flag or the hub is gone. The job holds its
            // own share of the flag.
            const auto cancelled = [&weakAlive, &cancel] { return cancel->load() || weakAlive.expired(); };
            juce::File file;
            juce::String error;
            try
            {
                file = tarnwick::online::downloadTrack (track, folder, cancelled,
                                                        {maxPadDownloadBytes, padDownloadTooLargeText});
            }
            catch (const tarnwick::OnlineMusicError& failure)
            {
                error = failure.message();
            }

            juce::MessageManager::callAsync (
                [this, track, pad, file, error, onDone, weakAlive]
                {
                    if (weakAlive.lock() != nullptr)
                        finishSendToPad (track, pad, file, error, onDone);
                });
        });
}

// Runs on the message thread. Each outcome, good or bad, ends in reportSendToPad(), where an empty
// text means success.
void TarnwickPro::finishSendToPad (const tarnwick::OnlineTrack& track, int pad, const juce::File& file,
                                   const juce::String& error, const std::function<void (const juce::String&)>& onDone)
{
    if (error.isNotEmpty())
        return reportSendToPad (pad, file, "Couldn't download " + track.title + ": " + error, onDone);

    // Only files the download wrote into the pads' folder are ever loaded.
    if (!file.isAChildOf (tarnwick::soundPadsFolder()))
        return reportSendToPad (
            pad, file, "Couldn't download " + track.title + ": the file is not in the sound pads folder", onDone);

    // A load that fails without an error text is taken to mean that the pad was given another
    // sound in the meantime.
    padBank->loadFile (file, pad,
                       [this, title = track.title, pad, file, onDone] (bool loaded)
                       {
                           juce::String result;
                           if (loaded)
                           {
                               padBank->rename (pad, title);
                           }
                           else
                           {
                               // Reported here, so the timer shows no box for it.
                               result = padBank->lastError.isNotEmpty()
                                            ? padBank->lastError
                                            : "Couldn't use " + file.getFileName() + ": another sound was chosen";
                               padBank->lastError = {};
                               file.deleteFile(); // a sound the pad cannot use is of no use on disk either
                           }
                           // Comes after the rename, because the report reads the pad's name back
                           // from the bank.
                           reportSendToPad (pad, file, result, onDone);
                       });
}

void TarnwickPro::reportSendToPad (int pad, const juce::File& file, const juce::String& result,
                                   const std::function<void (const juce::String&)>& onDone)
{
    const auto& entries = padBank->getEntries();
    // A pad outside the bank's entries gives an empty name instead of an invalid access. Pads
    // count from 0 here and from 1 in the text, so pad 2 is reported as "send to pad 3".
    const auto name = pad >= 0 && pad < (int) entries.size() ? entries[(size_t) pad].name : juce::String();
    report ("send to pad " + juce::String (pad + 1) + ": " +
            (result.isNotEmpty() ? result : file.getFullPathName() + " as \"" + name + "\""));

    if (onDone != nullptr)
        onDone (result);
}

juce::StringArray TarnwickPro::padMenuItems() const
{
    juce::StringArray items;
    const auto& entries = padBank->getEntries();
    // The order matters: showPadMenu() takes an item's position as its pad number.
    for (size_t pad = 0; pad < entries.size(); ++pad)
        items.add ("Pad " + juce::String ((int) pad + 1) + ": replace " + entries[pad].name);
    return items;
}

void TarnwickPro::showPadMenu (const tarnwick::OnlineTrack& track, std::function<void()> onStart,
                               std::function<void (const juce::String&)> onDone)
{
    juce::PopupMenu menu;
    const auto items = padMenuItems();
    for (int pad = 0; pad < items.size(); ++pad)
    {
        juce::PopupMenu::Item item (items[pad]);
        // JUCE keeps item ID 0 for a menu closed without a choice, so the IDs start at 1.
        item.itemID = pad + 1;
        // The menu is asynchronous and may outlive this call and the hub, so the action owns
        // copies of the track and both callbacks and checks `alive` first.
        item.action = [this, track, pad, onStart, onDone, weakAlive = std::weak_ptr<bool> (alive)]
        {
            if (weakAlive.lock() != nullptr)
                sendToPad (track, pad, onStart, onDone);
        };
        menu.addItem (std::move (item));
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

//==============================================================================
void TarnwickPro::timerCallback()
{
    looper->poll();

    // A strip that is gone gives null here, which the cast passes on, and the refresh is skipped.
    if (auto* strip = dynamic_cast<ProUI::SoundPadStrip*> (padStripRef.getComponent()))
        strip->refresh();
    if (auto* strip = dynamic_cast<ProUI::LooperStrip*> (looperStripRef.getComponent()))
        strip->refresh();

    showPadError();
    showPluginError();

    runDemoHooks();
}

void TarnwickPro::showPadError()
{
    if (padBank->lastError.isEmpty())
        return;

    const auto message = padBank->lastError;
    // Emptied before the box is shown; otherwise the next tick, 33 ms later, would show the same
    // error again.
    padBank->lastError = {};
    if (services.showBox != nullptr)
        services.showBox ("Sound pad", message);
    else
        showWarningBox ("Sound pad", message);
}

void TarnwickPro::showPluginError()
{
    if (pluginHost->lastError.isEmpty())
        return;

    const auto message = pluginHost->lastError;
    pluginHost->lastError = {};
    report ("plug-in error: " + message);
    if (services.showBox != nullptr)
        services.showBox ("Plug-in", message);
    else
        showWarningBox ("Plug-in", message);
}

void TarnwickPro::onPadRateChange (double rate)
{
    // The new rate must be set before the sounds are reloaded. A rate of 0 or less leaves the old
    // one in place, but the sounds are still reloaded.
    if (rate > 0.0)
        pads->setSampleRate (rate);
    padBank->reloadAll();
}

void TarnwickPro::report (const juce::String& text) const
{
    if (services.output != nullptr)
        services.output (text);
    else
        printReport (text);
}

// Nothing here drops the callback when the hub goes, so callers must put their own `alive` check
// into it.
void TarnwickPro::schedule (int delayMs, std::function<void()> callback) const
{
    if (services.schedule != nullptr)
        services.schedule (delayMs, std::move (callback));
    else
        juce::Timer::callAfterDelay (delayMs, std::move (callback));
}
