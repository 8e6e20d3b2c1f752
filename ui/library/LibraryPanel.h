// The right-hand side of the library screen: a dark panel with a search header and the "Split stems" and
// "New mix" buttons, the track table (or the empty state while the library has no tracks) and, at the
// bottom, the preview strip while a library track is previewed. Audio files and folders dragged in from
// the system are imported here. It turns the table's selection into a new mix (opened at once in the mix
// editor) and into stem splits. Message thread only.
#pragma once

#include "app/AppState.h"
#include "ui/library/EmptyLibrary.h"
#include "ui/library/PreviewBar.h"
#include "ui/library/TrackTable.h"
#include "ui/theme/ChromeButton.h"
#include "ui/theme/SearchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

class LibraryPanel final : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    static constexpr int headerHeight = 48;
    static constexpr int previewStripHeight = 48;
    static constexpr int bottomMargin = 12;

    /** Where everything goes in a panel of that size; a button is left out when it has no ideal width
        (it is hidden). Halves drop their fraction toward zero. */
    struct Layout
    {
        juce::Rectangle<int> search, splitButton, newMixButton, previewStrip, content;
    };
    static Layout layoutFor (int width, int height, std::optional<int> newMixIdealWidth,
                             std::optional<int> splitIdealWidth, bool previewStripShown);

    explicit LibraryPanel (AppState& state);

    /** Brings the panel in line with the library: table or empty state, rows, strip and buttons. */
    void refresh();
    /** Shows the strip while the preview holds a library track (even paused), and repaints it and the table. */
    void updatePreviewBar();
    /** Shows, hides and relabels the header buttons from the table's selection, then lays out again. */
    void updateButtons();
    /** Makes a mix of the tracks ("Mix " and the number of mixes + 1) and opens it in the mix editor. */
    void createMix (const juce::StringArray& trackIds);

    TrackTable& trackTable() noexcept { return table; }
    PreviewBar& previewStrip() noexcept { return previewBar; }
    EmptyLibrary& emptyState() noexcept { return emptyLibrary; }
    SearchField& searchField() noexcept { return search; }
    ChromeButton& newMixButtonForTests() noexcept { return newMixButton; }
    ChromeButton& splitButtonForTests() noexcept { return splitButton; }
    bool isDragOver() const noexcept { return dragOver; }

    // --- juce::Component -------------------------------------------------------------------------------
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    // --- juce::FileDragAndDropTarget -------------------------------------------------------------------
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    /** Imports the files on the message thread; the library's change broadcast refreshes the panel. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    /** Shows the strip while the preview holds a library track and repaints it; the rows are left alone. */
    void fitPreviewBar();
    /** Whether a selected track is neither split nor queued or splitting: "Split stems" has work to do. */
    bool anySelectedTrackSplittable();

    TrackTable table;
    AppState& appState;
    SearchField search;
    ChromeButton newMixButton;
    ChromeButton splitButton;
    EmptyLibrary emptyLibrary;
    PreviewBar previewBar;
    bool dragOver = false;

    // The last answer of anySelectedTrackSplittable, and the selection and library change it was given for.
    struct SplitAnswer
    {
        std::uint64_t selectionChangeCount = 0, libraryChangeCount = 0;
        bool splittable = false;
    };
    std::optional<SplitAnswer> splitAnswer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryPanel)
};
