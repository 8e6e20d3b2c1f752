// Exports a mix without any window: the mix editor's demonstration script starts it, and it reports one
// tagged line on standard output when done. It owns its thread "Tarnwick export": destroying it asks a
// running export to stop (it ends as "Cancelled" and removes its temporary files) and waits for the thread.
#pragma once

#include "export/ExportJob.h"
#include "export/MixExporter.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarnwick
{
class BackgroundExport final : private juce::Thread
{
public:
    /** Receives each report line, its line feed included; the default prints to standard output and flushes. */
    using LinePrinter = std::function<void (const juce::String&)>;

    explicit BackgroundExport (LinePrinter printer = {});
    /** Asks a running export to stop and joins its thread. */
    ~BackgroundExport() override;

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

    /** Called on the export thread with the export's progress; set before start. Lets tests see an export
        under way; the export itself shows no progress. */
    std::function<void (double)> onProgress;

private:
    void run() override;
    void print (const juce::String& line) const;

    LinePrinter printLine;
    std::shared_ptr<ExportJob> job; // the export's thread finishes it (measureLengthsStillDue) before rendering
    juce::File target;
    MixExporter::Options options;
    bool withStems = false;
    mutable juce::WaitableEvent finished {true}; // manual reset: set while no export runs

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundExport)
};
} // namespace tarnwick
