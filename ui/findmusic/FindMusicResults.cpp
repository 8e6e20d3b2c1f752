/*
 * Turns the find-music view's results into a vertical stack of rows, paints them and turns mouse
 * events into calls on the view. rebuild flattens the results and expanded items into rows with
 * fixed y positions. rowLayout then works out a row's rectangles afresh each time they are needed,
 * and painting, tooltips and clicks all use it, so what is drawn and what reacts stay in step.
 * Progress states are looked up in the view by track id. Rows hold raw pointers into the view's
 * containers, so rebuild has to run after those change and before the next paint or mouse event.
 */
#include "ui/findmusic/FindMusicResults.h"

#include "model/ArtworkCache.h"
#include "online/CatalogueSearch.h"
#include "online/DownloadsFolder.h"
#include "ui/findmusic/FindMusicPainting.h"
#include "ui/findmusic/FindMusicView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WebPageOpener.h"

using tarnwick::OnlineTrack;
using tarnwick::online::Source;

namespace
{
using Rect = juce::Rectangle<float>;

/** Cuts a row's parts from a working area, from its left or its right edge. A part keeps its nominal size,
    centred on its slot (so it overhangs a squeezed slot evenly) and on the row; nothing goes below zero. */
class RowCutter
{
public:
    // A negative width counts as zero, so left never starts beyond right. The cuts and gaps below
    // are capped by remaining() and keep it that way.
    RowCutter (float x, float width, float rowY, float rowHeight)
        : left (x)
        , right (x + std::max (width, 0.0f))
        , y (rowY)
        , height (rowHeight)
    {
    }

    float remaining() const { return std::max (0.0f, right - left); }

    // The slot shrinks to the space left while the part keeps its full size. With 20 left and w =
    // 28, the slot is 20 wide and the part starts 4 before it and ends 4 after it; left advances
    // by 20 only.
    Rect partFromLeft (float w, float h)
    {
        const auto slot = std::min (w, remaining());
        const Rect part (left + (slot - w) / 2.0f, y + (height - h) / 2.0f, w, h);
        left += slot;
        return part;
    }

    Rect partFromRight (float w, float h)
    {
        const auto slot = std::min (w, remaining());
        // Once the slot is taken off, right is the slot's own left edge, which is why the part is
        // positioned from it.
        right -= slot;
        return {right + (slot - w) / 2.0f, y + (height - h) / 2.0f, w, h};
    }

    // Unlike a part, a column shrinks with its slot and fills the row's height, so it never
    // overhangs. It suits text and spinners that are aligned inside it later.
    Rect columnFromLeft (float w)
    {
        const auto slot = std::min (w, remaining());
        const Rect column (left, y, slot, height);
        left += slot;
        return column;
    }

    Rect columnFromRight (float w)
    {
        const auto slot = std::min (w, remaining());
        right -= slot;
        return {right, y, slot, height};
    }

    // Gaps are capped like slots: in a row that has run out of space they become zero instead of
    // pushing one edge past the other.
    void gapLeft (float g) { left += std::min (g, remaining()); }
    void gapRight (float g) { right -= std::min (g, remaining()); }
    Rect rest() const { return {left, y, remaining(), height}; }

private:
    float left, right, y, height;
};

// Left and top edges count as inside, right and bottom edges do not, so a point on a shared border
// belongs to one area. An empty rectangle holds no point at all, which lets callers test layout
// parts a row does not have without checking first.
bool holds (const Rect& r, juce::Point<float> p)
{
    return r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom();
}

bool hasArea (const Rect& r)
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

// Moves each edge inwards by amount. The 24-pixel play circle inset by 6 leaves 12 pixels for its
// spinner; if the inset is more than half the size, the result has zero size, not a negative one.
Rect insetNotBelowZero (const Rect& r, float amount)
{
    return {r.getX() + amount, r.getY() + amount, std::max (0.0f, r.getWidth() - 2 * amount),
            std::max (0.0f, r.getHeight() - 2 * amount)};
}

// Empty parts are dropped before joining, so a missing artist or year leaves no stray separator,
// and all parts empty gives an empty string.
juce::String joinedParts (std::initializer_list<juce::String> parts)
{
    juce::StringArray nonEmpty;
    for (const auto& part : parts)
        if (part.isNotEmpty())
            nonEmpty.add (part);
    return nonEmpty.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

juce::String durationText (double seconds)
{
    const auto whole = (juce::int64) seconds;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

// Addresses come from catalogue data, so one that isWebAddress turns down is ignored silently.
void openAddress (const juce::String& address)
{
    if (findmusic::isWebAddress (address))
        openWebPage (juce::URL (address));
}

void drawTextBox (juce::Graphics& g, const Rect& text, const juce::String& title, const juce::Font& titleFont,
                  const juce::String& subtitle)
{
    const auto h = text.getHeight();
    // Splits the box just below its middle, with a pixel left free on both sides of m. For a
    // height of 46, m is 24: the title gets 0 to 23, set against its bottom, and the subtitle 25
    // to 46, set against its top, so the two lines stay together around the centre. The min and
    // max calls keep very low boxes from giving negative heights.
    const auto m = std::min (h, h / 2.0f + 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (titleFont);
    g.drawText (title, Rect (text.getX(), text.getY(), text.getWidth(), std::max (m - 1.0f, 0.0f)),
                juce::Justification::bottomLeft, true);
    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.5f));
    g.drawText (subtitle, Rect (text.getX(), text.getY() + m + 1.0f, text.getWidth(), std::max (h - m - 1.0f, 0.0f)),
                juce::Justification::topLeft, true);
}

// The offset moves the tick only; the text starts where the slot ends. With offset 6 and slot 30
// the tick covers 15 to 27 and the text begins at 30, so a larger offset needs a larger slot or
// the two collide.
void drawInLibrary (juce::Graphics& g, const Rect& area, float tickOffset, float slotWidth)
{
    const auto slot = std::min (area.getWidth(), slotWidth);
    const Rect tick (area.getX() + tickOffset + (slot - 12.0f) / 2.0f, area.getCentreY() - 6.0f, 12.0f, 12.0f);
    Theme::drawIcon (g, Theme::Icon::tick, tick, Theme::green, 1.8f);
    g.setColour (Theme::green);
    g.setFont (Theme::font (11.0f, 2));
    g.drawText ("In library", area.withTrimmedLeft (slot), juce::Justification::centredLeft, true);
}

Rect centredSquare (const Rect& area, float side)
{
    return Rect (side, side).withCentre (area.getCentre());
}

/** A running import: its spinner where the tick of "In library" goes, and "Stop" beside it. */
void drawImporting (juce::Graphics& g, const Rect& area, float spinnerOffset, float slotWidth, float angle,
                    bool hovered)
{
    const auto slot = std::min (area.getWidth(), slotWidth);
    drawSpinner (g, Rect (area.getX() + spinnerOffset + (slot - 14.0f) / 2.0f, area.getCentreY() - 7.0f, 14.0f, 14.0f),
                 angle, Theme::textMuted);
    g.setColour (hovered ? juce::Colours::white : Theme::textMuted);
    g.setFont (Theme::font (11.0f, 2));
    g.drawText ("Stop", area.withTrimmedLeft (slot), juce::Justification::centredLeft, true);
}
} // namespace

// --- Painters ---------------------------------------------------------------------------------------------

float licenseBadgeWidth (const juce::String& license)
{
    // Must measure with the same font that drawLicenseBadge draws with, or the text would be cut
    // short. The 14 leaves 7 pixels at each end for the rounded caps.
    return Theme::textWidth (Theme::font (10.0f, 2), license) + 14.0f;
}

bool isRestrictiveLicense (const juce::String& license)
{
    // The match is case-sensitive and finds the letters anywhere in the name. Keep it in line with
    // licenseTooltip, so that an orange badge goes with a restriction text and a green one with
    // the attribution text.
    return license == tarnwick::online::remArcLicense || license.contains ("NC") || license.contains ("ND");
}

juce::String licenseTooltip (const juce::String& license)
{
    if (license == tarnwick::online::remArcLicense)
        return "BBC RemArc licence: personal, educational or research use only";
    // Tested before "ND", so a licence with both, such as "BY-NC-ND", shows the non-commercial
    // text.
    if (license.contains ("NC"))
        return "Non-commercial: personal mixes only, no selling or monetising";
    if (license.contains ("ND"))
        return "No derivatives: check before publishing a mix with it";
    return "Free to use with attribution";
}

void drawLicenseBadge (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& license)
{
    g.setColour (isRestrictiveLicense (license) ? Theme::orange : Theme::green);
    g.fillRoundedRectangle (area, area.getHeight() / 2.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 191));
    g.setFont (Theme::font (10.0f, 2));
    g.drawText (license, area, juce::Justification::centred, true);
}

// A negative icon means a label without an icon. The icon and the label are centred as one block:
// a 40-pixel label with an icon makes 56, which in a 90-pixel button starts at 17, with the icon
// at 17 to 29 and the text from 33.
void drawRowButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, int icon, bool hovered)
{
    g.setColour (Theme::mint.withAlpha ((juce::uint8) (hovered ? 255 : 235)));
    g.fillRoundedRectangle (area, 5.0f);

    const auto font = Theme::font (11.0f, 2);
    const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 191);
    const bool withIcon = icon >= 0;
    // The 16 is the 12-pixel icon slot plus the 4-pixel gap taken off below; change them together.
    const auto contentWidth = Theme::textWidth (font, text) + (withIcon ? 16.0f : 0.0f);
    auto x = area.getX() + (area.getWidth() - contentWidth) / 2.0f;
    auto remaining = contentWidth;
    if (withIcon)
    {
        const auto slot = std::min (contentWidth, 12.0f);
        const auto ix = x + (slot - 12.0f) / 2.0f;
        const auto iy = area.getY() + (area.getHeight() - 12.0f) / 2.0f;
        g.setColour (ink);
        g.drawEllipse (ix + 0.5f, iy + 0.5f, 11.0f, 11.0f, 1.4f);
        // The glyph is 7 pixels wide and sits in the middle of the 11-pixel ring drawn just
        // before.
        Theme::drawIcon (g, icon, {ix + 2.5f, iy + 2.5f, 7.0f, 7.0f}, ink, 1.6f);
        x += slot;
        remaining -= slot;
        const auto gap = std::min (remaining, 4.0f);
        x += gap;
        remaining -= gap;
    }
    g.setColour (ink);
    g.setFont (font);
    g.drawText (text, Rect (x, area.getY(), std::max (remaining, 0.0f), area.getHeight()),
                juce::Justification::centredLeft, true);
}

void drawOpenIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto box = centredSquare (area, 14.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (box, 3.0f, 1.3f);
    juce::Path arrow;
    // Coordinates are relative to the 14-pixel box. The first stroke is the arrow's shaft, the
    // second its head, with the corner at the shaft's end (10, 4).
    const auto at = [&box] (float x, float y) { return juce::Point<float> (box.getX() + x, box.getY() + y); };
    arrow.startNewSubPath (at (4.5f, 9.5f));
    arrow.lineTo (at (10.0f, 4.0f));
    arrow.startNewSubPath (at (5.5f, 4.0f));
    arrow.lineTo (at (10.0f, 4.0f));
    arrow.lineTo (at (10.0f, 8.5f));
    g.strokePath (arrow, juce::PathStrokeType (1.3f));
}

bool isPadSound (const OnlineTrack& track)
{
    // has_value must come before the dereference. A sound of unknown length is refused, and
    // exactly 30 seconds is still accepted.
    return track.source == Source::bbcSoundEffects && track.duration.has_value() && *track.duration <= 30.0;
}

// --- The list ---------------------------------------------------------------------------------------------

FindMusicResults::FindMusicResults (FindMusicView& owner)
    : view (owner)
{
}

// Each row starts where the one before ended, so rows have no gaps and their y values rise with
// the index. An item (56) with two tracks (46 each) gives y = 0, 56 and 102, and "Load more" then
// starts at 148.
void FindMusicResults::appendRow (RowKind kind, const OnlineTrack* track, bool child, int height)
{
    rows.push_back ({kind, track, child, nextRowY, height});
    nextRowY += height;
}

void FindMusicResults::rebuild (int width)
{
    rows.clear();
    nextRowY = 0;
    for (const auto& result : view.results)
    {
        if (result.isItem)
        {
            appendRow (RowKind::item, &result, false, itemRowHeight);
            // The expansion map has three cases: no entry means the item is collapsed, an empty
            // entry means it was opened but has no playable tracks, and otherwise its tracks
            // follow as child rows.
            const auto entry = view.expanded.find (result.id);
            if (entry == view.expanded.end())
                continue;
            // The message row is a child too, so no separator is drawn between it and its item.
            // Its pointer is the item's, not a track's, which is why tooltipAt leaves out message
            // rows by kind.
            if (entry->second.empty())
                appendRow (RowKind::message, &result, true, messageRowHeight);
            // The loop variable must stay a reference: the address of a copy would dangle as soon
            // as the loop moves on.
            for (const auto& track : entry->second)
                appendRow (RowKind::track, &track, true, trackRowHeight);
        }
        else
        {
            appendRow (RowKind::track, &result, false,
                       result.source == Source::bbcSoundEffects ? bbcRowHeight : trackRowHeight);
        }
    }
    // An empty result list gets no "Load more" row, as there is nothing to continue from.
    if (!view.results.empty())
        appendRow (RowKind::loadMore, nullptr, false, loadMoreRowHeight);

    // The old index could now name a different row. The hover comes back with the next mouse move.
    hoverIndex = -1;
    setSize (width, std::max (nextRowY, 10));
    repaint();
}

// The order of the cuts decides who keeps space in a narrow list: parts cut early get their slots
// first, and the text takes whatever is left at the end. The current component width is used, so
// nothing has to be recalculated after a resize.
FindMusicResults::RowLayout FindMusicResults::rowLayout (const Row& row) const
{
    RowLayout layout;
    const auto W = (float) getWidth();
    const auto Y = (float) row.y;
    const auto H = (float) row.height;

    if (row.kind == RowKind::message || row.kind == RowKind::loadMore || row.track == nullptr)
    {
        layout.text = {0.0f, Y, W, H};
        return layout;
    }

    const auto& track = *row.track;
    if (row.kind == RowKind::item)
    {
        // Leaves a margin of 14 on both sides. At a width of 600 the row runs from 14 to 586:
        // chevron 14 to 28, artwork 38 to 76, text from 86, and on the right the open button 558
        // to 586 with the badge ending at 544.
        RowCutter cut (14.0f, std::max (W - 28.0f, 0.0f), Y, H);
        layout.chevron = cut.columnFromLeft (14.0f);
        cut.gapLeft (10.0f);
        layout.artwork = cut.partFromLeft (38.0f, 38.0f);
        cut.gapLeft (10.0f);
        layout.open = cut.partFromRight (28.0f, 24.0f);
        cut.gapRight (14.0f);
        layout.badge = cut.partFromRight (licenseBadgeWidth (track.license), 18.0f);
        cut.gapRight (10.0f);
        // On an item row this column only holds the spinner shown while its tracks load; it is
        // reserved at all times so that the title does not jump.
        layout.action = cut.columnFromRight (18.0f);
        cut.gapRight (8.0f);
        layout.text = cut.rest();
        return layout;
    }

    // A child row starts further in and has no artwork: 52 + 24 for the play button + 10 puts its
    // text at 86, directly below the item's title.
    const auto x = row.child ? 52.0f : 14.0f;
    RowCutter cut (x, std::max (std::max (W - x, 0.0f) - 14.0f, 0.0f), Y, H);
    layout.play = cut.partFromLeft (24.0f, 24.0f);
    cut.gapLeft (10.0f);
    if (!row.child)
    {
        layout.artwork = cut.partFromLeft (30.0f, 30.0f);
        cut.gapLeft (10.0f);
    }

    const bool previewOnly = findmusic::isPreviewOnly (track.source);
    layout.action = cut.partFromRight (previewOnly ? 96.0f : 90.0f, 22.0f);
    cut.gapRight (10.0f);
    // Without a preview address the part stays empty, and that alone keeps the button from being
    // drawn, clicked or given a tooltip.
    if (previewOnly && track.previewUrl.isNotEmpty())
    {
        layout.addPreview = cut.partFromRight (96.0f, 22.0f);
        layout.addPreview.setY (layout.action.getY());
        cut.gapRight (10.0f);
    }
    // The slot is kept for BBC sounds that are too long for a pad as well, so the columns line up
    // from row to row. Whoever uses layout.pad must therefore also ask isPadSound.
    if (track.source == Source::bbcSoundEffects)
    {
        layout.pad = cut.partFromRight (18.0f, 18.0f);
        cut.gapRight (8.0f);
    }
    if (!previewOnly)
    {
        // A child row leaves out the badge because the item row above already shows one.
        if (!row.child)
        {
            layout.badge = cut.partFromRight (licenseBadgeWidth (track.license), 18.0f);
            cut.gapRight (10.0f);
        }
        layout.format = cut.columnFromRight (34.0f);
        cut.gapRight (8.0f);
    }
    // The column is reserved even when the duration is unknown, which keeps the text width the
    // same as in neighbouring rows.
    layout.duration = cut.columnFromRight (56.0f);
    cut.gapRight (8.0f);
    layout.text = cut.rest();
    return layout;
}

// A border belongs to the lower row: with rows at 0 to 56 and 56 to 102, y = 56 gives row 1.
// Points above the first row or below the last give −1, which callers must check before indexing.
int FindMusicResults::rowAt (int y) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].y <= y && y < rows[i].y + rows[i].height)
            return (int) i;
    return -1;
}

bool FindMusicResults::hasSeparator (int rowIndex) const
{
    // The last row has no successor and so counts as having a separator.
    const auto next = (size_t) rowIndex + 1;
    return !(next < rows.size() && rows[next].child);
}

// --- Painting -----------------------------------------------------------------------------------------

void FindMusicResults::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        // Rows outside the clip are skipped, so covers are asked of the artwork cache only for
        // rows being painted.
        if (row.y <= clip.getBottom() && row.y + row.height >= clip.getY())
        {
            paintRow (g, row, (int) i == hoverIndex);
            if (row.kind != RowKind::loadMore && hasSeparator ((int) i))
            {
                g.setColour (Theme::hairline);
                // The line takes the row's own last pixel and is drawn after the row, otherwise
                // the hover fill would tint it.
                g.fillRect (0, row.y + row.height - 1, getWidth(), 1);
            }
        }
    }
}

void FindMusicResults::paintRow (juce::Graphics& g, const Row& row, bool hovered)
{
    const auto layout = rowLayout (row);
    // Button highlights use the live mouse position, while the row highlight uses hoverIndex. That
    // is why mouseMove has to repaint even when the pointer stays within one row.
    const auto mouse = getMouseXYRelative().toFloat();
    const auto W = (float) getWidth();

    switch (row.kind)
    {
        case RowKind::item:
            paintItemRow (g, row, layout, hovered, mouse);
            break;
        case RowKind::track:
            paintTrackRow (g, row, layout, hovered, mouse);
            break;
        case RowKind::message:
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (11.5f));
            g.drawText ("No playable audio files in this item (it may only offer a ZIP).",
                        Rect (60.0f, (float) row.y, std::max (W - 60.0f, 0.0f), (float) row.height),
                        juce::Justification::centredLeft, true);
            break;
        case RowKind::loadMore:
            g.setColour (Theme::sky.withAlpha ((juce::uint8) (hovered ? 255 : 217)));
            g.setFont (Theme::font (14.0f));
            g.drawText ("Load more", layout.text, juce::Justification::centred, false);
            break;
    }
}

// Needs a row with a non-null track, as rebuild makes for items. The hover fill comes first so
// that everything else lies on top of it.
void FindMusicResults::paintItemRow (juce::Graphics& g, const Row& row, const RowLayout& layout, bool hovered,
                                     juce::Point<float> mouse)
{
    const auto& item = *row.track;
    if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 8));
        g.fillRect (Rect (0.0f, (float) row.y, (float) getWidth(), (float) row.height));
    }

    // Presence in the map is what counts, so an item opened without finding any tracks still shows
    // the downward chevron.
    const bool isExpanded = view.expanded.count (item.id) > 0;
    const auto box = centredSquare (layout.chevron, 10.0f);
    juce::Path chevron;
    const auto at = [&box] (float x, float y) { return juce::Point<float> (box.getX() + x, box.getY() + y); };
    if (isExpanded)
    {
        chevron.startNewSubPath (at (0.0f, 3.0f));
        chevron.lineTo (at (5.0f, 8.0f));
        chevron.lineTo (at (10.0f, 3.0f));
    }
    else
    {
        chevron.startNewSubPath (at (3.0f, 0.0f));
        chevron.lineTo (at (8.0f, 5.0f));
        chevron.lineTo (at (3.0f, 10.0f));
    }
    g.setColour (Theme::textDim);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    juce::Image cover;
    // The cache instance may be null. That case, an empty address and an image that is not valid
    // all end in the plain placeholder below.
    if (auto* cache = tarnwick::ArtworkCache::getInstance(); cache != nullptr && item.artworkUrl.isNotEmpty())
        cover = cache->remote (item.artworkUrl);
    if (cover.isValid())
    {
        tarnwick::ArtworkCache::draw (g, layout.artwork, cover);
    }
    else
    {
        g.setColour (Theme::surface);
        g.fillRoundedRectangle (layout.artwork, 4.5f);
    }

    // A year of 0 stands for unknown and becomes an empty string, which joinedParts drops.
    drawTextBox (g, layout.text, item.title, Theme::font (14.5f, 2),
                 joinedParts ({item.artist, item.genre, item.year != 0 ? juce::String (item.year) : juce::String()}));

    if (view.expandingId == item.id)
        drawSpinner (g, centredSquare (layout.action, 14.0f), view.spinnerAngle, Theme::textMuted);

    drawLicenseBadge (g, layout.badge, item.license);

    const bool overOpen = holds (layout.open, mouse);
    g.setColour (juce::Colours::white.withAlpha (Theme::alphaByte (overOpen ? 0.12f : 0.06f)));
    g.fillRoundedRectangle (layout.open, 5.0f);
    drawOpenIcon (g, layout.open, overOpen ? juce::Colours::white : Theme::textMuted);
}

void FindMusicResults::paintTrackRow (juce::Graphics& g, const Row& row, const RowLayout& layout, bool hovered,
                                      juce::Point<float> mouse)
{
    const auto& track = *row.track;
    if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 8));
        g.fillRect (Rect (0.0f, (float) row.y, (float) getWidth(), (float) row.height));
    }

    // Preview button.
    const bool playing = track.id == view.playingId;
    // The later tests override the earlier ones: without a preview address the button stays at 0.2
    // even under the mouse, and a playing track is fully opaque whether hovered or not.
    float playAlpha = holds (layout.play, mouse) ? 0.75f : 0.55f;
    if (track.previewUrl.isEmpty())
        playAlpha = 0.2f;
    else if (playing)
        playAlpha = 1.0f;
    g.setColour (Theme::sky.withAlpha (Theme::alphaByte (playAlpha)));
    g.fillEllipse (layout.play);
    const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 178);
    // The spinner takes precedence over the pause icon, so a track that already counts as playing
    // keeps spinning while previewOpens() is true.
    if (track.id == view.loadingId || (playing && view.previewOpens()))
        drawSpinner (g, insetNotBelowZero (layout.play, 6.0f), view.spinnerAngle, ink);
    else if (playing)
        Theme::drawIcon (g, Theme::Icon::pause, insetNotBelowZero (layout.play, 4.5f), ink, 1.6f);
    else
        Theme::drawIcon (g, Theme::Icon::play, insetNotBelowZero (layout.play, 4.5f).translated (0.8f, 0.0f), ink,
                         1.6f);

    // Cover.
    if (!row.child)
    {
        // The waveform marks a track that has no cover address; a track whose cover is merely not
        // available at the moment gets the empty box.
        if (track.artworkUrl.isEmpty())
        {
            g.setColour (Theme::surface);
            g.fillRoundedRectangle (layout.artwork, 4.0f);
            Theme::drawIcon (g, Theme::Icon::waveform, insetNotBelowZero (layout.artwork, 8.0f), Theme::textDim, 1.5f);
        }
        else
        {
            juce::Image cover;
            if (auto* cache = tarnwick::ArtworkCache::getInstance())
                cover = cache->remote (track.artworkUrl);
            if (cover.isValid())
            {
                tarnwick::ArtworkCache::draw (g, layout.artwork, cover);
            }
            else
            {
                g.setColour (Theme::surface);
                g.fillRoundedRectangle (layout.artwork, 4.0f);
            }
        }
    }

    drawTextBox (g, layout.text, track.title, Theme::font (14.0f, 2), joinedParts ({track.artist, track.album}));

    if (track.duration.has_value())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (14.0f));
        g.drawText (durationText (*track.duration), layout.duration, juce::Justification::centredRight, false);
    }

    const bool imported = view.importedIds.count (track.id) > 0;
    const bool busy = view.busyIds.count (track.id) > 0;
    const bool importing = view.isImporting (track.id);
    if (!findmusic::isPreviewOnly (track.source))
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (10.0f, 2));
        g.drawText (track.format.toUpperCase(), layout.format, juce::Justification::centred, false);

        if (!row.child)
            drawLicenseBadge (g, layout.badge, track.license);

        if (isPadSound (track))
        {
            auto colour = Theme::orange;
            if (holds (layout.pad, mouse))
                colour = Theme::brighter (colour, 0.2);
            g.setColour (colour);
            // Two rows of three pads fit this 15 by 11 block: the last column starts at 10.4 and
            // ends at 14.6, the second row starts at 6 and ends at 11.
            const auto block = Rect (15.0f, 11.0f).withCentre (layout.pad.getCentre());
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 3; ++c)
                    g.fillRoundedRectangle (block.getX() + 5.2f * (float) c, block.getY() + 6.0f * (float) r, 4.2f,
                                            5.0f, 1.0f);
        }

        // The order sets the priority when a track is in several sets: imported beats a running
        // import, which beats busy. The "stoppable" tests in tooltipAt and clickTrackRow follow
        // the same order, so "Stop" reacts only while it is shown.
        if (imported)
            drawInLibrary (g, layout.action, 6.0f, 30.0f);
        else if (importing)
            drawImporting (g, layout.action, 6.0f, 30.0f, view.spinnerAngle, holds (layout.action, mouse));
        else if (busy)
            drawSpinner (g, centredSquare (layout.action, 14.0f), view.spinnerAngle, Theme::textMuted);
        else if (track.downloadUrl.isNotEmpty())
            drawRowButton (g, layout.action, "Import", Theme::Icon::arrowDown, holds (layout.action, mouse));
        else
        {
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (11.5f));
            g.drawText ("No download", layout.action, juce::Justification::centred, true);
        }
        // Everything below is for preview-only sources, whose action button leads to a page and
        // whose import sits in addPreview instead.
        return;
    }

    if (track.pageUrl.isNotEmpty())
    {
        const bool over = holds (layout.action, mouse);
        if (track.source == Source::deezer)
            drawRowButton (g, layout.action, "Deezer", Theme::Icon::globe, over);
        else
            drawRowButton (g, layout.action, track.price.isNotEmpty() ? "Buy " + track.price : juce::String ("View"),
                           -1, over);
    }
    // Here the area itself says whether the track has a preview, as decided in rowLayout. The
    // states and their order match those of the action button above.
    if (hasArea (layout.addPreview))
    {
        if (imported)
            drawInLibrary (g, layout.addPreview, 4.0f, 24.0f);
        else if (importing)
            drawImporting (g, layout.addPreview, 4.0f, 24.0f, view.spinnerAngle, holds (layout.addPreview, mouse));
        else if (busy)
            drawSpinner (g, centredSquare (layout.addPreview, 14.0f), view.spinnerAngle, Theme::textMuted);
        else
            drawRowButton (g, layout.addPreview, "Preview", Theme::Icon::plus, holds (layout.addPreview, mouse));
    }
}

// --- Mouse ---------------------------------------------------------------------------------------------

juce::String FindMusicResults::tooltipAt (juce::Point<float> p) const
{
    // floor, not a plain cast, because a cast rounds towards zero: y = −0.5 would become 0 and hit
    // the first row, though it lies above the list.
    const int index = rowAt ((int) std::floor (p.y));
    if (index < 0)
        return {};
    const auto& row = rows[(size_t) index];
    if (row.track == nullptr || row.kind == RowKind::message)
        return {};
    const auto& track = *row.track;
    const auto layout = rowLayout (row);

    // Child and preview-only rows have an empty badge, so they cannot match here.
    if (holds (layout.badge, p))
        return licenseTooltip (track.license);
    if (row.kind == RowKind::item)
        return holds (layout.open, p) ? juce::String ("Open on archive.org") : juce::String();

    const bool previewOnly = findmusic::isPreviewOnly (track.source);
    if (isPadSound (track) && holds (layout.pad, p))
        return "Put this sound on a sound pad";
    if (holds (layout.play, p))
        return previewOnly ? "Play a 30-second preview" : "Preview (streams)";
    // An import can be stopped only until the track is in the imported set, even if isImporting
    // still reports it.
    const bool stoppable = view.isImporting (track.id) && view.importedIds.count (track.id) == 0;
    // Must come before the addPreview and action tests, which cover the same areas and would
    // otherwise describe the button that "Stop" has replaced.
    if (stoppable && holds (previewOnly ? layout.addPreview : layout.action, p))
        return "Stop this import";
    if (holds (layout.addPreview, p))
        return track.source == Source::deezer
                   ? "Add this song's 30-second preview to your library"
                   : "Add this song's 30-second preview to your library (the iTunes Store sells the full song)";
    if (holds (layout.action, p))
    {
        if (track.source == Source::deezer)
            return "Open this song on deezer.com";
        if (track.source == Source::appleMusic)
            return track.price.isNotEmpty() ? "Buy in the iTunes Store, then import the downloaded song"
                                            : "Open in the iTunes Store (this song is sold with its album)";
        if (track.downloadUrl.isEmpty())
            return "The artist doesn't allow downloads of this track";
        // Names the folder for this source inside the downloads folder, so the user sees the full
        // path before clicking.
        return "Download into " +
               tarnwick::downloadsFolder()
                   .getChildFile (tarnwick::online::sourceName (track.source))
                   .getFullPathName() +
               " and add it to the library";
    }
    return {};
}

void FindMusicResults::mouseMove (const juce::MouseEvent& e)
{
    const int index = rowAt ((int) std::floor (e.position.y));
    if (index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
    setTooltip (tooltipAt (e.position));
    // Needed on every move, since the highlight of a button can change without hoverIndex
    // changing.
    repaint();
}

void FindMusicResults::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
}

void FindMusicResults::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag is not a click, so dragging across the list triggers
    // nothing.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const int index = rowAt ((int) std::floor (e.position.y));
    if (index < 0)
        return;
    // A copy, because the calls below can lead to rebuild, which clears rows. Only the Row is
    // copied: its track pointer still leads into the view's containers, so do not read it after
    // such a call.
    const auto row = rows[(size_t) index];
    const auto p = e.position;

    switch (row.kind)
    {
        case RowKind::loadMore:
            view.search (false);
            break;
        case RowKind::message:
            break;
        case RowKind::item:
        {
            const auto layout = rowLayout (row);
            // The whole item row is a click target for expanding, apart from the open button and a
            // badge with a licence address. A badge without one falls through to expand.
            if (holds (layout.open, p))
                view.openPage (*row.track);
            else if (holds (layout.badge, p) && row.track->licenseUrl.isNotEmpty())
                openAddress (row.track->licenseUrl);
            else
                view.expand (*row.track);
            break;
        }
        case RowKind::track:
            clickTrackRow (row, rowLayout (row), p);
            break;
    }
}

void FindMusicResults::clickTrackRow (const Row& row, const RowLayout& layout, juce::Point<float> p)
{
    // Copy the result: an operation may rebuild the rows and with them the containers they point into.
    const auto track = *row.track;
    const bool previewOnly = findmusic::isPreviewOnly (track.source);

    if (isPadSound (track) && holds (layout.pad, p))
    {
        // With no menu the click does nothing but is still used up by the return below, so it
        // cannot reach another part of the row.
        if (auto* menu = view.getSoundPadMenu())
        {
            // The menu keeps these callbacks and may call them after the view is gone, hence the
            // safe pointer and its check in both. They capture the id by value because row and
            // track pointers may be stale by then.
            juce::Component::SafePointer<FindMusicView> safeView (&view);
            const auto id = track.id;
            menu->showPadMenu (
                track,
                [safeView, id]
                {
                    if (auto* v = safeView.getComponent())
                    {
                        // Marks the track as busy by id, so its spinner shows on whichever row
                        // carries that id after a rebuild.
                        v->busyIds.insert (id);
                        v->startTimer (FindMusicView::tickIntervalMs);
                        v->resultsList.repaint();
                    }
                },
                [safeView, id] (const juce::String& error)
                {
                    if (auto* v = safeView.getComponent())
                    {
                        v->busyIds.erase (id);
                        // An empty error means there is nothing to report, and the view's current
                        // message is left as it is. The busy mark goes in both cases.
                        if (error.isNotEmpty())
                            v->message = error;
                        v->updatePanels();
                        v->resultsList.repaint();
                    }
                });
        }
        return;
    }
    // The click area reaches 4 pixels beyond the circle, making 32 by 32. The gap to the next part
    // is 10, so it does not touch it. Highlight and tooltip keep to the circle itself.
    if (holds (layout.play.expanded (4.0f), p))
    {
        view.toggleStream (track);
        return;
    }
    if (!row.child && holds (layout.badge, p) && track.licenseUrl.isNotEmpty())
    {
        openAddress (track.licenseUrl);
        return;
    }
    const bool stoppable = view.isImporting (track.id) && view.importedIds.count (track.id) == 0;
    // One area, several meanings: the page for preview-only sources, otherwise stop while an
    // import runs, otherwise import. Stop is tested before import so that a click on "Stop" cannot
    // start the download again. A track without a download address ignores the click.
    if (holds (layout.action, p))
    {
        if (previewOnly)
            view.openPage (track);
        else if (stoppable)
            view.cancelImport (track.id);
        else if (track.downloadUrl.isNotEmpty())
            view.importTrack (track);
        return;
    }
    // The preview's import follows the same rule: while it runs, this button cancels it by id.
    if (previewOnly && holds (layout.addPreview, p))
    {
        if (stoppable)
            view.cancelImport (track.id);
        else
            view.importPreview (track);
    }
}
