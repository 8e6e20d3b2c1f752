/*
 * Runs one mix export at a time on a thread of its own and ends it with one printed line. What the
 * thread needs is gathered beforehand into a Run that it holds by shared pointer, so the work
 * touches no member of the owner. The thread corrects the track lengths, renders, writes the side
 * files, copies stems if asked and measures the written file. The shared event is the only busy
 * state: it is reset before the thread starts and signalled after the last line is printed,
 * whether the export succeeded or failed.
 */
#include "export/BackgroundExport.h"

#include "export/LoudnessMeter.h"
#include "model/AudioFileGate.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace tarnwick
{
namespace
{
/** printf-style formatting into a string of any length, so numbers print as the C library prints them. */
template <typename... Values>
juce::String formatLine (const char* format, Values... values)
{
    // With no buffer, snprintf only counts the characters, without the terminating zero. A
    // negative count is a formatting error and gives an empty string.
    const int length = std::snprintf (nullptr, 0, format, values...);
    if (length < 0)
        return {};
    // One byte more than the count, because snprintf also writes a terminating zero: "ab" counts 2
    // and needs 3. The length passed on below leaves that zero out of the string.
    std::vector<char> text ((size_t) length + 1);
    std::snprintf (text.data(), text.size(), format, values...);
    return juce::String::fromUTF8 (text.data(), length);
}

void printWith (const BackgroundExport::LinePrinter& printer, const juce::String& line)
{
    // Calling an empty std::function throws, so the default output is chosen here and not by the
    // callers.
    if (printer)
    {
        printer (line);
        return;
    }
    std::fputs (line.toRawUTF8(), stdout);
    // Standard output may be a pipe, which is buffered in large pieces; without the flush a reader
    // would see the line late.
    std::fflush (stdout);
}
} // namespace

/** What one export shares with its thread, which finishes the job (measureLengthsStillDue) before rendering. */
struct BackgroundExport::Run
{
    // Not const: measuring the lengths may replace its sources and its timeline.
    ExportJob job;
    juce::File target;
    MixExporter::Options options;
    bool withStems = false;
    LinePrinter printLine;
    std::function<void (double)> onProgress;
    // Shared ownership keeps the event alive for the thread's last signal even when the owner has
    // stopped waiting and is gone.
    std::shared_ptr<juce::WaitableEvent> finished;

    void print (const juce::String& line) const { printWith (printLine, line); }
};

BackgroundExport::BackgroundExport (LinePrinter printer, int patienceMs)
    : printLine (std::move (printer))
    , threads ("the background export", patienceMs)
{
    // No export runs yet, so the event must be set: otherwise the first start would be refused as
    // busy.
    finished->signal();
}

BackgroundExport::~BackgroundExport()
{
    (void) threads.stopAll(); // the export polls the stop between blocks and files; a held read is left
}

void BackgroundExport::start (const Library& library, const Mix* mix, const juce::File& targetFile,
                              const MixExporter::Options& exportOptions, bool copyStems)
{
    if (mix == nullptr)
    {
        printWith (printLine, "[export] no mix\n");
        return;
    }
    // Refused before anything is changed, so the running export keeps its event and its Run.
    if (isBusy())
    {
        printWith (printLine, "[export] FAILED: Another export is still running\n");
        return;
    }

    auto next = std::make_shared<Run>();
    // The library is read here, on the caller's thread; the export thread sees only this snapshot.
    next->job = makeExportJob (library, *mix);
    next->target = targetFile;
    next->options = exportOptions;
    next->options.withSideFiles = true; // always written beside a background export
    next->withStems = copyStems;
    next->printLine = printLine;
    next->onProgress = onProgress;
    next->finished = finished;
    // Must come before the thread starts. A quick failure could otherwise signal first, and this
    // reset would then leave the exporter busy for good.
    finished->reset();
    // The task holds the Run and the stop flag themselves and does not capture this object, which
    // may be destroyed first.
    const auto started =
        threads.start ("Tarnwick export", [next, stopping = threads.stopFlag()] { run (*next, *stopping); });
    if (!started)
    {
        next->print ("[export] FAILED: Couldn't start the export\n");
        // No thread will signal for this export, so it is done here; without it each later start
        // would be refused.
        finished->signal();
    }
}

bool BackgroundExport::isBusy() const
{
    // A wait of 0 ms only polls, and as the event resets manually, asking doesn't use the signal
    // up.
    return !finished->wait (0);
}

bool BackgroundExport::waitUntilFinished (int timeoutMilliseconds)
{
    return finished->wait (timeoutMilliseconds);
}

void BackgroundExport::run (Run& run, const std::atomic<bool>& stopping)
{
    const auto stopRequested = [&stopping] { return stopping.load(); };
    const auto started = std::chrono::steady_clock::now();
    const auto& target = run.target;
    // Points into the Run rather than copying it, so the code below sees the timeline as laid out
    // again by the measuring.
    const auto* job = &run.job;
    const auto print = [&run] (const juce::String& line) { run.print (line); };
    const auto finishing = [&run] { run.finished->signal(); };

    measureLengthsStillDue (run.job, stopRequested);
    juce::String error;
    const auto result =
        MixExporter::run (job->timeline, job->trackFiles, target, run.options, run.onProgress, stopRequested, error);
    // Taken before the side files, stems and second measurement, so the reported speed covers only
    // length measuring and the export proper: 3600 s of mix in 60 s prints as 60.0x.
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    if (!result.has_value())
    {
        print (formatLine ("[export] FAILED: %s\n", error.toRawUTF8()));
        finishing();
        return;
    }

    // The finished audio file is already in place here and stays there when this step fails. Items
    // and start times are matched by position.
    if (!MixExporter::writeSideFiles (target, job->mixName, job->items, job->timeline.entryStartSeconds()))
    {
        print (formatLine ("[export] FAILED: couldn't write the CUE sheet and tracklist beside %s\n",
                           target.getFileName().toRawUTF8()));
        finishing();
        return;
    }

    if (run.withStems)
    {
        // A smaller count is reported, not treated as a failure: tracks without stems lower it
        // too, as in 3 of 5.
        const int copied = copyTrackStems (job->stems, target, stopRequested);
        print (formatLine ("[export] stems of %d of %d tracks copied to %s\n", copied, (int) job->stems.size(),
                           exportedStemsFolder (target).getFullPathName().toRawUTF8()));
    }

    // Measured again from the file as written; the shared manager reads M4A too.
    double output = 0.0;
    // When the file doesn't open, the output figure stays 0.00 and the report is still printed.
    if (const auto reader = openAudioFile (target).reader)
    {
        LoudnessMeter meter (reader->sampleRate);
        juce::AudioBuffer<float> buffer (2, MixExporter::blockFrames);
        bool complete = true;
        for (juce::int64 position = 0; position < reader->lengthInSamples; position += MixExporter::blockFrames)
        {
            if (stopRequested())
            {
                complete = false; // shutting down: the report says 0 rather than a partial reading
                break;
            }
            // The last block may be shorter: a file of two and a half blocks takes three passes,
            // the third with half a block.
            const int count =
                (int) std::min<juce::int64> (reader->lengthInSamples - position, MixExporter::blockFrames);
            reader->read (&buffer, 0, count, position, true, true);
            meter.process (buffer.getArrayOfReadPointers(), count);
        }
        if (complete)
            output = meter.integratedLoudness();
    }

    print (formatLine ("[export] file=%s duration=%.2fs (timeline %.2fs + 2s tail) measured=%.2f LUFS gain=%+.2f dB "
                       "output=%.2f LUFS rendered in %.1fs (%.1fx real time)\n",
                       target.getFullPathName().toRawUTF8(), result->seconds, job->timeline.lengthSeconds(),
                       result->measuredLufs, result->gainDb, output, elapsed,
                       result->seconds / std::max (elapsed, 0.001)));
    // Signalled after printing, so whoever waited for the end can rely on the line being out.
    finishing();
}
} // namespace tarnwick
