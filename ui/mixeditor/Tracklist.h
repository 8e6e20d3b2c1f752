// The mix editor's left-hand panel: the entries of the current mix in play order with their tempo and key,
// and under each entry but the last the transition into the next, marked when the two clash. A click selects
// an entry or a transition, a drag reorders, a right-click offers removal. It keeps no copy of the mix: every
// event and paint reads it afresh, and every change goes through the controller. Message thread only.
#pragma once

#include "ui/mixeditor/MixEditorController.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Tracklist final : public juce::Component
{
public:
    static constexpr int rowHeight = 66;
    static constexpr int lastRowHeight = 46;
    static constexpr int trackPartHeight = 40;
    static constexpr int dragThresholdPixels = 5;

    /** The rows inside the viewport. */
    class Rows final : public juce::Component, public juce::TooltipClient
    {
    public:
        explicit Rows (MixEditorController& controller);

        /** The right-click menu of a row: one item, "Remove from mix", that removes the entry the row held
            when the menu was made, and does nothing once these rows are gone. */
        juce::PopupMenu removeMenuFor (int row);

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        juce::String getTooltip() override;

        MixEditorController& controller;
        int pressedRow = -1;
        int dropIndex = -1;
        bool dragging = false;

    private:
        int entryCount();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Rows)
    };

    /** Whether the transition between two tracks is free of clashes: keys compatible and tempos within
        ±16 % (half and double time allowed); what either track lacks is not held against it. */
    static bool transitionIsCompatible (const tarnwick::Track* outgoing, const tarnwick::Track* incoming);

    explicit Tracklist (MixEditorController& controller);
    ~Tracklist() override;

    /** Sizes the rows to the current mix and repaints them; the screen calls it from its refresh. */
    void updateRows();

    void paint (juce::Graphics& g) override;
    void resized() override;

    MixEditorController& controller;
    juce::Viewport viewport;
    Rows rows;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tracklist)
};
