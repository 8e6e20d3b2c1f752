#include "ui/theme/SheetOverlay.h"

#include "ui/theme/PanelBackgroundCache.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float cardCornerRadius = 14.0f;
constexpr int shadowRadius = 30;
const juce::Point<int> shadowOffset {0, 10};
// Room around the sheet for the shadow's blur and its offset.
constexpr int shadowMargin = shadowRadius + 10;
} // namespace

// The sheet's card with its drop shadow, sized to the sheet plus the shadow's room. Blurring the shadow is by
// far the dearest drawing of the overlay, and every repaint of anything under the sheet repaints the overlay
// too (a playing preview does thirty times a second), so it is drawn once per size into a kept image.
class SheetOverlay::Card final : public juce::Component
{
public:
    Card() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override
    {
        cache.draw (g, *this,
                    [this] (juce::Graphics& image)
                    {
                        const auto outline =
                            Theme::cardOutline (getLocalBounds().reduced (shadowMargin).toFloat(), cardCornerRadius);
                        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), shadowRadius, shadowOffset)
                            .drawForPath (image, outline);
                        image.setColour (Theme::panel);
                        image.fillPath (outline);
                        image.setColour (juce::Colours::white.withAlpha (0.12f));
                        image.strokePath (outline, juce::PathStrokeType (1.0f));
                    });
    }

    PanelBackgroundCache cache;
};

SheetOverlay::SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> sheetToOwn)
    : card (std::make_unique<Card>())
    , sheet (std::move (sheetToOwn))
{
    jassert (sheet != nullptr);
    auto* top = parent.getTopLevelComponent();
    topLevel = top;
    requestedSheetSize = {sheet->getWidth(), sheet->getHeight()};

    setWantsKeyboardFocus (true);
    addAndMakeVisible (*card);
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
    card.reset();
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
    g.fillAll (juce::Colour (0x73000000)); // the card paints itself over the veil
}

void SheetOverlay::resized()
{
    // Laid out from the size asked for, not the current one: a sheet shrunk for a small window grows back.
    {
        const juce::ScopedValueSetter<bool> fromTheOverlay (layingOutSheet, true);
        sheet->setBounds (sheetBounds ({getWidth(), getHeight()}, requestedSheetSize));
    }
    placeCard();
}

void SheetOverlay::placeCard()
{
    card->setBounds (sheet->getBounds().expanded (shadowMargin));
}

juce::RectangleList<int> SheetOverlay::partsNotHiddenByCard (const juce::Component& underneath,
                                                             juce::Rectangle<int> area) const
{
    // The card covers the sheet's pixels opaquely but for its rounded corners; the rim's outer half and the
    // shadow fall outside, over what is underneath.
    const auto corner = (int) std::ceil (cardCornerRadius);
    const auto cardArea = sheet->getBounds();
    juce::RectangleList<int> parts (getLocalArea (&underneath, area));
    parts.subtract (cardArea.reduced (corner, 0));
    parts.subtract (cardArea.reduced (0, corner));

    juce::RectangleList<int> inUnderneath;
    for (const auto& part : parts)
        inUnderneath.addWithoutMerging (underneath.getLocalArea (this, part));
    return inUnderneath;
}

int SheetOverlay::cardRenderCount() const noexcept
{
    return card->cache.renderCount();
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
        return;
    }
    if (!layingOutSheet)
        placeCard(); // moved by its owner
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
