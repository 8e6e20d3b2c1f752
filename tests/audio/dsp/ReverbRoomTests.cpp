// The reverb room shared by the decks and the mix lanes: a block longer than the room was prepared for is run in
// pieces, and the result must not depend on the piece size, or a mix chunk would sound different from a deck's.
#include "audio/dsp/ReverbRoom.h"
#include "audio/dsp/StereoSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarnwick::test
{
namespace
{
/** A decaying click train with a different pattern on each side, so the room's stereo paths both ring. */
StereoSignal clicks (int frames)
{
    StereoSignal signal {std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames)};
    for (int frame = 0; frame < frames; frame += 701)
        signal.left[(size_t) frame] = 0.9f;
    for (int frame = 350; frame < frames; frame += 1303)
        signal.right[(size_t) frame] = -0.7f;
    return signal;
}

StereoSignal throughRoom (juce::uint32 preparedBlockFrames, StereoSignal signal, float wetFrom, float wetTo)
{
    ReverbRoom room;
    room.prepare ({44100.0, preparedBlockFrames, 2});
    room.process (signal.left.data(), signal.right.data(), (int) signal.left.size(), wetFrom, wetTo);
    return signal;
}
} // namespace

TEST (ReverbRoom, ABlockLongerThanPreparedGivesExactlyTheOutputOfOneLongBlock)
{
    const auto input = clicks (5000);
    const auto whole = throughRoom (8192, input, 0.1f, 0.7f);

    for (const juce::uint32 pieceFrames : {1u, 64u, 512u, 4999u})
    {
        const auto pieces = throughRoom (pieceFrames, input, 0.1f, 0.7f);
        EXPECT_EQ (pieces.left, whole.left) << pieceFrames;
        EXPECT_EQ (pieces.right, whole.right) << pieceFrames;
    }
}

TEST (ReverbRoom, AtWetZeroTheSignalStaysDryAndAResetSilencesTheTail)
{
    constexpr int frames = 2048; // longer than the room's longest comb, so a tail reaches the next block
    ReverbRoom room;
    room.prepare ({44100.0, (juce::uint32) frames, 2});
    auto signal = clicks (frames);
    const auto dry = signal;
    room.process (signal.left.data(), signal.right.data(), frames, 0.0f, 0.0f);
    EXPECT_EQ (signal.left, dry.left);
    EXPECT_EQ (signal.right, dry.right);

    const auto energyOfSilenceThroughTheRoom = [&room]
    {
        std::vector<float> left ((size_t) frames), right ((size_t) frames);
        room.process (left.data(), right.data(), frames, 1.0f, 1.0f);
        double energy = 0.0;
        for (size_t frame = 0; frame < left.size(); ++frame)
            energy += (double) left[frame] * left[frame] + (double) right[frame] * right[frame];
        return energy;
    };
    EXPECT_GT (energyOfSilenceThroughTheRoom(), 0.0) << "the clicks ring on";
    room.reset();
    EXPECT_EQ (energyOfSilenceThroughTheRoom(), 0.0);
}
} // namespace tarnwick::test
