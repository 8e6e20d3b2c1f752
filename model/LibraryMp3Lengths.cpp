// MP3 lengths measured again once: the library's MP3 tracks were analysed, before, through a reader that guessed
// a file's length from its first frame when no Xing/Info frame counted them and counted MPEG-2 frames twice, so
// their stored lengths can be far from what the files hold. Those tracks are analysed again, once, so that the
// decks and the export don't call them cut short or refuse them.
#include "model/AudioFileGate.h"
#include "model/DataFolder.h"
#include "model/Library.h"

#include <cmath>
#include <vector>

namespace tarnwick
{
juce::File Library::mp3LengthsMeasuredFile()
{
    return dataFolder().getChildFile ("mp3-lengths-measured");
}

void Library::measureMp3LengthsOnce()
{
    if (mp3LengthsMeasuredFile().existsAsFile())
        return;

    struct Analysed
    {
        juce::String trackId;
        juce::File file;
        double seconds;
    };
    std::vector<Analysed> analysed;
    for (const auto& track : tracks)
    {
        // A stored path that is not absolute names no file.
        const auto file = juce::File::isAbsolutePath (track.path) ? juce::File (track.path) : juce::File();
        if (track.analysis == AnalysisStatus::done && file.hasFileExtension ("mp3"))
            analysed.push_back ({track.id, file, track.duration});
    }
    if (analysed.empty())
        return; // analysed by now, if ever: nothing to measure

    // Opening a file walks its frames: a pool job, which a quit stops between files.
    analysisPool.addJob (
        [owner = this, alive = alive, analysed = std::move (analysed)]
        {
            juce::StringArray mismatched;
            for (const auto& track : analysed)
            {
                if (const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
                    job != nullptr && job->shouldExit())
                    return;
                const auto opened = openAudioFile (track.file);
                if (!opened || opened.reader->sampleRate <= 0.0)
                    continue; // a file gone or unreadable says so where it is used
                const auto heldSeconds = (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
                if (std::abs (heldSeconds - track.seconds) > Track::durationToleranceSeconds)
                    mismatched.add (track.trackId);
            }
            juce::MessageManager::callAsync (
                [owner, alive, mismatched]
                {
                    if (alive->load())
                        owner->analyseMismatchedMp3s (mismatched);
                });
        });
}

void Library::analyseMismatchedMp3s (const juce::StringArray& trackIds)
{
    for (const auto& trackId : trackIds)
        if (const auto* track = findTrack (trackId); track != nullptr && track->analysis == AnalysisStatus::done)
            reanalyse (trackId);
    // Once the analyses are queued (and saved as pending), a quit before they end starts them again anyway.
    (void) mp3LengthsMeasuredFile().replaceWithText ("");
}
} // namespace tarnwick
