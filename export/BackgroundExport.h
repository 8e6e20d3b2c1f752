// Exports a mix without any window: the mix editor's demonstration script starts it, and it reports one
// tagged line on standard output when done. Each export runs on a thread of its own, "Tarnwick export", that owns
// what it uses: destroying the owner asks a running export to stop (it ends as "Cancelled" and removes its temporary
// files) and waits for it at most its patience; an export held in a read that never returns is left to end by
// itself, and what it leaves goes when it does, or at the next start.
#pragma once

#include "export/ExportJob.h"
#include "export/MixExporter.h"
#include "platform/WorkerStop.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarnwick
{
class BackgroundExport final
{
public:
    /** Receives each report line, its line feed included, on the export's thread; the default prints to standard
        output and flushes. */
    using LinePrinter = std::function<void (const juce::String&)>;

    /** `patienceMs` bounds the wait of the owner's end for a running export. */
    explicit BackgroundExport (LinePrinter printer = {}, int patienceMs = platform::workerPatienceMs);
    /** Asks a running export to stop and waits for it at most the patience. */
    ~BackgroundExport();

    /** Message thread: snapshots the mix (prints "[export] no mix" when there is none) and exports it to the
        target on the export thread, then writes the side files, copies the stems when asked, measures the
        written file again and prints the report line. One export at a time: while one runs another is
        refused with a "FAILED" line. */
    void start (const Library& library, const Mix* mix, const juce::File& target, const MixExporter::Options& options,
                bool withStems);

    /** True from start until the report line has been printed. */
    bool isBusy() const;

    /** Waits until the running export has ended; true when it has (or none ran) within the time. */
    bool waitUntilFinished (int timeoutMilliseconds);

    /** Called on the export thread with the export's progress; set before start, which copies it. Lets tests see
        an export under way; the export itself shows no progress. */
    std::function<void (double)> onProgress;

private:
    struct Run;
    static void run (Run& run, const std::atomic<bool>& stopping);

    LinePrinter printLine;
    /** Manual reset: set while no export runs. Shared with the export's thread, which sets it as it ends. */
    const std::shared_ptr<juce::WaitableEvent> finished = std::make_shared<juce::WaitableEvent> (true);
    platform::ThreadsOfTheirOwn threads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundExport)
};
} // namespace tarnwick
