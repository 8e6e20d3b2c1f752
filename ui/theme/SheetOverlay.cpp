#include "ui/theme/SheetOverlay.h"

#include "ui/theme/Theme.h"

#include <algorithm>

SheetOverlay::SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> sheetToOwn)
    : sheet (std::move (sheetToOwn))
{
    jassert (sheet != nullptr);
    auto* top = parent.getTopLevelComponent();
    topLevel = top;
    requestedSheetSize = {sheet->getWidth(), sheet->getHeight()};

    setWantsKeyboardFocus (true);
    addAndMakeVisible (*sheet);
    sheet->addComponentListener (this);
    top->addAndMakeVisible (*this);
    top->addComponentListener (this);
    coverTopLevel();
    toFront (false);
    grabKeyboardFocus();
}

SheetOverlay::~SheetOverlay()
{
    if (auto* top = topLevel.getComponent())
        top->removeComponentListener (this);

    sheet->removeComponentListener (this);
    sheet.reset();
    topLevel = nullptr;
    onDismiss = nullptr;
}

juce::Rectangle<int> SheetOverlay::sheetBounds (juce::Point<int> overlaySize, juce::Point<int> sheetSize) noexcept
{
    // A window smaller than the margins leaves an empty sheet rather than a negative size.
    const int width = std::max (std::min (overlaySize.x - 40, sheetSize.x), 0);
    const int height = std::max (std::min (overlaySize.y - 60, sheetSize.y), 0);
    const int x = overlaySize.x / 2 - width / 2;
    const int y = std::clamp ((overlaySize.y - height) / 3, 20, 120);
    return {x, y, width, height};
}

void SheetOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x73000000));

    const auto card = Theme::cardOutline (sheet->getBounds().toFloat(), 14.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 30, {0, 10}).drawForPath (g, card);
    g.setColour (Theme::panel);
    g.fillPath (card);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.strokePath (card, juce::PathStrokeType (1.0f));
}

void SheetOverlay::resized()
{
    // Laid out from the size asked for, not the current one: a sheet shrunk for a small window grows back.
    const juce::ScopedValueSetter<bool> fromTheOverlay (layingOutSheet, true);
    sheet->setBounds (sheetBounds ({getWidth(), getHeight()}, requestedSheetSize));
}

void SheetOverlay::mouseDown (const juce::MouseEvent&)
{
    // Clicks on the veil are swallowed: they neither reach what lies underneath nor dismiss the sheet.
}

bool SheetOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const bool plainEscape = key.getKeyCode() == juce::KeyPress::escapeKey && !modifiers.isShiftDown() &&
                             !modifiers.isCtrlDown() && !modifiers.isAltDown();

    if (plainEscape && onDismiss)
        onDismiss(); // may delete this overlay: nothing after this line touches members

    return true;
}

void SheetOverlay::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (&component != sheet.get())
    {
        coverTopLevel();
        return;
    }

    if (wasResized && !layingOutSheet)
    {
        requestedSheetSize = {sheet->getWidth(), sheet->getHeight()};
        resized();
    }
}

void SheetOverlay::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);

    if (&component == topLevel.getComponent())
        topLevel = nullptr;
}

void SheetOverlay::coverTopLevel()
{
    if (auto* top = topLevel.getComponent())
        setBounds (0, 0, top->getWidth(), top->getHeight());
}
