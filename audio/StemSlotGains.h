// How a deck's stem controls become the gains of its seven playback slots: slot 0 plays the whole file,
// slots 1 to 6 the decoded stems in decoding order. Gains address stems by kind; mute and solo address the
// decoded stems by their position.
#pragma once

#include "model/MixEnums.h"

#include <array>
#include <map>

namespace tarnwick
{
constexpr int numGainSlots = 7;
constexpr int maxDeckStems = 6;

struct StemControls
{
    std::map<Stem, double> gains; // absent stems play at 1
    std::array<bool, maxDeckStems> muted {};
    int soloStem = -1; // index of the soloed decoded stem, −1 for none
};

/** stemKinds lists the decoded stems in decoding order; empty when the whole file plays. */
std::array<float, numGainSlots> slotGainsFor (const juce::Array<Stem>& stemKinds, const StemControls& controls);
} // namespace tarnwick
