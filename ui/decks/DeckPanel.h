// The control surface of one live deck: header, stem pads, jog wheel and pitch column, loop and hot-cue
// keys, the effects row with a slot for the deck's plug-in insert control, the transport buttons and a
// status pill. It keeps no deck state: the screen's 16 ms timer calls refresh, which copies LiveDecks'
// state into the controls, and every gesture calls a LiveDecks operation. Tracks dragged from the library
// ("track:" ids) and audio files dropped from the system load onto the deck. Message thread only.
#pragma once

#include "model/MixEnums.h"
#include "ui/decks/AmountBar.h"
#include "ui/decks/DeckPanelLayout.h"
#include "ui/decks/KeyButton.h"
#include "ui/decks/LiveDecks.h"
#include "ui/decks/StemPad.h"
#include "ui/theme/ChannelFader.h"
#include "ui/theme/JogWheel.h"
#include "ui/theme/PanelBackgroundCache.h"
#include "ui/theme/RoundButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DeckPanel final : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
    static constexpr int panelWidth = 480;
    static constexpr int panelHeight = 610;
    static constexpr int numLoopKeys = 5;
    static constexpr int numEchoKeys = 4;
    static constexpr int numTransportButtons = 6;
    enum TransportButton
    {
        syncButton,
        setCueButton,
        cueButton,
        nextBeatButton,
        nextBarButton,
        playButton
    };
    static constexpr std::array<int, numLoopKeys> loopBeats {1, 2, 4, 8, 16};
    static constexpr std::array<double, numEchoKeys> echoLengths {0.5, 0.75, 1.0, 2.0};
    /** Ticks between repaints of the keys, and of the play-on-next buttons (whose blink has this period). */
    static constexpr int keyRepaintTicks = 6;
    static constexpr int blinkTicks = 8;

    DeckPanel (LiveDecks& liveDecks, int deck);
    ~DeckPanel() override;

    /** Copies the deck's state into the controls; the screen calls it every 16 ms with a growing count. */
    void refresh (int tick);

    /** Replaces the plug-in slot's content; null empties it. */
    void setPluginSlot (std::unique_ptr<juce::Component> control);

    /** The texts the panel paints for the deck's present state. */
    struct Texts
    {
        juce::String title, subtitle, tempo, remaining, key;
        juce::String stemsRow;
        bool stemsRowInDeckColour = false;   // a split is queued or running
        std::optional<double> splitProgress; // 0..1 while this track is being split: the bar fills that much
        juce::String pitch;
    };
    Texts texts() const;

    /** "-m:ss" of the whole seconds left, "-0:00" when nothing is left. */
    static juce::String remainingTimeText (double secondsLeft);
    /** "+0.0%", "-3.5%": the pitch with one decimal. */
    static juce::String pitchText (double percent);

    // --- Read by the screen and the tests ---------------------------------------------------------
    int getDeck() const noexcept { return deck; }
    juce::Colour deckColour() const noexcept;
    const DeckPanelLayout& getLayout() const noexcept { return layout; }
    const std::vector<tarnwick::Stem>& getShownStems() const noexcept { return shownStems; }
    StemPad& getStemPad (int index) { return *stemPads[(size_t) index]; }
    JogWheel& getJogWheel() noexcept { return jogWheel; }
    ChannelFader& getPitchFader() noexcept { return pitchFader; }
    KeyButton& getRangeKey() noexcept { return rangeKey; }
    KeyButton& getLoopKey (int index) { return *loopKeys[(size_t) index]; }
    KeyButton& getHotCueKey (int slot) { return *hotCueKeys[(size_t) slot]; }
    KeyButton& getEffectKey (int index) { return *effectKeys[(size_t) index]; }
    KeyButton& getEchoKey (int index) { return *echoKeys[(size_t) index]; }
    AmountBar& getAmountBar (int index) { return *amountBars[(size_t) index]; }
    RoundButton& getTransportButton (int index) { return *transportButtons[(size_t) index]; }
    juce::Component* getPluginSlot() const noexcept { return pluginSlot.get(); }
    bool isDropHighlighted() const noexcept { return dropHighlight; }
    /** How often the static face was drawn into its cache. */
    int faceCacheBuilds() const noexcept { return face.renderCount(); }

    // juce::Component
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // juce::DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    /** Opens a hot-cue key's "Clear cue" menu; the framework's asynchronous popup when empty. Tests set it
        to answer the menu themselves. */
    std::function<void (const juce::PopupMenu&, const juce::PopupMenu::Options&, std::function<void (int)>)> showMenu;

    /** The first track id of a "track:a,b" drag description; empty when it names none. */
    static juce::String firstTrackIdOf (const juce::String& description);

private:
    LiveDecks::DeckState& state() const { return liveDecks.decks[(size_t) deck]; }
    tarnwick::Deck& engineDeck() const;
    /** The deck's file gave it nothing to play: it did not open, or it opened and holds no audio. */
    bool deckCannotReadFile() const;
    const tarnwick::Track* track() const;
    /** The deck's pitch range, 8 when it is not a finite number above 0. */
    double pitchRange() const;

    void rebuildStemPads();
    void showClearCueMenu (int slot);
    void setDropHighlight (bool shouldHighlight);
    juce::String headerSignatureNow() const;
    void drawFace (juce::Graphics& g) const;
    void paintHeader (juce::Graphics& g, const Texts& shown) const;
    void paintStemsRow (juce::Graphics& g, const Texts& shown) const;

    LiveDecks& liveDecks;
    const int deck;
    const bool isDeckB;
    std::array<std::unique_ptr<StemPad>, DeckPanelLayout::maxPads> stemPads;
    std::vector<tarnwick::Stem> shownStems;
    JogWheel jogWheel;
    ChannelFader pitchFader;
    KeyButton rangeKey;
    std::array<std::unique_ptr<KeyButton>, numLoopKeys> loopKeys;
    std::array<std::unique_ptr<KeyButton>, LiveDecks::numDeckHotCues> hotCueKeys;
    std::array<std::unique_ptr<KeyButton>, LiveDecks::numEffects> effectKeys;
    std::array<std::unique_ptr<KeyButton>, numEchoKeys> echoKeys;
    std::array<std::unique_ptr<AmountBar>, LiveDecks::numEffects> amountBars;
    std::unique_ptr<juce::Component> pluginSlot;
    std::array<std::unique_ptr<RoundButton>, numTransportButtons> transportButtons;
    DeckPanelLayout layout;

    PanelBackgroundCache face;

    bool dropHighlight = false;
    double lastJogPhase = -1.0;
    juce::String headerSignature;
    juce::String repaintedPitchText; // the pitch readout when it was last repainted

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeckPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPanel)
};
