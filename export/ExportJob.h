// The snapshot of one mix that an export works on, taken from the library on the message thread and then
// read by one background thread; and the copy of each track's stem folder beside an exported file.
#pragma once

#include "export/TracklistItem.h"
#include "model/Library.h"
#include "model/Mix.h"
#include "model/MixTimeline.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick
{
class ReadsUnderWay;

/** The items, stem pairs and start times of entryStartSeconds belong together by position: all cover exactly
    the entries whose track is in the library, in mix order. */
struct ExportJob
{
    MixTimeline timeline;                         // an empty timeline at 124 BPM until made
    std::map<std::string, juce::File> trackFiles; // mix entry id → the track's audio file
    std::vector<TracklistItem> items;             // one per entry
    juce::String mixName;
    std::vector<std::pair<juce::String, juce::String>> stems; // (track id, title), one per entry
    /** What the timeline was made of, and the entries whose stored length may be a guess (MP3s not measured since
        their frames were counted): measureLengthsStillDue lays the mix out again on what their files hold. */
    std::vector<MixTimeline::Source> sources;
    double masterBpm = MixTimeline::defaultMasterBPM;
    bool followTempo = false;
    std::vector<std::string> entriesToMeasure;
};

/** The job for the mix. Message thread only: it reads the library. */
ExportJob makeExportJob (const Library& library, const Mix& mix);

/** Lays the mix out again with the lengths the files of `entriesToMeasure` hold, where they differ from the stored
    ones; a file that doesn't open, or whose reads the system fails, keeps its stored length (the export then says
    what is wrong with it). The export's thread, before rendering: it reads the files. `shouldStop` is asked before
    each file; once it says yes no more is read and the mix is left as it was laid out. `reads`, when given, is told
    each file before it is opened. */
void measureLengthsStillDue (ExportJob& job, const std::function<bool()>& shouldStop = {},
                             ReadsUnderWay* reads = nullptr);

/** The folder beside the export named after it without its extension plus " stems". */
juce::File exportedStemsFolder (const juce::File& exportFile);

/** The folder name of the track at position index (from 0): the number from 1 with at least two digits, a
    space and the title, made legal and safe as a file name. */
juce::String exportedStemsFolderName (int index, const juce::String& title);

/** Copies the stem folder of every track that has stems into its numbered folder in the exported stems
    folder, replacing a folder of that name. shouldStop is asked before each file; once it says yes nothing
    more is copied. Returns the number of tracks copied completely. Any thread. */
int copyTrackStems (const std::vector<std::pair<juce::String, juce::String>>& stems, const juce::File& exportFile,
                    const std::function<bool()>& shouldStop = {});
} // namespace tarnwick
