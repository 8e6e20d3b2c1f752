// The panel beside the decks: a mix tab that shows a stored mix's tracklist and starts or stops the
// automatic mix across both decks, and a library tab with a searchable list of every track, each row with
// a preview button and load buttons for deck A and deck B. The filtered library list is also LiveDecks'
// browse list, which the controller's browse commands walk. Both lists are drag sources of "track:" plus a
// track id. The screen calls refresh on every 16 ms tick. Message thread only.
#pragma once

#include "model/TransitionSpec.h"
#include "ui/decks/LiveDecks.h"
#include "ui/theme/PanelBackgroundCache.h"
#include "ui/theme/RoundButton.h"
#include "ui/theme/SearchField.h"
#include "ui/theme/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class DeckSidePanel final : public juce::Component, private juce::ChangeListener
{
public:
    static constexpr int libraryRowHeight = 44;
    static constexpr int mixRowHeight = 42;
    static constexpr int mixRowWithTransitionHeight = 58;
    /** A press that moves this far (rounded) is a drag; anything less is a click. */
    static constexpr int dragThresholdPixels = 6;
    static constexpr int slowRefreshTicks = 10;

    /** What the panel shows of a running automatic mix. */
    struct AutoMixProgress
    {
        juce::String mixId;
        juce::StringArray trackIds;
        std::vector<tarnwick::TransitionSpec> transitions; // out of every entry but the last
        int currentEntry = 0;
    };

    /** The panel's way to the automatic mix of LiveDecks: its progress while one runs, and starting and
        stopping it. Empty functions mean that none runs and none can be started. */
    struct AutoMixControl
    {
        std::function<std::optional<AutoMixProgress>()> progress;
        std::function<void (const juce::String& mixId, int entry)> start;
        std::function<void()> stop;
    };

    /** The library tab's list of tracks: 44 px rows, as tall as its rows. */
    class LibraryList final : public juce::Component, public juce::TooltipClient
    {
    public:
        enum Zone
        {
            body = -1,
            preview = 0,
            deckA = 1,
            deckB = 2
        };

        LibraryList (DeckSidePanel& owner, LiveDecks& liveDecks);

        /** Keeps the tracks whose title or artist holds the text (any case) or whose key is the text in upper
            case, sorted by title in natural order; they become the browse list. The library is sorted once per
            change, not per filter. */
        void setFilter (const juce::String& text);
        /** The library changed: sorted again at the next filter, so a hidden list costs nothing. */
        void libraryChanged() noexcept { sortedIsStale = true; }
        /** Filters again with the same text when the library changed since the last filter. */
        void refilterIfStale();
        bool isStale() const noexcept { return sortedIsStale; }
        const juce::StringArray& rowIds() const noexcept { return ids; }
        /** The row at y (−1 above the list), whether or not a track is there. */
        static int rowAt (float y) noexcept;
        /** The zone under x in a list `width` px wide. */
        static Zone zoneAt (float x, int width) noexcept;
        int hoverRow() const noexcept { return hoveredRow; }
        int hoverZone() const noexcept { return hoveredZone; }

        // juce::Component and juce::TooltipClient
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        juce::String getTooltip() override { return tooltip; }

    private:
        void paintRow (juce::Graphics& g, int row, const tarnwick::Track& track,
                       const std::optional<tarnwick::MusicalKey>& referenceKey);

        /** What the filter needs of a track, in title order. */
        struct SortedTrack
        {
            juce::String id, title, artist, upperKey;
        };

        DeckSidePanel& panel;
        LiveDecks& live;
        std::vector<SortedTrack> sorted;
        bool sortedIsStale = true;
        juce::String filterText;
        juce::StringArray ids;
        juce::String tooltip;
        int hoveredRow = -1;
        int hoveredZone = -1;
    };

    /** The mix tab's tracklist: the shown mix's entries, or the running automatic mix's tracks. */
    class MixList final : public juce::Component
    {
    public:
        struct Row
        {
            juce::String trackId;
            std::optional<tarnwick::TransitionSpec> transition; // into the next entry
        };

        MixList (DeckSidePanel& owner, LiveDecks& liveDecks);

        void setMixId (const juce::String& id) { mixId = id; }
        const juce::String& shownMixId() const noexcept { return mixId; }
        /** Rebuilds the rows from the stored mix, or from the automatic mix while it plays this mix. */
        void refresh();
        const std::vector<Row>& rowList() const noexcept { return rows; }
        bool isLive() const noexcept { return live; }
        /** The row whose bottom is first below y; −1 beyond the last. */
        int rowAt (float y) const noexcept;
        static int heightOf (const Row& row) noexcept;

        // juce::Component
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

    private:
        DeckSidePanel& panel;
        LiveDecks& liveDecks;
        juce::String mixId;
        std::vector<Row> rows;
        bool live = false;
    };

    /** Without a control the panel drives the automatic mix of `liveDecks` itself (see decksAutoMix). */
    explicit DeckSidePanel (LiveDecks& liveDecks, std::optional<AutoMixControl> autoMixControl = std::nullopt);
    ~DeckSidePanel() override;

    /** "library" opens the library tab, any other name the mix tab; remembered in "decks.panelTab". */
    void setTab (const juce::String& name);
    bool isLibraryTab() const noexcept { return tabs.selected == 1; }
    /** Every tick: follows an automatic mix started elsewhere and shows the button's state; every 10th tick
        also rebuilds the mix rows and scrolls the browse selection into view. */
    void refresh (int tick);
    /** Refills the chooser from the library's mixes and picks the mix to show. */
    void rebuildMixChooser();
    /** Starts dragging "track:" and the id from `source` when a drag-and-drop container holds it. */
    void startDrag (juce::Component& source, const tarnwick::Track* track);

    /** Whether two keys mix well: the same mode at most one step apart on the wheel, or the same number in
        the other mode. */
    static bool keysCompatible (const tarnwick::MusicalKey& a, const tarnwick::MusicalKey& b) noexcept;
    /** The control of the decks' own automatic mix: LiveDecks::autoMix, startAutoMix and stopAutoMix; empty
        while the decks have no automatic mix. */
    static AutoMixControl decksAutoMix (LiveDecks& liveDecks);
    /** The chooser's text for a mix name. */
    static juce::String mixChooserText (const juce::String& mixName);

    // Parts for the screen's tests and demonstrations.
    const juce::String& shownMixId() const noexcept { return shownMix; }
    const juce::StringArray& chooserMixIds() const noexcept { return mixIds; }
    juce::ComboBox& mixChooser() noexcept { return chooser; }
    RoundButton& autoMixButton() noexcept { return autoMix; }
    SearchField& searchField() noexcept { return search; }
    juce::Viewport& libraryView() noexcept { return libraryViewport; }
    juce::Viewport& mixView() noexcept { return mixViewport; }
    LibraryList& library() noexcept { return libraryList; }
    MixList& mixes() noexcept { return mixList; }
    juce::Rectangle<int> labelBounds() const noexcept { return labelRect; }
    std::optional<AutoMixProgress> autoMixProgress() const;

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void showMix (const juce::String& mixId);
    void chooserChanged();
    void autoMixClicked();
    void updateVisibility();
    void scrollBrowseSelectionIntoView();
    tarnwick::Library& libraryOf() const;

    LiveDecks& live;
    AutoMixControl autoMixControl;
    Segmented tabs {juce::StringArray {"Mix", "Library"}};
    juce::ComboBox chooser;
    RoundButton autoMix;
    juce::Viewport mixViewport, libraryViewport;
    SearchField search {"Search"};
    LibraryList libraryList;
    MixList mixList;
    juce::StringArray mixIds; // position p belongs to the chooser item with id p + 1
    juce::String shownMix;
    juce::Rectangle<int> labelRect;
    PanelBackgroundCache background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckSidePanel)
};
