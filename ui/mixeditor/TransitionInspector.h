// The mix editor's right-hand panel for one transition of the current mix: the two tracks it joins, the six
// preset pads, length, tempo mode, the mix-wide follow-tempo switch, tempo and key readouts, and an outgoing
// and an incoming curve editor per stem. It keeps no copy of the transition: refresh and paint read the
// current mix afresh, and every edit goes through editTransition, which commits. Message thread only.
#pragma once

#include "ui/mixeditor/CurveEditor.h"
#include "ui/mixeditor/LinkButton.h"
#include "ui/mixeditor/MixEditorController.h"
#include "ui/theme/PadButton.h"
#include "ui/theme/Segmented.h"

#include <array>
#include <memory>
#include <vector>

class TransitionInspector final : public juce::Component
{
public:
    static constexpr int lengthChoices[] {1, 2, 4, 8, 16, 32};

    explicit TransitionInspector (MixEditorController& controller);
    ~TransitionInspector() override;

    /** Pulls the shown transition into the controls; the screen calls it after every change. */
    void refresh();
    /** The entry whose transition into the next one is shown: the selected one, else the first; -1 when
        there is none (no mix, fewer than two entries, an unknown or the last entry selected). */
    int transitionIndex();
    /** Applies `edit` to the shown transition and commits; nothing without one. */
    void editTransition (const std::function<void (tarnwick::TransitionSpec&)>& edit);

    /** The tempo readout: the incoming track matched to the outgoing one within ±16 %. */
    struct TempoReadout
    {
        juce::String text;
        bool inRange = true;
    };
    static TempoReadout tempoReadout (double outgoingBpm, double incomingBpm);
    /** "Harmonic match" for compatible keys, else "Key clash". */
    static juce::String keyVerdict (const tarnwick::MusicalKey& outgoing, const tarnwick::MusicalKey& incoming);

    /** The height the controls and the curve rows of the current stems take; the screen scrolls what is taller
        than the window instead of cutting rows off. */
    int contentHeight() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    MixEditorController& controller;
    std::vector<std::unique_ptr<PadButton>> presetPads;
    juce::ComboBox lengthBox;
    Segmented tempoModeSwitch {{"Ramp", "Instant", "Hold"}};
    juce::ToggleButton followTempoToggle {"Follow each track's own tempo"};
    LinkButton resetLink;
    std::vector<std::unique_ptr<CurveEditor>> outgoingEditors;
    std::vector<std::unique_ptr<CurveEditor>> incomingEditors;
    std::vector<tarnwick::Stem> rowStems;

    // Written by resized, read by paint.
    juce::Rectangle<int> titlesArea, lengthCaptionArea, tempoCaptionArea, tempoReadoutArea, keyRowArea,
        curvesHeaderArea, hintArea;
    std::array<juce::Rectangle<int>, 6> rowLabelAreas;

    int shownIndex = -1;

private:
    /** The rows for the shown transition: six when either track has more than four stems. */
    std::vector<tarnwick::Stem> rowStemsFor (int index);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransitionInspector)
};
