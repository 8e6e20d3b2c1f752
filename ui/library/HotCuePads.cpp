/*
 * Shows a row of hot cue pads and turns clicks and menu choices into changes of the track's cues
 * or jumps of the preview. Changes to the track go through editTrack, which finds the track,
 * applies the change, saves, and repaints both the pads and the waveform strip. The strip is
 * shared with the sheet: a jump moves its centre, and that centre is where a new cue goes when the
 * preview has no position to offer. Menus and the rename dialog finish later, so their callbacks
 * first check that the pads still exist, and the track is looked up afresh.
 */
#include "ui/library/HotCuePads.h"

#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"

#include <cmath>

juce::String formatCueTime (double seconds)
{
    // 64-bit tenths: a corrupt position of 1e12 s still formats instead of overflowing.
    const auto tenths = (juce::int64) std::llround (std::max (seconds, 0.0) * 10.0);
    // The time is rounded once, before it is split, so a round-up carries through to the minutes.
    // 125.47 s becomes 1255 tenths: 2 minutes, 5 whole seconds and 5 tenths, or "2:05.5".
    const auto minutes = tenths / 600;
    const auto wholeSeconds = tenths / 10 - 60 * minutes;
    return juce::String (minutes) + ":" + juce::String (wholeSeconds).paddedLeft ('0', 2) + "." +
           juce::String (tenths % 10);
}

HotCuePads::HotCuePads (AppState& state, juce::String trackIdToShow, BeatGridEditor& gridOfTheSameSheet)
    : app (state)
    , trackId (std::move (trackIdToShow))
    , grid (gridOfTheSameSheet)
{
}

HotCuePads::~HotCuePads() = default;

juce::Rectangle<float> HotCuePads::padBounds (int index, int width, int height) noexcept
{
    // Eight pads have seven gaps between them: a width of 856 gives pads of 100 pixels, and the
    // pad with index 2 starts at 216. The width stays fractional, so the row fills its space
    // exactly.
    const auto padWidth = (float) (width - 7 * padGap) / 8.0f;
    return {(padWidth + (float) padGap) * (float) index, 0.0f, padWidth, (float) height};
}

int HotCuePads::padAt (juce::Point<float> point) const noexcept
{
    for (int i = 0; i < tarnwick::Track::numHotCues; ++i)
    {
        const auto pad = padBounds (i, getWidth(), getHeight());
        // Left and top edges belong to a pad, right and bottom ones don't; a point in a gap
        // matches no pad and falls through to -1.
        if (point.x >= pad.getX() && point.x < pad.getRight() && point.y >= 0.0f && point.y < pad.getBottom())
            return i;
    }
    return -1;
}

double HotCuePads::snapToBeat (double positionSeconds, std::optional<double> bpm, double firstBeatSeconds) noexcept
{
    auto target = positionSeconds;
    if (bpm.has_value() && *bpm > 0.0)
    {
        // Whole beats counted in double: long tracks and tiny tempos can't overflow an int.
        const auto beat = 60.0 / *bpm;
        // The count of beats is taken from the first beat, not from 0. At 120 BPM with the first
        // beat at 0.2 s, a position of 1.3 s is 2.2 beats on, rounds to 2 and gives 1.2 s.
        target = std::round ((positionSeconds - firstBeatSeconds) / beat) * beat + firstBeatSeconds;
        // The nearest beat can lie before the track starts. At 120 BPM with the first beat at 0.4
        // s, 0.1 s snaps to -0.1 s, and one beat forward gives 0.4 s, still on the grid.
        if (target < 0.0)
            target += std::ceil (-target / beat) * beat;
    }
    return std::max (target, 0.0);
}

double HotCuePads::cueTarget() const
{
    const auto* track = app.library.findTrack (trackId);
    auto position = grid.viewCentre;
    // The preview's position once its file is open; while it still opens, the strip's centre, where a jump put it.
    if (app.preview.currentKey() == trackId && app.preview.hasSource())
        position = app.preview.positionSeconds();

    // Without the track there is no grid to snap to, but the result is still never negative.
    if (track == nullptr)
        return std::max (position, 0.0);
    return snapToBeat (position, track->bpm, track->firstBeat);
}

void HotCuePads::editTrack (const std::function<void (tarnwick::Track&)>& change)
{
    if (auto* track = app.library.findTrack (trackId))
    {
        // The change has to be made before the save, or the library would be written without it.
        change (*track);
        app.library.save();
    }
    repaint();
    // The strip draws the same cues, so it has to follow each change.
    grid.repaint();
}

void HotCuePads::set (int index)
{
    // Worked out before the edit and captured by value, so the track gets the position as it was
    // at the click.
    const auto target = cueTarget();
    editTrack ([index, target] (tarnwick::Track& track) { track.hotCues[(size_t) index] = target; });
}

void HotCuePads::clear (int index)
{
    editTrack (
        [index] (tarnwick::Track& track)
        {
            track.hotCues[(size_t) index].reset();
            // The name goes with the cue; otherwise the next cue set on this pad would show the
            // old one.
            track.hotCueNames[(size_t) index].clear();
        });
}

void HotCuePads::jump (int index)
{
    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr || !track->hotCues[(size_t) index].has_value())
        return;

    const auto position = *track->hotCues[(size_t) index];
    // The strip moves before the preview starts and even when the length is unknown and nothing
    // can be played.
    grid.viewCentre = position;
    grid.repaint();

    const auto length = trackDurationSeconds (*track, *app.library.waveform (trackId));
    // The preview takes its start as a share of the length: a cue at 60 s in a track of 240 s
    // starts at 0.25. The test keeps the division away from 0.
    if (length > 0.0)
        app.preview.play (trackId, juce::File (track->path), position / length);
}

void HotCuePads::rename (int index)
{
    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    // Noted before the dialog opens, because the dialog takes the focus for its name field.
    focusBeforeDialog = juce::Component::getCurrentlyFocusedComponent();
    dialog = std::make_unique<juce::AlertWindow> ("Name hot cue " + juce::String (index + 1), juce::String(),
                                                  juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor ("name", track->hotCueNames[(size_t) index], "Name");
    if (auto* nameField = dialog->getTextEditor ("name"))
    {
        // The theme draws its editors' boxes itself and leaves the editors transparent: this one needs its own.
        nameField->setColour (juce::TextEditor::backgroundColourId, Theme::surface);
        nameField->setColour (juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha (0.25f));
        nameField->setColour (juce::TextEditor::focusedOutlineColourId, Theme::accent);
    }
    dialog->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Inside the program's window, not in a window of its own: a desktop that gives a new window no
    // keyboard focus would send what is typed to the sheet behind it.
    if (auto* window = getTopLevelComponent(); window != nullptr && window != this)
    {
        window->addAndMakeVisible (*dialog);
        dialog->setCentrePosition (window->getLocalBounds().getCentre());
    }

    // The dialog may be answered after the sheet has closed, so the callback holds a pointer that
    // turns null with the pads.
    juce::Component::SafePointer<HotCuePads> pads (this);
    // The closing false keeps JUCE from deleting the dialog on dismissal, since the unique pointer
    // owns it. The callback's result is the number of the button: 1 for Rename, 0 for Cancel.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [pads, index] (int result)
                                 {
                                     if (pads != nullptr)
                                         pads->nameDialogClosed (index, result);
                                 }),
                             false);
    if (auto* nameField = dialog->getTextEditor ("name"))
        nameField->grabKeyboardFocus(); // typing goes to the name at once
}

void HotCuePads::nameDialogClosed (int index, int result)
{
    if (dialog == nullptr)
        return;

    // The text must be read before the dialog is destroyed, and the focus can go back only after
    // that. A name of nothing but spaces is trimmed to empty, and the pad then shows "Cue" and its
    // number.
    const auto name = dialog->getTextEditorContents ("name").trim();
    dialog.reset();
    returnKeyboardFocus();
    // The index is renamed even when its cue was cleared meanwhile; the name shows once it is set again.
    if (result == 1)
        editTrack ([index, name] (tarnwick::Track& track) { track.hotCueNames[(size_t) index] = name; });
}

void HotCuePads::returnKeyboardFocus()
{
    // The dialog took the focus with it: without this the window itself gets the keys, above the sheet.
    if (auto* previous = focusBeforeDialog.getComponent(); previous != nullptr && previous->isShowing())
    {
        previous->grabKeyboardFocus();
        return;
    }
    for (auto* holder = getParentComponent(); holder != nullptr; holder = holder->getParentComponent())
        if (holder->getWantsKeyboardFocus() && holder->isShowing())
        {
            holder->grabKeyboardFocus();
            return;
        }
}

juce::PopupMenu HotCuePads::padMenu (int index) const
{
    const auto* track = app.library.findTrack (trackId);
    const auto isSet = track != nullptr && track->hotCues[(size_t) index].has_value();
    // The menu shows the target as it was when the menu opened; choosing the item works it out
    // again, so a playing preview may put the cue a little later.
    const auto target = formatCueTime (cueTarget());

    juce::PopupMenu menu;
    // Jumping, renaming and clearing need a cue and are greyed out on an empty pad; setting is
    // always offered.
    menu.addItem (jumpItem, "Jump to cue " + juce::String (index + 1), isSet);
    menu.addItem (setItem, (isSet ? "Move to " : "Set at ") + target);
    menu.addItem (renameItem, juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6")), isSet);
    menu.addSeparator();
    menu.addItem (clearItem, "Clear", isSet);
    return menu;
}

void HotCuePads::menuItemChosen (int index, int item)
{
    switch (item)
    {
        case jumpItem:
            jump (index);
            break;
        case setItem:
            set (index);
            break; // the target is computed again now
        case renameItem:
            rename (index);
            break;
        case clearItem:
            clear (index);
            break;
        default:
            break;
    }
}

void HotCuePads::mouseMove (const juce::MouseEvent& e)
{
    const auto pad = padAt (e.position);
    if (pad != hovered)
    {
        hovered = pad;
        repaint();
    }

    // The tooltip is renewed on each move, not just on a change of pad, since a click can set or
    // clear the cue under the pointer.
    const auto* track = app.library.findTrack (trackId);
    if (pad < 0 || track == nullptr)
        setTooltip ({});
    else if (track->hotCues[(size_t) pad].has_value())
        setTooltip ("Click to jump there and preview; right-click to rename, move or clear");
    else
        setTooltip ("Click to set a cue at the preview position (or the middle of the zoomed waveform), snapped to "
                    "the beat");
}

void HotCuePads::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void HotCuePads::mouseUp (const juce::MouseEvent& e)
{
    const auto pad = padAt (e.position);
    const auto* track = app.library.findTrack (trackId);
    // A press that turned into a drag is no click, so letting go over a pad changes nothing.
    if (pad < 0 || track == nullptr || e.mouseWasDraggedSinceMouseDown())
        return;

    if (!e.mods.isRightButtonDown())
    {
        if (track->hotCues[(size_t) pad].has_value())
            jump (pad);
        else
            set (pad);
        return;
    }

    const auto padOnScreen = localAreaToGlobal (padBounds (pad, getWidth(), getHeight()).toNearestInt());
    // The menu is shown without waiting, so the pads may be gone by the time an item is chosen.
    // The pad's index is captured because the pointer will have moved on.
    juce::Component::SafePointer<HotCuePads> pads (this);
    padMenu (pad).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (padOnScreen),
                                 [pads, pad] (int item)
                                 {
                                     if (pads != nullptr)
                                         pads->menuItemChosen (pad, item);
                                 });
}

void HotCuePads::paint (juce::Graphics& g)
{
    const auto* track = app.library.findTrack (trackId);
    if (track == nullptr)
        return;

    const auto h = (float) getHeight();
    // Leaves 5 pixels free above and below the text; a very low row gets height 0 rather than a
    // negative one.
    const auto innerHeight = std::max (h - 10.0f, 0.0f);
    for (int i = 0; i < tarnwick::Track::numHotCues; ++i)
    {
        const auto pad = padBounds (i, getWidth(), getHeight());
        const auto x = pad.getX(), w = pad.getWidth();
        const auto isHovered = i == hovered;
        const auto& cue = track->hotCues[(size_t) i];

        if (cue.has_value())
        {
            g.setColour (Theme::orange.withAlpha ((juce::uint8) (isHovered ? 0xFF : 0xE6)));
            g.fillRoundedRectangle (pad, 6.0f);

            const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 0xCC);
            // Rounded down so that the two lines meet on a whole pixel, with the second taking the
            // rest: a pad 45 high has 35 inside, split into 17 and 18.
            const auto firstLine = std::floor (innerHeight / 2.0f);
            g.setColour (ink);
            g.setFont (Theme::font (12.0f, 2));
            g.drawText (juce::String (i + 1) + "  " + formatCueTime (*cue),
                        juce::Rectangle<float> (x + 8.0f, 5.0f, w - 16.0f, firstLine), juce::Justification::bottomLeft,
                        true);
            const auto& name = track->hotCueNames[(size_t) i];
            g.setFont (Theme::font (11.0f, 0));
            g.drawText (name.isNotEmpty() ? name : "Cue " + juce::String (i + 1),
                        juce::Rectangle<float> (x + 8.0f, 5.0f + firstLine, w - 16.0f, innerHeight - firstLine),
                        juce::Justification::topLeft, true);
            // A set pad is finished here; what follows draws an empty one.
            continue;
        }

        auto fill = Theme::surface;
        if (isHovered)
        {
            // Hovering shrinks each channel's distance from white by 1.15, so it can't overflow:
            // 40 is 215 away, which becomes 186 and gives 69, while 255 stays 255.
            const auto brighten = [] (juce::uint8 c) { return (juce::uint8) (255 - (int) ((255 - c) / 1.15)); };
            fill = juce::Colour (brighten (fill.getRed()), brighten (fill.getGreen()), brighten (fill.getBlue()),
                                 fill.getAlpha());
        }
        g.setColour (fill);
        g.fillRoundedRectangle (pad, 6.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        // Moved in by half a pixel, so the one-pixel outline falls inside the pad instead of
        // straddling its edge.
        g.drawRoundedRectangle (pad.reduced (0.5f), 6.0f, 1.0f);

        const juce::Rectangle<float> textArea (x + 8.0f, 5.0f, w - 16.0f, innerHeight);
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f, 2));
        g.drawText (juce::String (i + 1), textArea, juce::Justification::topLeft, true);
        if (isHovered)
        {
            g.setFont (Theme::font (11.0f, 0));
            g.drawText ("Set", textArea, juce::Justification::bottomLeft, true);
        }
        // The plus sits centred in a slot 24 pixels wide, then 4 further left, so it ends 10
        // pixels from the pad's right edge. On a pad narrower than that the slot shrinks to the
        // pad.
        const auto iconSlot = std::min (24.0f, w);
        Theme::drawIcon (g, Theme::Icon::plus,
                         {x + w - iconSlot + (iconSlot - 12.0f) / 2.0f - 4.0f, (h - 12.0f) / 2.0f, 12.0f, 12.0f},
                         Theme::textDim.withAlpha ((juce::uint8) (isHovered ? 0xFF : 0x99)), 1.6f);
    }
}
