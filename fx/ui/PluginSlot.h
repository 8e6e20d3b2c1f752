// The small button on each deck panel that shows the deck's effect insert and opens the insert menu: open the
// editor, bypass or turn on, remove, one of the built-in effects or a scanned plug-in, rescan. It only reads the
// plug-in host's state and calls its operations. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TarnwickPro;

namespace tarnwick
{
class PluginHost;
}

namespace ProUI
{
class PluginSlot final : public juce::Component, public juce::SettableTooltipClient, public juce::ChangeListener
{
public:
    PluginSlot (TarnwickPro& pro, int deck);
    ~PluginSlot() override;

    /** The insert menu, built from the host's state at this moment; each item carries its action. */
    static juce::PopupMenu buildMenu (tarnwick::PluginHost& host, int deck);
    /** "LOADING…", the insert's name in upper case, or "PLUG-IN". */
    static juce::String labelText (const tarnwick::PluginHost& host, int deck);
    static juce::String tooltipText (const tarnwick::PluginHost& host, int deck);
    /** The surface colour under the pointer: every channel moved 3/28 of the way to white. */
    static juce::Colour hoverColour (juce::Colour colour);

    void showMenu();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    TarnwickPro& pro;
    int deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSlot)
};
} // namespace ProUI
