// The row of eight hot-cue pads in a track's information sheet. A click sets an empty pad at the preview
// position (or the centre of the beat-grid strip) snapped to the beat, or jumps to a set one, which starts
// the library preview there; a right-click offers jump, set or move, rename and clear. Every change is saved
// at once. Message thread only.
#pragma once

#include "app/AppState.h"
#include "ui/library/BeatGridEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

/** A cue position as m:ss.d, rounded to the nearest tenth: 62.3 s reads "1:02.3", 59.96 s "1:00.0". */
juce::String formatCueTime (double seconds);

class HotCuePads final : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int padGap = 8;

    enum MenuItem
    {
        jumpItem = 1,
        setItem,
        renameItem,
        clearItem,
    };

    HotCuePads (AppState& state, juce::String trackIdToShow, BeatGridEditor& gridOfTheSameSheet);
    ~HotCuePads() override;

    /** Pad i of a row of the given size: eight equal pads with 8-pixel gaps and no outer margin. */
    static juce::Rectangle<float> padBounds (int index, int width, int height) noexcept;
    /** The pad under the point, or −1 between and outside the pads. */
    int padAt (juce::Point<float> point) const noexcept;

    /** The position p moved to the nearest beat of the grid, then forward by whole beats while before 0;
        p itself, or 0 when negative, without a tempo. */
    static double snapToBeat (double positionSeconds, std::optional<double> bpm, double firstBeatSeconds) noexcept;
    /** Where a new or moved cue goes: the preview position while this track is in the preview (playing or
        paused), else the beat-grid strip's centre, snapped to the beat. */
    double cueTarget() const;

    void set (int index);
    void clear (int index);
    void rename (int index);
    void jump (int index);
    /** Applies the change to the track when it exists and saves; repaints the pads and the strip anyway. */
    void editTrack (const std::function<void (tarnwick::Track&)>& change);

    /** The right-click menu of a pad, with the items of MenuItem. */
    juce::PopupMenu padMenu (int index) const;
    /** Does what a menu item asks; 0 (dismissed) does nothing. */
    void menuItemChosen (int index, int item);

    int hoveredPad() const noexcept { return hovered; }
    /** The open rename dialog, or null. */
    juce::AlertWindow* nameDialog() const noexcept { return dialog.get(); }

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void nameDialogClosed (int index, int result);
    /** Gives the keyboard back to what had it before the dialog, else to the nearest holder above the pads
        that takes it, so that keys such as Escape reach the sheet again without a click. */
    void returnKeyboardFocus();

    AppState& app;
    juce::String trackId;
    BeatGridEditor& grid;
    int hovered = -1;
    std::unique_ptr<juce::AlertWindow> dialog;
    juce::Component::SafePointer<juce::Component> focusBeforeDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotCuePads)
};
