// Scripted runs of quick preview clicks, for the demonstration switches of the library and of find music: each
// cycle is a few clicks, each handled in a message turn of its own as a DJ's quick clicks are, while the files
// they open are held opening until the cycle's last click has been handled (as a slow drive would hold them); once
// nothing opens or loads any more, the cycle's line says what sounds and what the screen shows. Message thread
// only.
#pragma once

#include "audio/PreviewPlayer.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

class PreviewClickCycles final : private juce::Timer
{
public:
    struct Click
    {
        /** Clicks; false when there was nothing to click (a button that isn't shown). */
        std::function<bool()> press;
        /** When set, the click waits for it (an answer that must arrive first); otherwise it comes in the next turn. */
        std::function<bool()> ready;
    };

    struct Tally
    {
        int clicks = 0;
        int whileOpening = 0; // clicks made while a preview still opened: its file, or the screen's own work for it
        int onNothing = 0;    // clicks that found nothing to click
    };

    struct Cycle
    {
        juce::String name;
        std::vector<Click> clicks;
        /** The line printed once the cycle has settled. */
        std::function<juce::String (const Tally&)> report;
    };

    using Output = std::function<void (const juce::String& line)>;

    /** `loading` says whether the screen's own work for a preview (a download, say) is under way; none when the
        screen has none. */
    PreviewClickCycles (tarnwick::PreviewPlayer& player, std::function<bool()> loading, Output output);
    /** Lets any opening it holds through and stops holding. */
    ~PreviewClickCycles() override;

    /** Runs the cycles one after the other, then prints `lastLine`. */
    void run (std::vector<Cycle> cycles, const juce::String& lastLine);

    /** The tally's part of a cycle's line: "clicks 3, while opening 2, on nothing 0". */
    static juce::String describe (const Tally& tally);

private:
    void timerCallback() override;
    /** A preview still opens: a file in the player, or the screen's own work for one. */
    bool opening() const;

    tarnwick::PreviewPlayer& player;
    std::function<bool()> loading;
    Output output;
    const std::shared_ptr<juce::WaitableEvent> gate = std::make_shared<juce::WaitableEvent> (true);

    std::vector<Cycle> cycles;
    juce::String lastLine;
    size_t cycleIndex = 0;
    size_t clickIndex = 0;
    Tally tally;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewClickCycles)
};
