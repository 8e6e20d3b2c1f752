// The live decks' one-key shortcuts and the overlay that lists them.
#include "ui/decks/LiveDecksScreen.h"
#include "ui/theme/Theme.h"

namespace
{
// LiveDecks reaches the opposite deck as 1 - deck, so these two must stay 0 and 1.
constexpr int deckA = 0;
constexpr int deckB = 1;
constexpr int shortcutLoopBeats = 4;
constexpr double shortcutJogDelta = 12.0;
// The crossfader runs from -1 to 1, so it takes about ten presses to go from the centre to either
// end.
constexpr double crossfaderKeyStep = 0.1;

constexpr float shortcutBoxWidth = 640.0f;
constexpr float shortcutRowHeight = 26.0f;
constexpr float shortcutBoxPadding = 96.0f; // title, subtitle, space and margins around the rows
constexpr float shortcutKeysWidth = 250.0f;

/** The key's place in `digits`, or −1. */
int placeIn (const char* digits, juce::juce_wchar key) noexcept
{
    // The scan stops at the terminating zero, so a key of 0 never matches and yields -1.
    for (int i = 0; digits[i] != 0; ++i)
        if ((juce::juce_wchar) digits[i] == key)
            return i;
    return -1;
}
} // namespace

const std::vector<LiveDecksScreen::ShortcutRow>& LiveDecksScreen::shortcutTable()
{
    // Built once, on the first call. The row count also sets the height of the overlay box, so a
    // new row makes room for itself. The texts are not derived from the key handlers: changing a
    // shortcut means changing its row here by hand.
    static const std::vector<ShortcutRow> table {
        {"F  /  J", "Play or pause deck A / B (Space also plays deck A)"},
        {"D  /  K", "Cue: back to the cue point"},
        {"Shift D  /  Shift K", "Set cue: make where the deck is now the cue point"},
        {"S  /  L", "Sync to the other deck"},
        {"V  /  M", "Play on the other deck's next beat"},
        {"Shift V  /  Shift M", "Play on the other deck's next downbeat (bar)"},
        {"G  /  H", "Loop 4 beats on / off"},
        {"Z X  /  , .", "Nudge back / forward while playing (scrub when paused)"},
        {"C  /  /", "Headphone cue on / off"},
        {"1-4  /  7-0", "Hot cues 1-4 (set, or jump when set)"},
        {"Shift 1-6  /  Shift 7 8 9 0 - =", "Mute or unmute stem pads 1-6"},
        {"Left / Right", "Crossfader towards A / B"},
        {"Down", "Crossfader to the centre"},
        {"?", "Show or hide these shortcuts"},
    };
    return table;
}

// Handles the screen-wide keys first, then offers the key to handleDigitKey() and last to
// handleDeckKey(). Returning false leaves the key unused, so JUCE can offer it to a parent
// component. The deck shortcuts keep working while the overlay is shown, because only Escape
// depends on shortcutsShown.
bool LiveDecksScreen::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    // Ctrl and Alt combinations belong to the program (the settings shortcut and the like).
    if (modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    // Tested by the typed character and before the deck keys: where ? is typed as Shift and /, the
    // key code could otherwise reach the '/' case and toggle deck B's headphone cue.
    if (key.getTextCharacter() == '?')
    {
        shortcutsShown = !shortcutsShown;
        repaint();
        return true;
    }

    const auto code = key.getKeyCode();
    const auto shift = modifiers.isShiftDown();

    if (code == juce::KeyPress::escapeKey)
    {
        if (!shortcutsShown)
            return false; // a parent may use it
        shortcutsShown = false;
        repaint();
        return true;
    }

    if (code == juce::KeyPress::spaceKey)
    {
        if (shift)
            return false;
        liveDecks.togglePlay (deckA);
        return true;
    }

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const auto step = code == juce::KeyPress::leftKey ? -crossfaderKeyStep : crossfaderKeyStep;
        // The clamp belongs here because moveCrossfader() stores what it is given. From 0.95, the
        // right key asks for 1.05 and gets 1.0.
        moveCrossfader (juce::jlimit (-1.0, 1.0, liveDecks.crossfader + step));
        return true;
    }

    if (code == juce::KeyPress::downKey)
    {
        moveCrossfader (0.0);
        return true;
    }

    // Letters are compared in upper case whichever case the key code has; Shift travels separately
    // in `shift`.
    const auto upper = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);

    // This tests whether there is an answer, not whether the answer is true. An answer of false
    // also ends the search here, and only an empty result goes on to the deck keys.
    if (const auto digitHandled = handleDigitKey (upper, shift))
        return *digitHandled;

    return handleDeckKey (upper, shift);
}

// Gives true when the key was used, false when it is a digit key with nothing to do, and nullopt
// when it is in none of the digit lists, so that the caller tries the letters.
std::optional<bool> LiveDecksScreen::handleDigitKey (juce::juce_wchar upperKey, bool shift)
{
    // Shift+digit arrives as its shifted character on some layouts and as the digit with Shift on others.
    if (const auto pad = placeIn (deckAShiftedDigits, upperKey); pad >= 0)
    {
        liveDecks.toggleStem (deckA, pad);
        return true;
    }
    if (const auto pad = placeIn (deckBShiftedDigits, upperKey); pad >= 0)
    {
        liveDecks.toggleStem (deckB, pad);
        return true;
    }

    for (const auto deck : {deckA, deckB})
    {
        const auto place = placeIn (deck == deckA ? deckADigits : deckBDigits, upperKey);
        if (place < 0)
            continue;

        // The place in the deck's digit list serves as the stem slot with Shift and as the hot cue
        // number without it, both counted from 0.
        if (shift)
        {
            liveDecks.toggleStem (deck, place);
            return true;
        }
        if (place >= LiveDecks::numDeckHotCues)
            return false; // the fifth and sixth keys only mean something with Shift

        liveDecks.hotCue (deck, place);
        return true;
    }

    return std::nullopt;
}

// Shift changes the meaning of D, K, V and M only; the other keys here act the same with or
// without it.
bool LiveDecksScreen::handleDeckKey (juce::juce_wchar upperKey, bool shift)
{
    switch (upperKey)
    {
        case 'F':
            liveDecks.togglePlay (deckA);
            break;
        case 'J':
            liveDecks.togglePlay (deckB);
            break;
        case 'D':
            shift ? liveDecks.setCue (deckA) : liveDecks.returnToCue (deckA);
            break;
        case 'K':
            shift ? liveDecks.setCue (deckB) : liveDecks.returnToCue (deckB);
            break;
        case 'S':
            liveDecks.sync (deckA);
            break;
        case 'L':
            liveDecks.sync (deckB);
            break;
        // Shift becomes the `bar` argument: a downbeat instead of a beat. A second press while the
        // start is still waiting cancels it, with or without Shift.
        case 'V':
            liveDecks.playOnNext (deckA, shift);
            break;
        case 'M':
            liveDecks.playOnNext (deckB, shift);
            break;
        case 'G':
            liveDecks.toggleLoop (deckA, shortcutLoopBeats);
            break;
        case 'H':
            liveDecks.toggleLoop (deckB, shortcutLoopBeats);
            break;
        // The sign gives the direction: negative moves back, positive forward.
        case 'Z':
            liveDecks.jog (deckA, -shortcutJogDelta);
            break;
        case 'X':
            liveDecks.jog (deckA, shortcutJogDelta);
            break;
        case ',':
            liveDecks.jog (deckB, -shortcutJogDelta);
            break;
        case '.':
            liveDecks.jog (deckB, shortcutJogDelta);
            break;
        case 'C':
            liveDecks.toggleHeadphoneCue (deckA);
            break;
        case '/':
            liveDecks.toggleHeadphoneCue (deckB);
            break;
        default:
            return false;
    }
    return true;
}

// Sets the stored position and the engine together. The arrow keys step from the stored value, so
// updating just one would make the next press start from a place that is not heard. The position
// must already lie within -1 to 1.
void LiveDecksScreen::moveCrossfader (double position)
{
    liveDecks.crossfader = position;
    appState.engine.setCrossfader (position);
}

//==============================================================================
// The overlay

juce::Rectangle<float> LiveDecksScreen::shortcutBoxFor (float width, float height)
{
    // With 14 rows this is 14 * 26 + 96 = 460. In a window 1000 by 700 the box then starts at
    // (180, 120). A window smaller than the box gives a negative corner, and the box overhangs
    // both sides equally.
    const auto boxHeight = shortcutRowHeight * (float) shortcutTable().size() + shortcutBoxPadding;
    return {(width - shortcutBoxWidth) / 2.0f, (height - boxHeight) / 2.0f, shortcutBoxWidth, boxHeight};
}

// JUCE calls this after the child components have painted, which puts the overlay on top of them;
// from paint() it would be hidden behind them.
void LiveDecksScreen::paintOverChildren (juce::Graphics& g)
{
    if (shortcutsShown)
        paintShortcutOverlay (g);
}

void LiveDecksScreen::paintShortcutOverlay (juce::Graphics& g)
{
    const auto box = shortcutBoxFor ((float) getWidth(), (float) getHeight());

    // The cast picks the overload that takes alpha as 0 to 255 rather than as a fraction; 0x8C is
    // 140, about 55% opaque.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
    Theme::drawPanel (g, box, 16.0f);

    const auto left = box.getX() + 24.0f;
    const auto innerWidth = shortcutBoxWidth - 48.0f;
    auto top = box.getY() + 18.0f;
    // The 36 is an 18-pixel margin above and below. For a 460-pixel box 424 remain: 50 go to the
    // title, subtitle and gap, 364 to the rows, and 10 are spare.
    auto heightLeft = std::max (0.0f, box.getHeight() - 36.0f);

    // Takes up to `wanted` of the height left, from the top.
    const auto takeRow = [&top, &heightLeft] (float wanted)
    {
        // Once the height is used up, further rows get a height of 0 instead of running past the
        // box.
        const auto rowHeight = std::min (heightLeft, wanted);
        const auto rowTop = top;
        top += rowHeight;
        heightLeft -= rowHeight;
        return std::pair {rowTop, rowHeight};
    };
    const auto drawText = [&g] (const juce::String& text, juce::Rectangle<float> area)
    { g.drawText (text, area, juce::Justification::centredLeft, true); };

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15.0f, 4));
    const auto [titleTop, titleHeight] = takeRow (24.0f);
    drawText ("Keyboard shortcuts", {left, titleTop, innerWidth, titleHeight});

    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.0f, 0));
    const auto [subtitleTop, subtitleHeight] = takeRow (20.0f);
    drawText ("Deck A on the left hand, deck B on the right. Press ? or Esc to close.",
              {left, subtitleTop, innerWidth, subtitleHeight});

    // The result is dropped on purpose: this only leaves a gap before the rows.
    takeRow (6.0f);

    for (const auto& [keys, description] : shortcutTable())
    {
        const auto [rowTop, rowHeight] = takeRow (shortcutRowHeight);

        g.setColour (Theme::sky);
        g.setFont (Theme::monoFont (12.0f, 3));
        drawText (keys, {left, rowTop, shortcutKeysWidth, rowHeight});

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (13.0f, 0));
        drawText (description, {left + shortcutKeysWidth, rowTop, innerWidth - shortcutKeysWidth, rowHeight});
    }
}
