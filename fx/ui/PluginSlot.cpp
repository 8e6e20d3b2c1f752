/*
 * Shows the state of one deck's insert and builds the menu that changes it. The slot keeps no copy
 * of the host's state: label, colours and menu are read from the host when needed, and a change
 * message from the host refreshes the tooltip and repaints. A click first sees to it that a scan
 * has been started, then opens the menu. Menu choices call the host directly, and their effect
 * comes back through the change message.
 */
#include "fx/ui/PluginSlot.h"

#include "fx/host/PluginHost.h"
#include "fx/ui/TarnwickPro.h"
#include "ui/theme/Theme.h"

#include <map>

namespace ProUI
{
namespace
{
juce::String slotEllipsis()
{
    return juce::String::charToString ((juce::juce_wchar) 0x2026);
}
} // namespace

PluginSlot::PluginSlot (TarnwickPro& hub, int deckIndex)
    : pro (hub)
    , deck (deckIndex)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Paired with the removal in the destructor, without which the host would call a deleted slot.
    // The host must therefore outlive the slot.
    pro.pluginHost->addChangeListener (this);
    setTooltip (tooltipText (*pro.pluginHost, deck));
}

PluginSlot::~PluginSlot()
{
    pro.pluginHost->removeChangeListener (this);
}

juce::String PluginSlot::labelText (const tarnwick::PluginHost& host, int deck)
{
    // Loading comes first, so a name the host may already have for the deck is hidden until
    // loading ends.
    if (host.isLoading (deck))
        return "LOADING" + slotEllipsis();
    const auto name = host.pluginName (deck);
    return name.isNotEmpty() ? name.toUpperCase() : juce::String ("PLUG-IN");
}

juce::String PluginSlot::tooltipText (const tarnwick::PluginHost& host, int deck)
{
    const auto name = host.pluginName (deck);
    if (name.isEmpty())
        return "Insert an effect plug-in";
    return "Plug-in: " + name + (host.isBypassed (deck) ? " (bypassed)" : "");
}

juce::Colour PluginSlot::hoverColour (juce::Colour colour)
{
    // Shrinks the distance to white to 25/28 and drops the fraction: 0 becomes 27, 100 becomes 116
    // and 255 stays 255. Alpha is passed on unchanged.
    const auto lift = [] (juce::uint8 channel) { return (juce::uint8) (255.0 - (255.0 - channel) * (25.0 / 28.0)); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), colour.getAlpha());
}

// The menu's actions run after this function has returned, so they hold the host by reference and
// the deck by value. The host has to live as long as the menu; the slot itself is not needed by
// them.
juce::PopupMenu PluginSlot::buildMenu (tarnwick::PluginHost& host, int deck)
{
    juce::PopupMenu menu;
    const auto current = host.pluginName (deck);
    const bool scanning = host.isScanning();

    if (current.isNotEmpty())
    {
        menu.addItem ("Open editor" + slotEllipsis(), [&host, deck] { host.openEditor (deck); });
        menu.addItem (host.isBypassed (deck) ? "Turn on" : "Bypass", [&host, deck] { host.toggleBypass (deck); });
        menu.addItem ("Remove", [&host, deck] { host.removeInsert (deck); });
        menu.addSeparator();
    }

    // Makes the action for one description. The description is copied into it because the lists it
    // comes from may be gone by the time the item is chosen. Opening the editor is handed to
    // host.load as its callback, not called straight after it.
    const auto load = [&host, deck] (const juce::PluginDescription& description) {
        return [&host, deck, description] { host.load (description, deck, [&host, deck] { host.openEditor (deck); }); };
    };

    const auto* plugin = host.plugin (deck);
    const auto currentFormat = plugin != nullptr ? plugin->getPluginDescription().pluginFormatName : juce::String();

    menu.addSectionHeader ("Tarnwick effects");
    for (const auto& description : host.builtInEffects())
    {
        juce::PopupMenu::Item item (description.name);
        // The name alone is not enough, since a scanned plug-in may share it with a built-in
        // effect; the format must match too.
        item.isTicked =
            current.isNotEmpty() && description.name == current && description.pluginFormatName == currentFormat;
        item.action = load (description);
        menu.addItem (std::move (item));
    }

    menu.addSeparator();
    menu.addSectionHeader ("Plug-ins");

    const auto groups = host.effectPluginsByManufacturer();
    if (groups.empty())
    {
        menu.addItem (scanning ? "Looking for plug-ins" + slotEllipsis()
                               : juce::String ("No effect plug-ins installed"),
                      false, false, nullptr);
    }
    else
    {
        for (const auto& group : groups)
        {
            // A plug-in installed in two formats appears twice under one name. "Echo" found as
            // VST3 and AudioUnit is listed as "Echo (VST3)" and "Echo (AudioUnit)", while a name
            // that occurs once stays bare.
            std::map<juce::String, int> nameCounts;
            for (const auto& description : group.descriptions)
                ++nameCounts[description.name];

            juce::PopupMenu submenu;
            for (const auto& description : group.descriptions)
            {
                const auto label = nameCounts[description.name] > 1
                                       ? description.name + " (" + description.pluginFormatName + ")"
                                       : description.name;
                submenu.addItem (label, load (description));
            }
            menu.addSubMenu (group.name, submenu);
        }
        // The groups above are what the host knows so far; this disabled line tells that the list
        // may still grow.
        if (scanning)
            menu.addItem ("Looking for more plug-ins" + slotEllipsis(), false, false, nullptr);
    }

    menu.addSeparator();
    menu.addItem ("Rescan plug-ins", !scanning, false, [&host] { host.startScan(); });
    return menu;
}

void PluginSlot::showMenu()
{
    buildMenu (*pro.pluginHost, deck)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (getScreenBounds()));
}

void PluginSlot::mouseDown (const juce::MouseEvent&)
{
    // Comes before showMenu(), because the menu is a snapshot and does not change once it is open.
    if (!pro.pluginHost->hasScanned())
        pro.pluginHost->startScan(); // does nothing while a scan runs
    showMenu();
}

void PluginSlot::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The tooltip is stored text and has to be set again, whereas paint() reads the label anew.
    setTooltip (tooltipText (*pro.pluginHost, deck));
    repaint();
}

void PluginSlot::paint (juce::Graphics& g)
{
    const auto& host = *pro.pluginHost;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool hasInsert = host.pluginName (deck).isNotEmpty();
    // A bypassed insert keeps its name but gets the same colours as an empty slot.
    const bool active = hasInsert && !host.isBypassed (deck);

    g.setColour (active ? Theme::sky : (isMouseOver() ? hoverColour (Theme::surface) : Theme::surface));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    const auto text = labelText (host, deck);
    const auto font = Theme::font (10.0f, 4);
    // Icon and label are centred as one group, the label starting 15 pixels in. In a slot 100
    // wide, a text of 40 gives a label of 42 and a group of 57, starting at 21.5. The limit of w -
    // 29 leaves 7 pixels at either end for long names, which are then cut with an ellipsis.
    const auto labelWidth = std::min (w - 29.0f, Theme::textWidth (font, text) + 2.0f);
    const auto x0 = w / 2.0f - (labelWidth + 15.0f) / 2.0f;
    const auto colour = active ? juce::Colour (0xFF000000) : Theme::textMuted;

    g.setColour (colour);
    g.fillRoundedRectangle (x0, h / 2.0f - 4.0f, 8.0f, 8.0f, 1.5f);
    g.fillEllipse (x0 + 6.0f, h / 2.0f - 2.5f, 5.0f, 5.0f);
    g.fillEllipse (x0 + 1.5f, h / 2.0f - 6.5f, 5.0f, 5.0f);

    // At 29 pixels or less no room is left for text, and only the icon is drawn.
    if (labelWidth > 0.0f)
    {
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (x0 + 15.0f, 0.0f, labelWidth, h), juce::Justification::centredLeft,
                    true);
    }
}
} // namespace ProUI
