// A dimmed layer over the whole window that owns one sheet component and shows it as a shadowed
// card near the top. It swallows clicks and keys meant for what lies underneath, follows the window
// when it is resized and reports Escape to its owner, who decides what dismissing means. The card and its
// blurred shadow are drawn once per size and kept as an image. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SheetOverlay final : public juce::Component, private juce::ComponentListener
{
public:
    /** Covers the top-level ancestor of `parent` (or `parent` itself when it has none). The sheet
        must already have the size it wants; the overlay only shrinks it to fit the window, and lets it
        grow back to that size when the window grows again. Resizing the sheet later asks for a new size. */
    SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> sheet);
    ~SheetOverlay() override;

    /** Called on Escape without Shift, Ctrl or Alt; empty at construction. */
    std::function<void()> onDismiss;

    /** The sheet's bounds for an overlay of `overlaySize` and a sheet that wants `sheetSize`: at most
        the overlay less 40 in width and 60 in height, centred horizontally, a third of the free
        height down but between 20 and 120. */
    static juce::Rectangle<int> sheetBounds (juce::Point<int> overlaySize, juce::Point<int> sheetSize) noexcept;

    juce::Component& getSheet() noexcept { return *sheet; }
    /** The size the sheet asks for, which the window may not have room for. */
    juce::Point<int> getRequestedSheetSize() const noexcept { return requestedSheetSize; }

    /** The parts of `area` (in `underneath`'s coordinates, a component under the overlay) that the opaque card
        does not hide, in the same coordinates: what is worth repainting there while the sheet is shown. */
    juce::RectangleList<int> partsNotHiddenByCard (const juce::Component& underneath, juce::Rectangle<int> area) const;
    /** How many times the card and its shadow were drawn anew (tests count them). */
    int cardRenderCount() const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component&) override;
    void coverTopLevel();
    void placeCard();

    class Card;
    std::unique_ptr<Card> card; // behind the sheet
    std::unique_ptr<juce::Component> sheet;
    juce::Component::SafePointer<juce::Component> topLevel;
    juce::Point<int> requestedSheetSize;
    bool layingOutSheet = false; // the sheet's resize comes from the overlay, not from its owner

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SheetOverlay)
};
