// What the library's analysis jobs run for one track: read the file's tags and analyse its audio. The
// library owns everything around it (the "Tarnwick analysis" pool, the count of running analyses, storing
// the picture and the waveform file, and merging the result on the message thread); an analyser only
// turns an audio file into tags and an optional result.
#pragma once

#include "model/AnalysisResult.h"
#include "model/TrackTags.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick
{
/** The outcome of analysing one audio file. */
struct TrackAnalysis
{
    TrackTags tags;                       // with the embedded picture, which the job stores and drops
    std::optional<AnalysisResult> result; // none when the audio could not be decoded
};

class TrackAnalyser
{
public:
    virtual ~TrackAnalyser() = default;

    /** Runs on a pool thread, for up to two files at once, and must touch no library state. `shouldStop`
        turns true when the library is being destroyed: return soon after (the outcome is then dropped). */
    virtual TrackAnalysis analyse (const juce::File& audioFile, const std::function<bool()>& shouldStop) = 0;
};

/** The analyser a library uses unless it is given another. */
std::shared_ptr<TrackAnalyser> makeDefaultTrackAnalyser();
} // namespace tarnwick
