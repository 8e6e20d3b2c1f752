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
    const int length = std::snprintf (nullptr, 0, format, values...);
    if (length < 0)
        return {};
    std::vector<char> text ((size_t) length + 1);
    std::snprintf (text.data(), text.size(), format, values...);
    return juce::String::fromUTF8 (text.data(), length);
}
} // namespace

BackgroundExport::BackgroundExport (LinePrinter printer)
    : juce::Thread ("Tarnwick export")
    , printLine (std::move (printer))
{
    finished.signal();
}

BackgroundExport::~BackgroundExport()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1); // the export polls the exit flag between blocks and files, so this is short
}

void BackgroundExport::print (const juce::String& line) const
{
    if (printLine)
    {
        printLine (line);
        return;
    }
    std::fputs (line.toRawUTF8(), stdout);
    std::fflush (stdout);
}

void BackgroundExport::start (const Library& library, const Mix* mix, const juce::File& targetFile,
                              const MixExporter::Options& exportOptions, bool copyStems)
{
    if (mix == nullptr)
    {
        print ("[export] no mix\n");
        return;
    }
    if (isBusy())
    {
        print ("[export] FAILED: Another export is still running\n");
        return;
    }
    waitForThreadToExit (-1); // it has printed its last line, so it is already on its way out

    job = std::make_shared<ExportJob> (makeExportJob (library, *mix));
    target = targetFile;
    options = exportOptions;
    options.withSideFiles = true; // always written beside a background export
    withStems = copyStems;
    finished.reset();
    startThread();
}

bool BackgroundExport::isBusy() const
{
    return !finished.wait (0);
}

bool BackgroundExport::waitUntilFinished (int timeoutMilliseconds)
{
    return finished.wait (timeoutMilliseconds);
}

void BackgroundExport::run()
{
    const auto stopRequested = [this] { return threadShouldExit(); };
    const auto started = std::chrono::steady_clock::now();

    measureLengthsStillDue (*job, stopRequested);
    juce::String error;
    const auto result =
        MixExporter::run (job->timeline, job->trackFiles, target, options, onProgress, stopRequested, error);
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    if (!result.has_value())
    {
        print (formatLine ("[export] FAILED: %s\n", error.toRawUTF8()));
        finished.signal();
        return;
    }

    if (!MixExporter::writeSideFiles (target, job->mixName, job->items, job->timeline.entryStartSeconds()))
    {
        print (formatLine ("[export] FAILED: couldn't write the CUE sheet and tracklist beside %s\n",
                           target.getFileName().toRawUTF8()));
        finished.signal();
        return;
    }

    if (withStems)
    {
        const int copied = copyTrackStems (job->stems, target, stopRequested);
        print (formatLine ("[export] stems of %d of %d tracks copied to %s\n", copied, (int) job->stems.size(),
                           exportedStemsFolder (target).getFullPathName().toRawUTF8()));
    }

    // Measured again from the file as written; the shared manager reads M4A too.
    double output = 0.0;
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
    finished.signal();
}
} // namespace tarnwick
