#include "model/TrackAnalyser.h"

#include "model/TagReader.h"
#include "model/analysis/MonoDecoder.h"
#include "model/analysis/TrackSignalAnalysis.h"

#include <iostream>

namespace tarnwick
{
namespace
{
// Tags first (they count even when the audio can't be decoded), then the whole file decoded to mono at
// the analysis rate and measured. The library stores the picture and the waveform file.
class SignalTrackAnalyser final : public TrackAnalyser
{
public:
    TrackAnalysis analyse (const juce::File& audioFile, const std::function<bool()>& shouldStop) override
    {
        TrackAnalysis outcome;
        outcome.tags = TagReader::read (audioFile);
        if (shouldStop())
            return outcome;

        // Whatever goes wrong with the audio (memory for a file too large to hold, above all) leaves the
        // track failed with the tags read above.
        try
        {
            juce::String whyNot;
            if (const auto decoded =
                    analysis::decodeMono (audioFile, analysis::analysisSampleRate, shouldStop, &whyNot))
                outcome.result = analysis::analyse (*decoded, shouldStop);
            else if (!shouldStop())
                std::cout << "[library] can't read " << audioFile.getFileName() << ": " << whyNot << std::endl;
        }
        catch (const std::exception& error)
        {
            outcome.result.reset();
            std::cout << "[library] couldn't analyse " << audioFile.getFileName() << ": " << error.what() << std::endl;
        }
        return outcome;
    }
};
} // namespace

std::shared_ptr<TrackAnalyser> makeDefaultTrackAnalyser()
{
    return std::make_shared<SignalTrackAnalyser>();
}
} // namespace tarnwick
