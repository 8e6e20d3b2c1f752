/*
 * Fills the strip from which library tracks join the mix, with a search field over a scrolling
 * list of rows. The rows component holds no tracks of its own: painting, pressing, dragging and
 * clicking each ask the owner for the cached, sorted list and turn a y position into an index by
 * dividing by the row height. One static row layout serves drawing, hit tests and tooltips, so
 * what is seen is what can be clicked. A new search marks the list stale and lays the rows out
 * again; a changed library only marks it, and the rows get their new height at the next layout.
 * The state of the preview player is copied in by refresh, and the rows paint from that copy.
 */
#include "ui/mixeditor/MixLibraryBrowser.h"

#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WouldBeSeen.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

namespace
{
constexpr float browserRadius = 16.0f;
const juce::Colour againGrey {0xFF999999};

/** Cuts `width` (or what is left) from the right of `area`, then a gap of 10 (or what is left). */
juce::Rectangle<float> cutRightWithGap (juce::Rectangle<float>& area, float width)
{
    const auto slot = area.removeFromRight (std::min (width, area.getWidth()));
    area.removeFromRight (std::min (10.0f, area.getWidth()));
    return slot;
}

// A null mix, as when none is selected, holds no track, so its rows read "Add".
bool mixHoldsTrack (const Mix* mix, const juce::String& trackId)
{
    return mix != nullptr && std::any_of (mix->entries.begin(), mix->entries.end(),
                                          [&trackId] (const MixEntry& entry) { return entry.trackId == trackId; });
}
} // namespace

// Cuts the fixed columns off the right edge, add button first, and leaves the title what remains.
// For a width of 828 the area is 800 wide from x 14: the title starts at 50, the artist takes its
// limit of 140, and 352 pixels stay for the title. In a narrow row the slots shrink down to empty
// instead of going negative.
MixLibraryBrowser::RowLayout MixLibraryBrowser::layoutRow (int row, float width)
{
    auto area =
        juce::Rectangle<float> (14.0f, (float) (row * rowHeight), std::max (0.0f, width - 28.0f), (float) rowHeight);
    RowLayout layout;
    layout.preview = area.removeFromLeft (std::min (area.getWidth(), 26.0f));
    area.removeFromLeft (std::min (10.0f, area.getWidth()));
    layout.add = cutRightWithGap (area, 70.0f);
    layout.duration = cutRightWithGap (area, 40.0f);
    layout.match = cutRightWithGap (area, 16.0f);
    layout.key = cutRightWithGap (area, 40.0f);
    layout.tempo = cutRightWithGap (area, 46.0f);
    layout.artist = cutRightWithGap (area, std::min (0.35f * area.getWidth(), 140.0f));
    layout.title = area;
    return layout;
}

//==============================================================================
MixLibraryBrowser::Rows::Rows (MixLibraryBrowser& ownerToUse)
    : owner (&ownerToUse)
{
}

void MixLibraryBrowser::Rows::mouseMove (const juce::MouseEvent& e)
{
    // Kept because getTooltip and paint receive no mouse event and need to know where the pointer
    // was last.
    mousePosition = e.position;

    if (const auto row = (int) e.position.y / rowHeight; row != hoveredRow)
    {
        hoveredRow = row;
        repaint();
    }
}

void MixLibraryBrowser::Rows::mouseExit (const juce::MouseEvent&)
{
    // No row has index -1, so the next paint highlights none.
    hoveredRow = -1;
    repaint();
}

void MixLibraryBrowser::Rows::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    // Remembered so that mouseUp acts only when the button is released over the row where it was
    // pressed, and so that a drag carries the pressed row's track even after the pointer has left
    // it.
    pressedRow = (int) e.position.y / rowHeight;
}

void MixLibraryBrowser::Rows::mouseDrag (const juce::MouseEvent& e)
{
    // A travel of 5 pixels still counts as a click and 6 starts the drag. Once it has started,
    // further mouse moves must not start another.
    if (dragging || juce::roundToInt (e.getDistanceFromDragStart()) <= dragThresholdPixels)
        return;

    const auto& tracks = owner->matchingTracks();

    // A press can lie below the last row, or the list can have become shorter since the press.
    if (pressedRow < 0 || pressedRow >= (int) tracks.size())
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (owner);

    if (container == nullptr)
        return;

    // Stays set until the next mouseDown, so the mouseUp that ends this drag does not also press
    // the preview or add button.
    dragging = true;
    const auto& track = *tracks[(size_t) pressedRow];
    // The text before the id is what a drop target has to recognise; the last argument keeps the
    // drag from reaching other windows.
    container->startDragging ("track:" + track.id, this, makeTrackDragImage (track), false);
}

void MixLibraryBrowser::Rows::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
        return;

    const auto& tracks = owner->matchingTracks();
    const auto row = (int) e.position.y / rowHeight;

    // The check on y is needed because the division rounds towards zero: a release at y -5 gives
    // row 0 and would otherwise click the first row.
    if (e.position.y >= 0.0f && row == pressedRow && row < (int) tracks.size())
    {
        const auto& track = *tracks[(size_t) row];
        const auto layout = layoutRow (row, (float) getWidth());

        if (layout.preview.contains (e.position))
            owner->controller.app.preview.toggle (track.id, juce::File (track.path));
        else if (layout.add.contains (e.position))
            owner->controller.addTracks (juce::StringArray (track.id));
    }

    // Runs after every release that did not end a drag, so a preview just toggled changes its icon
    // without waiting for another caller.
    owner->refresh();
}

juce::String MixLibraryBrowser::Rows::getTooltip()
{
    const auto layout = layoutRow ((int) mousePosition.y / rowHeight, (float) getWidth());

    if (layout.add.contains (mousePosition))
        return "Add to the end of the mix";

    if (layout.preview.contains (mousePosition))
        return "Preview";

    return "Drag onto the timeline to add";
}

// Draws only the rows that the clip touches, which keeps a long library cheap to scroll. A clip
// from y 100 to 400 gives rows 2 to 11, the last of them covering 374 to 408.
void MixLibraryBrowser::Rows::paint (juce::Graphics& g)
{
    const auto& tracks = owner->matchingTracks();
    const auto width = (float) getWidth();
    const auto clip = g.getClipBounds();
    const auto firstRow = std::max (0, clip.getY() / rowHeight);
    const auto endRow = std::min ((int) tracks.size(), clip.getBottom() / rowHeight + 1);

    for (int row = firstRow; row < endRow; ++row)
    {
        const auto& track = *tracks[(size_t) row];
        const auto layout = layoutRow (row, width);
        const auto hovered = row == hoveredRow;

        if (hovered)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
            g.fillRect (juce::Rectangle<float> (0.0f, (float) (row * rowHeight), width, (float) rowHeight));
        }

        const auto circle = layout.preview.withSizeKeepingCentre (24.0f, 24.0f);
        const auto brightCircle = hovered && mousePosition.x < layout.preview.getRight();
        g.setColour (Theme::textMuted.withAlpha ((juce::uint8) (brightCircle ? 0xFF : 0xCC)));
        g.fillEllipse (circle);
        const auto iconBox = juce::Rectangle<float> (circle.getX() + 7.0f, circle.getY() + 7.0f, 10.0f, 10.0f);

        // Reads the owner's copy of the preview state, not the player, so the icon changes only
        // after refresh has noticed a change.
        if (owner->previewPlaying && owner->previewKey == track.id)
            Theme::drawIcon (g, Theme::Icon::pause, iconBox, Theme::panel, 1.6f);
        else
            Theme::drawIcon (g, Theme::Icon::play, iconBox.translated (1.0f, 0.0f), Theme::panel, 1.6f);

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (14.0f, 2));
        g.drawText (track.title, layout.title, juce::Justification::centredLeft, true);

        g.setColour (Theme::textDim);
        g.setFont (Theme::font (14.0f));
        g.drawText (track.artist, layout.artist, juce::Justification::centredLeft, true);

        g.setColour (juce::Colours::white);
        g.drawText (track.bpm.has_value() ? juce::String (*track.bpm, 1) : juce::String::fromUTF8 ("\xe2\x80\x94"),
                    layout.tempo, juce::Justification::centred, true);

        Theme::drawKeyBadge (g, track.key, layout.key, juce::Justification::centred);

        // The condition tests whether there is a mark at all; the value inside tells a tick from
        // an outline. Testing the value here would lose the outline.
        if (const auto fits = owner->matchMark (track))
        {
            const auto mark = layout.match.withSizeKeepingCentre (14.0f, 14.0f);

            if (*fits)
            {
                g.setColour (Theme::green);
                g.fillEllipse (mark);
                Theme::drawIcon (g, Theme::Icon::tick, mark.reduced (2.5f), Theme::panel, 2.0f);
            }
            else
            {
                g.setColour (Theme::textDim);
                g.drawEllipse (mark.reduced (0.75f), 1.4f);
            }
        }

        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (14.0f));
        g.drawText (track.durationText(), layout.duration, juce::Justification::centred, true);

        const auto label = owner->addLabelFor (track);
        const auto pill = layout.add.withSizeKeepingCentre (layout.add.getWidth(), 22.0f);
        // The colour follows the label's text, so a change of wording in addLabelFor has to be
        // made here too.
        g.setColour (label == "Again" ? againGrey : Theme::mint);
        g.fillRoundedRectangle (pill, 5.0f);

        const auto labelFont = Theme::font (11.0f, 4);
        // The 16 pixels hold the 11 pixel plus icon and a gap of 5, so that icon and text are
        // centred as one group. With a pill 70 wide and a text of 20 the group is 36 wide and
        // starts 17 pixels in.
        const auto groupWidth = Theme::textWidth (labelFont, label) + 16.0f;
        const auto groupLeft = pill.getCentreX() - groupWidth / 2.0f;
        const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 0xBF);
        Theme::drawIcon (g, Theme::Icon::plus, {groupLeft, pill.getY() + 5.5f, 11.0f, 11.0f}, ink, 2.2f);
        g.setColour (ink);
        g.setFont (labelFont);
        g.drawText (label,
                    juce::Rectangle<float> (groupLeft + 16.0f, pill.getY(), groupWidth - 16.0f, pill.getHeight()),
                    juce::Justification::centredLeft, false);

        g.setColour (Theme::hairline);
        g.fillRect (juce::Rectangle<float> (0.0f, (float) (row * rowHeight + rowHeight - 1), width, 1.0f));
    }
}

//==============================================================================
MixLibraryBrowser::MixLibraryBrowser (MixEditorController& controllerToUse)
    : controller (controllerToUse)
    , rows (*this)
{
    searchField.onChange = [this] (const juce::String& text) { setSearchText (text); };
    addAndMakeVisible (searchField);
    // The false leaves ownership here: the rows are a member, and the viewport must not delete
    // them.
    viewport.setViewedComponent (&rows, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

MixLibraryBrowser::~MixLibraryBrowser() = default;

const std::vector<const Track*>& MixLibraryBrowser::matchingTracks() const
{
    // Pointers into the library's vector: a track added or removed before the change message arrives moves
    // its storage or its size, and the list is rebuilt rather than read through stale pointers.
    const auto& tracks = controller.library.tracks;
    // Storage and count reveal tracks added or removed, but not a title, artist or key edited in
    // place. Such an edit shows up only after libraryChanged.
    if (!matchesStale && matchedStorage == tracks.data() && matchedCount == tracks.size())
        return matches;

    matches.clear();
    // The key must equal the whole filter, unlike title and artist, where a part is enough: "8a"
    // finds key 8A, while "8" finds no key 8A.
    const auto upperFilter = filter.toUpperCase();
    for (const auto& track : tracks)
        if (filter.isEmpty() || track.title.containsIgnoreCase (filter) || track.artist.containsIgnoreCase (filter) ||
            track.key == upperFilter)
            matches.push_back (&track);

    // Natural order puts "Track 2" before "Track 10". Tracks whose titles compare equal have no
    // promised order among themselves.
    std::sort (matches.begin(), matches.end(),
               [] (const Track* a, const Track* b) { return a->title.compareNatural (b->title) < 0; });
    matchesStale = false;
    matchedStorage = tracks.data();
    matchedCount = tracks.size();
    return matches;
}

// Sorts nothing and leaves the rows at their old height, so layoutRows has to follow for the list
// to be resized.
void MixLibraryBrowser::libraryChanged()
{
    matchesStale = true;
}

// Gives nothing without a mix, for an empty mix, for a last entry whose track has left the
// library, and for a key that does not parse; the rows then carry no mark.
std::optional<MusicalKey> MixLibraryBrowser::matchReference()
{
    const auto* mix = controller.currentMix();

    if (mix == nullptr || mix->entries.empty())
        return std::nullopt;

    const auto* track = controller.library.findTrack (mix->entries.back().trackId);
    return track != nullptr ? track->musicalKey() : std::nullopt;
}

std::optional<bool> MixLibraryBrowser::matchMark (const Track& track)
{
    const auto reference = matchReference();
    const auto key = track.musicalKey();

    if (!reference.has_value() || !key.has_value())
        return std::nullopt;

    return reference->isCompatibleWith (*key);
}

juce::String MixLibraryBrowser::addLabelFor (const Track& track)
{
    return mixHoldsTrack (controller.currentMix(), track.id) ? "Again" : "Add";
}

void MixLibraryBrowser::setSearchText (const juce::String& text)
{
    // A search made of spaces alone becomes empty and shows the whole library.
    filter = text.trim();
    matchesStale = true;
    layoutRows();
}

void MixLibraryBrowser::layoutRows()
{
    // A hidden browser sorts nothing: at 10,000 tracks every library change would cost a sort.
    layoutWaiting = !wouldBeSeen (*this);
    if (layoutWaiting)
        return;

    // Keeps the position, and with it the scrolling, while the height follows the count: 100
    // tracks make 3400 pixels.
    rows.setBounds (rows.getX(), rows.getY(), viewport.getMaximumVisibleWidth(),
                    (int) matchingTracks().size() * rowHeight);
    rows.repaint();
    repaint();
}

void MixLibraryBrowser::refresh()
{
    const auto& preview = controller.app.preview;
    const auto& key = preview.currentKey();
    const auto playing = preview.isAskedToPlay();

    // Compares before repainting, so frequent calls cost little while the preview stays as it is.
    if (key != previewKey || playing != previewPlaying)
    {
        previewKey = key;
        previewPlaying = playing;
        repaint();
        rows.repaint(); // the buttons that show the preview state live in the rows
    }
}

int MixLibraryBrowser::labelSlotWidth() const
{
    return std::clamp (getWidth() - 28, 0, 96);
}

// Shares the header between label and search field. At a width of 1000 the label takes 96 and
// leaves 876; the search slot gets 320, and the field is 278 wide, centred in that slot from x
// 131.
void MixLibraryBrowser::resized()
{
    const auto header = std::min (getHeight(), headerHeight);
    const auto label = labelSlotWidth();
    const auto remaining = std::max (0, getWidth() - 28 - label);
    const auto searchSlot = std::min (remaining / 2, 320);
    const auto afterSlot = remaining - searchSlot;
    const auto searchWidth = std::min (afterSlot / 2, 320);
    const auto slot = juce::Rectangle<int> (14 + label, 0, searchSlot, header);
    searchField.setBounds (slot.withSizeKeepingCentre (searchWidth, 26));
    // Starts one pixel below the header, where paint draws the hairline, and leaves 8 pixels free
    // at the bottom: a height of 300 gives a list from 39 to 292.
    viewport.setBounds (0, header + 1, getWidth(), std::max (0, getHeight() - header - 9));
    layoutRows();
}

void MixLibraryBrowser::visibilityChanged()
{
    // Does the layout that layoutRows put off while hidden; without one waiting there is nothing
    // to do.
    if (layoutWaiting && wouldBeSeen (*this))
        layoutRows();
}

void MixLibraryBrowser::parentHierarchyChanged()
{
    // Joining or leaving a parent can bring the browser on screen without its own visibility
    // changing, so a waiting layout is checked here as well.
    visibilityChanged();
}

void MixLibraryBrowser::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, browserRadius);
    Theme::drawPanel (g, getLocalBounds().toFloat(), browserRadius);

    const auto header = std::min (getHeight(), headerHeight);
    const auto label = labelSlotWidth();
    Theme::drawLabel (g, "Add tracks", juce::Rectangle<int> (14, 0, label, header).toFloat(),
                      juce::Justification::centredLeft, Theme::textMuted, 9.0f);

    // Names the track the marks refer to. It asks only for a key that is not empty, so a key that
    // does not parse is still shown here although the rows carry no marks.
    if (const auto* mix = controller.currentMix(); mix != nullptr && !mix->entries.empty())
    {
        if (const auto* last = controller.library.findTrack (mix->entries.back().trackId);
            last != nullptr && last->key.isNotEmpty())
        {
            const auto area =
                juce::Rectangle<float> (14.0f + (float) label, 0.0f,
                                        std::max (0.0f, (float) getWidth() - 28.0f - (float) label), (float) header);
            const auto badge = Theme::drawKeyBadge (g, last->key, area, juce::Justification::right);
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (12.0f));
            // The badge is drawn first because its width decides where the text ends, 4 pixels to
            // its left.
            g.drawText ("Matches after " + last->title + ": ", area.withTrimmedRight (badge + 4.0f),
                        juce::Justification::centredRight, true);
        }
    }

    g.setColour (Theme::hairline);
    g.fillRect (juce::Rectangle<float> (0.0f, (float) headerHeight, (float) getWidth(), 1.0f));
}
