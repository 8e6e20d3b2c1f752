/*
 * Turns a mix into a self-contained job for the export thread, and copies stem folders beside the
 * result. The job is first filled from the library; its stored track lengths can then be corrected
 * from the audio files, which lays the whole timeline out again from the kept sources. Placements,
 * items and stem pairs are matched by index, so an entry left out of one must be left out of all.
 * The index also numbers the copied stem folders.
 */
#include "export/ExportJob.h"

#include "audio/ReadsUnderWay.h"
#include "model/AudioFileGate.h"
#include "model/FileNaming.h"
#include "model/FileReads.h"
#include "model/TrackNaming.h"
#include "stems/StemFiles.h"

#include <algorithm>
#include <cmath>

namespace tarnwick
{
ExportJob makeExportJob (const Library& library, const Mix& mix)
{
    ExportJob job;
    job.timeline = library.buildTimeline (mix);
    // Kept beside the timeline because a corrected length means building the timeline anew from
    // these.
    job.sources = library.timelineSources (mix);
    job.masterBpm = mix.masterBPM;
    job.followTempo = mix.followTempo;
    job.mixName = mix.name;

    for (const auto& entry : mix.entries)
    {
        const auto* track = library.findTrack (entry.trackId);
        if (track == nullptr)
            continue; // buildTimeline leaves it out too, so the lists stay aligned with the placements

        // Keyed by the mix entry, not the track: a track played twice has two keys that name the
        // same file.
        job.trackFiles[entry.id.toStdString()] = juce::File (track->path);
        if (Library::lengthMeasureDue (*track))
            job.entriesToMeasure.push_back (entry.id.toStdString());
        const auto artist = track->artist.isNotEmpty() ? track->artist : unknownArtist();
        job.items.push_back ({track->title.toStdString(), artist.toStdString()});
        // Here the track's own id is stored, since stem folders are found by track and not by
        // entry.
        job.stems.emplace_back (track->id, track->title);
    }
    return job;
}

void measureLengthsStillDue (ExportJob& job, const std::function<bool()>& shouldStop, ReadsUnderWay* reads)
{
    // The layout is rebuilt at most once, after the loop. A stop returns before that, so the
    // timeline stays as it was even if some sources already hold new durations.
    bool changed = false;
    for (const auto& entryId : job.entriesToMeasure)
    {
        // Each file is read through to count its frames: a quit must not wait for a whole mix of them.
        if (shouldStop && shouldStop())
            return;
        const auto file = job.trackFiles.find (entryId);
        // In a source, trackId holds the id of the mix entry, the same key as in trackFiles.
        const auto source = std::find_if (job.sources.begin(), job.sources.end(),
                                          [&] (const MixTimeline::Source& s) { return s.trackId == entryId; });
        if (file == job.trackFiles.end() || source == job.sources.end())
            continue;
        if (reads != nullptr)
            reads->reading (file->second);
        // A walk that a failed read ended counted the frames up to there, which is no length of the file's.
        const FileReadWatch watch;
        // Opened after the watch exists, so that failed reads during the opening itself are
        // noticed too.
        const auto opened = openAudioFile (file->second);
        if (!opened || opened.reader->sampleRate <= 0.0 || watch.systemRefusedARead())
            continue;
        // Frames over rate: 13230000 frames at 44100 Hz are 300 s.
        const auto heldSeconds = (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
        // Differences within the tolerance are ignored, so rounding alone doesn't move the mix.
        if (std::abs (heldSeconds - source->duration) > sameLengthSeconds)
        {
            source->duration = heldSeconds;
            changed = true;
        }
    }
    // The tempo settings are those of the snapshot, so only the lengths can change the layout.
    if (changed)
        job.timeline = MixTimeline (job.sources, job.masterBpm, job.followTempo);
}

juce::File exportedStemsFolder (const juce::File& exportFile)
{
    // For "Set.wav" this is the folder "Set stems" in the same directory.
    return exportFile.getSiblingFile (exportFile.getFileNameWithoutExtension() + " stems");
}

juce::String exportedStemsFolderName (int index, const juce::String& title)
{
    // Index 0 with the title "Intro" gives "01 Intro"; index 99 starts with "100", as the padding
    // only fills up to two digits.
    return safeFileName (juce::File::createLegalFileName (juce::String (index + 1).paddedLeft ('0', 2) + " " + title));
}

namespace
{
/** Copies every file and then every sub-folder of `from` into `to`; false at the first failure or stop. */
bool copyFolderContents (const juce::File& from, const juce::File& to, const std::function<bool()>& shouldStop)
{
    for (const auto& file : from.findChildFiles (juce::File::findFiles, false))
    {
        if (shouldStop && shouldStop())
            return false;
        if (!file.copyFileTo (to.getChildFile (file.getFileName())))
            return false;
    }
    for (const auto& folder : from.findChildFiles (juce::File::findDirectories, false))
    {
        const auto copy = to.getChildFile (folder.getFileName());
        // A linked sub-folder counts as a failure and is not followed: it could lead out of the
        // stem folder, or back to a parent and recurse without end.
        if (folder.isSymbolicLink() || !copy.createDirectory() || !copyFolderContents (folder, copy, shouldStop))
            return false;
    }
    return true;
}
} // namespace

int copyTrackStems (const std::vector<std::pair<juce::String, juce::String>>& stems, const juce::File& exportFile,
                    const std::function<bool()>& shouldStop)
{
    const auto root = exportedStemsFolder (exportFile);
    int copied = 0;
    // The index also counts tracks without stems, so the numbers match the tracklist: if only the
    // first and third track have stems, the folders are 01 and 03.
    for (size_t i = 0; i < stems.size(); ++i)
    {
        if (shouldStop && shouldStop())
            break;
        const auto& [trackId, title] = stems[i];
        if (presentStems (trackId).empty())
            continue;

        const auto folder = root.getChildFile (exportedStemsFolderName ((int) i, title));
        // An old folder is cleared first so that files of an earlier export don't mix with the new
        // ones. The false below keeps the deletion from following links.
        if (folder.isSymbolicLink())
            folder.deleteFile(); // the link itself, never what it points at
        else if (folder.exists())
            folder.deleteRecursively (false);
        // This creates the parent folder as well, so none appears when no track has stems. A
        // failure skips just this track.
        if (!folder.createDirectory())
            continue;
        // A copy that failed or was stopped is not counted, though what was copied so far stays on
        // disk.
        if (copyFolderContents (stemFolder (trackId), folder, shouldStop))
            ++copied;
    }
    return copied;
}
} // namespace tarnwick
