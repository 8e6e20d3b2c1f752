// The gear button of the top bar that opens the settings window: a faint circle that brightens
// under the mouse, with the gear icon in its middle. The top bar sets its tooltip and click.
#pragma once

#include "ui/theme/PressButton.h"

class SettingsGearButton final : public PressButton
{
public:
    SettingsGearButton() = default;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsGearButton)
};
