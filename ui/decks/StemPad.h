// A deck panel's stem pad: a performance pad that reports the press and the release as two separate
// actions, so that its owner can tell a tap from a hold. It has no click action of its own. Message
// thread only.
#pragma once

#include "ui/theme/PadButton.h"

#include <functional>

class StemPad final : public PadButton
{
public:
    StemPad (const juce::String& label, juce::Colour colour);

    std::function<void()> onPress;
    std::function<void()> onRelease; // also when the pointer left the pad before the release

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemPad)
};
