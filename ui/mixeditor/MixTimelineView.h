// The mix editor's timeline: the current mix laid out in bars with a ruler, one block per track on two
// alternating rows, transition regions with length handles, beat grids with downbeat flags, the stem and
// automation lanes of opened blocks and a playhead. The mix editor screen owns one and refreshes it after
// every change; every edit goes through the MixEditorController. Message thread only.
#pragma once

#include "ui/mixeditor/MixEditorController.h"
#include "ui/mixeditor/TimelineMaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

/** Paints a whole track's three-band overview stretched across `area`, only the pixel columns between
    `clipLeft` and `clipRight`. */
void drawBlockWaveform (juce::Graphics& g, const tarnwick::Waveform& waveform, juce::Rectangle<float> area,
                        juce::Colour colour, float clipLeft, float clipRight);

/** Fills a rounded rectangle as Graphics::fillRoundedRectangle does, the inside as plain rectangles split on
    whole pixels and only the corners as a path: a large translucent path fill costs several times as much. */
void fillRoundedArea (juce::Graphics& g, juce::Rectangle<float> area, float corner);

/** The corner radius of a block's stem and automation lanes. */
constexpr float laneCorner = 4.0f;
/** The whole pixels of a rounded rectangle between its corners, full height: what fillRoundedArea covers fully
    with its plain rectangles. */
juce::Rectangle<int> roundedInside (juce::Rectangle<float> area, float corner);
/** The whole pixels of a lane that its rounded corners leave full. */
juce::Rectangle<int> laneInside (juce::Rectangle<float> lane);
/** Fills a lane in the current colour except laneInside (lane), which its block fills with the lane's colour
    laid over its own. */
void fillLaneRim (juce::Graphics& g, juce::Rectangle<float> lane);

class MixTimelineView final : public juce::Component, public juce::DragAndDropTarget
{
public:
    //==============================================================================
    // Layout constants shared by the painting, the hit test and the tests

    static constexpr float rulerHeight = 24.0f;
    static constexpr float closedRowHeight = 74.0f;
    static constexpr float closedBlockHeight = 72.0f;
    static constexpr float laneSpacing = 38.0f;
    static constexpr float laneHeight = 34.0f;
    static constexpr float firstLaneOffset = 70.0f;
    static constexpr float minimumBlockWidth = 40.0f;
    static constexpr float blockHeaderHitDepth = 22.0f;

    /** The drawn and scrolled content. */
    class Canvas final : public juce::Component, public juce::TooltipClient
    {
    public:
        /** The hit test's answer. */
        struct Item
        {
            enum class Kind
            {
                none = 0,
                ruler = 1,
                transitionHandle = 2,
                block = 3,
                transition = 4,
                lane = 5,
                downbeat = 6
            };

            Kind kind = Kind::none;
            int index = -1; // transition for handles and regions; block for blocks, lanes and flags
            int block = -1; // block under the point for blocks, flags and transitions
            int lane = -1;
            int bar = 0; // bar index of a downbeat flag

            bool operator== (const Item&) const = default;
        };

        /** A downbeat flag being dragged: the whole beat grid of the block's track moves with it. */
        struct GridDrag
        {
            int block = -1;
            int barIndex = 0;
            double startFirstBeat = 0.0; // seconds, the track's first beat when the drag began
            double shift = 0.0;          // seconds
            bool active = false;
        };

        explicit Canvas (MixEditorController& controller);
        ~Canvas() override;

        // --- Model ------------------------------------------------------------------------------------
        /** Takes the controller's timeline (with drag previews), the lanes of each block and the row heights. */
        void rebuild();

        const tarnwick::MixTimeline& getTimeline() const noexcept { return timeline; }
        /** Number of lanes of an open block (stems, then automation lanes); 0 when closed. */
        int laneCount (int block) const;
        double pixelsPerBar() const noexcept { return controller.pixelsPerBar; }
        /** x of a timeline bar on the canvas. */
        float xOfBar (double bar) const noexcept;
        /** The total height of both rows with their gap: where transition regions end. */
        float regionHeight() const noexcept { return rowHeights[0] + rowHeights[1] + 6.0f; }

        // --- Layout -----------------------------------------------------------------------------------
        juce::Rectangle<float> blockRect (int block) const;
        juce::Rectangle<float> laneRect (int block, int lane) const;
        juce::Rectangle<float> transitionRect (int transition) const;
        juce::Rectangle<float> handleRect (int transition) const;
        juce::Rectangle<float> downbeatRect (int block, double bar) const;
        Item itemAt (juce::Point<float> point);
        const tarnwick::Track* trackForBlock (int block);

        // --- Lanes ------------------------------------------------------------------------------------
        tarnwick::GainCurve laneCurve (int block, int lane) const;
        juce::String laneLabel (int block, int lane) const;
        static juce::Colour laneColour (tarnwick::AutomationLane lane);
        std::optional<tarnwick::AutomationLane> automationLaneAt (int block, int lane) const;
        void setLaneCurve (int block, int lane, const tarnwick::GainCurve& curve);
        void toggleLane (int block, tarnwick::AutomationLane lane);
        void drawOnLane (const juce::MouseEvent& e, bool finishing);

        // --- Menus: built as data, shown through menuPresenter ----------------------------------------
        juce::PopupMenu buildBlockMenu (int block);
        juce::PopupMenu buildLaneMenu (int block, int lane);
        void blockMenu (int block);
        void clearDotsMenu (int block, int lane);
        /** Shows a built menu; by default asynchronously at the mouse. Tests replace it to read the menu. */
        std::function<void (juce::PopupMenu)> menuPresenter;

        // --- Beat grid --------------------------------------------------------------------------------
        void resetBeatGrid (int block);
        void dragDownbeat (const juce::MouseEvent& e, bool finishing);

        // --- Gesture self-tests -----------------------------------------------------------------------
        juce::String testGridDrag (int block, int barIndex, double seconds, bool free);
        void testLaneDrag (int block, int lane, double fromBar, double fromValue, double toBar, double toValue,
                           juce::ModifierKeys modifiers);
        void simulateDrag (juce::Point<float> from, juce::Point<float> to);

        // --- Framework --------------------------------------------------------------------------------
        void paint (juce::Graphics& g) override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        juce::String getTooltip() override;

        // --- Gesture state (read by tests) ------------------------------------------------------------
        Item pressed;
        bool moved = false;
        int dragSlackBars = 0; // mouse travel, in bars, past what the layout let a block or handle follow
        GridDrag gridDrag;
        juce::Point<float> lastMouse;

        std::optional<tarnwick::GainCurve> liveCurve;
        int gestureBlock = -1;
        int gestureLane = -1;
        int activePoint = -1;
        bool hasActivePoint = false;
        double lastPaintBar = 0.0;
        bool painting = false;
        bool gestureDone = false;

        std::vector<std::vector<tarnwick::Stem>> blockStems;
        std::vector<std::vector<tarnwick::AutomationLane>> blockLanes;
        float rowHeights[2] {closedRowHeight, closedRowHeight};

    private:
        void paintRuler (juce::Graphics& g, juce::Rectangle<int> clip);
        void paintTransitionRegion (juce::Graphics& g, int transition);
        void paintTransitionLabel (juce::Graphics& g, int transition);
        void paintBlock (juce::Graphics& g, int block, juce::Rectangle<int> clip);
        void paintBeatGrid (juce::Graphics& g, int block, juce::Rectangle<float> area);
        void paintStemLane (juce::Graphics& g, int block, int lane, juce::Rectangle<float> laneArea,
                            juce::Rectangle<int> clip, juce::Colour blockFill);
        void paintAutomationLane (juce::Graphics& g, int block, int lane, juce::Rectangle<float> laneArea,
                                  juce::Rectangle<int> clip, juce::Colour blockFill);
        void paintStemMixMarker (juce::Graphics& g, juce::Rectangle<float> block);
        /** A transition region's translucent fill. */
        juce::Colour regionFill (int transition) const;
        /** Fills `areas` of a block's inside with `fill` laid over what is drawn under them: where that is known
            to be one opaque colour (the panel with whole transition regions over it), with the two already laid
            over each other, which writes pixels without blending them; elsewhere (region edges and outlines,
            another block) by blending as usual. */
        void fillOnBackdrop (juce::Graphics& g, int block, const juce::RectangleList<int>& areas, juce::Colour fill);
        /** Leaves out of the clip the parts of blocks' insides within `area` that fillOnBackdrop writes without
            blending: what is drawn under them there does not show. */
        void excludeOpaqueInsides (juce::Graphics& g, juce::Rectangle<float> area);

        /** What a block's inside is drawn over, column by column: one opaque colour, or mixed. */
        struct Backdrop
        {
            juce::Rectangle<int> bounds;
            std::vector<juce::Colour> colours;
            std::vector<char> mixed;

            /** Calls visit (columns, colour) for each run of like columns; no colour where they are mixed. */
            template <typename Visit>
            void forEachRun (Visit&& visit) const;
        };

        Backdrop backdropUnder (int block, juce::Rectangle<int> bounds) const;
        /** The first and last of `steps` even steps across the placement that fall between x left and right. */
        std::pair<int, int> visibleSteps (const tarnwick::MixTimeline::Placement& placement, int steps, float left,
                                          float right) const;

        /** The first downbeat bar of a block, moved by a running downbeat drag of that block. */
        double shownFirstDownbeatBar (int block) const;
        std::vector<BeatMark> flagMarks (int block) const;
        bool isOpen (int block) const;
        /** The curve shown on a lane: the live one while a gesture runs on it; null when the lane has none. */
        const tarnwick::GainCurve* shownLaneCurve (int block, int lane) const;
        /** The lane's curve in the laid-out mix, without copying it; null when it has none. */
        const tarnwick::GainCurve* storedLaneCurve (int block, int lane) const;
        /** The width of a text in one of the timeline's fonts, measured once: shaping is a paint's dearest text
            work. */
        float textWidth (const juce::Font& font, const juce::String& text) const;
        tarnwick::MixEntry* entryForBlock (int block);
        void updateParentPlayhead();
        void keepWhatTheLayoutUses (MixEditorController::DragPreview& preview, std::optional<int> used, int wanted);
        juce::MouseEvent syntheticEvent (juce::Point<float> position, juce::Point<float> downPosition,
                                         juce::ModifierKeys modifiers, bool dragged) const;

        MixEditorController& controller;
        tarnwick::MixTimeline timeline;
        std::vector<char> blockOpen;
        mutable std::map<juce::String, float> textWidths;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Canvas)
    };

    /** The play position line; takes no clicks. */
    class Playhead final : public juce::Component
    {
    public:
        Playhead();
        void paint (juce::Graphics& g) override;

        bool dimmed = true;
    };

    explicit MixTimelineView (MixEditorController& controller);
    ~MixTimelineView() override;

    /** Rebuilds the canvas model, sizes the canvas and moves the playhead. */
    void refresh();
    /** Moves the playhead to the current play position, and shows the controller's playbackProblem along the
        bottom when it changed; cheap when neither has. */
    void updatePlayhead();
    /** Self-test of the block, handle, transition and ruler gestures on the current mix. */
    juce::String testGestures();

    Canvas& getCanvas() noexcept { return canvas; }
    Playhead& getPlayhead() noexcept { return playhead; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    bool dragHover = false;
    int lastPlayheadX = -1;
    juce::String shownProblem; // the controller's playbackProblem as last painted

private:
    MixEditorController& controller;
    juce::Viewport viewport;
    Canvas canvas;
    Playhead playhead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixTimelineView)
};
