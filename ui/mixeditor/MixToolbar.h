// The strip across the top of the mix editor: play and back to start, the play position and length, the mix
// name, the mix menu, the master tempo with its stepper, zoom, the library browser toggle and "Auto-mix". It
// edits the current mix only through the controller and keeps no state beyond what its controls show.
// Message thread only.
#pragma once

#include "ui/mixeditor/MixEditorController.h"
#include "ui/theme/ChromeButton.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/RoundButton.h"

#include <array>
#include <functional>

/** Two arrows in one button: a press in the upper half steps up, in the lower half down. */
class Stepper final : public PressButton
{
public:
    void mouseDown (const juce::MouseEvent& e) override;
    /** Steps in the direction of the half the last press began in. */
    void clicked() override;

    std::function<void (int)> onStep; // +1 up, -1 down
    bool upward = true;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

class MixToolbar final : public juce::Component
{
public:
    /** Shows whether the library browser is open: a window with a pane along its bottom. */
    class BrowserToggle final : public PressButton
    {
    public:
        /** Mint while shown, else white under the pointer, else muted. */
        juce::Colour colourFor (bool highlighted) const noexcept;

        bool shown = true;

    protected:
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    explicit MixToolbar (MixEditorController& controller);
    ~MixToolbar() override;

    /** Brings every control in line with the controller and the current mix. */
    void refresh();
    /** The play button's icon and the time text; the screen calls it from its 33 ms timer. */
    void updateTransport();
    /** Moves the master tempo by half a BPM in `direction`, to the nearest half within 60 … 200, and saves. */
    void stepMasterTempo (int direction);
    /** The mix menu: one ticked or unticked item per mix and "New mix"; each item acts only while this
        toolbar exists. */
    juce::PopupMenu makeMixMenu();

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    MixEditorController& controller;
    RoundButton playButton;
    IconButton backButton;
    juce::TextEditor nameEditor;
    IconButton mixMenuButton;
    Stepper bpmStepper;
    juce::Slider zoomSlider;
    BrowserToggle browserToggle;
    ChromeButton autoMixButton;

    juce::Rectangle<int> timeArea, bpmArea;
    std::array<juce::Rectangle<int>, 2> dividers;
    juce::String timeText;

private:
    void showMixMenu();
    void commitName();
    void chooseMix (const juce::String& mixId);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixToolbar)
};
