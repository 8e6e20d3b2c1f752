// The library's scripted runs: environment switches named "TARNWICK_DEMO_…" select rows, start a preview, click
// previews quickly in cycles, follow the preview, open an information sheet, add a track to a mix and switch screens,
// printing "[library]" lines. The
// library screen owns one, tells it about every library change, and the steps run once, when no analysis
// is running. The environment and the output are seams, so tests drive them without the process's own.
// Message thread only.
#pragma once

#include "app/AppState.h"
#include "app/PreviewClickCycles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class LibraryDemoHooks final
{
public:
    using Environment = std::function<juce::String (const juce::String& name)>;
    using Output = std::function<void (const juce::String& line)>;
    /** Runs the function once after the delay in milliseconds, on the message thread. */
    using Scheduler = std::function<void (int delayMs, std::function<void()>)>;

    /** What the hooks ask of the screen. */
    struct Actions
    {
        std::function<void (int rowCount)> selectFirst;
        std::function<void (const juce::String& trackId)> showInfo;
        /** A click on the track's preview button in its row. */
        std::function<void (const juce::String& trackId)> clickRowPreview;
        /** A click on the preview strip's stop button; false when the strip isn't shown. */
        std::function<bool()> clickStripStop;
        /** What the track's row shows of the preview: "playing", "paused" or "-" (not previewed). */
        std::function<juce::String (const juce::String& trackId)> rowPreview;
        /** What the preview strip shows: the track id and "playing" or "paused"; empty when it is hidden. */
        std::function<std::pair<juce::String, juce::String>()> strip;
        /** What the preview strip says besides the title, line by line; none when it is hidden. */
        std::function<juce::StringArray()> stripWords;
        /** Where the centre of the preview strip's stop button lies in the window; none when the strip is hidden. */
        std::function<std::optional<juce::Point<int>>()> stripStopPlace;
    };

    static constexpr int switchDelayMs = 3000;

    /** `owner` is the screen: the delayed switch is dropped once it is gone. Pending when any step's
        variable is set. */
    LibraryDemoHooks (AppState& state, juce::Component& owner, Actions actions,
                      Environment environment = processEnvironment, Output output = standardOutput,
                      Scheduler scheduler = timerScheduler);

    /** The process's environment, and standard output flushed after every line. */
    static juce::String processEnvironment (const juce::String& name);
    static void standardOutput (const juce::String& line);
    /** The framework's one-shot timer. */
    static void timerScheduler (int delayMs, std::function<void()> function);

    /** True until the steps have run; false from the start when no step is configured. */
    bool isPending() const noexcept { return pending; }
    /** Called on every library change (and once at start): runs the steps when pending and idle. */
    void libraryChanged();
    /** Runs every configured step once, in order. */
    void runSteps();
    /** Called on every change of the preview: with TARNWICK_DEMO_PREVIEW_LOG, prints what sounds and what the
        previewed track's row and the strip show. */
    void previewChanged();

    /** The leading decimal integer of a text (spaces, sign, then digits); 0 without digits. */
    static int leadingInteger (const juce::String& text);
    /** The first track, in library order, whose title contains the text in any letter case. */
    static std::optional<juce::String> matchTrack (const tarnwick::Library& library, const juce::String& text);

private:
    void addToFirstMix (const juce::String& trackId);
    /** TARNWICK_DEMO_PREVIEW_CYCLES: quick clicks on the rows and the strip, each cycle on tracks not previewed
        before, in library order. */
    void runPreviewCycles (int count);

    AppState& app;
    juce::Component::SafePointer<juce::Component> screen;
    Actions actions;
    Environment environment;
    Output output;
    Scheduler schedule;
    bool pending = false;
    bool logPreview = false;
    std::unique_ptr<PreviewClickCycles> previewCycles;
};
