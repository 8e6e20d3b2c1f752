/*
 * Keeps two tabs in step with the library and the automatic mix. Library changes arrive through
 * changeListenerCallback, which refills the chooser and marks the track list stale; the sorting
 * waits until that list is showing, opened or browsed. The automatic mix is polled in refresh and
 * reached only through autoMixControl, so the panel holds no copy of its state. shownMix is the
 * hub of the mix tab: the chooser, the rows, the button and the label follow it, and it is empty
 * when the library has no mixes.
 */
#include "ui/decks/DeckSidePanel.h"

#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"

namespace
{
constexpr float sidePanelCornerRadius = 22.0f;
constexpr int contentInset = 12;
constexpr int tabsHeight = 28;
constexpr int tabsWidth = 156;
constexpr int sectionGap = 12;
constexpr int searchHeight = 28;
constexpr int searchGap = 6;
// Also the width of the auto-mix button, which is cut from the right of this row.
constexpr int mixRowHeightTop = 40;
constexpr int chooserMaxWidth = 180;
constexpr int chooserHeight = 28;
constexpr int labelHeight = 14;
constexpr int libraryListInset = 10;
constexpr int mixListInset = 4;
const juce::String panelTabKey = "decks.panelTab";
const juce::String playTooltip = "Auto-mix: play this mix across decks A and B";
} // namespace

// The three functions hold a reference to the decks, which must outlive the control. Progress is a
// fresh copy on each call, so a caller can keep it after the automatic mix has ended.
DeckSidePanel::AutoMixControl DeckSidePanel::decksAutoMix (LiveDecks& decks)
{
    return {[&decks]() -> std::optional<AutoMixProgress>
            {
                if (!decks.autoMix.has_value())
                    return std::nullopt;

                const auto& running = *decks.autoMix;
                return AutoMixProgress {running.mixId, running.trackIds, running.transitions, running.currentEntry};
            },
            [&decks] (const juce::String& mixId, int entry) { decks.startAutoMix (mixId, entry); },
            [&decks] { decks.stopAutoMix(); }};
}

// A given control replaces the decks' own completely, even where its functions are empty.
DeckSidePanel::DeckSidePanel (LiveDecks& liveDecks, std::optional<AutoMixControl> control)
    : live (liveDecks)
    , autoMixControl (control.has_value() ? std::move (*control) : decksAutoMix (liveDecks))
    , autoMix (Theme::Icon::play, Theme::sky)
    , libraryList (*this, liveDecks)
    , mixList (*this, liveDecks)
{
    mixViewport.setScrollBarsShown (true, false);
    libraryViewport.setScrollBarsShown (true, false);
    // The false leaves ownership with this panel: the lists are members, and a viewport that owned
    // them would delete them a second time.
    mixViewport.setViewedComponent (&mixList, false);
    libraryViewport.setViewedComponent (&libraryList, false);

    for (auto* child :
         std::initializer_list<juce::Component*> {&tabs, &chooser, &autoMix, &mixViewport, &libraryViewport, &search})
        addAndMakeVisible (child);

    tabs.onChange = [this] (int index) { setTab (index == 1 ? "library" : "mix"); };
    chooser.onChange = [this] { chooserChanged(); };
    autoMix.onClick = [this] { autoMixClicked(); };
    autoMix.setTooltip (playTooltip);
    search.onChange = [this] (const juce::String& text)
    {
        libraryList.setFilter (text);
        resized();
    };

    // The chooser is filled before setTab runs, because the visibility of the mix controls depends
    // on mixIds.
    rebuildMixChooser();
    libraryList.setFilter (search.editor.getText());
    libraryOf().addChangeListener (this);
    // This callback captures the panel, so the destructor has to clear it before the decks can
    // call it again.
    live.refreshBrowseList = [this] { libraryList.refilterIfStale(); };
    // Without a stored value the mix tab opens. setTab writes the name back, so an unknown stored
    // name becomes "mix".
    setTab (live.appState().settings().getValue (panelTabKey, "mix"));
}

DeckSidePanel::~DeckSidePanel()
{
    // Both ways in from outside are closed first, so that no callback reaches a half-dismantled
    // panel.
    libraryOf().removeChangeListener (this);
    live.refreshBrowseList = nullptr;
    // The lists are declared after the viewports and therefore destroyed before them, so the
    // viewports let go of them here.
    mixViewport.setViewedComponent (nullptr, false);
    libraryViewport.setViewedComponent (nullptr, false);
    removeAllChildren();
    background.clear();
}

tarnwick::Library& DeckSidePanel::libraryOf() const
{
    return live.appState().library;
}

std::optional<DeckSidePanel::AutoMixProgress> DeckSidePanel::autoMixProgress() const
{
    // An empty function reads as no automatic mix; calling it would throw.
    return autoMixControl.progress ? autoMixControl.progress() : std::nullopt;
}

bool DeckSidePanel::keysCompatible (const tarnwick::MusicalKey& a, const tarnwick::MusicalKey& b) noexcept
{
    // The numbers lie on a wheel of 12, so the shorter way round counts: 12 and 1 are 11 apart
    // directly but 12 - 11 = 1 round the wheel, and match in the same mode. 12 and 2 give 2 and do
    // not. Across modes only equal numbers match.
    const int steps = std::abs (a.camelotNumber() - b.camelotNumber());
    const int d = std::min (steps, 12 - steps);
    return a.minor == b.minor ? d < 2 : d == 0;
}

juce::String DeckSidePanel::mixChooserText (const juce::String& mixName)
{
    // The framework's combo box refuses an empty item text; the stored name stays empty.
    return mixName.isEmpty() ? juce::String ("Untitled mix") : mixName;
}

void DeckSidePanel::setTab (const juce::String& name)
{
    const bool library = name == "library";
    tabs.selected = library ? 1 : 0;
    tabs.repaint();
    live.appState().settings().setValue (panelTabKey, library ? "library" : "mix");
    updateVisibility();

    if (library)
        libraryList.refilterIfStale();
    // resized places only the parts of the open tab, so each switch needs a new layout.
    resized();
    repaint();
}

void DeckSidePanel::updateVisibility()
{
    const bool library = isLibraryTab();
    // Without mixes the chooser and button disappear, and paint writes a hint in their place.
    const bool anyMix = !mixIds.isEmpty();
    chooser.setVisible (!library && anyMix);
    autoMix.setVisible (!library && anyMix);
    search.setVisible (library);
    libraryViewport.setVisible (library);
    mixViewport.setVisible (!library);
}

void DeckSidePanel::rebuildMixChooser()
{
    mixIds.clear();
    chooser.clear (juce::dontSendNotification);

    for (const auto& mix : libraryOf().mixes)
    {
        mixIds.add (mix.id);
        // The size after adding is the item id, so ids start at 1; the combo box reserves 0 for no
        // selection.
        chooser.addItem (mixChooserText (mix.name), mixIds.size());
    }

    // A shown mix that still exists stays. Otherwise the choice falls to the app's current mix,
    // then the first mix with entries, then the first mix of all.
    if (!mixIds.contains (shownMix))
    {
        shownMix.clear();
        const auto& current = live.appState().currentMixId;

        if (mixIds.contains (current))
        {
            shownMix = current;
        }
        else
        {
            for (const auto& mix : libraryOf().mixes)
            {
                if (!mix.entries.empty())
                {
                    shownMix = mix.id;
                    break;
                }
            }

            if (shownMix.isEmpty() && !mixIds.isEmpty())
                shownMix = mixIds[0];
        }
    }

    // Selecting silently keeps chooserChanged from running, which would overwrite the app's
    // current mix with a choice the user did not make.
    if (shownMix.isNotEmpty())
        chooser.setSelectedId (mixIds.indexOf (shownMix) + 1, juce::dontSendNotification);

    // This also runs with an empty id, so the rows of a deleted last mix do not linger. The id
    // goes in first because refresh builds the rows from it.
    mixList.setMixId (shownMix);
    mixList.refresh();
    updateVisibility();
    resized();
    repaint();
}

// Shows a mix without making it the app's current one; only chooserChanged does that, after a
// user's choice.
void DeckSidePanel::showMix (const juce::String& mixId)
{
    shownMix = mixId;
    chooser.setSelectedId (mixIds.indexOf (mixId) + 1, juce::dontSendNotification);
    mixList.setMixId (mixId);
    mixList.refresh();
    resized();
}

void DeckSidePanel::chooserChanged()
{
    // By item id, never by index: item id p + 1 belongs to mix ids[p].
    const int position = chooser.getSelectedId() - 1;

    // With nothing selected the id is 0 and the position -1, which ends here.
    if (!juce::isPositiveAndBelow (position, mixIds.size()))
        return;

    showMix (mixIds[position]);
    live.appState().currentMixId = shownMix;
}

void DeckSidePanel::autoMixClicked()
{
    if (shownMix.isEmpty())
        return;

    const auto progress = autoMixProgress();

    // The button stops only the mix it shows. While another mix runs, it starts the shown one from
    // its first entry.
    if (progress.has_value() && progress->mixId == shownMix)
    {
        if (autoMixControl.stop)
            autoMixControl.stop();
    }
    else if (autoMixControl.start)
    {
        autoMixControl.start (shownMix, 0);
    }
}

void DeckSidePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildMixChooser();
    // Marking comes before the check below, since refilterIfStale does nothing on a list that is
    // not stale.
    libraryList.libraryChanged();

    // Hidden (another screen, or the mix tab), the list sorts when it is shown or browsed.
    if (libraryList.isShowing())
        libraryList.refilterIfStale();
}

void DeckSidePanel::refresh (int tick)
{
    const auto progress = autoMixProgress();

    // Follow an automatic mix started elsewhere; the user's current mix stays theirs.
    if (progress.has_value() && progress->mixId != shownMix && mixIds.contains (progress->mixId))
        showMix (progress->mixId);

    const bool playingShown = progress.has_value() && progress->mixId == shownMix;
    const int icon = playingShown ? Theme::Icon::stop : Theme::Icon::play;

    // The button is touched only when its state changes, not on each 16 ms tick.
    if (autoMix.icon != icon || autoMix.active != playingShown)
    {
        autoMix.icon = icon;
        autoMix.colour = playingShown ? Theme::orange : Theme::sky;
        autoMix.active = playingShown;
        autoMix.setTooltip (playingShown ? juce::String ("Stop auto-mix") : playTooltip);
        autoMix.repaint();
    }

    // The rest is slower work, done about every 160 ms.
    if (tick % slowRefreshTicks != 0)
        return;

    autoMix.repaint();
    const int heightBefore = mixList.getHeight();
    mixList.refresh();

    // Other rows can change the list's height, so the layout is run again to fit its width to the
    // viewport.
    if (mixList.getHeight() != heightBefore)
        resized();

    // The label shows the automatic mix's state and tempo, which can change without any other
    // repaint of this area.
    repaint (labelRect);

    if (libraryViewport.isVisible())
    {
        libraryList.refilterIfStale(); // the library changed while the list was hidden
        // Runs after the refilter, because it looks the selection up in the new rows. It also
        // brings back a list that was scrolled away from the selection.
        scrollBrowseSelectionIntoView();
        libraryList.repaint();
    }
}

void DeckSidePanel::scrollBrowseSelectionIntoView()
{
    const int row = libraryList.rowIds().indexOf (live.browseSelection);

    if (row < 0 || live.browseSelection.isEmpty())
        return;

    const int top = row * libraryRowHeight;
    const int viewTop = libraryViewport.getViewPositionY();
    const int viewHeight = libraryViewport.getViewHeight();

    // A fully visible row leaves the view alone. Otherwise its top goes to mid-view: row 20 starts
    // at 880, so a 400 px view moves to 680. Near the top the position stops at 0.
    if (top < viewTop || top + libraryRowHeight > viewTop + viewHeight)
        libraryViewport.setViewPosition (0, std::max (0, top - viewHeight / 2));
}

void DeckSidePanel::resized()
{
    auto content = getLocalBounds().reduced (contentInset);
    const auto tabRow = content.removeFromTop (tabsHeight);
    tabs.setBounds (tabRow.withWidth (std::min (tabsWidth, tabRow.getWidth())));
    content.removeFromTop (sectionGap);

    if (isLibraryTab())
    {
        search.setBounds (content.removeFromTop (searchHeight));
        content.removeFromTop (searchGap);
        libraryViewport.setBounds (content);
        // Only the width is set. The viewport scrolls by moving the list, so its position must be
        // kept, and its height belongs to its rows.
        libraryList.setBounds (libraryList.getX(), libraryList.getY(),
                               std::max (0, libraryViewport.getWidth() - libraryListInset), libraryList.getHeight());
    }
    else
    {
        auto row = content.removeFromTop (mixRowHeightTop);
        // The button takes its square first; the chooser gets what is left less an 8 px gap, up to
        // 180 px.
        autoMix.setBounds (row.removeFromRight (std::min (mixRowHeightTop, row.getWidth())));
        const int chooserWidth = std::max (0, std::min (chooserMaxWidth, row.getWidth() - 8));
        chooser.setBounds (row.getX(), row.getY() + (mixRowHeightTop - chooserHeight) / 2, chooserWidth,
                           std::min (chooserHeight, row.getHeight()));
        content.removeFromTop (8);
        labelRect = content.removeFromTop (labelHeight);
        content.removeFromTop (searchGap);
        mixViewport.setBounds (content);
        mixList.setBounds (mixList.getX(), mixList.getY(), std::max (0, mixViewport.getWidth() - mixListInset),
                           mixList.getHeight());
    }
}

void DeckSidePanel::paint (juce::Graphics& g)
{
    background.draw (g, *this,
                     [this] (juce::Graphics& cg)
                     {
                         Theme::setPanelRadius (*this, sidePanelCornerRadius);
                         Theme::drawPanel (cg, getLocalBounds().toFloat(), sidePanelCornerRadius);
                     });

    if (isLibraryTab())
        return;

    // No mix is found when the library has none, and the hint is drawn instead.
    if (const auto* mix = libraryOf().findMix (shownMix))
    {
        const auto progress = autoMixProgress();
        // The middle dot is given as UTF-8 bytes and needs CharPointer_UTF8, because a plain char
        // literal is read as ASCII.
        const auto text =
            progress.has_value() && progress->mixId == shownMix
                ? "Auto-mixing at " + juce::String (mix->masterBPM, 1) + " BPM"
                : juce::String (juce::CharPointer_UTF8 ("Tracklist \xc2\xb7 click a track to start there"));
        Theme::drawLabel (g, text, labelRect.toFloat(), juce::Justification::centredLeft, Theme::textMuted, 9.0f);
    }
    else
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (13.0f, 0));
        g.drawFittedText (
            "Create a mix in the Mix editor, then play it here across both decks.",
            juce::Rectangle<int> (14, 64, std::max (0, getWidth() - 28), std::max (0, std::min (60, getHeight() - 78))),
            juce::Justification::topLeft, 3);
    }
}

void DeckSidePanel::startDrag (juce::Component& source, const tarnwick::Track* track)
{
    if (track == nullptr)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&source);

    // Repeated calls during one gesture end here, so a running drag is not started again.
    if (container == nullptr || container->isDragAndDropActive())
        return;

    // The "track:" prefix is what the deck panels look for in a drop. The false keeps the drag
    // inside the container's own window.
    container->startDragging ("track:" + track->id, &source, makeTrackDragImage (*track), false, nullptr);
}
