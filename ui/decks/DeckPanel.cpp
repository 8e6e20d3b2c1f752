/*
 * Shows one deck and turns clicks, drags and drops on its controls into calls on the shared
 * LiveDecks. The handlers change the shared deck state, and refresh() compares that state with
 * what the controls show, repainting just the parts that differ. Positions come from
 * deckPanelLayout() through resized(), which has to run again when the number of stems or the
 * plug-in slot changes. The header and stems row are painted from texts(), and a change in
 * headerSignatureNow() is what makes refresh() repaint them. The constructor creates the controls
 * before anything lays them out, since resized() dereferences them without a check.
 */
#include "ui/decks/DeckPanel.h"

#include "ui/theme/Theme.h"

#include <cmath>

using tarnwick::Stem;

namespace
{
constexpr float panelRadius = 22.0f;
constexpr float labelSize = 9.0f;
constexpr int progressBarWidth = 160;
constexpr int extraBold = 4, semiBold = 2, black = 5;

const juce::String deckEmDash = juce::String::fromUTF8 ("\xe2\x80\x94");
const juce::String trackDragPrefix = "track:";

// juce::String reads a plain char pointer as ASCII, so literals with UTF-8 bytes have to be
// decoded through here.
juce::String fromUtf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The four pads a deck shows while it has no stems of its own.
std::vector<Stem> defaultStems()
{
    return tarnwick::stemsForCount (4);
}

} // namespace

//==============================================================================
DeckPanel::DeckPanel (LiveDecks& liveDecksToUse, int deckIndex)
    : liveDecks (liveDecksToUse)
    , deck (deckIndex)
    , isDeckB (deckIndex == 1)
    , shownStems (defaultStems())
    , rangeKey (juce::String (fromUtf8 ("\xc2\xb1")) + "8", Theme::textDim)
{
    const auto colour = deckColour();

    // The largest number of pads is created once and starts hidden; rebuildStemPads() shows as
    // many as there are stems. The handlers send the slot number, not the stem, so giving a pad a
    // new label leaves its wiring as it is.
    for (int i = 0; i < DeckPanelLayout::maxPads; ++i)
    {
        auto pad = std::make_unique<StemPad> (tarnwick::stemLabel (static_cast<Stem> (i)), Theme::coral);
        pad->colour = colour;
        pad->onPress = [this, i] { liveDecks.stemPadDown (deck, i); };
        pad->onRelease = [this, i] { liveDecks.stemPadUp (deck, i); };
        pad->setTooltip ("Tap to mute this stem, hold to hear it alone");
        addChildComponent (*pad);
        stemPads[(size_t) i] = std::move (pad);
    }

    jogWheel.colour = colour;
    jogWheel.onDrag = [this] (float pixels)
    {
        if (engineDeck().isPlaying())
            liveDecks.jog (deck, 0.5 * pixels);
        else
            engineDeck().jump (0.004 * pixels);
    };
    addAndMakeVisible (jogWheel);

    pitchFader.resetValue = 0.5;
    pitchFader.setTooltip ("Pitch: drag to change the tempo, double-click for 0 %");
    // The middle of the fader is 0 % and smaller values are faster: at a range of 8, a value of
    // 0.25 gives (0.5 - 0.25) * 2 * 8 = +4 %. The dead zone is a share of the range, so it covers
    // the same stretch of fader at 8 and at 50 %, and within it the pitch becomes exactly 0.
    // refresh() holds the inverse of this formula; change both together.
    pitchFader.onChange = [this] (double value)
    {
        const auto range = pitchRange();
        auto percent = (0.5 - value) * 2.0 * range;
        if (std::abs (percent) < LiveDecks::pitchDeadZone * range)
            percent = 0.0;
        liveDecks.setPitch (deck, percent);
    };
    addAndMakeVisible (pitchFader);

    rangeKey.fontSize = 10.0f;
    rangeKey.onClick = [this] { liveDecks.cyclePitchRange (deck); };
    rangeKey.setTooltip ("Pitch range: 8, 16 or 50 %");
    addAndMakeVisible (rangeKey);

    for (size_t k = 0; k < loopKeys.size(); ++k)
    {
        const int beats = loopBeats[k];
        auto key = std::make_unique<KeyButton> (juce::String (beats), Theme::green);
        key->setTooltip ("Loop " + juce::String (beats) + " beat" + (beats > 1 ? "s" : "") + " (click again to exit)");
        // Lit while a loop of this very length runs; a loop whose length has no key lights none.
        key->isLit = [this, beats] { return state().loopOn && state().loopBeats == beats; };
        key->onClick = [this, beats] { liveDecks.toggleLoop (deck, beats); };
        addAndMakeVisible (*key);
        loopKeys[k] = std::move (key);
    }

    for (int slot = 0; slot < LiveDecks::numDeckHotCues; ++slot)
    {
        auto key = std::make_unique<KeyButton> (juce::String (slot + 1), Theme::orange);
        key->setTooltip ("Hot cue " + juce::String (slot + 1) + ": click to set or jump, right-click to clear");
        key->isLit = [this, slot] { return state().hotCues[(size_t) slot].has_value(); };
        key->onClick = [this, slot] { liveDecks.hotCue (deck, slot); };
        // A right-click opens a menu instead of clearing at once, so a stray click can't lose a
        // cue.
        key->onRightClick = [this, slot] { showClearCueMenu (slot); };
        addAndMakeVisible (*key);
        hotCueKeys[(size_t) slot] = std::move (key);
    }

    static const std::array<const char*, LiveDecks::numEffects> effectNames {"ECHO", "REVERB", "CRUSH"};
    static const std::array<const char*, LiveDecks::numEffects> effectTips {
        "Echo: beat-synced repeats (on or off; use with Reverb and Crush)", "Reverb: hall reverb (on or off)",
        "Crush: lo-fi bit crusher (on or off)"};
    static const std::array<const char*, LiveDecks::numEffects> amountTips {
        "Echo amount: level and feedback of the repeats", "Reverb amount", "Crush amount"};

    for (size_t e = 0; e < effectKeys.size(); ++e)
    {
        // LiveDecks numbers the effects from 1, while the state's arrays start at 0: e = 0 is
        // effect 1, the echo.
        const int effect = (int) e + 1;
        auto key = std::make_unique<KeyButton> (effectNames[e], Theme::orange);
        key->fontSize = 10.0f;
        key->tracking = 0.5f;
        key->setTooltip (effectTips[e]);
        key->isLit = [this, e] { return state().effectOn[e]; };
        key->onClick = [this, effect] { liveDecks.toggleEffect (deck, effect); };
        addAndMakeVisible (*key);
        effectKeys[e] = std::move (key);

        auto bar = std::make_unique<AmountBar> (Theme::orange);
        // An amount of 0.5 leaves the bar's initial value alone. Should the two differ, the first
        // refresh() brings the bar in line with the state.
        if (std::abs (state().effectAmount[e] - 0.5) > 1e-6)
            bar->value = state().effectAmount[e];
        bar->setTooltip (juce::String (amountTips[e]) + fromUtf8 (" \xc2\xb7 double-click for 50%"));
        bar->onChange = [this, effect] (double amount)
        { liveDecks.setEffectAmount (deck, effect, juce::jlimit (0.0, 1.0, amount)); };
        addAndMakeVisible (*bar);
        amountBars[e] = std::move (bar);
    }

    // Paired with echoLengths by position, so a change to one list needs the same change in the
    // other.
    static const std::array<const char*, numEchoKeys> echoTexts {"\xc2\xbd", "\xc2\xbe", "1", "2"};
    for (size_t k = 0; k < echoKeys.size(); ++k)
    {
        const double beats = echoLengths[k];
        auto key = std::make_unique<KeyButton> (fromUtf8 (echoTexts[k]), Theme::green);
        key->fontSize = 10.0f;
        key->setTooltip ("Echo length in beats, following the deck's tempo");
        // Exact comparison of doubles works here because a click stores this same value in the
        // state.
        key->isLit = [this, beats] { return state().echoBeats == beats; };
        key->onClick = [this, beats]
        {
            // The length has to be in the state before applyEffects() runs, since that call is
            // given just the deck number.
            state().echoBeats = beats;
            liveDecks.applyEffects (deck);
        };
        addAndMakeVisible (*key);
        echoKeys[k] = std::move (key);
    }

    // The icons, tooltips, actions and the captions in drawFace() share one order, which must also
    // match the index constants such as syncButton and playButton that refresh() uses. A button
    // added or moved in one list has to be added or moved in the others.
    static const std::array<int, numTransportButtons> icons {26, 25, 8, 28, 3, 5};
    static const std::array<const char*, numTransportButtons> transportTips {
        "Sync: match the other deck's tempo and beat",
        "Set cue: drag the waveform to the spot you want, then click here. Cue returns to it from now on (it's saved "
        "with the track)",
        "Cue: back to the cue point (the first beat until you set one)",
        "Play on next beat: starts this deck exactly on the other deck's next beat (press again to cancel)",
        "Play on next downbeat: starts this deck on the other deck's next bar, from its own nearest downbeat, so the "
        "bars line up (press again to cancel)",
        "Play / pause"};
    // The two "play on next" buttons share one call; its flag chooses the other deck's bar (true)
    // or beat (false).
    const std::array<std::function<void()>, numTransportButtons> transportActions {
        [this] { liveDecks.sync (deck); },
        [this] { liveDecks.setCue (deck); },
        [this] { liveDecks.returnToCue (deck); },
        [this] { liveDecks.playOnNext (deck, false); },
        [this] { liveDecks.playOnNext (deck, true); },
        [this] { liveDecks.togglePlay (deck); }};

    for (size_t i = 0; i < transportButtons.size(); ++i)
    {
        auto button = std::make_unique<RoundButton> (icons[i], Theme::sky);
        button->onClick = transportActions[i];
        button->setTooltip (transportTips[i]);
        addAndMakeVisible (*button);
        transportButtons[i] = std::move (button);
    }

    // Only now that every control exists: a deck that already holds stems lays the panel out here.
    rebuildStemPads();
    // Runs resized() at the real size. If rebuildStemPads() has already laid the panel out, it did
    // so at a width of 0, and this replaces that layout.
    setSize (panelWidth, panelHeight);
}

DeckPanel::~DeckPanel() = default;

juce::Colour DeckPanel::deckColour() const noexcept
{
    return isDeckB ? Theme::mint : Theme::coral;
}

tarnwick::Deck& DeckPanel::engineDeck() const
{
    return liveDecks.appState().engine.getDeck (deck);
}

const tarnwick::Track* DeckPanel::track() const
{
    return liveDecks.trackOf (deck);
}

// Falls back to the default for a range that is zero, negative or not finite, because refresh()
// divides by the result.
double DeckPanel::pitchRange() const
{
    const auto range = state().pitchRange;
    return std::isfinite (range) && range > 0.0 ? range : LiveDecks::defaultPitchRange;
}

//==============================================================================
void DeckPanel::setPluginSlot (std::unique_ptr<juce::Component> control)
{
    // The old control leaves the panel before the assignment below deletes it. Passing null
    // empties the slot.
    if (pluginSlot != nullptr)
        removeChildComponent (pluginSlot.get());

    pluginSlot = std::move (control);

    if (pluginSlot != nullptr)
        addAndMakeVisible (*pluginSlot);

    // Needed for an empty slot too, as the layout depends on whether there is one.
    resized();
}

void DeckPanel::rebuildStemPads()
{
    std::vector<Stem> stems;
    for (const auto stem : engineDeck().getStemKinds())
        stems.push_back (stem);
    // A deck that lists no stems still gets pads: tapping one is how the user asks for a split.
    if (stems.empty())
        stems = defaultStems();

    // Compared before the move below overwrites the old list.
    const bool changed = stems != shownStems;
    shownStems = std::move (stems);

    // Done even when the list is unchanged: the constructor starts with the default list already
    // in shownStems while the pads are still hidden, so skipping this would leave them invisible.
    for (size_t i = 0; i < stemPads.size(); ++i)
    {
        const bool shown = i < shownStems.size();
        stemPads[i]->setVisible (shown);
        if (shown)
            stemPads[i]->text = tarnwick::stemLabel (shownStems[i]);
    }

    if (changed)
    {
        resized();
        repaint();
    }
}

//==============================================================================
void DeckPanel::refresh (int tick)
{
    auto& s = state();
    auto& target = engineDeck();
    const bool hasStems = target.hasStems();

    // lastJogPhase moves along only when the platter is redrawn, so small steps add up. With steps
    // of 0.004 the third one, 0.012 away, triggers the redraw, and a slow turn isn't lost.
    if (std::abs (s.jogPhase - lastJogPhase) > 0.01)
    {
        lastJogPhase = s.jogPhase;
        jogWheel.angle = s.jogPhase;
        jogWheel.repaintPlatter();
    }

    const auto range = pitchRange();
    // Inverse of the fader's onChange: +4 % at a range of 8 gives 0.5 - 4 / 8 * 0.5 = 0.25. A
    // pitch beyond the range, possible after switching to a smaller one, rests at the end of the
    // fader.
    const auto faderValue = juce::jlimit (0.0, 1.0, 0.5 - s.pitchPercent / range * 0.5);
    if (faderValue != pitchFader.value)
    {
        pitchFader.value = faderValue;
        pitchFader.repaint();
    }

    rangeKey.text = fromUtf8 ("\xc2\xb1") + juce::String ((int) range);

    const auto& kinds = target.getStemKinds();
    // Comparing the sizes first keeps the loop below within shownStems.
    bool kindsDiffer = (size_t) kinds.size() != shownStems.size();
    for (int i = 0; !kindsDiffer && i < kinds.size(); ++i)
        kindsDiffer = kinds[i] != shownStems[(size_t) i];
    // When the deck lists no kinds, the four default pads differ from it on every tick, and the
    // second condition stops that from causing a rebuild each time. Six pads left over from an
    // earlier track still go back to four.
    if (kindsDiffer && (hasStems || shownStems.size() != 4))
        rebuildStemPads();

    // A track without stems keeps its pads enabled so that a tap can start the split; an empty
    // deck without stems has them disabled.
    const bool padsEnabled = hasStems || s.trackId.isNotEmpty();
    for (size_t i = 0; i < shownStems.size(); ++i)
    {
        auto& pad = *stemPads[i];
        // A negative soloStem means no solo. With a solo, just that pad can be lit, and a mute on
        // the soloed stem still darkens it.
        const bool lit = hasStems && !s.stemMuted[i] && (s.soloStem < 0 || s.soloStem == (int) i);
        // A level is shown only while the automatic mix sets the stem gains; otherwise the pad has
        // none.
        const auto level = hasStems && s.autoStemGainsOn ? std::optional<double> (s.autoStemGains[i]) : std::nullopt;
        if (lit != pad.lit || level != pad.level)
        {
            pad.lit = lit;
            pad.level = level;
            pad.repaint();
        }
        pad.setEnabled (padsEnabled);
    }

    // These assignments don't paint. The repaintIfChanged() calls further down pick them up on
    // their own schedule.
    transportButtons[syncButton]->active = s.synced;
    transportButtons[playButton]->active = s.playing;
    transportButtons[playButton]->icon = s.playing ? 6 : 5;

    // Integer division makes the phase flip once per blinkTicks. If that were 15, ticks 0 to 14
    // would be lit and 15 to 29 dark. playOnNextBar decides which of the two buttons blinks.
    const bool blinkOn = s.playOnNextArmed && (tick / blinkTicks) % 2 == 0;
    transportButtons[nextBeatButton]->active = blinkOn && !s.playOnNextBar;
    transportButtons[nextBarButton]->active = blinkOn && s.playOnNextBar;

    // The echo lengths matter to the echo alone, so the keys are dimmed while effect 0 is off.
    for (auto& key : echoKeys)
        key->dimmed = !s.effectOn[0];

    for (size_t e = 0; e < amountBars.size(); ++e)
    {
        auto& bar = *amountBars[e];
        if (bar.on != s.effectOn[e])
        {
            bar.on = s.effectOn[e];
            bar.repaint();
        }
        // A bar in the user's hand keeps its own value, so a tick can't pull it away from the
        // mouse. The small tolerance avoids repaints for rounding differences.
        if (std::abs (bar.value - s.effectAmount[e]) > 1e-6 && !bar.isHeld() && !bar.isMouseButtonDown())
        {
            bar.value = s.effectAmount[e];
            bar.repaint();
        }
    }

    auto signature = headerSignatureNow();
    if (signature != headerSignature)
    {
        headerSignature = std::move (signature);
        repaint (layout.header);
        // The bottom strip holds the status pill, which paintOverChildren() draws from 28 to 6
        // pixels above the lower edge. Moving the pill higher than 40 pixels would need a taller
        // strip here.
        const int strip = std::min (getHeight(), 40);
        repaint (0, getHeight() - strip, getWidth(), strip);
        repaint (layout.stemsRow);
    }

    // Keys and buttons evaluate their looks on a divided schedule and repaint only when the look changed.
    if (tick % keyRepaintTicks == 0)
    {
        // The rounded text is compared, not the number, so a change too small to alter the one
        // shown decimal costs no repaint.
        if (auto pitch = pitchText (s.pitchPercent); pitch != repaintedPitchText)
        {
            repaintedPitchText = std::move (pitch);
            repaint (layout.pitchReadout);
        }
        transportButtons[syncButton]->repaintIfChanged();
        transportButtons[playButton]->repaintIfChanged();
        rangeKey.repaintIfChanged();
        for (auto& key : loopKeys)
            key->repaintIfChanged();
        for (auto& key : hotCueKeys)
            key->repaintIfChanged();
        for (auto& key : effectKeys)
            key->repaintIfChanged();
        for (auto& key : echoKeys)
            key->repaintIfChanged();
    }

    // The blink phase above flips at multiples of blinkTicks, so checking on those ticks catches
    // each flip. Arming or cancelling in between becomes visible at the next multiple.
    if (tick % blinkTicks == 0)
    {
        transportButtons[nextBeatButton]->repaintIfChanged();
        transportButtons[nextBarButton]->repaintIfChanged();
    }
}

bool DeckPanel::deckCannotReadFile() const
{
    // A file replaced by one without a single frame opens fine, but there is nothing of the track to play.
    return engineDeck().holdsNothingToPlay();
}

// Joins the values behind the header, the status pill and the stems row into one text that
// refresh() can compare. Values are rounded on purpose: with full precision, a playing deck would
// repaint its header on every tick.
juce::String DeckPanel::headerSignatureNow() const
{
    const auto& s = state();
    const auto& target = engineDeck();
    const auto* t = track();

    juce::String signature;
    // The line breaks keep neighbouring fields apart; without them title "AB" with artist "C"
    // would equal title "A" with artist "BC".
    if (t != nullptr)
        signature << t->title << '\n' << t->artist << '\n';
    // 120 BPM at +5 % enters as 126.00, so moving the pitch fader refreshes the header as well. A
    // track without a tempo enters as 0.
    const auto bpm = t != nullptr && t->bpm.has_value() ? *t->bpm * (1.0 + s.pitchPercent / 100.0) : 0.0;
    signature << juce::String (bpm, 2) << '\n'
              << (juce::int64) s.position << '\n'
              << s.status << '\n'
              << s.waiting << '\n';
    // One decimal of load progress limits how often a long load repaints the header.
    signature << juce::String (target.isLoaded() ? (double) target.loadProgress() : 0.0, 1) << '\n'
              << (int) target.isLoaded() << (int) target.loadFailed() << (int) target.hasStems();
    if (t != nullptr)
        signature << '\n' << juce::String (t->stemProgress, 2) << '\n' << (int) t->stemStatus;
    return signature;
}

//==============================================================================
juce::String DeckPanel::remainingTimeText (double secondsLeft)
{
    // A position past the end counts as 0 left, and fractions are dropped: 125.9 s gives 125,
    // shown as "-2:05".
    const auto whole = (juce::int64) std::max (secondsLeft, 0.0);
    return "-" + juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String DeckPanel::pitchText (double percent)
{
    // Negative numbers bring their own minus, so only the plus is added; 0 reads "+0.0%".
    return (percent >= 0.0 ? "+" : "") + juce::String (percent, 1) + "%";
}

DeckPanel::Texts DeckPanel::texts() const
{
    const auto& s = state();
    const auto& target = engineDeck();
    const auto* t = track();
    Texts shown;

    shown.title = t != nullptr ? t->title : juce::String ("Empty deck");
    shown.subtitle = t != nullptr ? t->artist : juce::String ("Drag a track here, or press A / B in the browser");
    // The order of these assignments sets the priority, as a later one replaces an earlier one:
    // artist, loading, waiting message, unreadable file. A failed load must not count as loading,
    // or the text would stay there for good.
    if (t != nullptr && !target.isLoaded() && !target.loadFailed())
        shown.subtitle = fromUtf8 ("Loading\xe2\x80\xa6");
    if (s.waiting.isNotEmpty())
        shown.subtitle = s.waiting;
    if (deckCannotReadFile())
        shown.subtitle = "Couldn't read this file";

    const auto bpm = liveDecks.currentBpm (deck);
    shown.tempo = bpm.has_value() ? juce::String (*bpm, 2) : deckEmDash;

    // The deck's own duration wins once it is known; until then the track's stored one stands in,
    // so the time can show during a load. With neither, the text is "-0:00".
    const auto total = target.duration() > 0.0 ? target.duration() : (t != nullptr ? t->duration : 0.0);
    shown.remaining = t != nullptr && total > 0.0 ? remainingTimeText (total - s.position) : remainingTimeText (0.0);
    shown.key = t != nullptr ? t->key : juce::String();

    auto& stems = liveDecks.appState().stems;
    const bool hasStems = target.hasStems();
    // The track's own splitting status counts even when the splitter doesn't list it, but no
    // longer once the deck holds stems.
    if (t != nullptr &&
        (stems.isQueuedOrSplitting (t->id) || (t->stemStatus == tarnwick::StemStatus::splitting && !hasStems)))
    {
        const auto count = stems.stemCountFor (t->id);
        shown.stemsRowInDeckColour = true;
        // The splitter is busy with another track or with none, so this one is waiting. A count
        // below 1 means the number isn't known and is left out.
        if (stems.currentTrack() != t->id)
        {
            shown.stemsRow = count < 1 ? juce::String ("Queued") : "Queued (" + juce::String (count) + " stems)";
        }
        else
        {
            // An unknown count is shown as 4 here. Progress runs from 0 to 1, so 0.42 reads "42%",
            // and the same value, limited to that range, sets the length of the bar.
            shown.stemsRow = "Splitting into " + juce::String (count < 1 ? 4 : count) + fromUtf8 (" stems \xc2\xb7 ") +
                             juce::String (juce::roundToInt (t->stemProgress * 100.0)) + "%";
            shown.splitProgress = juce::jlimit (0.0, 1.0, t->stemProgress);
        }
    }
    else
    {
        shown.stemsRow = hasStems       ? fromUtf8 ("Stems \xc2\xb7 tap to mute")
                         : t != nullptr ? juce::String ("Tap a pad to split stems")
                                        : juce::String ("Stems");
    }

    shown.pitch = pitchText (s.pitchPercent);
    return shown;
}

//==============================================================================
void DeckPanel::resized()
{
    // drawFace() places the captions by the layout, so a face kept from the old layout must go
    // before the new one is used.
    face.clear();
    layout = deckPanelLayout (getWidth(), isDeckB, (int) shownStems.size(), pluginSlot != nullptr);

    // Counts the layout's pads, which must not outnumber the panel's; the layout was given the
    // size of shownStems for that.
    for (size_t i = 0; i < layout.pads.size(); ++i)
        stemPads[i]->setBounds (layout.pads[i]);

    jogWheel.setBounds (layout.jogWheel);
    pitchFader.setBounds (layout.pitchFader);
    rangeKey.setBounds (layout.rangeKey);

    for (size_t k = 0; k < loopKeys.size(); ++k)
        loopKeys[k]->setBounds (layout.loopKeys[k]);
    for (size_t s = 0; s < hotCueKeys.size(); ++s)
        hotCueKeys[s]->setBounds (layout.hotCueKeys[s]);
    for (size_t e = 0; e < effectKeys.size(); ++e)
    {
        effectKeys[e]->setBounds (layout.effectKeys[e]);
        amountBars[e]->setBounds (layout.amountBars[e]);
    }
    for (size_t k = 0; k < echoKeys.size(); ++k)
        echoKeys[k]->setBounds (layout.echoKeys[k]);
    if (pluginSlot != nullptr)
        pluginSlot->setBounds (layout.pluginSlot);
    for (size_t i = 0; i < transportButtons.size(); ++i)
        transportButtons[i]->setBounds (layout.transportButtons[i]);
}

// Draws the background and the fixed captions, nothing that follows the deck's state. paint()
// passes it to face, so something that changes during play belongs in texts() or a control
// instead.
void DeckPanel::drawFace (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    Theme::drawPanel (g, bounds, panelRadius);

    const auto label = [&g] (const juce::String& text, juce::Rectangle<int> area)
    { Theme::drawLabel (g, text, area.toFloat(), juce::Justification::centred, Theme::textMuted, labelSize); };

    label ("Pitch", layout.pitchLabel);
    label (fromUtf8 ("Loop \xc2\xb7 beats"), layout.loopLabel);
    label ("Hot cues", layout.hotCueLabel);
    label (fromUtf8 ("FX \xc2\xb7 amount \xc2\xb7 echo beats \xc2\xb7 plug-in"), layout.effectsLabel);

    static const std::array<const char*, numTransportButtons> names {"Sync",      "Set cue",  "Cue",
                                                                     "Next beat", "Next bar", "Play"};
    for (size_t i = 0; i < names.size(); ++i)
        label (names[i], layout.buttonLabels[i]);
}

void DeckPanel::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, panelRadius);

    face.draw (g, *this, [this] (juce::Graphics& faceGraphics) { drawFace (faceGraphics); });

    // Texts are laid out only where this paint reaches: a turning jog wheel or a lit key repaints none.
    const bool headerShows = g.clipRegionIntersects (layout.header);
    const bool stemsRowShows = g.clipRegionIntersects (layout.stemsRow);
    const bool pitchShows = g.clipRegionIntersects (layout.pitchReadout);
    if (!headerShows && !stemsRowShows && !pitchShows)
        return;

    const auto shown = texts();
    if (headerShows)
        paintHeader (g, shown);
    if (stemsRowShows)
        paintStemsRow (g, shown);

    if (pitchShows)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::monoFont (9.5f));
        g.drawText (shown.pitch, layout.pitchReadout, juce::Justification::centred, false);
    }
}

void DeckPanel::paintHeader (juce::Graphics& g, const Texts& shown) const
{
    const auto area = layout.header.toFloat();
    const float x = area.getX(), y = area.getY(), W = area.getWidth(), H = area.getHeight();

    g.setColour (deckColour());
    g.fillRoundedRectangle (x, y, 34.0f, 34.0f, 7.0f);
    g.setColour (juce::Colours::black);
    g.setFont (Theme::font (22.0f, black));
    g.drawText (isDeckB ? "B" : "A", juce::Rectangle<float> (x, y, 34.0f, 34.0f), juce::Justification::centred, false);

    // The right-hand column for tempo, time and key takes at most 150 pixels, and the title gets
    // what is left. With a width of 400 the column starts at 250 and the title runs from 44 to
    // 250.
    const float P = std::min (W, 150.0f);
    const juce::Rectangle<float> column (x + W - P, y, P, H);

    g.setColour (state().synced ? Theme::sky : juce::Colours::white);
    g.setFont (Theme::monoFont (22.0f, extraBold));
    g.drawText (shown.tempo, column.withHeight (std::min (H, 24.0f)), juce::Justification::centredRight, true);

    const auto timeFont = Theme::monoFont (10.0f);
    // The time gets just its measured width plus 2 pixels of slack, which leaves the rest of the
    // line to the key badge.
    const float timeWidth = std::min (P, Theme::textWidth (timeFont, shown.remaining) + 2.0f);
    const juce::Rectangle<float> timeBox (column.getRight() - timeWidth, y + 24.0f, timeWidth,
                                          std::max (0.0f, std::min (H - 24.0f, 16.0f)));
    g.setColour (Theme::textMuted);
    g.setFont (timeFont);
    g.drawText (shown.remaining, timeBox, juce::Justification::centredRight, false);

    if (track() != nullptr)
    {
        const float left = timeBox.getX() - column.getX();
        // The gap shrinks with the space that is left, so the badge's width can't become negative.
        const float gap = std::min (6.0f, left);
        Theme::drawKeyBadge (g, shown.key, timeBox.withX (column.getX()).withWidth (left - gap),
                             juce::Justification::centredRight);
    }

    // 44 is the 34 pixel deck letter plus a gap of 10. In a header narrower than the column and
    // this offset together, the title moves left and its width ends at 0 instead of below it.
    const float titleX = x + std::min (W - P, 44.0f);
    const float titleWidth = std::max (0.0f, column.getX() - titleX);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (13.5f, semiBold));
    g.drawText (shown.title, juce::Rectangle<float> (titleX, y, titleWidth, 18.0f), juce::Justification::centredLeft,
                true);

    g.setColour (Theme::textDim);
    g.setFont (Theme::font (10.5f));
    g.drawText (shown.subtitle, juce::Rectangle<float> (titleX, y + 18.0f, titleWidth, std::min (H - 18.0f, 14.0f)),
                juce::Justification::centredLeft, true);
}

void DeckPanel::paintStemsRow (juce::Graphics& g, const Texts& shown) const
{
    const auto row = layout.stemsRow.toFloat();

    // The deck's colour is reserved for a track that is queued or being split; the usual hints are
    // muted and have no bar.
    if (!shown.stemsRowInDeckColour)
    {
        Theme::drawLabel (g, shown.stemsRow, row, juce::Justification::centred, Theme::textMuted, labelSize);
        return;
    }

    // The text gives up 5 pixels at the bottom so that it stays clear of the 3 pixel progress bar.
    Theme::drawLabel (g, shown.stemsRow, row.withHeight (std::max (row.getHeight() - 5.0f, 0.0f)),
                      juce::Justification::centred, deckColour(), labelSize);

    // A queued track has no progress, so it gets the coloured text without a bar. At 0.42 the
    // filled part is 0.42 * 160 = 67.2 pixels wide.
    if (shown.splitProgress.has_value())
    {
        const juce::Rectangle<float> bar (row.getX() + (row.getWidth() - progressBarWidth) / 2.0f,
                                          row.getBottom() - 3.0f, (float) progressBarWidth, 3.0f);
        g.setColour (Theme::surface);
        g.fillRoundedRectangle (bar, 1.5f);
        g.setColour (deckColour());
        g.fillRoundedRectangle (bar.withWidth ((float) *shown.splitProgress * progressBarWidth), 1.5f);
    }
}

// Drawn after the child components, so neither the drop frame nor the status pill disappears
// behind a control.
void DeckPanel::paintOverChildren (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    if (dropHighlight)
    {
        g.setColour (deckColour());
        // The inset of 1.5 is half the line's thickness, which keeps the whole stroke inside the
        // panel.
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f), panelRadius, 3.0f);
    }

    const auto& status = state().status;
    if (status.isNotEmpty())
    {
        const auto font = Theme::font (11.0f, semiBold);
        // Ten pixels of padding on either side of the text, and at least ten between pill and
        // panel edge; a longer status is shortened with an ellipsis.
        const float pillWidth = std::min (w - 20.0f, Theme::textWidth (font, status) + 20.0f);
        const juce::Rectangle<float> pill ((w - pillWidth) / 2.0f, h - 28.0f, pillWidth, 22.0f);
        g.setColour (Theme::orange);
        g.fillRoundedRectangle (pill, 11.0f);
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawText (status, pill, juce::Justification::centred, true);
    }
}

//==============================================================================
void DeckPanel::showClearCueMenu (int slot)
{
    juce::PopupMenu menu;
    // Greyed out when the slot holds no cue.
    menu.addItem (1, "Clear cue", state().hotCues[(size_t) slot].has_value());

    // The menu answers later, when the panel may already be deleted, so the answer checks a weak
    // reference instead of capturing this. Closing the menu without a choice gives 0, which clears
    // nothing.
    juce::WeakReference<DeckPanel> weakThis (this);
    const auto answer = [weakThis, slot] (int chosen)
    {
        if (auto* panel = weakThis.get(); panel != nullptr && chosen == 1)
            panel->liveDecks.clearHotCue (panel->deck, slot);
    };

    const auto options = juce::PopupMenu::Options().withTargetComponent (hotCueKeys[(size_t) slot].get());
    // When showMenu is set it receives the menu and the answer callback in place of the real
    // popup, so whoever sets it decides when to answer.
    if (showMenu)
        showMenu (menu, options, answer);
    else
        menu.showMenuAsync (options, answer);
}

//==============================================================================
juce::String DeckPanel::firstTrackIdOf (const juce::String& description)
{
    // "track:12,15" gives "12": of several dragged tracks, the first is the one loaded. Text
    // without the prefix gives an empty string.
    const auto start = description.indexOf (trackDragPrefix);
    if (start < 0)
        return {};

    return description.substring (start + trackDragPrefix.length()).upToFirstOccurrenceOf (",", false, false);
}

void DeckPanel::setDropHighlight (bool shouldHighlight)
{
    dropHighlight = shouldHighlight;
    repaint();
}

bool DeckPanel::isInterestedInFileDrag (const juce::StringArray&)
{
    // Accepts files of every kind; one that can't be read shows up later in the subtitle.
    return true;
}

void DeckPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    setDropHighlight (true);
}

void DeckPanel::fileDragExit (const juce::StringArray&)
{
    setDropHighlight (false);
}

void DeckPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // JUCE may send no exit call after a drop, so the highlight is cleared here as well. Of
    // several files, the first is loaded.
    dropHighlight = false;
    if (!files.isEmpty())
        liveDecks.loadFile (files[0], deck);
    repaint();
}

bool DeckPanel::isInterestedInDragSource (const SourceDetails& details)
{
    // Other drags within the program are turned down here, so itemDropped() can count on the
    // prefix being there.
    return details.description.toString().startsWith (trackDragPrefix);
}

void DeckPanel::itemDragEnter (const SourceDetails&)
{
    setDropHighlight (true);
}

void DeckPanel::itemDragExit (const SourceDetails&)
{
    setDropHighlight (false);
}

void DeckPanel::itemDropped (const SourceDetails& details)
{
    // Cleared before loading, for the same reason as in filesDropped(); the repaint() at the end
    // removes the frame from the screen.
    dropHighlight = false;
    liveDecks.loadTrack (firstTrackIdOf (details.description.toString()), deck);
    repaint();
}
