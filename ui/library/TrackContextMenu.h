// The track table's context menu as data: the items in order, each with its text, whether it can be
// picked and the action it runs, so that a test can read the menu a selection gets without opening it.
// `toPopupMenu` turns it into the framework's menu. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

struct TrackMenuItem
{
    enum class Kind
    {
        action,
        separator,
        subMenu
    };

    Kind kind = Kind::action;
    juce::String text;
    bool enabled = true;
    std::function<void()> action;        // run when the item is picked
    std::vector<TrackMenuItem> subItems; // the sub-menu's items

    static TrackMenuItem separator() { return {Kind::separator, {}, true, {}, {}}; }
};

using TrackMenu = std::vector<TrackMenuItem>;

/** The framework's popup menu of the same items; each item runs its action when picked. */
juce::PopupMenu toPopupMenu (const TrackMenu& menu);
