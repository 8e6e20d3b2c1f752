// The feature hub of the live decks screen: it owns the looper, the six sound pads with their bank, the
// plug-in host with the two deck inserts and the one-thread pool that downloads catalogue sounds onto pads,
// and wires them into the engine (auxiliary sources, master hook), the screen (its strips in the screen's
// slots), the decks' MIDI sound-pad action and the find-music view (send to pad). Its 33 ms timer polls the
// looper, refreshes the strips, shows the bank's and the host's errors and runs the demonstration hooks.
// The screen builds it last and destroys it first. Message thread, apart from the master hook (audio thread)
// and the downloads (pool thread).
#pragma once

#include "app/AppState.h"
#include "fx/host/PluginHost.h"
#include "fx/performance/Looper.h"
#include "fx/performance/SoundPadBank.h"
#include "fx/performance/SoundPads.h"
#include "online/OnlineTrack.h"
#include "platform/WorkerStop.h"
#include "ui/decks/LiveDecks.h"
#include "ui/decks/LiveDecksScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class TarnwickPro final : public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;
    static constexpr juce::int64 maxPadDownloadBytes = 20 * 1024 * 1024;
    static constexpr const char* padDownloadTooLargeText = "the sound is larger than 20 MB";
    static constexpr const char* playADeckFirstText =
        "Play a deck first. The looper records in time with the playing deck.";

    /** What the hub takes from outside; every empty member means the real thing. */
    struct Services
    {
        /** Receives each "[pro]" report without the prefix; standard output as "[pro] <text>\n", flushed. */
        std::function<void (const juce::String&)> output;
        /** Shows a warning box with a title ("Sound pad", "Plug-in"); an asynchronous alert window. */
        std::function<void (const juce::String& title, const juce::String& message)> showBox;
        /** The generic error box ("Something went wrong"). */
        std::function<void (const juce::String&)> showError;
        /** Seconds on a monotonic clock, for the demonstration hooks. */
        std::function<double()> clockSeconds;
        /** Runs a callback once, `delayMs` later, on the message thread; juce::Timer::callAfterDelay. */
        std::function<void (int delayMs, std::function<void()>)> schedule;
        /** The plug-in formats of the host; VST3 and the built-in effects. */
        std::function<tarnwick::PluginHost::Formats()> pluginFormats;
        /** The environment the demonstration hooks read; the process's. */
        std::function<juce::String (const char* name)> environment;
    };

    TarnwickPro (AppState& appState, LiveDecks& liveDecks, LiveDecksScreen& screen, Services services = {});
    ~TarnwickPro() override;

    /** The running hub, or null. */
    static TarnwickPro* instance() noexcept;

    /** What LiveDecksScreen::setFeatureHubFactory takes to build this hub with the real services. */
    static LiveDecksScreen::FeatureHubFactory factory();

    //==============================================================================
    // Looper

    /** Arms the looper on the followed deck's next beat, or shows the "Play a deck first" error. */
    void looperRecord();
    /** The looper strip's main button: record, cancel, stop or play by the looper's state. */
    void looperButton();
    void looperClear();
    void setLooperBars (int bars) noexcept { looperBars = bars; }

    //==============================================================================
    // Pads

    void padDown (int pad);
    void padUp (int pad);
    /** True only for a held pad 0..5. */
    bool padLight (int pad) const;

    /** Downloads the catalogue item (at most 20 MB) into the "Sound pads" folder and puts it on the pad; onStart
        runs at once, onDone later on the message thread with "" on success or the error text, and never once
        the hub is gone. */
    void sendToPad (const tarnwick::OnlineTrack& track, int pad, std::function<void()> onStart,
                    std::function<void (const juce::String&)> onDone);
    /** Pops up the choice of pad for a catalogue item at the mouse. */
    void showPadMenu (const tarnwick::OnlineTrack& track, std::function<void()> onStart,
                      std::function<void (const juce::String&)> onDone);
    /** The pad menu's items: "Pad n: replace <name>". */
    juce::StringArray padMenuItems() const;

    //==============================================================================
    // juce::Timer: every 33 ms.
    void timerCallback() override;

    //==============================================================================
    // Parts, used directly by the strips (and the tests)
    AppState& appState;
    LiveDecks& liveDecks;
    std::shared_ptr<tarnwick::pro::SoundPads> pads;
    std::unique_ptr<tarnwick::pro::SoundPadBank> padBank;
    std::shared_ptr<tarnwick::pro::Looper> looper;
    std::unique_ptr<tarnwick::PluginHost> pluginHost;
    int looperBars = 4;
    LiveDecksScreen& screen;

    juce::Component* padStrip() const noexcept { return padStripRef.getComponent(); }
    juce::Component* looperStrip() const noexcept { return looperStripRef.getComponent(); }
    /** Jobs queued or running on the pad download pool. */
    int pendingDownloads() const { return padDownloadPool.getNumJobs(); }

    /** The status text of the pads for the reports; reading it takes (resets) the pads' peak. */
    juce::String padStatusText();
    /** One status line of the demonstration hooks at `elapsedSeconds` after their start. */
    juce::String statusLine (double elapsedSeconds);

private:
    void report (const juce::String& text) const;
    void showPadError();
    void showPluginError();
    void onPadRateChange (double rate);
    void finishSendToPad (const tarnwick::OnlineTrack& track, int pad, const juce::File& file,
                          const juce::String& error, const std::function<void (const juce::String&)>& onDone);
    void reportSendToPad (int pad, const juce::File& file, const juce::String& result,
                          const std::function<void (const juce::String&)>& onDone);
    void schedule (int delayMs, std::function<void()> callback) const;

    // Demonstration hooks (TarnwickProDemo.cpp)
    void runDemoHooks();
    juce::String env (const char* name) const;
    void startDemoSearch (int pad, const juce::String& query);
    void demoSearchFinished (int pad, const juce::String& query, const std::vector<tarnwick::OnlineTrack>& results,
                             const juce::String& error);
    void demoScanFinished (const juce::String& wanted);
    void demoPluginLoaded (const juce::PluginDescription& description, int candidates);

    Services services;
    tarnwick::platform::WorkerPool padDownloadPool {
        juce::ThreadPoolOptions {}.withThreadName ("Tarnwick sound pad download").withNumberOfThreads (1),
        "the sound pad download pool"};
    // Set at shut-down before the pool's wait, so that a running download stops at its next check.
    std::shared_ptr<std::atomic<bool>> cancelDownloads = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::Component::SafePointer<juce::Component> padStripRef, looperStripRef;

    int demoStep = 0;
    double demoStart = 0.0;
    double demoNextTime = 0.0;
    double demoLogEnd = 0.0;
    double demoPadHoldPending = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwickPro)
};
