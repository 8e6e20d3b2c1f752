/*
 * Builds the mixer's controls, places them and keeps them in step with LiveDecks. The constructor
 * wires each control's callback to LiveDecks, which holds the real values; refresh brings them
 * back without triggering those callbacks, so no loop arises. resized computes one Layout from the
 * width, and both the child bounds and the painting use it. Painting has two layers: captions and
 * lines come from a cached image, while the meters are drawn afresh over it. The panel keeps a
 * reference to LiveDecks, which must outlive it.
 */
#include "ui/decks/MixerPanel.h"

#include "ui/theme/Theme.h"

namespace
{
constexpr float mixerCornerRadius = 22.0f;
constexpr float captionSize = 9.0f;
constexpr int cueKeyRepaintTicks = 6;
constexpr float smallKnobDiameter = 28.0f;

/** Where a meter in `meter` draws: its lit segments glow 2 px beyond the segments, which stand 12 px wide
    around the meter's centre. */
juce::Rectangle<int> meterPaintBounds (juce::Rectangle<int> meter)
{
    // Segments and glow reach 8 px either side of the centre; the 18 px width leaves one more
    // pixel on each side. A meter at x 86, 12 wide, has its centre at 92 and is repainted from 83
    // to 101.
    return juce::Rectangle<int> (meter.getCentreX() - 9, meter.getY() - 3, 18, meter.getHeight() + 6);
}
} // namespace

// Hangs the controls around the middle of the panel, deck A to the left and deck B to the right;
// only the caption, separator and looper slot stretch with the width. The widest row, the cue
// captions, reaches 99 px either side, so it needs a width of 198.
MixerPanel::Layout MixerPanel::layoutFor (int width)
{
    const int mid = width / 2;
    Layout l;
    l.caption = {0, 16, width, 12};
    l.meterArea = {mid - 35, 42, 70, 70};
    l.meters = {juce::Rectangle<int> (mid - 14, 42, 12, 70), juce::Rectangle<int> (mid + 2, 42, 12, 70)};

    // Knobs are 54 high and 62 apart, leaving 8 px between them; the last ends at 280, 8 px above
    // the fader.
    const std::array<int, 4> knobY {40, 102, 164, 226};
    // Each x offset here and below puts its control's centre 71 px from the middle: a 44 px knob
    // at mid - 93 and a 34 px fader at mid - 88 both centre on mid - 71. A changed width needs a
    // changed offset to keep the column aligned.
    const std::array<int, LiveDecks::numDecks> knobX {mid - 93, mid + 49};
    const std::array<int, LiveDecks::numDecks> faderX {mid - 88, mid + 54};
    const std::array<int, LiveDecks::numDecks> cueKeyX {mid - 90, mid + 52};
    const std::array<int, LiveDecks::numDecks> cueCaptionX {mid - 99, mid + 43};

    for (size_t deck = 0; deck < (size_t) LiveDecks::numDecks; ++deck)
    {
        for (size_t k = 0; k < knobY.size(); ++k)
            l.knobs[deck][k] = {knobX[deck], knobY[k], 44, 54};

        l.faders[deck] = {faderX[deck], 288, 34, 96};
        l.cueKeys[deck] = {cueKeyX[deck], 392, 38, 26};
        l.cueCaptions[deck] = {cueCaptionX[deck], 419, 56, 12};
    }

    l.keyLockCaption = {mid - 45, 124, 90, 12};
    l.keyLockButton = {mid - 22, 138, 44, 44};
    l.cueMixKnob = {mid - 25, 192, 50, 50};
    l.phonesKnob = {mid - 25, 250, 50, 50};
    l.crossfader = {mid - 95, 452, 190, 34};
    l.crossfaderCaptions = {mid - 95, 490, 190, 12};
    l.separator = {16, 508, width - 32, 1};
    l.looperSlot = {16, 520, width - 32, 76};
    return l;
}

MixerPanel::MixerPanel (LiveDecks& liveDecks)
    : live (liveDecks)
    , keyLock (Theme::Icon::padlock, Theme::orange)
{
    cueMix.diameter = smallKnobDiameter;
    phones.diameter = smallKnobDiameter;

    for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
        buildChannel (deck);

    keyLock.onClick = [this] { live.toggleKeyLockBoth(); };
    keyLock.setTooltip ("Key lock: change tempo without changing pitch");
    addAndMakeVisible (keyLock);

    cueMix.tooltip = juce::String (juce::CharPointer_UTF8 ("Headphones: cued channels \xe2\x86\x94 master"));
    cueMix.onChange = [this] (double value) { live.setCueMix (value); };
    phones.tooltip = "Headphone volume";
    phones.onChange = [this] (double value) { live.setHeadphoneVolume (value); };
    addAndMakeVisible (cueMix);
    addAndMakeVisible (phones);

    crossfader.onChange = [this] (double value) { live.setCrossfader (value); };
    addAndMakeVisible (crossfader);

    // Shows LiveDecks' current values from the start; tick 0 is a multiple of 6, so the cue keys
    // are looked at too.
    refresh (0);
}

MixerPanel::~MixerPanel() = default;

// Gives one deck's controls their callbacks: each stores the new value in the deck's state first
// and then calls applyMixer, which takes only the deck number.
void MixerPanel::buildChannel (int deck)
{
    auto& channel = channels[(size_t) deck];
    // The callbacks capture this reference, and so the element of live.decks itself rather than
    // the local name. They stay valid after this method returns as long as that element is not
    // moved or destroyed.
    auto& state = live.decks[(size_t) deck];

    channel.high.onChange = [this, deck, &state] (double value)
    {
        state.eqHigh = value;
        live.applyMixer (deck);
    };
    channel.mid.onChange = [this, deck, &state] (double value)
    {
        state.eqMid = value;
        live.applyMixer (deck);
    };
    channel.low.onChange = [this, deck, &state] (double value)
    {
        state.eqLow = value;
        live.applyMixer (deck);
    };
    channel.filter.onChange = [this, deck, &state] (double value)
    {
        state.filter = value;
        live.applyMixer (deck);
    };
    channel.fader.onChange = [this, deck, &state] (double value)
    {
        state.volume = value;
        live.applyMixer (deck);
    };

    channel.filter.tooltip = "Filter: left = low-pass, right = high-pass; double-click to reset";
    channel.fader.setTooltip ("Channel fader");

    // The key asks for its state through these functions instead of being told, so refresh has no
    // value to set on it.
    channel.cueKey.isOn = [this, deck] { return live.cueOn[(size_t) deck]; };
    channel.cueKey.isAvailable = [this] { return live.appState().engine.hasHeadphoneOutput(); };
    channel.cueKey.onClick = [this, deck] { live.toggleHeadphoneCue (deck); };
    channel.cueKey.setTooltip ("Listen to this channel in your headphones");

    for (auto* knob : channel.knobs())
        addAndMakeVisible (*knob);

    addAndMakeVisible (channel.fader);
    addAndMakeVisible (channel.cueKey);
}

void MixerPanel::refresh (int tick)
{
    bool metersChanged = false;
    for (size_t deck = 0; deck < channels.size(); ++deck)
    {
        auto& channel = channels[deck];
        const auto& state = live.decks[deck];

        // The controls clamp to their range and stay silent: LiveDecks keeps its own value.
        channel.high.setValue (state.eqHigh, false);
        // The false suppresses onChange; otherwise a clamped value would be written back into
        // LiveDecks.
        channel.mid.setValue (state.eqMid, false);
        channel.low.setValue (state.eqLow, false);
        channel.filter.setValue (state.filter, false);
        channel.fader.setValue (state.volume, false);

        if (tick % cueKeyRepaintTicks == 0)
            channel.cueKey.repaintIfChanged();

        // A meter looks different only when another number of its segments is lit.
        const auto segments = Theme::litLevelSegments (state.level);
        // Collects the change over the decks, while the line below records the count for each
        // deck, even after an earlier one has changed.
        metersChanged = metersChanged || segments != repaintedMeterSegments[deck];
        repaintedMeterSegments[deck] = segments;
    }

    // Both meters in one area: they stand side by side.
    if (metersChanged)
        repaint (meterPaintBounds (layout.meters[0]).getUnion (meterPaintBounds (layout.meters[1])));

    cueMix.setValue (live.cueMix, false);
    phones.setValue (live.cueVolume, false);
    crossfader.setValue (live.crossfader, false);

    // One button stands for two decks, so it lights only when both are locked; with one locked it
    // shows off.
    const bool bothLocked = live.decks[0].keyLock && live.decks[1].keyLock;

    if (keyLock.active != bothLocked)
    {
        keyLock.active = bothLocked;
        keyLock.repaint();
    }
}

// An empty pointer just clears the slot. The old strip leaves the child list before the assignment
// deletes it.
void MixerPanel::setLooperStrip (std::unique_ptr<juce::Component> strip)
{
    if (looperSlot != nullptr)
        removeChildComponent (looperSlot.get());

    looperSlot = std::move (strip);

    if (looperSlot != nullptr)
        addAndMakeVisible (*looperSlot);

    // The new strip has no bounds until the layout is applied again.
    resized();
}

void MixerPanel::resized()
{
    // The captions sit at positions taken from the layout, so the cached image goes whenever the
    // layout is recomputed.
    background.clear();
    layout = layoutFor (getWidth());

    for (size_t deck = 0; deck < channels.size(); ++deck)
    {
        auto& channel = channels[deck];
        // knobs() returns high, mid, low, filter, which matches the top-to-bottom order of
        // layout.knobs; the two orders must change together.
        const auto knobs = channel.knobs();

        for (size_t k = 0; k < knobs.size(); ++k)
            knobs[k]->setBounds (layout.knobs[deck][k]);

        channel.fader.setBounds (layout.faders[deck]);
        channel.cueKey.setBounds (layout.cueKeys[deck]);
    }

    keyLock.setBounds (layout.keyLockButton);
    cueMix.setBounds (layout.cueMixKnob);
    phones.setBounds (layout.phonesKnob);
    crossfader.setBounds (layout.crossfader);

    if (looperSlot != nullptr)
        looperSlot->setBounds (layout.looperSlot);
}

void MixerPanel::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, mixerCornerRadius);
    // The callback runs only when the cache needs a new image; on other paints the stored one is
    // copied.
    background.draw (g, *this, [this] (juce::Graphics& cg) { paintBackground (cg); });

    for (size_t deck = 0; deck < channels.size(); ++deck)
        Theme::drawLevelMeter (g, layout.meters[deck].toFloat(), live.decks[deck].level);
}

// Draws what stays the same between two calls of background.clear(). Something that depends on
// deck state would freeze here at its first look and belongs in paint.
void MixerPanel::paintBackground (juce::Graphics& g)
{
    Theme::drawPanel (g, getLocalBounds().toFloat(), mixerCornerRadius);

    const auto label = [&g] (const juce::String& text, juce::Rectangle<int> box, juce::Justification justification)
    { Theme::drawLabel (g, text, box.toFloat(), justification, Theme::textMuted, captionSize); };

    label ("Mixer", layout.caption, juce::Justification::centred);
    label ("Key lock", layout.keyLockCaption, juce::Justification::centred);

    for (const auto& box : layout.cueCaptions)
        label ("Cue", box, juce::Justification::centred);

    // The three texts share one box and are kept apart by their justification alone.
    label ("A", layout.crossfaderCaptions, juce::Justification::centredLeft);
    label ("Crossfader", layout.crossfaderCaptions, juce::Justification::centred);
    label ("B", layout.crossfaderCaptions, juce::Justification::centredRight);

    g.setColour (Theme::hairline);
    g.fillRect (layout.separator);
}
