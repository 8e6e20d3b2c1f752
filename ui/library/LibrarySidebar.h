// The left column of the library screen: the two library views ("All tracks", "Find music"), the
// library's mixes with a small new-mix button, and the analysis and stem-separation status lines at the
// bottom. It is where track drags from the table land: on a mix row they are appended to that mix, anywhere
// else in the mix list they make a new mix. It owns no data and reads the library, the application state
// and the stem service whenever it paints; the screen repaints it when they change. Message thread only.
#pragma once

#include "app/AppState.h"
#include "ui/theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

class LibrarySidebar final : public juce::Component, public juce::SettableTooltipClient, public juce::DragAndDropTarget
{
public:
    // --- Geometry ------------------------------------------------------------------------------------
    static constexpr int rowLeft = 14;
    static constexpr int rowHeight = 32;
    static constexpr int firstMixRowTop = 153;
    static constexpr int mixRowStep = 36;
    /** Above this the header and the two view rows; nothing dropped there lands anywhere. */
    static constexpr int mixAreaTop = 120;
    /** The status lines' area at the bottom, which takes no drops either. */
    static constexpr int statusAreaHeight = 40;
    /** `dropTargetAt`'s answers besides a row index. */
    static constexpr int noDropTarget = -1;
    static constexpr int newMixZone = -2;

    enum class RowKind
    {
        allTracks = 0,
        findMusic = 1,
        mix = 2
    };

    struct Row
    {
        juce::Rectangle<int> bounds;
        RowKind kind = RowKind::allTracks;
        juce::String mixId; // empty for the two view rows
    };

    /** The rows of a sidebar of that size over the library's mixes: the two views, then as many mixes,
        in stored order, as fit above the status area. The list never scrolls. */
    static std::vector<Row> rowsFor (int width, int height, const std::vector<tarnwick::Mix>& mixes);
    /** Where a track drag at `point` would land: the index of a mix row (grown by 2 px above and below),
        `newMixZone` in the rest of the mix area, `noDropTarget` in the header and the status area. */
    static int dropTargetAt (const std::vector<Row>& rows, int height, juce::Point<int> point);
    /** Top of the dashed new-mix zone: below the last mix row, or where the first would be. */
    static int newMixZoneTop (const std::vector<Row>& rows);

    /** "Idle", or "Analysing n track(s)…". */
    static juce::String analysisStatusText (int analysing);
    /** "Splitting stems… p%", with " (k tracks)" before the ellipsis when more than one track waits. */
    static juce::String stemStatusText (int tracks, int percent);

    explicit LibrarySidebar (AppState& state);

    /** Asked to show find music (true) or the track panel (false); set by the screen. */
    std::function<void (bool)> onShowFindMusic;
    /** The "New mix" button was clicked; set by the screen. */
    std::function<void()> onNewMix;
    /** Track ids were dropped on the new-mix zone; set by the screen. */
    std::function<void (const juce::StringArray& trackIds)> onNewMixFromTracks;

    std::vector<Row> rows() const;
    /** The index of the first row containing the point, or −1. */
    int rowAt (juce::Point<int> point) const;
    int dropTargetAt (juce::Point<int> point) const;
    /** The stem line as it is drawn, empty when nothing is queued or being split. The running track and the
        queue length are read in one hold of the stem service's lock. */
    juce::String stemStatusLine() const;
    juce::String analysisStatusLine() const;

    /** The library changed: repaints the rows when a count or a mix changed, and the status lines when
        they read differently; nothing when what it shows is as it was. */
    void libraryChanged();

    int currentDropTarget() const noexcept { return dropTarget; }
    int hoveredRow() const noexcept { return hoverRow; }
    juce::Button& newMixButtonForTests() noexcept { return newMixButton; }

    /** One row: background when selected or hovered, icon, label and a count at the right. */
    static void drawRow (juce::Graphics& g, juce::Rectangle<float> bounds, int icon, const juce::String& label,
                         int count, bool selected, bool hovered);

    // --- juce::Component -------------------------------------------------------------------------------
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // --- juce::DragAndDropTarget -----------------------------------------------------------------------
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    void paintDropFeedback (juce::Graphics& g, const std::vector<Row>& shownRows);
    void paintStatus (juce::Graphics& g);

    /** What the rows and the status lines show, to repaint only the part that changed. */
    struct Shown
    {
        int trackCount = -1, licensedCount = -1;
        std::vector<std::tuple<juce::String, juce::String, size_t>> mixes; // id, name, entries
        juce::String analysisLine, stemLine;
        bool analysing = false;
    };
    Shown whatIsShown() const;
    /** The rows as given, with the status lines as they read now. */
    Shown statusShownAfter (Shown rows) const;
    /** The top of the status lines' area. */
    int statusAreaTop() const noexcept { return getHeight() - 60; }

    AppState& appState;
    Shown lastShown;
    std::uint64_t seenLibraryChanges = 0;
    IconButton newMixButton;
    int hoverRow = -1;
    int dropTarget = noDropTarget;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibrarySidebar)
};
