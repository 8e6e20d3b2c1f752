/*
 * Builds the context menu for the table's selected tracks and hands it to `presentMenu`.
 * `showMenu` first settles the selection, then `buildMenu` reads the preview, library and stem
 * state of that moment to choose the items and their texts. The actions run later on copied ids
 * and mostly go through the application state; the table itself is needed only to toggle the
 * preview and to start a new mix. `toPopupMenu` turns the finished list into the framework's menu.
 */
#include "ui/library/TrackContextMenu.h"

#include "app/ShowError.h"
#include "platform/RevealFile.h"
#include "ui/library/TrackTable.h"

namespace
{
// Calls itself for a sub-menu, whose popup is filled completely before it is added to its parent.
void addItems (juce::PopupMenu& popup, const TrackMenu& menu)
{
    for (const auto& item : menu)
    {
        switch (item.kind)
        {
            case TrackMenuItem::Kind::separator:
                popup.addSeparator();
                break;
            case TrackMenuItem::Kind::subMenu:
            {
                juce::PopupMenu sub;
                addItems (sub, item.subItems);
                popup.addSubMenu (item.text, sub, item.enabled);
                break;
            }
            case TrackMenuItem::Kind::action:
            {
                juce::PopupMenu::Item entry (item.text);
                entry.setEnabled (item.enabled);
                entry.setAction (item.action);
                popup.addItem (std::move (entry));
                break;
            }
        }
    }
}

TrackMenuItem actionItem (juce::String text, bool enabled, std::function<void()> action)
{
    return {TrackMenuItem::Kind::action, std::move (text), enabled, std::move (action), {}};
}

// For texts with bytes beyond ASCII, such as the ellipsis: juce::String's plain constructor from
// `const char*` expects ASCII only.
juce::String menuText (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

juce::PopupMenu toPopupMenu (const TrackMenu& menu)
{
    juce::PopupMenu popup;
    addItems (popup, menu);
    return popup;
}

void TrackTable::showMenu (int row)
{
    // A row of -1 or past the last id opens no menu.
    if (!juce::isPositiveAndBelow (row, rowIds.size()))
        return;

    // A click inside the selection keeps it, so the menu acts on all selected tracks; a click on
    // another row selects that row first.
    if (!table.isRowSelected (row))
        table.selectRow (row); // through the list, so the remembered selection follows

    // Read only now, after the clicked row has joined the selection.
    const auto ids = selectedIds();
    if (ids.isEmpty() || !presentMenu)
        return;

    presentMenu (buildMenu (ids));
}

TrackMenu TrackTable::buildMenu (const juce::StringArray& ids)
{
    TrackMenu menu;
    if (ids.isEmpty())
        return menu;

    // Every action runs later, when the item is picked: it holds copies of the ids and skips its work when
    // the table is gone by then. The application state outlives the table.
    const juce::Component::SafePointer<TrackTable> alive (this);
    auto* appState = &state;
    // The preview, info, deck and file manager items act on this one track however many are
    // selected; the mix, analysis and removal items take all ids.
    const auto first = ids[0];
    const auto n = ids.size();

    // Wraps work so that the table is looked for when the item is picked, not when the menu is
    // built. Work that needs the table gets it as a reference and needs no check of its own.
    auto guarded = [alive] (std::function<void (TrackTable&)> work)
    {
        return [alive, work = std::move (work)]
        {
            if (auto* owner = alive.getComponent())
                work (*owner);
        };
    };

    // Preview and information
    const auto previewPlaying = state.preview.currentKey() == first && state.preview.isAskedToPlay();
    menu.push_back (actionItem (previewPlaying ? "Pause preview" : "Preview", true,
                                guarded ([first] (TrackTable& owner) { owner.togglePreview (first); })));
    menu.push_back (actionItem (menuText ("Get info\xe2\x80\xa6"), true,
                                guarded (
                                    [first, appState] (TrackTable&)
                                    {
                                        if (appState->onShowTrackInfo)
                                            appState->onShowTrackInfo (first);
                                    })));
    menu.push_back (TrackMenuItem::separator());

    // Decks
    const auto decksServe = static_cast<bool> (state.onLoadToDeck);
    for (int deck = 0; deck < 2; ++deck)
        menu.push_back (actionItem (deck == 0 ? "Load to deck A" : "Load to deck B", decksServe,
                                    guarded (
                                        [first, deck, appState] (TrackTable&)
                                        {
                                            if (appState->onLoadToDeck)
                                                appState->onLoadToDeck (first, deck);
                                        })));
    menu.push_back (TrackMenuItem::separator());

    // Mixes
    TrackMenuItem addToMix {TrackMenuItem::Kind::subMenu, "Add to mix", true, {}, {}};
    // Each action copies the mix's id instead of keeping a reference, because the list of mixes
    // can change before the item is picked.
    for (const auto& mix : state.library.mixes)
        addToMix.subItems.push_back (actionItem (mix.name, true,
                                                 guarded ([ids, mixId = mix.id, appState] (TrackTable&)
                                                          { appState->library.addTracksToMix (mixId, ids); })));
    if (!state.library.mixes.empty())
        addToMix.subItems.push_back (TrackMenuItem::separator());
    // Shared by the last item of the sub-menu and the item below it, so both start a mix from the
    // same ids.
    auto newMix = [ids] (TrackTable& owner)
    {
        if (owner.onNewMix)
            owner.onNewMix (ids);
    };
    addToMix.subItems.push_back (actionItem (menuText ("New mix\xe2\x80\xa6"), true, guarded (newMix)));
    menu.push_back (std::move (addToMix));
    menu.push_back (
        actionItem (n == 1 ? juce::String ("New mix from selection") : "New mix from " + juce::String (n) + " tracks",
                    true, guarded (newMix)));
    menu.push_back (TrackMenuItem::separator());

    // Stems
    juce::StringArray busy, splittable, readyWithSix, readyWithOther;
    // Puts each id in at most one group. The queue is asked first, so a track that is waiting or
    // being split is not offered for splitting again, whatever its stored status; an id the
    // library no longer knows is left out.
    for (const auto& id : ids)
    {
        if (state.stems.isQueuedOrSplitting (id))
        {
            busy.add (id);
            continue;
        }
        const auto* track = state.library.findTrack (id);
        if (track == nullptr)
            continue;
        if (track->stemStatus != tarnwick::StemStatus::ready)
            splittable.add (id);
        else if (track->stemCount == 6)
            readyWithSix.add (id);
        else
            readyWithOther.add (id);
    }

    const auto b = busy.size(), s = splittable.size();
    // Stopping is offered only when nothing in the selection is left to split. Two busy tracks
    // alone give "Stop splitting 2 tracks"; two busy and one unsplit give "Split stems" for the
    // one. With neither, "Split stems" shows greyed out.
    if (b >= 1 && s == 0)
        menu.push_back (
            actionItem (b == 1 ? juce::String ("Stop splitting") : "Stop splitting " + juce::String (b) + " tracks",
                        true, guarded ([busy, appState] (TrackTable&) { appState->stems.cancel (busy); })));
    else
        menu.push_back (actionItem (
            s < 2 ? juce::String ("Split stems") : "Split stems for " + juce::String (s) + " tracks", s >= 1,
            guarded ([splittable, appState] (TrackTable&) { appState->stems.splitTracks (splittable); })));

    // Ready tracks with 6 stems are offered 4, and those with another count are offered 6. A
    // selection holding both kinds gets both items, each acting on its own group.
    const auto r4 = readyWithOther.size(), r6 = readyWithSix.size();
    if (r4 >= 1)
        menu.push_back (actionItem (
            "Split again with 6 stems" + (r4 >= 2 ? " (" + juce::String (r4) + " tracks)" : juce::String()), true,
            guarded ([readyWithOther, appState] (TrackTable&) { appState->stems.split (readyWithOther, 6, true); })));
    if (r6 >= 1)
        menu.push_back (actionItem (
            "Split again with 4 stems" + (r6 >= 2 ? " (" + juce::String (r6) + " tracks)" : juce::String()), true,
            guarded ([readyWithSix, appState] (TrackTable&) { appState->stems.split (readyWithSix, 4, true); })));

    // Analysis and the file
    menu.push_back (actionItem ("Re-analyse", true,
                                guarded (
                                    [ids, appState] (TrackTable&)
                                    {
                                        for (const auto& id : ids)
                                            appState->library.reanalyse (id); // skips an id that is gone
                                    })));
    menu.push_back (actionItem ("Show in file manager", true,
                                guarded (
                                    [first, appState] (TrackTable&)
                                    {
                                        // Looked up when picked, not when the menu is built: the
                                        // track may have gone since, and a pointer into the
                                        // library must not be kept that long.
                                        const auto* track = appState->library.findTrack (first);
                                        if (track == nullptr)
                                            return;
                                        // The callback takes a copy of the file, so it doesn't
                                        // depend on the track still being there when the answer
                                        // comes.
                                        const juce::File file (track->path);
                                        tarnwick::platform::revealFile (
                                            file,
                                            [file] (bool opened)
                                            {
                                                if (!opened)
                                                    showError ("No file manager could show the folder of \"" +
                                                               file.getFileName() + "\". The file's path is " +
                                                               file.getFullPathName() + ".");
                                            });
                                    })));
    menu.push_back (TrackMenuItem::separator());

    // Removal, without confirmation; a preview of a removed track stops first
    menu.push_back (actionItem (
        n == 1 ? juce::String ("Remove from library") : "Remove " + juce::String (n) + " tracks from library", true,
        guarded (
            [ids, appState] (TrackTable&)
            {
                if (ids.contains (appState->preview.currentKey()))
                    appState->preview.stop();
                appState->library.removeTracks (ids);
            })));
    return menu;
}
