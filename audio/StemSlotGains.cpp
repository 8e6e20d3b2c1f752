/*
 * Starts from seven zero gains and fills either slot 0 alone or the stem slots alone, so the whole
 * file never doubles its stems.
 */
#include "audio/StemSlotGains.h"

namespace tarnwick
{
std::array<float, numGainSlots> slotGainsFor (const juce::Array<Stem>& stemKinds, const StemControls& controls)
{
    std::array<float, numGainSlots> slotGains {};
    const bool hasStems = !stemKinds.isEmpty();

    if (!hasStems)
    {
        // Without stems the stem gains still shape the whole file, by their mean.
        double sum = 0.0;

        for (const auto& [stem, gain] : controls.gains)
            sum += gain;

        // Gains of 1.0 and 0.5 play the file at 0.75; an empty map has no mean and gives 1.
        slotGains[0] = controls.gains.empty() ? 1.0f : (float) (sum / (double) controls.gains.size());
        return slotGains;
    }

    for (int index = 0; index < maxDeckStems && index < stemKinds.size(); ++index)
    {
        // Mute wins over solo: a stem that is both keeps gain 0.
        const bool audible = !controls.muted[(size_t) index] && (controls.soloStem == -1 || controls.soloStem == index);

        if (!audible)
            continue;

        const auto found = controls.gains.find (stemKinds.getUnchecked (index));
        slotGains[(size_t) index + 1] = found == controls.gains.end() ? 1.0f : (float) found->second;
    }

    return slotGains;
}
} // namespace tarnwick
