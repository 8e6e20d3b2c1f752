// The strip under the mix editor's timeline from which library tracks join the current mix: a search over
// title, artist and key, one row per matching track sorted by title with a preview button, a mark whether its
// key fits the mix's last track and an add button; a row dragged onto the timeline carries "track:" and its
// id. The filtered, sorted list is kept until the library or the search changes, and is only built again
// when the browser is on screen. Message thread only.
#pragma once

#include "ui/mixeditor/MixEditorController.h"
#include "ui/theme/SearchField.h"

#include <optional>
#include <vector>

class MixLibraryBrowser final : public juce::Component
{
public:
    static constexpr int rowHeight = 34;
    static constexpr int headerHeight = 38;
    static constexpr int dragThresholdPixels = 5;

    /** Where the parts of one row lie, in the rows component's pixels. */
    struct RowLayout
    {
        juce::Rectangle<float> preview, title, artist, tempo, key, match, duration, add;
    };
    static RowLayout layoutRow (int row, float width);

    /** The list inside the viewport. */
    class Rows final : public juce::Component, public juce::TooltipClient
    {
    public:
        explicit Rows (MixLibraryBrowser& owner);

        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        juce::String getTooltip() override;

        MixLibraryBrowser* owner;
        int hoveredRow = -1;
        int pressedRow = -1;
        bool dragging = false;
        juce::Point<float> mousePosition;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Rows)
    };

    explicit MixLibraryBrowser (MixEditorController& controller);
    ~MixLibraryBrowser() override;

    /** The tracks to show, in display order: those whose title or artist holds the filter (ignoring case) or
        whose key is the filter in upper case, sorted by title in natural order ignoring case. Built again
        only after libraryChanged, a new search or a change of the library's storage. */
    const std::vector<const tarnwick::Track*>& matchingTracks() const;
    /** The library changed: the list is built again when next needed. */
    void libraryChanged();
    /** The key of the current mix's last track, when it has one that parses. */
    std::optional<tarnwick::MusicalKey> matchReference();
    /** The row's match mark: a tick (true) when its key fits the mix's last track, an outline (false) when
        not, none when either key is missing. */
    std::optional<bool> matchMark (const tarnwick::Track& track);
    /** "Again" when the current mix already holds the track, else "Add". */
    juce::String addLabelFor (const tarnwick::Track& track);
    /** Sizes the rows to the matching tracks and repaints; while hidden, waits until shown. */
    void layoutRows();
    /** Follows the preview player: repaints when its key or playing state changed. */
    void refresh();
    /** The search text, as the search field reports it. */
    void setSearchText (const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    //==============================================================================
    MixEditorController& controller;
    SearchField searchField {"Search title, artist or key"};
    juce::String filter;
    juce::Viewport viewport;
    Rows rows;
    juce::String previewKey;
    bool previewPlaying = false;

private:
    int labelSlotWidth() const;
    mutable std::vector<const tarnwick::Track*> matches;
    mutable bool matchesStale = true;
    mutable const tarnwick::Track* matchedStorage = nullptr; // the library's storage the pointers point into
    mutable size_t matchedCount = 0;
    bool layoutWaiting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixLibraryBrowser)
};
