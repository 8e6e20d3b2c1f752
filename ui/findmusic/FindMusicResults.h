// The scrolling body of the find-music view: every catalogue result as a row (Internet Archive items with their
// expanded tracks, playable results, a "Load more" row), with licence badges, busy, playing and imported states,
// and the buttons that preview, import, open pages and send short sounds to a pad. It keeps no catalogue data:
// the rows point into the view's containers and every state is read from the view when painting. Message thread.
#pragma once

#include "online/OnlineTrack.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class FindMusicView;

class FindMusicResults final : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum class RowKind
    {
        item = 0,
        track = 1,
        message = 2,
        loadMore = 3
    };

    struct Row
    {
        RowKind kind = RowKind::track;
        const tarnwick::OnlineTrack* track = nullptr; // into the view's containers; null for "Load more"
        bool child = false;                           // a track of an expanded item
        int y = 0;
        int height = 0;
    };

    /** The parts of one row in list coordinates; parts a row does not have stay empty. */
    struct RowLayout
    {
        juce::Rectangle<float> play, artwork, text, duration, format, badge, open, action, chevron, pad, addPreview;
    };

    static constexpr int itemRowHeight = 56;
    static constexpr int trackRowHeight = 46;
    static constexpr int bbcRowHeight = 48;
    static constexpr int messageRowHeight = 30;
    static constexpr int loadMoreRowHeight = 48;

    explicit FindMusicResults (FindMusicView& owner);

    /** Rebuilds the rows from the view's results and expansions, forgets the hover and takes the width and the
        rows' height (at least 10). The view calls it in the same step as it changes those containers. */
    void rebuild (int width);

    RowLayout rowLayout (const Row& row) const;
    /** The first row whose span holds y, or −1. */
    int rowAt (int y) const;
    /** False when the next row is a child row: an item and its tracks end with one line. */
    bool hasSeparator (int rowIndex) const;
    /** The tooltip for a point of the list; empty when none applies. */
    juce::String tooltipAt (juce::Point<float> position) const;

    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getHoverIndex() const noexcept { return hoverIndex; }

    void paint (juce::Graphics& g) override;
    void paintRow (juce::Graphics& g, const Row& row, bool hovered);
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void appendRow (RowKind kind, const tarnwick::OnlineTrack* track, bool child, int height);
    void paintItemRow (juce::Graphics& g, const Row& row, const RowLayout& layout, bool hovered,
                       juce::Point<float> mouse);
    void paintTrackRow (juce::Graphics& g, const Row& row, const RowLayout& layout, bool hovered,
                        juce::Point<float> mouse);
    void clickTrackRow (const Row& row, const RowLayout& layout, juce::Point<float> p);

    FindMusicView& view;
    std::vector<Row> rows;
    int hoverIndex = -1;
    int nextRowY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindMusicResults)
};

// --- Painters of the list ---------------------------------------------------------------------------------
/** The licence text's width in the badge font plus 14. */
float licenseBadgeWidth (const juce::String& license);
void drawLicenseBadge (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& license);
/** The BBC's RemArc licence, or a name containing "NC" or "ND". */
bool isRestrictiveLicense (const juce::String& license);
juce::String licenseTooltip (const juce::String& license);
void drawRowButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, int icon, bool hovered);
void drawOpenIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);
/** Whether the result can go onto a sound pad: a BBC sound of known length up to 30 seconds. */
bool isPadSound (const tarnwick::OnlineTrack& track);
