/*
 * Draws the row of sound pads with its level knob and turns mouse presses, menu choices and
 * dropped files into calls on the hub and its pad bank. resized() stores the layout that painting
 * and padAt() share, so every pointer position is turned into a pad number in one place, with -1
 * for none. Held pads are read from the hub's pads and names from the bank; the strip itself
 * remembers just the hovered, pressed and drop target pads and the last held set. Bank changes
 * arrive as change messages, while held pads are noticed when refresh() is called.
 */
#include "fx/ui/SoundPadStrip.h"

#include "fx/ui/TarnwickPro.h"
#include "ui/theme/Theme.h"

using tarnwick::pro::SoundPads;

namespace ProUI
{
namespace
{
juce::String padEllipsis()
{
    return juce::String::charToString ((juce::juce_wchar) 0x2026);
}
} // namespace

// Room is given out in order: caption, gap, knob, and the pads share what is left. At 600 by 60
// the inner width is 576, the pads start at 150 and the knob takes 558 to 588. Each pad is then 58
// wide and 38 high, the last one ending at 548, 10 pixels before the knob.
SoundPadStrip::Layout SoundPadStrip::layoutFor (int width, int height)
{
    const float inner = std::max ((float) width - 24.0f, 0.0f);
    const float contentHeight = std::max ((float) height - 16.0f, 0.0f);
    const float captionWidth = std::min (inner, 128.0f);
    const float gap = std::min (inner - captionWidth, 10.0f);
    const float padsX = 12.0f + captionWidth + gap;
    const float rest = inner - captionWidth - gap;
    const float knobWidth = std::min (rest, 30.0f);

    Layout result;
    result.caption = {12.0f, 8.0f, captionWidth, contentHeight};
    result.knob = juce::Rectangle<float> (padsX + rest - knobWidth, 8.0f, knobWidth, contentHeight).toNearestInt();

    // The 50 stands for the five gaps of 10 between six pads; the other 10 at most is the gap
    // before the knob.
    const float padWidth = (rest - knobWidth - std::min (rest - knobWidth, 10.0f) - 50.0f) / 6.0f;
    const float pitch = padWidth + 10.0f;
    const float padHeight = std::min (contentHeight, 38.0f);
    const float padY = 8.0f + contentHeight / 2.0f - padHeight / 2.0f;
    for (size_t pad = 0; pad < result.pads.size(); ++pad)
        result.pads[pad] = {padsX + pitch * (float) pad, padY, padWidth, padHeight};
    return result;
}

SoundPadStrip::SoundPadStrip (TarnwickPro& hubToUse)
    : hub (hubToUse)
{
    knob.diameter = 22.0f;
    knob.tooltip = "Sound pad level";
    // Done before onChange is assigned, so taking over the bank's level does not send it back to
    // the bank.
    knob.setValue (hub.padBank->getLevel(), false);
    knob.onChange = [this] (double value) { hub.padBank->setLevel (value); };
    addAndMakeVisible (knob);
    hub.padBank->addChangeListener (this);
}

SoundPadStrip::~SoundPadStrip()
{
    // The bank outlives this call and would otherwise go on notifying a deleted strip.
    hub.padBank->removeChangeListener (this);
}

void SoundPadStrip::resized()
{
    layout = layoutFor (getWidth(), getHeight());
    knob.setBounds (layout.knob);
}

void SoundPadStrip::refresh()
{
    std::array<bool, numPads> held {};
    for (int pad = 0; pad < numPads; ++pad)
        held[(size_t) pad] = hub.pads->isHeld (pad);
    // A repaint is asked for only when some pad went down or up since the last call, so this can
    // be called often.
    if (held == lastHeld)
        return;
    lastHeld = held;
    repaint();
}

// The gaps between pads belong to none of them: a point there gives -1, as does one on the
// caption.
int SoundPadStrip::padAt (juce::Point<float> point) const
{
    for (int pad = 0; pad < numPads; ++pad)
        if (layout.pads[(size_t) pad].contains (point))
            return pad;
    return -1;
}

void SoundPadStrip::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

//==============================================================================
void SoundPadStrip::mouseMove (const juce::MouseEvent& e)
{
    const auto pad = padAt (e.position);
    // Moves within one pad cost no repaint. The tooltip below is set all the same, so a new name
    // shows at the next move.
    if (pad != hoverPad)
    {
        hoverPad = pad;
        repaint();
    }
    setTooltip (pad >= 0 ? hub.padBank->getEntries()[(size_t) pad].name + ": hold to play" : juce::String());
}

void SoundPadStrip::mouseExit (const juce::MouseEvent&)
{
    hoverPad = -1;
    repaint();
}

void SoundPadStrip::mouseDown (const juce::MouseEvent& e)
{
    const auto pad = padAt (e.position);
    if (pad < 0)
        return;

    // The menu path returns before pressedPad is set, so the right button's release sends no padUp
    // for a pad that was not played. A set onShowMenu takes the place of the strip's own menu.
    if (e.mods.isRightButtonDown())
    {
        if (onShowMenu != nullptr)
            onShowMenu (pad);
        else
            showMenu (pad);
        return;
    }

    // Kept because the release may come over another pad or outside the strip, and padUp must name
    // the pad that padDown started.
    pressedPad = pad;
    hub.padDown (pad);
    repaint();
}

void SoundPadStrip::mouseUp (const juce::MouseEvent&)
{
    if (pressedPad < 0)
        return;

    // Released wherever the mouse goes up, also off the pad.
    hub.padUp (pressedPad);
    // Back to -1, so that one press leads to one padUp.
    pressedPad = -1;
    repaint();
}

//==============================================================================
juce::PopupMenu SoundPadStrip::buildMenu (int pad)
{
    juce::PopupMenu menu;
    // The actions run later. Those that need only the bank hold its pointer and work without the
    // strip, but the bank must outlive the menu. Renaming needs the strip to open its dialog, so
    // it holds a SafePointer, which turns null if the strip is deleted meanwhile.
    auto* bank = hub.padBank.get();
    menu.addItem ("Choose sound file" + padEllipsis(), [bank, pad] { bank->chooseFile (pad); });

    juce::PopupMenu builtIn;
    for (int sound = 0; sound < SoundPads::numPads; ++sound)
    {
        // The loop counter doubles as the enum value, so the built-in sounds must be numbered from
        // 0 without gaps up to numPads.
        const auto kind = (SoundPads::BuiltInSound) sound;
        builtIn.addItem (SoundPads::builtInName (kind), [bank, kind, pad] { bank->setBuiltIn (kind, pad); });
    }
    menu.addSubMenu ("Built-in sound", builtIn);

    menu.addItem ("Rename" + padEllipsis(),
                  [safe = juce::Component::SafePointer<SoundPadStrip> (this), pad]
                  {
                      if (safe != nullptr)
                          safe->showRenameDialog (pad);
                  });
    menu.addSeparator();
    menu.addItem ("Reset all pads", [bank] { bank->resetAll(); });
    return menu;
}

void SoundPadStrip::showMenu (int pad)
{
    // The index is used on the layout array below, so the -1 of "no pad" has to stop here.
    if (pad < 0 || pad >= numPads)
        return;
    // The layout is relative to the strip, while the menu's target area is in screen coordinates.
    const auto area = localAreaToGlobal (layout.pads[(size_t) pad].toNearestInt());
    buildMenu (pad).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area));
}

void SoundPadStrip::showRenameDialog (int pad)
{
    if (pad < 0 || pad >= numPads)
        return;

    // The last argument of enterModalState makes the dialog delete itself once dismissed, so it is
    // not deleted here. The callback runs before that, which is why it may still use the raw
    // window pointer. The strip can vanish while the dialog is open, hence the SafePointer.
    auto* window = new juce::AlertWindow ("Rename pad " + juce::String (pad + 1),
                                          "Shown on the pad (up to 40 characters).", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", hub.padBank->getEntries()[(size_t) pad].name);
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [window, pad, safe = juce::Component::SafePointer<SoundPadStrip> (this)] (int result)
                                 {
                                     // 1 is the Rename button or Return; Cancel and Escape give 0
                                     // and leave the name alone.
                                     if (result == 1 && safe != nullptr)
                                     {
                                         auto* editor = window->getTextEditor ("name");
                                         safe->hub.padBank->rename (pad, editor != nullptr ? editor->getText()
                                                                                           : juce::String());
                                     }
                                 }),
                             true);
}

//==============================================================================
void SoundPadStrip::fileDragMove (const juce::StringArray&, int x, int y)
{
    const auto pad = padAt ({(float) x, (float) y});
    if (pad != dropPad)
    {
        dropPad = pad;
        repaint();
    }
}

void SoundPadStrip::fileDragExit (const juce::StringArray&)
{
    dropPad = -1;
    repaint();
}

void SoundPadStrip::filesDropped (const juce::StringArray& files, int x, int y)
{
    // The pad is worked out again from the drop point, not taken from dropPad, so the file goes
    // where it was let go. The highlight is cleared even if the drop missed every pad.
    const auto pad = padAt ({(float) x, (float) y});
    dropPad = -1;
    repaint();
    if (pad >= 0 && !files.isEmpty())
        hub.padBank->loadFile (juce::File (files[0]), pad); // further files are ignored
}

//==============================================================================
void SoundPadStrip::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 14.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 14.0f);

    const auto caption = layout.caption;
    // The caption is split at mid-height, the title resting on the bottom of the upper half and
    // the hint starting 2 pixels below the middle. With 44 pixels from y = 8, the title ends at 30
    // and the hint starts at 32.
    const auto upper = caption.withHeight (caption.getHeight() / 2.0f);
    Theme::drawLabel (g, "Sound pads", upper, juce::Justification::bottomLeft, Theme::textMuted, 9.0f);
    const auto lower = caption.withTrimmedTop (caption.getHeight() / 2.0f + 2.0f);
    g.setFont (Theme::font (9.0f, 0));
    g.setColour (Theme::textDim);
    g.drawFittedText (juce::String (juce::CharPointer_UTF8 ("Hold to play \xc2\xb7 right-click to change")),
                      lower.toNearestInt(), juce::Justification::topLeft, 2, 1.0f);

    const auto& entries = hub.padBank->getEntries();
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto area = layout.pads[(size_t) pad];
        const bool held = hub.pads->isHeld (pad);
        // Half the pad's width or height is the largest corner that fits, so small pads get
        // rounder ends and not overlapping arcs.
        const auto corner = std::min ({7.0f, area.getWidth() / 2.0f, area.getHeight() / 2.0f});
        juce::Path outline;
        outline.addRoundedRectangle (area, corner);

        if (held)
        {
            // The glow is drawn before the pad is filled, so only the part outside the outline
            // stays visible.
            juce::DropShadow (Theme::orange.withAlpha (0.7f), 16, {}).drawForPath (g, outline);
            g.setColour (Theme::orange);
        }
        else
        {
            g.setColour (pad == hoverPad ? Theme::surface.brighter (0.08f) : Theme::surface);
        }
        g.fillPath (outline);

        // The drop outline wins over the held one, so the target of a drag shows even on a pad
        // that is playing.
        if (pad == dropPad)
        {
            g.setColour (Theme::sky);
            g.strokePath (outline, juce::PathStrokeType (2.0f));
        }
        else
        {
            g.setColour (held ? Theme::orange : Theme::hairline);
            g.strokePath (outline, juce::PathStrokeType (1.0f));
        }

        // The two lines are centred as a block of 27: 11 for the number, 1 between and 15 for the
        // name. A pad 38 high leaves 5.5 above and below.
        const auto top = area.getY() + (area.getHeight() - 27.0f) / 2.0f;
        g.setFont (Theme::font (9.0f, 4));
        g.setColour (held ? juce::Colours::black.withAlpha (0.6f) : Theme::textDim);
        g.drawText (juce::String (pad + 1),
                    juce::Rectangle<float> (area.getX() + 6.0f, top, area.getWidth() - 12.0f, 11.0f),
                    juce::Justification::centred, false);

        g.setFont (Theme::font (11.5f, 4));
        g.setColour (held ? juce::Colour (0xFF000000) : Theme::textMuted);
        // While its file is decoded the pad says so, and plays what it had before.
        g.drawText (hub.padBank->isLoading (pad) ? juce::String (juce::CharPointer_UTF8 ("Loading\xe2\x80\xa6"))
                                                 : entries[(size_t) pad].name,
                    juce::Rectangle<float> (area.getX() + 6.0f, top + 12.0f, area.getWidth() - 12.0f, 15.0f),
                    juce::Justification::centred, true);
    }
}
} // namespace ProUI
