#include "model/TrackAnalyser.h"

namespace tarnwick
{
namespace
{
// Stands in until the signal analysis is built: reads no tags and finds no result, so every analysed
// track ends as failed and can be analysed again later with reanalyse.
class NoTrackAnalyser final : public TrackAnalyser
{
public:
    TrackAnalysis analyse (const juce::File&, const std::function<bool()>&) override { return {}; }
};
} // namespace

std::shared_ptr<TrackAnalyser> makeDefaultTrackAnalyser()
{
    return std::make_shared<NoTrackAnalyser>();
}
} // namespace tarnwick
