// The two lists of the deck side panel: the library tab's tracks and the mix tab's tracklist.
#include "ui/decks/DeckSidePanel.h"
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace
{
// Row n covers y from n * rowHeight up to (n + 1) * rowHeight. setFilter, rowAt, paint and
// paintRow share this, so drawing and hit testing agree.
constexpr int rowHeight = DeckSidePanel::libraryRowHeight;
constexpr float pastRowAlpha = 0.45f;
// Room below the last row of a running mix: paint puts an 18 pixel hint 6 pixels under that row,
// which uses 24 of these 30.
constexpr int liveHintSpace = 30;
constexpr int storedListSpace = 4;

const juce::String& emDash()
{
    // Built on the first call, so nothing depends on the order in which globals start.
    // CharPointer_UTF8 is needed because juce::String takes a plain char pointer as ASCII.
    static const juce::String dash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    return dash;
}

const juce::String& middleDot()
{
    static const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    return dot;
}

/** Whether a press moved far enough to be a drag rather than a click. */
bool movedToDrag (const juce::MouseEvent& e)
{
    // Straight-line distance from the press to the current position, rounded to whole pixels. The
    // click and drag handlers of both lists test with this, so they draw the line at the same
    // place.
    return juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) >= DeckSidePanel::dragThresholdPixels;
}

// Gives one decimal, so 124 reads as 124.0, and a dash when the track has no tempo.
juce::String tempoText (const tarnwick::Track& track)
{
    return track.bpm.has_value() ? juce::String (*track.bpm, 1) : emDash();
}
} // namespace

//==============================================================================
// Library list

DeckSidePanel::LibraryList::LibraryList (DeckSidePanel& owner, LiveDecks& liveDecks)
    : panel (owner)
    , live (liveDecks)
{
}

// Rebuilds ids, the visible rows, from the sorted entries, after sorting anew if those are stale.
// The text is kept so that refilterIfStale can repeat the same filter later.
void DeckSidePanel::LibraryList::setFilter (const juce::String& text)
{
    filterText = text;

    if (sortedIsStale)
    {
        // Tens of milliseconds at ten thousand tracks: once per library change, never per key.
        const auto& tracks = live.appState().library.tracks;
        // Sorting pointers swaps addresses instead of whole tracks. They point into library.tracks
        // and are gone at the end of this block, before that container can change under them.
        std::vector<const tarnwick::Track*> order;
        order.reserve (tracks.size());

        for (const auto& track : tracks)
            order.push_back (&track);

        // Natural order reads digit runs as numbers, so "Take 2" comes before "Take 10"; false
        // makes it ignore case. std::sort isn't stable, so tracks with equal titles have no fixed
        // order among themselves.
        std::sort (order.begin(), order.end(),
                   [] (const tarnwick::Track* a, const tarnwick::Track* b)
                   { return a->title.compareNatural (b->title, false) < 0; });

        sorted.clear();
        sorted.reserve (order.size());

        for (const auto* track : order)
            sorted.push_back ({track->id, track->title, track->artist, track->key.toUpperCase()});

        sortedIsStale = false;
    }

    ids.clear();
    const auto upper = text.toUpperCase();

    // Empty text keeps every track. Title and artist match on any part, the key only as a whole:
    // "8a" becomes "8A" and finds that key, while "8" doesn't. ids keeps the order of sorted.
    for (const auto& track : sorted)
        if (text.isEmpty() || track.title.containsIgnoreCase (text) || track.artist.containsIgnoreCase (text) ||
            track.upperKey == upper)
            ids.add (track.id);

    // Must follow the loop: live gets the same ids in the same order as the rows shown here.
    live.browseList = ids;
    setSize (getWidth(), ids.size() * rowHeight);
    repaint();
}

// Repeats the last filter when the sorted entries are out of date; otherwise it costs one test.
void DeckSidePanel::LibraryList::refilterIfStale()
{
    if (sortedIsStale)
        setFilter (filterText);
}

// The negative test is needed because the cast cuts towards zero: -3 would otherwise land in row
// 0. There is no upper limit, so code that indexes ids must check the result against its size
// first.
int DeckSidePanel::LibraryList::rowAt (float y) noexcept
{
    return y < 0.0f ? -1 : static_cast<int> (y) / rowHeight;
}

// The hit areas are a little wider than the buttons paintRow draws. At width 300, deck A takes x
// from 243 up to 269 and deck B from 271 up to 299; the 2 pixels between them count as body. In a
// very narrow list preview wins, as it is tested first.
DeckSidePanel::LibraryList::Zone DeckSidePanel::LibraryList::zoneAt (float x, int width) noexcept
{
    const auto w = static_cast<float> (width);

    if (x < 30.0f)
        return preview;
    if (x >= w - 57.0f && x < w - 31.0f)
        return deckA;
    if (x >= w - 29.0f && x < w - 1.0f)
        return deckB;
    return body;
}

void DeckSidePanel::LibraryList::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position.y);
    const int zone = zoneAt (e.position.x, getWidth());

    // Repaints only when the pointer enters another row or zone, not on each pixel of movement.
    if (row != hoveredRow || zone != hoveredZone)
    {
        hoveredRow = row;
        hoveredZone = zone;
        repaint();
    }

    setMouseCursor (zone == body ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);

    if (zone == preview)
        tooltip = "Preview";
    else if (zone == body)
        tooltip = {};
    else if (panel.autoMixProgress().has_value())
        tooltip = "During auto-mix: load onto the free deck to make it the next track";
    else
        tooltip = juce::String ("Load to deck ") + (zone == deckA ? "A" : "B");
}

void DeckSidePanel::LibraryList::mouseExit (const juce::MouseEvent&)
{
    // No painted row has index -1, so this takes the hover look off the buttons.
    hoveredRow = -1;
    hoveredZone = -1;
    repaint();
}

// A click selects its track in any zone; the deck and preview zones then also load or toggle it,
// and body does nothing more. The row and the track are both checked before anything changes, so a
// click below the last row or on a track gone from the library leaves the selection alone.
void DeckSidePanel::LibraryList::mouseUp (const juce::MouseEvent& e)
{
    // A press that became a drag is not a click, whatever the framework's own threshold says.
    if (movedToDrag (e))
        return;

    const int row = rowAt (e.position.y);

    if (!juce::isPositiveAndBelow (row, ids.size()))
        return;

    const auto id = ids[row];
    const auto* track = live.appState().library.findTrack (id);

    if (track == nullptr)
        return;

    live.browseSelection = id;
    const auto zone = zoneAt (e.position.x, getWidth());

    if (zone == deckA)
        live.loadTrack (id, 0);
    else if (zone == deckB)
        live.loadTrack (id, 1);
    else if (zone == preview)
        live.appState().preview.toggle (id, juce::File (track->path));

    repaint();
}

void DeckSidePanel::LibraryList::mouseDrag (const juce::MouseEvent& e)
{
    if (!movedToDrag (e))
        return;

    // The row comes from where the press began. By the time the threshold is passed, the pointer
    // may already be over a neighbour.
    const int row = rowAt (e.mouseDownPosition.y);

    if (juce::isPositiveAndBelow (row, ids.size()))
        panel.startDrag (*this, live.appState().library.findTrack (ids[row]));
}

void DeckSidePanel::LibraryList::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    // Only rows touching the clip are drawn, which keeps painting cheap for long lists. With rows
    // of 50 and a clip from y 100 to 300, first is 2 and last is 7, so rows 2 to 6 are painted;
    // the + 1 covers a row cut by the lower edge.
    const int first = std::max (0, clip.getY() / rowHeight);
    const int last = std::min (ids.size(), (clip.getY() + clip.getHeight()) / rowHeight + 1);

    std::optional<tarnwick::MusicalKey> referenceKey;

    // The first deck whose track has a musical key sets the reference. A deck that is empty or
    // holds a track without a key is passed over, and with no key on any deck no row gets a tick.
    for (int deck = 0; deck < LiveDecks::numDecks && !referenceKey.has_value(); ++deck)
        if (const auto* track = live.trackOf (deck))
            referenceKey = track->musicalKey();

    for (int row = first; row < last; ++row)
        if (const auto* track = live.appState().library.findTrack (ids[row]))
            paintRow (g, row, *track, referenceKey);
}

void DeckSidePanel::LibraryList::paintRow (juce::Graphics& g, int row, const tarnwick::Track& track,
                                           const std::optional<tarnwick::MusicalKey>& referenceKey)
{
    const float y = static_cast<float> (row * rowHeight);
    const float w = static_cast<float> (getWidth());
    // Widths taken off w go negative in a narrow panel: at w = 80 the title's w - 90 is -10. They
    // become zero here instead.
    const auto clamped = [] (float x, float top, float width, float height)
    { return juce::Rectangle<float> (x, top, std::max (0.0f, width), height); };

    if (track.id == live.browseSelection)
    {
        g.setColour (Theme::surface);
        g.fillRoundedRectangle (clamped (0.0f, y + 2.0f, w, 40.0f), 6.0f);
    }

    g.setColour (Theme::hairline);
    g.fillRect (clamped (0.0f, y + 43.0f, w, 1.0f));

    const auto& previewPlayer = live.appState().preview;
    drawPlayButton (g, {4.0f, y + 11.0f, 22.0f, 22.0f},
                    previewPlayer.currentKey() == track.id && previewPlayer.isAskedToPlay(),
                    hoveredRow == row && hoveredZone == LibraryList::preview);

    for (int deck = 0; deck < LiveDecks::numDecks; ++deck)
    {
        // These edges belong with zoneAt: if a button moves, its hit area has to move too.
        const auto box = clamped (deck == 0 ? w - 57.0f : w - 28.0f, y + 12.0f, 24.0f, 20.0f);
        auto colour = deck == 0 ? Theme::coral : Theme::mint;

        // Capped because 15 percent more can pass full brightness: 0.9 would become 1.035.
        if (hoveredRow == row && hoveredZone == (deck == 0 ? deckA : deckB))
            colour = colour.withBrightness (std::min (1.0f, colour.getBrightness() * 1.15f));

        g.setColour (colour);
        g.fillRoundedRectangle (box, 5.0f);
        g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0xBF)));
        g.setFont (Theme::font (11.0f, 2));
        g.drawText (deck == 0 ? "A" : "B", box, juce::Justification::centred, false);
    }

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (13.5f, 2));
    // Starting at 33 with width w - 90, the title ends at w - 57, exactly where the deck A button
    // begins.
    g.drawText (track.title, clamped (33.0f, y + 4.0f, w - 90.0f, 18.0f), juce::Justification::centredLeft, true);

    const auto tempo = tempoText (track);
    const auto tempoFont = Theme::monoFont (10.0f, 0);
    const float tempoWidth = Theme::textWidth (tempoFont, tempo) + 4.0f;
    g.setColour (Theme::textDim);
    g.setFont (tempoFont);
    g.drawText (tempo, clamped (33.0f, y + 22.0f, tempoWidth, 18.0f), juce::Justification::centredLeft, false);

    // The badge follows the measured tempo text, so it shifts from row to row: a text 30 pixels
    // wide gives a tempoWidth of 34 and puts the badge at 71.
    const float badgeX = 33.0f + tempoWidth + 4.0f;
    const float badgeWidth =
        Theme::drawKeyBadge (g, track.key, clamped (badgeX, y + 22.0f, 60.0f, 18.0f), juce::Justification::centredLeft);

    const auto key = track.musicalKey();

    // The tick needs a key on both sides. Its 12 pixel disc is centred 10 pixels past the badge,
    // which leaves a gap of 4.
    if (key.has_value() && referenceKey.has_value() && keysCompatible (*key, *referenceKey))
    {
        const juce::Point<float> centre (badgeX + badgeWidth + 10.0f, y + 31.0f);
        g.setColour (Theme::green);
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre));
        Theme::drawIcon (g, Theme::Icon::tick, juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre), Theme::panel,
                         1.6f);
    }
}

//==============================================================================
// Mix list

DeckSidePanel::MixList::MixList (DeckSidePanel& owner, LiveDecks& decks)
    : panel (owner)
    , liveDecks (decks)
{
}

// refresh, rowAt and paint all take row heights from here. A height worked out elsewhere would let
// clicks and drawing drift apart, more with each row.
int DeckSidePanel::MixList::heightOf (const Row& row) noexcept
{
    return row.transition.has_value() ? mixRowWithTransitionHeight : mixRowHeight;
}

// Takes the rows from the running auto-mix if it is playing this mix, otherwise from the stored
// mix. If neither is found, the list is empty and only the small stored-list space remains. Rows
// and live are snapshots, so they change only when this runs again.
void DeckSidePanel::MixList::refresh()
{
    rows.clear();
    const auto progress = panel.autoMixProgress();
    // The isNotEmpty test keeps two empty ids from counting as the same mix.
    live = progress.has_value() && progress->mixId == mixId && mixId.isNotEmpty();

    if (live)
    {
        for (int i = 0; i < progress->trackIds.size(); ++i)
        {
            Row row {progress->trackIds[i], std::nullopt};

            // There may be fewer transitions than tracks: with 4 tracks and 3 transitions, row 3
            // gets none and takes the lower height.
            if (juce::isPositiveAndBelow (i, (int) progress->transitions.size()))
                row.transition = progress->transitions[(size_t) i];

            rows.push_back (row);
        }
    }
    else if (const auto* mix = liveDecks.appState().library.findMix (mixId))
    {
        for (size_t i = 0; i < mix->entries.size(); ++i)
        {
            Row row {mix->entries[i].trackId, std::nullopt};

            // A transition leads to the next entry, so whatever the last entry stores is not
            // shown.
            if (i + 1 < mix->entries.size())
                row.transition = mix->entries[i].transition;

            rows.push_back (row);
        }
    }

    int height = live ? liveHintSpace : storedListSpace;

    for (const auto& row : rows)
        height += heightOf (row);

    setSize (getWidth(), height);
    repaint();
}

// Rows differ in height, so this adds them up until the sum passes y. With heights 40 and 56, y =
// 45 is past the first sum of 40 but under 96, which gives row 1. Space below the last row, such
// as the hint, gives -1.
int DeckSidePanel::MixList::rowAt (float y) const noexcept
{
    float bottom = 0.0f;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        bottom += static_cast<float> (heightOf (rows[i]));

        if (y < bottom)
            return static_cast<int> (i);
    }

    return -1;
}

void DeckSidePanel::MixList::mouseUp (const juce::MouseEvent& e)
{
    // A click starts the mix from that row, so it is ignored while this mix is already running.
    // Dragging a row to a deck still works then.
    if (live || movedToDrag (e))
        return;

    const int row = rowAt (e.position.y);

    if (row >= 0 && panel.autoMixControl.start)
        panel.autoMixControl.start (mixId, row);
}

void DeckSidePanel::MixList::mouseDrag (const juce::MouseEvent& e)
{
    if (!movedToDrag (e))
        return;

    const int row = rowAt (e.mouseDownPosition.y);

    if (row >= 0)
        panel.startDrag (*this, liveDecks.appState().library.findTrack (rows[(size_t) row].trackId));
}

void DeckSidePanel::MixList::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    // Progress is read afresh here, so the current row can move on without a refresh of the rows.
    const auto progress = live ? panel.autoMixProgress() : std::nullopt;
    const int current = progress.has_value() ? progress->currentEntry : -1;
    float y = 0.0f;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const float h = static_cast<float> (heightOf (row));
        // y moves on before the track lookup, so a row that is skipped still takes its height and
        // rowAt keeps matching what is drawn.
        const float top = y;
        y += h;

        const auto* track = liveDecks.appState().library.findTrack (row.trackId);

        if (track == nullptr)
            continue; // a removed track leaves its gap; later rows keep their numbers

        const int index = static_cast<int> (i);
        const bool isCurrent = live && index == current;
        const bool isNext = live && index == current + 1;
        const float textAlpha = live && index < current ? pastRowAlpha : 1.0f;
        const float c = top + 5.0f;

        if (isCurrent)
        {
            g.setColour (Theme::surface);
            g.fillRoundedRectangle ({0.0f, top + 1.0f, w, h - 2.0f}, 8.0f);
        }

        int onDeck = -1;

        // Only the current and next rows can show a deck letter; a track that appears again
        // elsewhere in the mix keeps its number there. Deck B is asked first, so it wins if both
        // decks hold the track.
        if (isCurrent || isNext)
        {
            if (liveDecks.decks[1].trackId == row.trackId)
                onDeck = 1;
            else if (liveDecks.decks[0].trackId == row.trackId)
                onDeck = 0;
        }

        if (onDeck >= 0)
        {
            const juce::Rectangle<float> square (7.0f, top + 11.0f, 20.0f, 20.0f);
            g.setColour (onDeck == 1 ? Theme::mint : Theme::coral);
            g.fillRoundedRectangle (square, 5.0f);
            g.setColour (juce::Colours::black);
            g.setFont (Theme::font (11.0f, 2));
            g.drawText (onDeck == 1 ? "B" : "A", square, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (Theme::textDim.withMultipliedAlpha (textAlpha));
            g.setFont (Theme::monoFont (11.0f, 0));
            g.drawText (juce::String (index + 1), juce::Rectangle<float> (6.0f, c, 22.0f, 32.0f),
                        juce::Justification::centred, false);
        }

        const juce::Rectangle<float> badge (w - 46.0f, c, 40.0f, 32.0f);
        Theme::drawKeyBadge (g, track->key, badge, juce::Justification::centredRight);
        // Where title and details must stop; the speaker or NEXT moves it left. At w = 300 the
        // badge starts at 254 and NEXT at 218, which leaves 218 - 36 = 182 pixels of text.
        float textRight = badge.getX();

        if (isCurrent)
        {
            const juce::Rectangle<float> iconBox (badge.getX() - 22.0f, c, 22.0f, 32.0f);
            Theme::drawIcon (g, Theme::Icon::speaker,
                             juce::Rectangle<float> (16.0f, 16.0f).withCentre (iconBox.getCentre()), Theme::green,
                             1.6f);
            textRight = iconBox.getX();
        }
        else if (isNext)
        {
            const juce::Rectangle<float> nextBox (badge.getX() - 36.0f, c, 36.0f, 32.0f);
            g.setColour (Theme::orange);
            g.setFont (Theme::font (9.0f, 4));
            g.drawText ("NEXT", nextBox, juce::Justification::centredRight, false);
            textRight = nextBox.getX();
        }

        const float textWidth = std::max (0.0f, textRight - 36.0f);
        g.setColour (juce::Colours::white.withMultipliedAlpha (textAlpha));
        g.setFont (Theme::font (14.0f, 2));
        g.drawText (track->title, juce::Rectangle<float> (36.0f, c, textWidth, 18.0f), juce::Justification::centredLeft,
                    true);

        g.setColour (Theme::textDim.withMultipliedAlpha (textAlpha));
        g.setFont (Theme::font (11.0f, 0));
        g.drawText (tempoText (*track) + middleDot() + track->durationText(),
                    juce::Rectangle<float> (36.0f, top + 23.0f, textWidth, 14.0f), juce::Justification::centredLeft,
                    true);

        if (row.transition.has_value())
        {
            Theme::drawIcon (g, Theme::Icon::arrowDown, {37.0f, top + 40.0f, 10.0f, 10.0f},
                             Theme::sky.withMultipliedAlpha (textAlpha), 1.8f);
            g.setColour (Theme::sky.withMultipliedAlpha (textAlpha));
            g.setFont (Theme::font (11.0f, 4));
            g.drawText (tarnwick::transitionPresetLabel (row.transition->preset) + middleDot() +
                            juce::String (row.transition->bars) + " bars",
                        juce::Rectangle<float> (52.0f, top + 37.0f, std::max (0.0f, w - 6.0f - 52.0f), 16.0f),
                        juce::Justification::centredLeft, true);
        }
    }

    if (live)
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (11.0f, 0));
        // After the loop y is the lower edge of the last row, so the hint falls into the space
        // refresh added for a live list.
        g.drawText ("Load a track onto the free deck to make it next.",
                    juce::Rectangle<float> (0.0f, y + 6.0f, w, 18.0f), juce::Justification::centred, false);
    }
}
