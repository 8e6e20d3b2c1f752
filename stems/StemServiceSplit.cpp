// StemService::process: the split of one track on the worker thread, from the model to the stem
// folder in place, with every outcome reported as a status, an event and, on failure, a message.
#include "model/Analytics.h"
#include "model/MixEnums.h"
#include "model/TrackFiles.h"
#include "stems/ReadTrack44k.h"
#include "stems/SeparateStems.h"
#include "stems/StemFileWriter.h"
#include "stems/StemFiles.h"
#include "stems/StemModel.h"
#include "stems/StemService.h"

#include <cstdio>
#include <stdexcept>

namespace
{
using tarnwick::Stem;

// The network's stem order.
constexpr Stem networkStemOrder[] = {Stem::drums, Stem::bass, Stem::other, Stem::vocals, Stem::guitar, Stem::piano};

std::runtime_error splitError (const juce::String& message)
{
    return std::runtime_error (message.toStdString());
}
} // namespace

StemModel& StemService::modelFor (int stems)
{
    // Only this thread replaces the model, so reading it without the lock is safe here.
    if (model != nullptr && model->accelerated == accelerated.load() && model->stemCount == stems)
        return *model;

    std::unique_ptr<StemModel> previous;
    {
        const juce::ScopedLock guard (lock);
        previous = std::move (model);
    }
    previous.reset();

    const auto file = modelFile (stems);
    auto loaded = std::make_unique<StemModel> (file, accelerated.load());
    if (loaded->stemCount != stems)
        throw splitError (file.getFileName() + " separates " + juce::String (loaded->stemCount) + " stems, not " +
                          juce::String (stems) + ".");

    const juce::ScopedLock guard (lock);
    model = std::move (loaded);
    return *model;
}

void StemService::process (const juce::String& trackId, const juce::File& audioFile, int stems)
{
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    const auto workFolder = stemWorkFolder (trackId);

    try
    {
        auto& stemModel = modelFor (stems);
        {
            // A cancel that came while the model was loading must still stop its first run.
            const juce::ScopedLock guard (lock);
            stemModel.clearTerminate();
            if (cancelRequested)
                stemModel.requestTerminate();
        }

        const auto audio = readTrack44k (audioFile);
        if (!audio)
            throw splitError ("Couldn't read " + audioFile.getFileName() + ".");

        if (workFolder == juce::File())
            throw splitError ("Couldn't create a stem folder for this track.");
        workFolder.deleteRecursively(); // leftovers of an interrupted attempt
        if (!workFolder.createDirectory().wasOk() || !workFolder.isDirectory())
            throw splitError ("Couldn't create " + workFolder.getFullPathName() + ".");

        const auto writeFailure = "Couldn't write stem files in " + workFolder.getFullPathName() + ".";
        bool completed = false;
        {
            std::vector<std::unique_ptr<StemFileWriter>> writers;
            for (int i = 0; i < stems; ++i)
            {
                writers.push_back (std::make_unique<StemFileWriter> (
                    workFolder.getChildFile (tarnwick::stemKey (networkStemOrder[i]) + ".flac")));
                if (!writers.back()->isOpen())
                    throw splitError (writeFailure);
            }

            completed = separateStems (
                *audio,
                [&stemModel] (float* mix, float* spec, float* specOut, float* waveOut)
                { stemModel.run (mix, spec, specOut, waveOut); },
                [&writers, &writeFailure] (int stemIndex, const float* left, const float* right, int count)
                {
                    // A full disk must fail the split, never leave a short stem behind as ready.
                    if (!writers[(size_t) stemIndex]->write (left, right, count))
                        throw splitError (writeFailure);
                },
                [this, trackId] (double fractionDone)
                {
                    if (cancelRequested || threadShouldExit())
                        return false;
                    postStatus (trackId, tarnwick::StemStatus::splitting, fractionDone, false);
                    return true;
                },
                stems);

            bool allClosed = true;
            for (auto& writer : writers)
                allClosed = writer->close() && allClosed;
            if (completed && !allClosed)
                throw splitError (writeFailure);
        }

        if (!completed)
        {
            workFolder.deleteRecursively();
            postStatusFromDisk (trackId);
            return;
        }

        const auto finalFolder = stemFolder (trackId);
        if (!replaceStemFolder (workFolder, finalFolder, tarnwick::trackFile (stemsRoot(), trackId, ".previous"),
                                folderMover))
            throw splitError ("Couldn't move the stems to " + finalFolder.getFullPathName() + ".");

        postStatus (trackId, tarnwick::StemStatus::ready, 1.0, true);

        if (Analytics::isActive())
        {
            juce::NamedValueSet parameters;
            parameters.set ("stems", stems);
            parameters.set ("seconds", (int) ((juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0));
            Analytics::send ("stems_split", parameters);
        }
    }
    catch (const std::exception& error)
    {
        failSplit (trackId, audioFile, stems, juce::String (error.what()));
    }
    catch (...)
    {
        failSplit (trackId, audioFile, stems, "An unexpected error stopped the split.");
    }
}

void StemService::failSplit (const juce::String& trackId, const juce::File& audioFile, int stems,
                             const juce::String& errorText)
{
    stemWorkFolder (trackId).deleteRecursively();

    if (cancelRequested || threadShouldExit())
    {
        postStatusFromDisk (trackId);
        return;
    }

    postStatus (trackId, tarnwick::StemStatus::failed, 0.0, true);
    if (Analytics::isActive())
    {
        juce::NamedValueSet parameters;
        parameters.set ("code", "split_failed");
        parameters.set ("stems", stems);
        Analytics::send ("app_error", parameters);
    }
    postSplitError (trackId, errorText, audioFile);
    std::printf ("Stem separation failed for %s: %s\n", audioFile.getFileName().toRawUTF8(), errorText.toRawUTF8());
    std::fflush (stdout);
}
