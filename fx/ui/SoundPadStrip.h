// The sound pads' panel on the decks screen: a caption column, six pads that play while the mouse holds them,
// a right-click menu per pad, renaming, an audio file dropped onto a pad, and the pad level knob. It presses
// pads through the hub and changes sounds, names and the level through the pad bank. Message thread only.
#pragma once

#include "ui/theme/Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class TarnwickPro;

namespace ProUI
{
class SoundPadStrip final : public juce::Component,
                            public juce::SettableTooltipClient,
                            public juce::FileDragAndDropTarget,
                            public juce::ChangeListener
{
public:
    static constexpr int numPads = 6;

    /** Where everything sits in a `width` × `height` strip. */
    struct Layout
    {
        juce::Rectangle<float> caption;
        std::array<juce::Rectangle<float>, numPads> pads;
        juce::Rectangle<int> knob;
    };
    static Layout layoutFor (int width, int height);

    explicit SoundPadStrip (TarnwickPro& hub);
    ~SoundPadStrip() override;

    /** Repaints when a pad's held flag changed since the last paint. */
    void refresh();
    int padAt (juce::Point<float> point) const;
    /** The pad menu: "Choose sound file…", the built-in sounds, "Rename…", "Reset all pads". */
    juce::PopupMenu buildMenu (int pad);
    void showMenu (int pad);
    void showRenameDialog (int pad);

    Knob& getKnob() noexcept { return knob; }
    int getPressedPad() const noexcept { return pressedPad; }
    int getHoverPad() const noexcept { return hoverPad; }
    int getDropPad() const noexcept { return dropPad; }
    /** Called instead of showing the menu when set (tests). */
    std::function<void (int pad)> onShowMenu;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    TarnwickPro& hub;
    Knob knob {{}, {0.0, 1.0}};
    Layout layout;
    int pressedPad = -1;
    int hoverPad = -1;
    int dropPad = -1;
    std::array<bool, numPads> lastHeld {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPadStrip)
};
} // namespace ProUI
