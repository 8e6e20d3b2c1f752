/*
 * Lists the entries of the current mix as rows and turns mouse gestures into controller calls that
 * select, move or remove them. A press stores the row, a drag works out the gap to drop into, and
 * the release acts on both and then resets them. Rows are painted straight from the mix, and
 * transitionIsCompatible decides whether the strip between two tracks shows an arrow or a warning.
 * updateRows sizes the scrolled content by the number of entries, so it has to run again when that
 * number changes.
 */
#include "ui/mixeditor/Tracklist.h"

#include "model/TempoMatch.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

namespace
{
constexpr float tracklistPanelRadius = 22.0f;
constexpr double tracklistTempoLimitPercent = 16.0;
} // namespace

//==============================================================================
Tracklist::Rows::Rows (MixEditorController& controllerToUse)
    : controller (controllerToUse)
{
}

int Tracklist::Rows::entryCount()
{
    const auto* mix = controller.currentMix();
    return mix != nullptr ? (int) mix->entries.size() : 0;
}

juce::PopupMenu Tracklist::Rows::removeMenuFor (int row)
{
    juce::PopupMenu menu;
    const auto* mix = controller.currentMix();

    // A row outside the mix gives an empty menu instead of an item that would do nothing.
    if (mix == nullptr || row < 0 || row >= (int) mix->entries.size())
        return menu;

    // The id, not the row: the order may change while the menu is open.
    const auto entryId = mix->entries[(size_t) row].id;
    // The menu is asynchronous, so its item may be chosen after the rows are gone; the safe
    // pointer is null by then and the choice is ignored.
    juce::Component::SafePointer<Rows> alive (this);
    menu.addItem ("Remove from mix",
                  [alive, entryId]
                  {
                      if (alive != nullptr)
                          alive->controller.removeEntry (entryId);
                  });
    return menu;
}

void Tracklist::Rows::mouseDown (const juce::MouseEvent& e)
{
    const auto row = (int) e.position.y / rowHeight;
    // The division rounds toward zero, so a press slightly above the list would also give row 0;
    // testing the position itself rules that out. A press below the last row gives -1 too.
    pressedRow = e.position.y >= 0.0f && row < entryCount() ? row : -1;
    dragging = false;

    if (e.mods.isPopupMenu() && pressedRow >= 0)
    {
        removeMenuFor (pressedRow).showMenuAsync (juce::PopupMenu::Options().withMousePosition());
        pressedRow = -1; // the release that follows neither selects nor moves
    }
}

void Tracklist::Rows::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedRow < 0 || controller.currentMix() == nullptr)
        return;

    // Small movements still count as a click. Once dragging has begun, coming back inside this
    // distance keeps the last drop position and does not cancel the drag.
    if (juce::roundToInt (e.getDistanceFromDragStart()) < dragThresholdPixels)
        return;

    dragging = true;
    // dropIndex names a gap between rows, from 0 before the first to the entry count after the
    // last. Adding half a row picks the nearest gap: a pointer at 1.4 rows gives 1, at 1.6 rows
    // gives 2.
    const auto boundary = (int) std::floor ((e.position.y + rowHeight / 2.0f) / (float) rowHeight);
    dropIndex = std::clamp (boundary, 0, entryCount());
    repaint();
}

void Tracklist::Rows::mouseUp (const juce::MouseEvent& e)
{
    const auto* mix = controller.currentMix();

    // The row is checked again because the mix may have changed or shrunk since the press.
    if (pressedRow >= 0 && mix != nullptr && pressedRow < (int) mix->entries.size())
    {
        const auto row = pressedRow;
        const auto count = (int) mix->entries.size();
        // Copied because the controller calls below may change the mix it comes from.
        const auto entryId = mix->entries[(size_t) row].id;
        const auto hasNext = row + 1 < count;

        if (dragging)
        {
            // dropIndex was worked out with the dragged row still in the list, so it counts the
            // gaps as they were before the move.
            controller.moveEntry (row, dropIndex);
        }
        else if (!e.mods.isPopupMenu())
        {
            // A click on the lower strip selects the transition to the next track, which the last
            // row does not have. On the track part a first click selects the entry, and another
            // click on the same entry goes back to its transition, or to none for the last row.
            if (e.position.y >= (float) (row * rowHeight + trackPartHeight) && hasNext)
                controller.selectTransition (entryId);
            else if (controller.selectedEntry != entryId)
                controller.selectEntry (entryId);
            else
                controller.selectTransition (hasNext ? entryId : juce::String()); // a second click
        }
    }

    // Reset on every path, including a press that hit no row, so that no old drag state reaches
    // the next press.
    pressedRow = -1;
    dropIndex = -1;
    dragging = false;
    repaint();
}

juce::String Tracklist::Rows::getTooltip()
{
    return juce::String::fromUTF8 (
        "Click the transition to edit it, click a track for its stem levels \xc2\xb7 drag to "
        "reorder \xc2\xb7 right-click to remove");
}

void Tracklist::Rows::paint (juce::Graphics& g)
{
    const auto* mix = controller.currentMix();

    if (mix == nullptr)
        return;

    const auto width = getWidth();
    const auto count = (int) mix->entries.size();
    const auto& library = controller.library;

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = mix->entries[(size_t) i];
        const auto top = rowHeight * i;
        const auto isLast = i + 1 == count;
        const auto height = isLast ? lastRowHeight : rowHeight;
        const auto* track = library.findTrack (entry.trackId);

        // Highlights the row if its transition or its entry is selected, or while it is being
        // dragged.
        if (controller.selectedTransition == entry.id || controller.selectedEntry == entry.id ||
            (dragging && i == pressedRow))
        {
            g.setColour (Theme::surface);
            g.fillRect (0, top, width, height);
        }

        g.setColour (Theme::textDim);
        g.setFont (Theme::font (11.0f));
        g.drawText (juce::String (i + 1), juce::Rectangle<int> (0, top, 16, 46), juce::Justification::centred, false);

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, 2));
        g.drawText (track != nullptr ? track->title : juce::String ("Missing"),
                    juce::Rectangle<int> (22, top + 6, width - 72, 18), juce::Justification::centredLeft, true);

        if (track != nullptr)
        {
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (11.0f));
            g.drawText (track->bpm.has_value() ? juce::String (*track->bpm, 1)
                                               : juce::String::fromUTF8 ("\xe2\x80\x94"),
                        juce::Rectangle<int> (22, top + 24, width - 72, 14), juce::Justification::centredLeft, true);
        }

        Theme::drawKeyBadge (g, track != nullptr ? track->key : juce::String(),
                             juce::Rectangle<int> (width - 50, top, 44, 46).toFloat(), juce::Justification::right);

        // There is no transition after the last track, and stopping here also keeps the access to
        // entry i + 1 within range.
        if (isLast)
            continue;

        const auto* next = library.findTrack (mix->entries[(size_t) i + 1].trackId);
        const auto ok = transitionIsCompatible (track, next);
        const auto colour = ok ? Theme::sky : Theme::orange;
        // The icon and then the label give way as the panel narrows. At a width of 300 the icon
        // spans 14 px and the label starts at 22 + 14 + 6 = 42.
        const auto iconSpan = std::min (width - 22, 14);
        Theme::drawIcon (g, ok ? Theme::Icon::arrowDown : Theme::Icon::warning,
                         juce::Rectangle<int> (23, top + 43, std::max (iconSpan - 2, 0), 14).toFloat(), colour, 1.8f);

        const auto labelX = 22 + iconSpan + std::clamp (width - 22 - iconSpan, 0, 6);
        g.setColour (colour);
        g.setFont (Theme::font (11.0f, 4));
        g.drawText (transitionPresetLabel (entry.transition.preset),
                    juce::Rectangle<int> (labelX, top + 42, std::max (0, width - labelX), 16),
                    juce::Justification::centredLeft, true);

        g.setColour (Theme::hairline);
        g.fillRect (juce::Rectangle<float> (0.0f, (float) top + 65.5f, (float) width, 1.0f));
    }

    if (dragging && dropIndex >= 0)
    {
        // Moves the marker up by one more pixel so that it straddles the boundary between two
        // rows; at the very top there is no row above to reach into.
        const auto lift = dropIndex >= 1 ? 1 : 0;
        g.setColour (Theme::accent);
        g.fillRoundedRectangle (juce::Rectangle<int> (4, rowHeight * dropIndex - lift - 1, width - 8, 3).toFloat(),
                                1.5f);
    }
}

//==============================================================================
bool Tracklist::transitionIsCompatible (const Track* outgoing, const Track* incoming)
{
    // Missing information does not raise a warning: an unknown track, key or tempo counts as
    // compatible, and a test runs only when both sides have the value.
    if (outgoing == nullptr || incoming == nullptr)
        return true;

    auto ok = true;
    const auto outgoingKey = outgoing->musicalKey();
    const auto incomingKey = incoming->musicalKey();

    if (outgoingKey.has_value() && incomingKey.has_value())
        ok = outgoingKey->isCompatibleWith (*incomingKey);

    // Both tests must pass. The incoming tempo is matched to the outgoing one, and a key clash
    // already found skips the tempo match.
    if (outgoing->bpm.has_value() && incoming->bpm.has_value())
        ok = ok && matchTempo (*incoming->bpm, *outgoing->bpm, tracklistTempoLimitPercent).inRange;

    return ok;
}

Tracklist::Tracklist (MixEditorController& controllerToUse)
    : controller (controllerToUse)
    , rows (controllerToUse)
{
    // Passing false leaves ownership here: rows is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&rows, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

Tracklist::~Tracklist() = default;

void Tracklist::updateRows()
{
    const auto* mix = controller.currentMix();
    const auto count = mix != nullptr ? (int) mix->entries.size() : 0;
    // Keeps the current position so that an update does not scroll the list, and uses the width
    // left beside the scroll bar. The height is 12 px short of full rows because no transition
    // strip follows the last track; an empty mix gets 0.
    rows.setBounds (rows.getX(), rows.getY(), viewport.getMaximumVisibleWidth(),
                    count > 0 ? count * rowHeight - 12 : 0);
    rows.repaint();
}

void Tracklist::resized()
{
    viewport.setBounds (12, 34, std::max (getWidth() - 24, 0), std::max (getHeight() - 46, 0));
    // Has to follow the viewport's new bounds, from which updateRows takes the row width.
    updateRows();
}

void Tracklist::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, tracklistPanelRadius);
    Theme::drawPanel (g, getLocalBounds().toFloat(), tracklistPanelRadius);
    Theme::drawLabel (
        g, "Tracklist",
        juce::Rectangle<int> (12, 12, std::max (getWidth() - 24, 0), std::min (std::max (getHeight() - 24, 0), 14))
            .toFloat(),
        juce::Justification::centredLeft, Theme::textMuted, 9.0f);
}
