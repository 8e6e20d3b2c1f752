// StemService::process: the split of one track on the worker thread, from the model to the stem
// folder in place, with every outcome reported as a status, an event and, on failure, a message.
#include "model/Analytics.h"
#include "model/FileReads.h"
#include "model/MixEnums.h"
#include "model/TrackFiles.h"
#include "stems/ReadTrack44k.h"
#include "stems/SeparateStems.h"
#include "stems/StemDemoOutput.h"
#include "stems/StemFileWriter.h"
#include "stems/StemFiles.h"
#include "stems/StemModel.h"
#include "stems/StemService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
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

constexpr double demoSampleRate = 44100.0;

/** Root mean square over both channels: √(Σ L² + R² ÷ 2 × frames), with a divisor of 1 when empty. */
double stereoRms (const std::vector<float>& left, const std::vector<float>& right)
{
    const auto frames = std::min (left.size(), right.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < frames; ++i)
        sum += (double) left[i] * left[i] + (double) right[i] * right[i];
    return std::sqrt (sum / (frames > 0 ? 2.0 * (double) frames : 1.0));
}

double dbfs (double rms)
{
    return 20.0 * std::log10 (std::max (rms, 1.0e-9));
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

StereoTrack StemService::readTrackAudio (const juce::File& audioFile)
{
    struct Reading
    {
        std::atomic<std::uint64_t> readsReturned {0};
        std::optional<StereoTrack> audio; // set before `done`
        juce::WaitableEvent done {true};
    };
    const auto reading = std::make_shared<Reading>();
    // Counted from before the read begins: a read that hangs at once has waited from here.
    tarnwick::DriveAnswerWatch drive;
    drive.restart (0, clockMs());
    const auto started = trackReads.start ("Tarnwick stems read",
                                           [audioFile, reading]
                                           {
                                               const tarnwick::FileReadWatch reads (reading->readsReturned);
                                               reading->audio = readTrack44k (audioFile);
                                               reading->done.signal();
                                           });
    if (!started)
        throw splitError ("Couldn't read " + audioFile.getFileName() + ": the system wouldn't start a thread for it.");

    // A slow drive brings bytes now and then; one that stopped answering brings none, and the split gives it up.
    constexpr int lookIntervalMs = 100;
    while (!reading->done.wait (lookIntervalMs))
    {
        if (cancelRequested || threadShouldExit())
            throw splitError ("The split was stopped."); // said nowhere: a stopped split shows the disk's state
        if (drive.doesntAnswer (reading->readsReturned.load(), clockMs()))
            throw splitError ("Couldn't read " + audioFile.getFileName() + ": the drive doesn't answer.");
    }
    if (!reading->audio)
        throw splitError ("Couldn't read " + audioFile.getFileName() + ".");
    return std::move (*reading->audio);
}

void StemService::process (const juce::String& trackId, const juce::File& audioFile, int stems)
{
    splitStartCacheClears = cacheClears.load();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    const auto workFolder = stemWorkFolder (trackId);
    // A split that outlived a "Clear stem cache" puts nothing back and reports nothing.
    const auto cacheWasCleared = [this] { return cacheClears.load() != splitStartCacheClears; };

    try
    {
        auto& stemModel = modelFor (stems);
        const auto modelReadyMs = juce::Time::getMillisecondCounterHiRes();
        {
            // A cancel that came while the model was loading must still stop its first run.
            const juce::ScopedLock guard (lock);
            stemModel.clearTerminate();
            if (cancelRequested)
                stemModel.requestTerminate();
        }

        const auto audio = readTrackAudio (audioFile);

        if (workFolder == juce::File())
            throw splitError ("Couldn't create a stem folder for this track.");
        bool stopped = false, created = false;
        {
            // Under the lock the clear deletes the cache folder with: a split it stopped, or one that outlived its
            // wait, must not create the folder again after it was deleted.
            const juce::ScopedLock guard (lock);
            stopped = cancelRequested || cacheWasCleared();
            if (!stopped)
            {
                workFolder.deleteRecursively(); // leftovers of an interrupted attempt
                created = workFolder.createDirectory().wasOk() && workFolder.isDirectory();
            }
        }
        if (stopped)
        {
            postStatusFromDisk (trackId);
            return;
        }
        if (!created)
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
                audio,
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

        if (!completed || cacheWasCleared())
        {
            workFolder.deleteRecursively();
            postStatusFromDisk (trackId);
            return;
        }

        // Split from the audio as it is read now: a track whose positions move with its audio later keeps them.
        if (!readByFramesMarker (workFolder).create())
            throw splitError (writeFailure);

        const auto finalFolder = stemFolder (trackId);
        bool moved = false;
        {
            // Under the lock the stems of an earlier read are set aside with: one of the two renames finds the
            // folder, never both.
            const juce::ScopedLock guard (lock);
            moved = replaceStemFolder (workFolder, finalFolder, tarnwick::trackFile (stemsRoot(), trackId, ".previous"),
                                       folderMover);
        }
        if (!moved)
            throw splitError ("Couldn't move the stems to " + finalFolder.getFullPathName() + ".");

        // The clear may have run while the folder was moved: whichever came last, nothing stays.
        if (cacheWasCleared())
        {
            finalFolder.deleteRecursively();
            workFolder.deleteRecursively();
            postStatusFromDisk (trackId);
            return;
        }

        postStatus (trackId, tarnwick::StemStatus::ready, 1.0, true);
        const auto stemsInPlaceMs = juce::Time::getMillisecondCounterHiRes();
        if (demoTracks.load() >= 1)
            printDemoMeasurements (trackId, audioFile, audio, (stemsInPlaceMs - startMs) / 1000.0,
                                   (modelReadyMs - startMs) / 1000.0, (stemsInPlaceMs - modelReadyMs) / 1000.0);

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

void StemService::printDemoMeasurements (const juce::String& trackId, const juce::File& audioFile,
                                         const StereoTrack& input, double splitSeconds, double modelLoadSeconds,
                                         double runSeconds) const
{
    const auto fileName = audioFile.getFileName();
    const auto inputFrames = input.left.size();
    std::vector<float> sumLeft (inputFrames, 0.0f), sumRight (inputFrames, 0.0f);

    juce::StringArray names;
    for (const auto stem : presentStems (trackId))
    {
        const auto stemAudio = readTrack44k (stemFilePath (trackId, stem));
        if (!stemAudio)
            continue;
        const auto overlap = std::min (inputFrames, stemAudio->left.size());
        for (std::size_t i = 0; i < overlap; ++i)
        {
            sumLeft[i] += stemAudio->left[i];
            sumRight[i] += stemAudio->right[i];
        }
        const auto rms = stereoRms (stemAudio->left, stemAudio->right);
        const auto& name = tarnwick::stemKey (stem);
        names.add (name);
        stemDemo::print (juce::String::formatted ("TARNWICK_DEMO_SPLIT: %s: %s.flac %.1f s, RMS %.4f (%.1f dBFS)\n",
                                                  fileName.toRawUTF8(), name.toRawUTF8(),
                                                  (double) stemAudio->left.size() / demoSampleRate, rms, dbfs (rms)));
    }

    const auto inputRms = stereoRms (input.left, input.right);
    stemDemo::print (juce::String::formatted ("TARNWICK_DEMO_SPLIT: %s: %d stems (%s); original RMS %.4f (%.1f dBFS)\n",
                                              fileName.toRawUTF8(), names.size(),
                                              names.joinIntoString (", ").toRawUTF8(), inputRms, dbfs (inputRms)));

    double signal = 0.0, error = 0.0, largestDifference = 0.0;
    for (std::size_t i = 0; i < inputFrames; ++i)
    {
        const double differenceLeft = (double) sumLeft[i] - input.left[i];
        const double differenceRight = (double) sumRight[i] - input.right[i];
        signal += (double) input.left[i] * input.left[i] + (double) input.right[i] * input.right[i];
        error += differenceLeft * differenceLeft + differenceRight * differenceRight;
        largestDifference = std::max ({largestDifference, std::abs (differenceLeft), std::abs (differenceRight)});
    }
    const double audioSeconds = (double) inputFrames / demoSampleRate;
    const double snr = 10.0 * std::log10 (signal / std::max (error, 1.0e-20));
    stemDemo::print (juce::String::formatted (
        "TARNWICK_DEMO_SPLIT: %s: %.1f s of audio split in %.1f s (model load %.1f s, %.2fx real time) on %s; stems "
        "sum to the original with SNR %.1f dB, max difference %.4f\n",
        fileName.toRawUTF8(), audioSeconds, splitSeconds, modelLoadSeconds,
        audioSeconds / std::max (runSeconds, 1.0e-9), "CPU", snr, largestDifference));
}

void StemService::failSplit (const juce::String& trackId, const juce::File& audioFile, int stems,
                             const juce::String& errorText)
{
    stemWorkFolder (trackId).deleteRecursively();

    if (cancelRequested || threadShouldExit() || cacheClears.load() != splitStartCacheClears)
    {
        postStatusFromDisk (trackId);
        return;
    }

    // The error goes first: whoever sees the track failed has been told why.
    postSplitError (trackId, errorText, audioFile);
    postStatus (trackId, tarnwick::StemStatus::failed, 0.0, true);
    if (Analytics::isActive())
    {
        juce::NamedValueSet parameters;
        parameters.set ("code", "split_failed");
        parameters.set ("stems", stems);
        Analytics::send ("app_error", parameters);
    }
    std::printf ("Stem separation failed for %s: %s\n", audioFile.getFileName().toRawUTF8(), errorText.toRawUTF8());
    std::fflush (stdout);
}
