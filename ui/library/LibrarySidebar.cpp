/*
 * Lays out and paints the left column and handles its mouse and track drags. rows() builds the row
 * list afresh from the current size and mixes, and painting, hit testing and dropping all use such
 * a list, so they agree on what lies where. The handlers keep only an index, hoverRow or
 * dropTarget, which the next paint turns into a highlight. libraryChanged() compares a new
 * snapshot with lastShown to choose what to repaint. Clicks and drops leave through the callbacks,
 * the application state or the library.
 */
#include "ui/library/LibrarySidebar.h"

#include "ui/theme/Theme.h"

#include <cmath>

namespace
{
const juce::String findMusicTooltip ("Search Creative Commons music on the Internet Archive and Jamendo");
// A drag's description is this prefix followed by the track ids joined by commas, as in
// "track:a,b"; itemDropped() takes it apart again.
const juce::String trackDragPrefix ("track:");
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

constexpr int allTracksTop = 36;
constexpr int findMusicTop = 78;
constexpr float sidebarCornerRadius = 22.0f;
constexpr float rowCornerRadius = 7.0f;

// Walks all tracks on each call, both for the snapshot in whatIsShown() and for the number painted
// on the "Find music" row.
int licensedTrackCount (const tarnwick::Library& library)
{
    int count = 0;
    for (const auto& track : library.tracks)
        if (track.license.isNotEmpty())
            ++count;
    return count;
}
} // namespace

// --- Geometry ----------------------------------------------------------------------------------------------

std::vector<LibrarySidebar::Row> LibrarySidebar::rowsFor (int width, int height,
                                                          const std::vector<tarnwick::Mix>& mixes)
{
    const auto rowWidth = width - 2 * rowLeft;
    std::vector<Row> result;
    // The two views go in first, whatever the height, so their indexes 0 and 1 equal their RowKind
    // values; mouseMove() relies on that.
    result.push_back ({{rowLeft, allTracksTop, rowWidth, rowHeight}, RowKind::allTracks, {}});
    result.push_back ({{rowLeft, findMusicTop, rowWidth, rowHeight}, RowKind::findMusic, {}});

    auto top = firstMixRowTop;
    for (const auto& mix : mixes)
    {
        // A mix row must end at or above the status area. At a height of 300 the limit is 260:
        // rows at 153, 189 and 225 fit, but one at 261 would end at 293, so the list stops at
        // three mixes.
        if (top + rowHeight > height - statusAreaHeight)
            break;
        result.push_back ({{rowLeft, top, rowWidth, rowHeight}, RowKind::mix, mix.id});
        top += mixRowStep;
    }
    return result;
}

int LibrarySidebar::dropTargetAt (const std::vector<Row>& rows, int height, juce::Point<int> point)
{
    // Mix rows are tested before the areas. Growing them by 2 px closes the 4 px gaps: the row at
    // 153 takes y 151 to 186 and the next one takes over at 187. A last row that ends right at the
    // status area also takes the first 2 px of it.
    for (size_t index = 0; index < rows.size(); ++index)
    {
        const auto& bounds = rows[index].bounds;
        if (rows[index].kind == RowKind::mix && point.x >= bounds.getX() && point.x < bounds.getRight() &&
            point.y >= bounds.getY() - 2 && point.y < bounds.getBottom() + 2)
            return (int) index;
    }
    if (point.y < mixAreaTop)
        return noDropTarget;
    // The strips left and right of the rows make a new mix too, as x is tested only against the
    // rows.
    return point.y < height - statusAreaHeight ? newMixZone : noDropTarget;
}

int LibrarySidebar::newMixZoneTop (const std::vector<Row>& rows)
{
    if (rows.empty() || rows.back().kind != RowKind::mix)
        return firstMixRowTop;
    // This is where the next row would start: a single mix ends at 185, so the zone begins at 189,
    // one step of 36 below 153.
    return rows.back().bounds.getBottom() + 4;
}

juce::String LibrarySidebar::analysisStatusText (int analysing)
{
    if (analysing < 1)
        return "Idle";
    return "Analysing " + juce::String (analysing) + " track" + (analysing == 1 ? "" : "s") + ellipsis;
}

juce::String LibrarySidebar::stemStatusText (int tracks, int percent)
{
    juce::String text ("Splitting stems");
    // Three tracks at 42 percent read "Splitting stems (3 tracks)… 42%"; for one track the bracket
    // is left out.
    if (tracks > 1)
        text << " (" << tracks << " tracks)";
    return text + ellipsis + " " + juce::String (percent) + "%";
}

// --- State -------------------------------------------------------------------------------------------------

LibrarySidebar::LibrarySidebar (AppState& state)
    : appState (state)
    , newMixButton (Theme::Icon::plus, Theme::textMuted)
{
    newMixButton.solid = false;
    newMixButton.setTooltip ("New mix");
    newMixButton.onClick = [this]
    {
        if (onNewMix)
            onNewMix();
    };
    addAndMakeVisible (newMixButton);
    // libraryChanged() may carry these rows over without recounting them, so the first snapshot
    // has to be a full one, taken together with the change count below.
    lastShown = whatIsShown(); // the first paint shows this
    seenLibraryChanges = appState.library.changeCount();
}

std::vector<LibrarySidebar::Row> LibrarySidebar::rows() const
{
    return rowsFor (getWidth(), getHeight(), appState.library.mixes);
}

int LibrarySidebar::rowAt (juce::Point<int> point) const
{
    const auto shown = rows();
    // Uses the exact bounds, unlike dropTargetAt(): a point in the gap between two mix rows is on
    // no row.
    for (size_t index = 0; index < shown.size(); ++index)
        if (shown[index].bounds.contains (point))
            return (int) index;
    return -1;
}

int LibrarySidebar::dropTargetAt (juce::Point<int> point) const
{
    return dropTargetAt (rows(), getHeight(), point);
}

juce::String LibrarySidebar::stemStatusLine() const
{
    const auto activity = appState.stems.activity();
    // The running track is counted on top of the queue: 2 queued and 1 running read as 3 tracks.
    const auto tracks = activity.queuedCount + (activity.currentTrack.isNotEmpty() ? 1 : 0);
    if (tracks <= 0)
        return {};

    // Stays 0 while tracks only wait, or when the running track isn't found in the library. A
    // progress of 0.125 is 12.5 and reads 12; 0.375 is 37.5 and reads 38.
    int percent = 0;
    if (activity.currentTrack.isNotEmpty())
        if (const auto* track = appState.library.findTrack (activity.currentTrack))
            percent = (int) std::nearbyint (track->stemProgress * 100.0); // halves to even
    return stemStatusText (tracks, percent);
}

juce::String LibrarySidebar::analysisStatusLine() const
{
    return analysisStatusText (appState.library.analysesRunning);
}

LibrarySidebar::Shown LibrarySidebar::whatIsShown() const
{
    const auto& library = appState.library;
    Shown now;
    now.trackCount = (int) library.tracks.size();
    now.licensedCount = licensedTrackCount (library);
    now.mixes.reserve (library.mixes.size());
    // Takes in the mixes that don't fit on screen too, in stored order, so a new name, entry count
    // or order makes the snapshot differ.
    for (const auto& mix : library.mixes)
        now.mixes.emplace_back (mix.id, mix.name, mix.entries.size());
    return statusShownAfter (std::move (now));
}

LibrarySidebar::Shown LibrarySidebar::statusShownAfter (Shown rows) const
{
    // The argument is a copy: libraryChanged() passes lastShown and still needs it unchanged for
    // its comparison. The three status fields are overwritten and the rest passes through.
    rows.analysisLine = analysisStatusLine();
    rows.stemLine = stemStatusLine();
    rows.analysing = appState.library.analysesRunning > 0;
    return rows;
}

void LibrarySidebar::libraryChanged()
{
    // An analysis started or merged adds no track, sets no licence and touches no mix: after only those the rows
    // show what they showed, and counting the licences of every track for each result would cost more than it.
    const auto& library = appState.library;
    // Asks about the count seen last, so this must come before seenLibraryChanges moves on. If the
    // count hasn't moved, or no value comes back, the full snapshot is taken.
    const auto onlyAnalysesSince =
        library.changeCount() != seenLibraryChanges && library.tracksChangedSince (seenLibraryChanges).has_value();
    seenLibraryChanges = library.changeCount();
    auto now = onlyAnalysesSince ? statusShownAfter (lastShown) : whatIsShown();
    const auto rowsChanged = now.trackCount != lastShown.trackCount || now.licensedCount != lastShown.licensedCount ||
                             now.mixes != lastShown.mixes;
    const auto statusChanged = now.analysisLine != lastShown.analysisLine || now.stemLine != lastShown.stemLine ||
                               now.analysing != lastShown.analysing;
    // Replaced only after both comparisons, which need the old snapshot.
    lastShown = std::move (now);

    // The last mix row may reach into the band above the status lines: a change of rows redraws it all.
    if (rowsChanged)
        repaint();
    else if (statusChanged)
        repaint (0, statusAreaTop(), getWidth(), getHeight() - statusAreaTop());
}

// --- Painting ----------------------------------------------------------------------------------------------

void LibrarySidebar::drawRow (juce::Graphics& g, juce::Rectangle<float> r, int icon, const juce::String& label,
                              int count, bool selected, bool hovered)
{
    if (selected)
    {
        g.setColour (Theme::surface);
        g.fillRoundedRectangle (r, rowCornerRadius);
    }
    else if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0A));
        g.fillRoundedRectangle (r, rowCornerRadius);
    }

    const auto textColour = selected ? juce::Colours::white : Theme::textMuted;
    auto x0 = r.getX() + 8.0f;
    // The width is handed out in order: icon 18, gap 8, count 30, and the label gets the rest.
    // Each takes at most what remains, so no share goes negative in a narrow row. A 212 px row has
    // 196 inside its padding, which leaves 140 for the label.
    auto remaining = std::max (0.0f, r.getWidth() - 16.0f);

    const auto iconWidth = std::min (remaining, 18.0f);
    Theme::drawIcon (g, icon,
                     {x0 + (iconWidth - 16.0f) / 2.0f, r.getY() + (r.getHeight() - 16.0f) / 2.0f, 16.0f, 16.0f},
                     textColour, 1.5f);
    remaining -= iconWidth;
    x0 += iconWidth;
    const auto gap = std::min (remaining, 8.0f);
    remaining -= gap;
    x0 += gap;

    // The count takes its share before the label does, so a long name is cut short to make room
    // for it.
    const auto countWidth = std::min (remaining, 30.0f);
    remaining -= countWidth;
    g.setFont (Theme::font (11.5f, 0));
    g.setColour (Theme::textDim);
    g.drawText (juce::String (count), juce::Rectangle<float> (x0 + remaining, r.getY(), countWidth, r.getHeight()),
                juce::Justification::centredRight, true);

    g.setFont (Theme::font (15.0f, 0));
    g.setColour (textColour);
    g.drawText (label, juce::Rectangle<float> (x0, r.getY(), remaining, r.getHeight()),
                juce::Justification::centredLeft, true);
}

void LibrarySidebar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto& library = appState.library;
    Theme::paintPanel (g, *this, sidebarCornerRadius);

    // Most repaints are of the status lines alone (an analysis result): only what the clip reaches is drawn.
    const auto clip = g.getClipBounds().toFloat();
    const auto reaches = [&clip] (juce::Rectangle<float> area) { return clip.intersects (area); };

    if (const juce::Rectangle<float> label (14.0f, 14.0f, 150.0f, 12.0f); reaches (label))
        Theme::drawLabel (g, "Library", label, juce::Justification::centredLeft, Theme::textMuted, 9.0f);

    const auto shown = rows();
    for (size_t index = 0; index < shown.size(); ++index)
    {
        const auto& row = shown[index];
        const auto bounds = row.bounds.toFloat();
        if (!reaches (bounds))
            continue;
        const auto hovered = (int) index == hoverRow;
        switch (row.kind)
        {
            // findMusicShown alone decides the selection, so exactly one of the two views has it;
            // mix rows pass false.
            case RowKind::allTracks:
                drawRow (g, bounds, Theme::Icon::notes, "All tracks", (int) library.tracks.size(),
                         !appState.findMusicShown, hovered);
                break;
            case RowKind::findMusic:
                drawRow (g, bounds, Theme::Icon::globe, "Find music", licensedTrackCount (library),
                         appState.findMusicShown, hovered);
                break;
            case RowKind::mix:
                // The row carries only the id; name and entry count are read from the library, and
                // a mix that isn't found leaves its row blank.
                if (const auto* mix = library.findMix (row.mixId))
                    drawRow (g, bounds, Theme::Icon::clip, mix->name, (int) mix->entries.size(), false, hovered);
                break;
        }
    }

    // Painted after the rows, so the translucent fill lies over the target row's label.
    paintDropFeedback (g, shown);

    g.setColour (Theme::hairline);
    g.fillRect (juce::Rectangle<float> (14.0f, (float) mixAreaTop, w - 28.0f, 1.0f));
    if (const juce::Rectangle<float> label (14.0f, 131.0f, 150.0f, 12.0f); reaches (label))
        Theme::drawLabel (g, "Mixes", label, juce::Justification::centredLeft, Theme::textMuted, 9.0f);

    if (const juce::Rectangle<float> noMixes (22.0f, (float) firstMixRowTop, w - 28.0f, 32.0f);
        library.mixes.empty() && reaches (noMixes))
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f, 0));
        g.drawText ("No mixes yet", noMixes, juce::Justification::centredLeft, true);
    }

    // This band is 60 px high, more than the 40 that take no drops, because the stem line starts
    // 54 px above the bottom.
    if (reaches (getLocalBounds().toFloat().withTop ((float) statusAreaTop())))
        paintStatus (g);
}

void LibrarySidebar::paintDropFeedback (juce::Graphics& g, const std::vector<Row>& shownRows)
{
    const auto w = (float) getWidth();
    // dropTarget dates from the last drag event but the list from this paint, so the index is
    // checked in case the list has become shorter since.
    if (dropTarget >= 0 && dropTarget < (int) shownRows.size())
    {
        const auto bounds = shownRows[(size_t) dropTarget].bounds.toFloat();
        g.setColour (Theme::accent.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (bounds, rowCornerRadius);
        g.setColour (Theme::accent);
        g.drawRoundedRectangle (bounds.getX() + 0.75f, bounds.getY() + 0.75f, std::max (0.0f, bounds.getWidth() - 1.5f),
                                std::max (0.0f, bounds.getHeight() - 1.5f), rowCornerRadius, 1.5f);
    }
    else if (dropTarget == newMixZone)
    {
        const auto top = (float) newMixZoneTop (shownRows);
        juce::Path zone;
        zone.addRoundedRectangle (14.75f, top + 0.75f, std::max (0.0f, w - 28.0f - 1.5f), 30.5f, rowCornerRadius);
        juce::Path dashed;
        const float dashes[] = {4.0f, 3.0f};
        // createDashedStroke() turns the outline into dash shapes, 4 px drawn and 3 px skipped, so
        // the result is filled and not stroked again.
        juce::PathStrokeType (1.5f).createDashedStroke (dashed, zone, dashes, 2);
        g.setColour (Theme::accent);
        g.fillPath (dashed);

        g.setFont (Theme::font (13.5f, 0));
        g.drawText ("New mix from these tracks", juce::Rectangle<float> (24.0f, top, std::max (0.0f, w - 48.0f), 32.0f),
                    juce::Justification::centredLeft, true);
    }
}

void LibrarySidebar::paintStatus (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto textWidth = std::max (0.0f, w - 44.0f);
    g.setFont (Theme::font (12.0f, 0));

    // The dot is centred on its text line: the box runs from h - 32 to h - 14, with its middle at
    // h - 23. The stem line repeats this 22 px higher.
    Theme::drawDot (g, {18.0f, h - 23.0f}, appState.library.analysesRunning > 0, Theme::orange, 6.0f);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (12.0f, 0));
    g.drawText (analysisStatusLine(), juce::Rectangle<float> (30.0f, h - 32.0f, textWidth, 18.0f),
                juce::Justification::centredLeft, true);

    if (const auto stemLine = stemStatusLine(); stemLine.isNotEmpty())
    {
        Theme::drawDot (g, {18.0f, h - 45.0f}, true, Theme::orange, 6.0f);
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.0f, 0));
        g.drawText (stemLine, juce::Rectangle<float> (30.0f, h - 54.0f, textWidth, 18.0f),
                    juce::Justification::centredLeft, true);
    }
}

void LibrarySidebar::resized()
{
    // The right edge is 14 px in, level with the rows, and y 127 to 147 lies between the hairline
    // at 120 and the first mix row at 153.
    newMixButton.setBounds (getWidth() - 34, 127, 20, 20);
}

// --- Mouse -------------------------------------------------------------------------------------------------

void LibrarySidebar::mouseMove (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.getPosition());
    if (row == hoverRow)
        return;
    hoverRow = row;
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Compares a row index with a RowKind, which holds because rowsFor() puts find music at index
    // 1.
    setTooltip (row == (int) RowKind::findMusic ? findMusicTooltip : juce::String());
    repaint();
}

void LibrarySidebar::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

void LibrarySidebar::mouseUp (const juce::MouseEvent& e)
{
    // This local list keeps the clicked row and its mixId valid whatever openMix() does to the
    // library's mixes. Only the place of release counts, not where the press began.
    const auto shown = rows();
    const auto index = rowAt (e.getPosition());
    if (index < 0)
        return;

    const auto& row = shown[(size_t) index];
    if (row.kind == RowKind::mix)
        appState.openMix (row.mixId);
    else if (onShowFindMusic)
        onShowFindMusic (row.kind == RowKind::findMusic);
}

// --- Track drags -------------------------------------------------------------------------------------------

bool LibrarySidebar::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (trackDragPrefix);
}

void LibrarySidebar::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void LibrarySidebar::itemDragMove (const SourceDetails& details)
{
    // Enter and move share this path, and a repaint follows only when the target changes.
    const auto target = dropTargetAt (details.localPosition);
    if (target == dropTarget)
        return;
    dropTarget = target;
    repaint();
}

void LibrarySidebar::itemDragExit (const SourceDetails&)
{
    dropTarget = noDropTarget;
    repaint();
}

void LibrarySidebar::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    juce::StringArray ids;
    // "track:a,b" gives the ids a and b. They are split at commas without quoting, so an id can't
    // contain a comma; nothing after the prefix gives no ids.
    if (const auto prefix = text.indexOf (trackDragPrefix); prefix >= 0)
        ids.addTokens (text.substring (prefix + trackDragPrefix.length()), ",", "");

    const auto shown = rows();
    // Worked out again from the drop point, on the same list that is indexed below, instead of
    // trusting dropTarget.
    const auto target = dropTargetAt (shown, getHeight(), details.localPosition);
    // Cleared before the early return, so the highlight goes even when nothing is added.
    dropTarget = noDropTarget;
    repaint();

    if (ids.isEmpty())
        return;
    // dropTargetAt() returns an index only for mix rows, so the mixId used here is not a view
    // row's empty one.
    if (target >= 0)
        appState.library.addTracksToMix (shown[(size_t) target].mixId, ids);
    else if (target == newMixZone && onNewMixFromTracks)
        onNewMixFromTracks (ids);
}
