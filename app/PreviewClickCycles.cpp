/*
 * Plays scripted clicks one per timer tick and reports each cycle once its openings have settled.
 * run() gives the player a hold that blocks opening jobs on a shared gate, then timerCallback()
 * walks the cycles and their clicks through two indices. The gate opens after a cycle's last click
 * and closes again once that cycle has been reported.
 */
#include "app/PreviewClickCycles.h"

PreviewClickCycles::PreviewClickCycles (tarnwick::PreviewPlayer& playerToClick, std::function<bool()> isLoading,
                                        Output outputToWrite)
    : player (playerToClick)
    , loading (std::move (isLoading))
    , output (std::move (outputToWrite))
{
}

PreviewClickCycles::~PreviewClickCycles()
{
    stopTimer();
    // Frees a job still waiting; the job shares ownership of the gate, so it may outlive this
    // object.
    gate->signal();
    player.openingHold = nullptr;
}

void PreviewClickCycles::run (std::vector<Cycle> cyclesToRun, const juce::String& line)
{
    cycles = std::move (cyclesToRun);
    lastLine = line;
    cycleIndex = 0;
    clickIndex = 0;
    tally = {};
    gate->reset();
    // Copied into each opening job: the thread waits on the gate, never on this object.
    player.openingHold = [gate = gate] { gate->wait (-1); };
    startTimer (1);
}

juce::String PreviewClickCycles::describe (const Tally& counted)
{
    return "clicks " + juce::String (counted.clicks) + ", while opening " + juce::String (counted.whileOpening) +
           ", on nothing " + juce::String (counted.onNothing);
}

bool PreviewClickCycles::opening() const
{
    return player.isOpening() || (loading && loading());
}

void PreviewClickCycles::timerCallback()
{
    if (cycleIndex >= cycles.size())
    {
        stopTimer();
        gate->signal();
        player.openingHold = nullptr;
        output (lastLine);
        return;
    }

    auto& cycle = cycles[cycleIndex];
    if (clickIndex < cycle.clicks.size())
    {
        const auto& click = cycle.clicks[clickIndex];
        // The index stays put, so the same click is asked again on the next tick.
        if (click.ready && !click.ready())
            return;
        ++tally.clicks;
        // Read before the press, so a click doesn't count the opening it starts: three quick
        // clicks from rest, each opening a file, give 0 + 1 + 1 = 2.
        tally.whileOpening += opening() ? 1 : 0;
        tally.onNothing += click.press() ? 0 : 1;
        if (++clickIndex == cycle.clicks.size())
            gate->signal(); // the files open now, after the last click
        return;
    }

    if (opening())
        return;

    output (cycle.report (tally));
    ++cycleIndex;
    clickIndex = 0;
    tally = {};
    gate->reset();
}
