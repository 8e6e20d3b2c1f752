// Gives the keyboard back to the screen when it strays to the window around it. A sheet, box or dialog that held
// the keyboard hands it to its parent as it goes away, the window or the root component, and neither passes a key
// on to the screens, so no shortcut would act until a click. The root owns one. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KeyboardFocusReturn final : private juce::FocusChangeListener
{
public:
    /** `root` is the window's content, `currentScreen` names the screen it shows now (null for none). */
    KeyboardFocusReturn (juce::Component& root, std::function<juce::Component*()> currentScreen);
    ~KeyboardFocusReturn() override;

private:
    void globalFocusChanged (juce::Component* focused) override;
    /** A sheet still open over the root or over the screen, that takes the keyboard; null for none. */
    juce::Component* openSheet (const juce::Component* screen) const;

    juce::Component& root;
    std::function<juce::Component*()> currentScreen;
    // What last had the keyboard inside a screen (the screen itself, a field, the track table).
    juce::Component::SafePointer<juce::Component> lastInScreen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusReturn)
};
