// The mixer between the two deck panels of the live decks screen: per deck three EQ knobs, a filter knob,
// a channel fader and a headphone-cue key; in the middle the level meters, one key-lock button for both
// decks and the headphone mix and level; the crossfader; and a slot for the looper strip. Every control
// writes into LiveDecks, and refresh copies LiveDecks' values back on each screen tick, so that the
// controller's and the keyboard's changes show. Message thread only.
#pragma once

#include "ui/decks/CueKey.h"
#include "ui/decks/LiveDecks.h"
#include "ui/theme/ChannelFader.h"
#include "ui/theme/Crossfader.h"
#include "ui/theme/Knob.h"
#include "ui/theme/PanelBackgroundCache.h"
#include "ui/theme/RoundButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class MixerPanel final : public juce::Component
{
public:
    /** Where everything sits in a panel of a given width; heights and y positions are fixed. */
    struct Layout
    {
        juce::Rectangle<int> caption, meterArea, keyLockCaption, keyLockButton, cueMixKnob, phonesKnob;
        std::array<std::array<juce::Rectangle<int>, 4>, LiveDecks::numDecks> knobs; // Hi, Mid, Low, Filter
        std::array<juce::Rectangle<int>, LiveDecks::numDecks> faders, cueKeys, cueCaptions;
        std::array<juce::Rectangle<int>, LiveDecks::numDecks> meters; // deck A's and deck B's level meter
        juce::Rectangle<int> crossfader, crossfaderCaptions, separator, looperSlot;
    };
    static Layout layoutFor (int width);

    /** One deck's strip of controls. */
    struct Channel
    {
        Knob high {"Hi", {-1.0, 1.0}};
        Knob mid {"Mid", {-1.0, 1.0}};
        Knob low {"Low", {-1.0, 1.0}};
        Knob filter {"Filter", {-1.0, 1.0}};
        ChannelFader fader;
        CueKey cueKey;

        std::array<Knob*, 4> knobs() { return {&high, &mid, &low, &filter}; }
    };

    explicit MixerPanel (LiveDecks& liveDecks);
    ~MixerPanel() override;

    /** Copies LiveDecks' values into the controls without calling back; the cue keys are looked at every 6th
        tick, the meters on every one, and each repaints only when its look changed. */
    void refresh (int tick);

    /** Deletes the component in the looper slot and takes this one (which may be empty). */
    void setLooperStrip (std::unique_ptr<juce::Component> strip);
    juce::Component* looperStrip() const noexcept { return looperSlot.get(); }

    // The controls, for the screen's tests and demonstrations.
    Channel& channel (int deck) { return channels[(size_t) deck]; }
    RoundButton& keyLockButton() noexcept { return keyLock; }
    Knob& cueMixKnob() noexcept { return cueMix; }
    Knob& phonesKnob() noexcept { return phones; }
    Crossfader& crossfaderControl() noexcept { return crossfader; }
    const PanelBackgroundCache& backgroundCache() const noexcept { return background; }

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void paintBackground (juce::Graphics& g);
    void buildChannel (int deck);

    LiveDecks& live;
    std::array<Channel, LiveDecks::numDecks> channels;
    RoundButton keyLock;
    Knob cueMix {"Cue mix", {0.0, 1.0}};
    Knob phones {"Phones", {0.0, 1.0}};
    Crossfader crossfader;
    std::unique_ptr<juce::Component> looperSlot;
    Layout layout;
    PanelBackgroundCache background;
    std::array<int, LiveDecks::numDecks> repaintedMeterSegments {-1, -1}; // lit segments when last repainted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
