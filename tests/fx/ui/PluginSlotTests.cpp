// The insert menu built over the host's states, the slot's label, tooltip and hover colour, and a press on the
// slot of a running hub.
#include "fx/host/HostRig.h"
#include "fx/ui/PluginSlot.h"
#include "fx/ui/support/ProRig.h"
#include "support/ScopedEnvironment.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
/** The menu as lines: "# header", "---", "item", "[x] ticked", "(off) disabled", "> submenu: a | b". */
juce::StringArray slotMenuLines (const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    // The iterator stays on one level by default, so submenus are flattened by the recursive call
    // below. A submenu "Acme" holding Wah becomes the single line "> Acme: Wah".
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            lines.add ("# " + item.text);
        else if (item.isSeparator)
            lines.add ("---");
        else if (item.subMenu != nullptr)
            lines.add ("> " + item.text + ": " + slotMenuLines (*item.subMenu).joinIntoString (" | "));
        else
            lines.add ((item.isTicked ? "[x] " : "") + juce::String (item.isEnabled ? "" : "(off) ") + item.text);
    }
    return lines;
}

// A made-up stereo effect description for the known list. Nothing is loaded from the path, so no
// such file has to exist.
juce::PluginDescription vst3Effect (const juce::String& name, const juce::String& maker, const juce::String& file)
{
    juce::PluginDescription description;
    description.name = name;
    description.manufacturerName = maker;
    description.pluginFormatName = "VST3";
    description.category = "Fx";
    description.fileOrIdentifier = file;
    // The id comes from the path, so two plug-ins with the same name and maker but different files
    // stay separate entries in the known list.
    description.uniqueId = file.hashCode();
    description.numInputChannels = description.numOutputChannels = 2;
    return description;
}

// Puts the expected menu together from sections, so the built-in block can be reused with or
// without a tick.
juce::StringArray joined (std::initializer_list<juce::StringArray> parts)
{
    juce::StringArray all;
    for (const auto& part : parts)
        all.addArray (part);
    return all;
}

// Built from the code point, so the comparison doesn't depend on the encoding of the source file.
const juce::String slotEllipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
} // namespace

TEST (PluginSlotMenu, followsTheHostsStates)
{
    HostRig rig;
    auto& host = *rig.host;
    const auto builtIns = host.builtInEffects();
    // Guards the expected lines below: they are copied from this same list, so an empty list would
    // otherwise go unnoticed.
    ASSERT_EQ (builtIns.size(), 6u);
    juce::StringArray builtInLines {"# Tarnwick effects"};
    for (const auto& description : builtIns)
        builtInLines.add (description.name);

    // No insert and no known plug-in.
    EXPECT_EQ (
        slotMenuLines (ProUI::PluginSlot::buildMenu (host, 0)),
        joined ({builtInLines, {"---", "# Plug-ins", "(off) No effect plug-ins installed", "---", "Rescan plug-ins"}}));

    // A bypassed built-in phaser, and a VST3 plug-in also named "Phaser" that is never ticked; two plug-ins of
    // one maker with one name carry their format.
    host.getKnownList().addType (vst3Effect ("Phaser", "Acme", "/p/a.vst3"));
    host.getKnownList().addType (vst3Effect ("Phaser", "Acme", "/p/b.vst3"));
    host.getKnownList().addType (vst3Effect ("Wah", "Acme", "/p/c.vst3"));
    // With no maker given, the plug-in is expected under "Other", which comes ahead of the named
    // makers.
    host.getKnownList().addType (vst3Effect ("Drive", "", "/p/d.vst3"));
    // The final true loads the insert bypassed, which is why the menu for deck 1 offers "Turn on"
    // and, after toggleBypass, "Bypass".
    ASSERT_TRUE (rig.loadAndWait (builtInEffect ("Phaser"), 1, nullptr, true));

    auto tickedBuiltIns = builtInLines;
    tickedBuiltIns.set (tickedBuiltIns.indexOf ("Phaser"), "[x] Phaser");
    EXPECT_EQ (slotMenuLines (ProUI::PluginSlot::buildMenu (host, 1)),
               joined ({{"Open editor" + slotEllipsis, "Turn on", "Remove", "---"},
                        tickedBuiltIns,
                        {"---", "# Plug-ins", "> Other: Drive", "> Acme: Phaser (VST3) | Phaser (VST3) | Wah", "---",
                         "Rescan plug-ins"}}));

    host.toggleBypass (1);
    EXPECT_EQ (slotMenuLines (ProUI::PluginSlot::buildMenu (host, 1))[1], "Bypass");
}

TEST (PluginSlotMenu, whileAScanRunsSaysSoAndCannotRescan)
{
    ScopedEnvironment environment;
    const auto plugins = dataFolder().getChildFile ("plugins");
    // create() also makes the missing plugins folder, which the write on the next line relies on.
    plugins.getChildFile ("Slow.fakevst").create();
    plugins.getChildFile ("Slow.fakevst").replaceWithText ("slow");
    environment.set ("TARNWICK_PLUGIN_PATH", plugins.getFullPathName());
    // These values are shared by all users of the fake format. A slowEntered left true by an
    // earlier test would end the wait below at once, and a release left signalled would let the
    // scan run through.
    FakeFormat::examinedCount() = 0;
    FakeFormat::slowEntered() = false;
    FakeFormat::slowRelease().reset();

    HostRig rig (true);
    rig.host->startScan();
    // From here the scan is held inside the slow file until slowRelease is signalled, so both
    // menus below are certain to be built in the middle of a scan.
    ASSERT_TRUE (pumpUntil ([] { return FakeFormat::slowEntered().load(); }));

    auto lines = slotMenuLines (ProUI::PluginSlot::buildMenu (*rig.host, 0));
    EXPECT_TRUE (lines.contains ("(off) Looking for plug-ins" + slotEllipsis)) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("(off) Rescan plug-ins"));

    // A plug-in found while the scan still runs changes the notice from "Looking for plug-ins" to
    // "Looking for more plug-ins" and moves it below the makers.
    rig.host->getKnownList().addType (vst3Effect ("Wah", "Acme", "/p/c.vst3"));
    lines = slotMenuLines (ProUI::PluginSlot::buildMenu (*rig.host, 0));
    // The first false leaves the header itself out and the second keeps the search case-sensitive,
    // so the comparison starts just after "# Plug-ins" and skips the built-in effects.
    EXPECT_EQ (lines.joinIntoString ("\n").fromFirstOccurrenceOf ("# Plug-ins\n", false, false),
               "> Acme: Wah\n(off) Looking for more plug-ins" + slotEllipsis + "\n---\n(off) Rescan plug-ins");

    // The scan has to be let go and finish before the rig is destroyed, or it would still be
    // waiting in the slow file.
    FakeFormat::slowRelease().signal();
    ASSERT_TRUE (pumpUntil ([&] { return rig.host->hasScanned(); }));
}

TEST (PluginSlotLabel, namesTheInsertOrItsLoadOrTheSlot)
{
    HostRig rig;
    auto& host = *rig.host;
    EXPECT_EQ (ProUI::PluginSlot::labelText (host, 0), "PLUG-IN");
    EXPECT_EQ (ProUI::PluginSlot::tooltipText (host, 0), "Insert an effect plug-in");

    host.load (builtInEffect ("Flanger"), 0);
    // Read before any messages are pumped, while the load is still under way.
    EXPECT_EQ (ProUI::PluginSlot::labelText (host, 0), "LOADING" + slotEllipsis);
    ASSERT_TRUE (pumpUntil ([&] { return !host.isLoading (0); }));
    EXPECT_EQ (ProUI::PluginSlot::labelText (host, 0), "FLANGER");
    // The label puts the name in capitals, while the tooltip keeps it as the plug-in spells it.
    EXPECT_EQ (ProUI::PluginSlot::tooltipText (host, 0), "Plug-in: Flanger");
    host.toggleBypass (0);
    EXPECT_EQ (ProUI::PluginSlot::tooltipText (host, 0), "Plug-in: Flanger (bypassed)");
}

TEST (PluginSlotLabel, theHoverColourMovesEveryChannelThreeTwentyEighthsToWhite)
{
    // 0x21 = 33: 255 - 222 * 25/28 = 56.78 → 56; 0x24 = 36: 255 - 219 * 25/28 = 59.46 → 59.
    EXPECT_EQ (ProUI::PluginSlot::hoverColour (Theme::surface),
               juce::Colour ((juce::uint8) 56, (juce::uint8) 56, (juce::uint8) 59, (juce::uint8) 255));
    // Alpha is left out of the move. Treated like the other channels, 0x80 = 128 would become 255
    // - 127 * 25/28 = 141.6 → 141 and fail here.
    EXPECT_EQ (ProUI::PluginSlot::hoverColour (juce::Colour (0x80000000)).getAlpha(), 0x80);
}

TEST (PluginSlot, aPressAfterTheScanOpensTheMenuWithoutScanningAgain)
{
    ProRig rig;
    auto& screen = rig.build();
    // Building the screen may leave a scan running. It must be over before the press, or
    // isScanning below could be true for a reason other than the press.
    ASSERT_TRUE (rig.waitForScan());
    ASSERT_TRUE (rig.hub().pluginHost->hasScanned());

    auto* slot = screen.getDeckPanel (0).getPluginSlot();
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (slot->getWidth(), 104);
    EXPECT_EQ (slot->getHeight(), 22);
    slot->mouseDown (mouseEventAt (*slot, {10.0f, 10.0f}, {10.0f, 10.0f}));
    EXPECT_FALSE (rig.hub().pluginHost->isScanning());
    // The press leaves a menu open. It is dismissed, and the messages this posts are run, while
    // the slot still exists.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (20);
}
} // namespace tarnwick::test
