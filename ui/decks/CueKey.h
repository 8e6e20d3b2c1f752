// A channel's headphone-cue key on the mixer: an orange glowing face while the channel is cued, the
// headphones icon dimmed when there is no headphone output to cue to.
#pragma once

#include "ui/theme/PressButton.h"

#include <functional>
#include <optional>
#include <utility>

class CueKey final : public PressButton
{
public:
    CueKey() = default;

    std::function<bool()> isOn;        // lit; none means off
    std::function<bool()> isAvailable; // a headphone output exists; none means yes

    bool lit() const { return isOn && isOn(); }
    bool available() const { return !isAvailable || isAvailable(); }
    /** The headphones icon's colour for the lit and available states. */
    static juce::Colour iconColour (bool lit, bool available);

    /** Repaints the key when its lit or available state differs from when it was last repainted this way;
        true when it repainted. */
    bool repaintIfChanged();

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    std::optional<std::pair<bool, bool>> repaintedLook; // lit, available

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueKey)
};
