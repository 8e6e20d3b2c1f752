/*
 * Shows and edits the stem levels of the selected mix entry. Faders and pads work by row; rowStems
 * says which stem a row stands for, and refresh reloads it from the controller. Edits of the
 * levels go through setStemGains, which replaces the entry's whole map and commits, while clearing
 * the dots commits directly. refresh sets the visibility of the controls before it calls resized,
 * because the layout depends on it, and resized stores the areas that paint later fills.
 */
#include "ui/mixeditor/TrackStemInspector.h"

#include "model/ArtworkCache.h"
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

namespace
{
constexpr float stemInspectorRadius = 22.0f;
constexpr int stemInspectorInset = 14;
constexpr double mutedGain = 0.001;    // at or below: a muted stem
constexpr double loweredBelow = 0.999; // below: a level that "Reset all" puts back

// Gives the six pads a label and colour when they are built; refresh overwrites both with the
// stems of the actual rows.
const Stem padStems[] {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other};

// Takes at most the height that is left, so in a panel too short for everything the later bands
// shrink to nothing.
juce::Rectangle<int> cutTopOf (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (std::clamp (height, 0, area.getHeight()));
}

// A stem without a stored gain plays at full level, which is why an empty map means that
// everything is at 100%.
double gainOf (const MixEntry& entry, Stem stem)
{
    const auto found = entry.stemGains.find (stem);
    return found != entry.stemGains.end() ? found->second : 1.0;
}

const juce::String& averageLevelSentence()
{
    static const juce::String text = ". Until then it plays its full mix at the average level.";
    return text;
}
} // namespace

void TrackStemInspector::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::Path cross;
    cross.startNewSubPath (4.5f, 4.5f);
    cross.lineTo (w - 4.5f, h - 4.5f);
    cross.startNewSubPath (w - 4.5f, 4.5f);
    cross.lineTo (4.5f, h - 4.5f);
    g.setColour (highlighted ? juce::Colours::white : Theme::textDim);
    g.strokePath (cross, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Builds all six faders and pads once, hidden, so a change in the number of stems only shows or
// hides rows. The four stems set here hold until the first refresh.
TrackStemInspector::TrackStemInspector (MixEditorController& controllerToUse)
    : controller (controllerToUse)
    , rowStems {Stem::vocals, Stem::drums, Stem::bass, Stem::other}
    , resetAllLink ("Reset all to 100%", Theme::sky)
    , clearDotsLink ("Clear all dots", Theme::sky)
    , splitButton ("Split stems", Theme::Icon::stems, juce::Colour (0xFFEBEBEB))
{
    closeButton.setTooltip ("Back to the transition");
    // An empty id clears the entry selection.
    closeButton.onClick = [this] { controller.selectEntry ({}); };
    addAndMakeVisible (closeButton);

    for (size_t row = 0; row < faders.size(); ++row)
    {
        auto& fader = faders[row];
        fader.resetValue = 1.0;
        fader.setTooltip (juce::String::fromUTF8 (
            "Drag to set this stem's level for the whole track \xc2\xb7 double-click to reset"));
        // Captures the row rather than a stem, because refresh may give the row another stem
        // later. The lookup happens when the fader moves, and the bounds check covers a fader
        // whose row no longer exists.
        fader.onChange = [this, row] (double value)
        {
            auto* entry = currentEntry();

            if (entry == nullptr || row >= rowStems.size())
                return;

            // Works on a copy of the whole map, since setStemGains replaces it: passing just this
            // stem would put the others back to full level.
            auto gains = entry->stemGains;
            gains[rowStems[row]] = value;
            setStemGains (std::move (gains));
        };
        addChildComponent (fader);
    }

    for (size_t row = 0; row < 6; ++row)
    {
        const auto stem = padStems[row];
        auto pad = std::make_unique<PadButton> (stemLabel (stem), stemColour ((int) stem));
        pad->onClick = [this, row] { toggleMute (row); };
        addChildComponent (*pad);
        mutePads.push_back (std::move (pad));
    }

    // An empty map removes the stored gains, and gainOf then reads 1.0 for each stem.
    resetAllLink.onClick = [this] { setStemGains ({}); };
    addAndMakeVisible (resetAllLink);

    clearDotsLink.onClick = [this]
    {
        if (auto* entry = currentEntry())
        {
            // Drops the curves of all stems, including any that have no row at the moment.
            entry->stemAutomation.clear();
            controller.commit();
        }
    };
    addChildComponent (clearDotsLink);

    splitButton.setTooltip ("Separate the stems (vocals, drums, bass and other, plus guitar and piano with 6 stems) "
                            "so these levels apply");
    splitButton.onClick = [this]
    {
        if (const auto* entry = currentEntry())
        {
            auto& stems = controller.app.stems;
            // The list holds just the selected entry's track, and the stem count is asked for at
            // the click, not when the panel is built.
            stems.split (juce::StringArray (entry->trackId), stems.effectiveStemCount(), false);
        }
    };
    addChildComponent (splitButton);
}

TrackStemInspector::~TrackStemInspector() = default;

//==============================================================================
MixEntry* TrackStemInspector::currentEntry()
{
    auto* mix = controller.currentMix();

    if (mix == nullptr)
        return nullptr;

    // A negative index means that the selection names no entry of this mix, for example when
    // nothing is selected.
    const auto index = controller.indexOfEntry (controller.selectedEntry);
    // The pointer leads into the mix's own entries, so use it at once and fetch it again after
    // anything that could add, remove or move entries.
    return index >= 0 ? &mix->entries[(size_t) index] : nullptr;
}

void TrackStemInspector::setStemGains (std::map<Stem, double> gains)
{
    // A gain of 0.456 is stored as 0.46, and anything below 0.005 becomes exactly 0, which the
    // pads show as muted.
    for (auto& [stem, gain] : gains)
        gain = std::round (gain * 100.0) / 100.0; // halves away from zero

    if (auto* entry = currentEntry())
    {
        // The new levels must be in place before the commit. Stems missing from the map lose their
        // old gain and count as full.
        entry->stemGains = std::move (gains);
        controller.commit();
    }
}

void TrackStemInspector::toggleMute (size_t row)
{
    auto* entry = currentEntry();

    if (entry == nullptr || row >= rowStems.size())
        return;

    const auto stem = rowStems[row];
    auto gains = entry->stemGains;
    // Looked up before the assignment below, because gains[stem] inserts a missing stem: a lookup
    // made after it was set to 0 would take it for muted and turn it up to 1.
    const auto found = gains.find (stem);
    // Unmuting restores full level, not the level before muting; a missing stem counts as full and mutes.
    gains[stem] = found != gains.end() && found->second <= mutedGain ? 1.0 : 0.0;
    setStemGains (std::move (gains));
}

juce::String TrackStemInspector::statusText (const Track& track, const juce::String& trackBeingSplit)
{
    switch (track.stemStatus)
    {
        case StemStatus::splitting:
            // The status is "splitting" for waiting tracks too; only the one whose id matches the
            // track being split shows a percentage, so a progress of 0.456 reads 46%.
            if (trackBeingSplit != track.id)
                return "Queued for splitting" + averageLevelSentence();

            return juce::String::fromUTF8 ("Splitting stems\xe2\x80\xa6 ") +
                   juce::String ((int) std::round (track.stemProgress * 100.0)) + "%" + averageLevelSentence();
        case StemStatus::ready:
            return {};
        case StemStatus::notSplit:
        case StemStatus::failed:
            break;
    }

    // Reached by tracks that were not split and by those whose split failed: both get the same
    // invitation to split, and refresh offers the split button for both.
    return juce::String::fromUTF8 ("Split this track\xe2\x80\x99s stems to hear these levels") + averageLevelSentence();
}

juce::String TrackStemInspector::dotsSummary (const MixEntry& entry, const std::vector<Stem>& rows)
{
    juce::StringArray pieces;

    // Follows the order of the rows, not of the map, so the summary reads in the same order as the
    // faders. A stem with a curve but no row is left out.
    for (const auto stem : rows)
        if (const auto found = entry.stemAutomation.find (stem);
            found != entry.stemAutomation.end() && !found->second.points.empty())
            pieces.add (stemLabel (stem) + " " + juce::String ((int) found->second.points.size()));

    return pieces.isEmpty() ? juce::String() : pieces.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 ")) + " dots";
}

void TrackStemInspector::refresh()
{
    const auto* entry = currentEntry();

    if (entry == nullptr)
        return;

    auto order = controller.stemOrder (entry->id);
    // Compared before the move below, which empties order and overwrites the old rows.
    const auto orderChanged = order != rowStems;
    rowStems = std::move (order);
    auto relayout = orderChanged;

    for (size_t row = 0; row < 6; ++row)
    {
        // Rows beyond the current stems are hidden but keep their controls, so with four stems
        // rows 4 and 5 disappear.
        const auto visible = row < rowStems.size();
        faders[row].setVisible (visible);
        mutePads[row]->setVisible (visible);

        if (visible)
        {
            mutePads[row]->text = stemLabel (rowStems[row]);
            mutePads[row]->colour = stemColour ((int) rowStems[row]);
        }
    }

    auto anyLowered = false;

    for (size_t row = 0; row < rowStems.size(); ++row)
    {
        const auto gain = gainOf (*entry, rowStems[row]);
        faders[row].setValue (gain, false); // clamps, and repaints only on a change
        // The pad lights up for any audible level, while the reset link needs just one stem below
        // 0.999: a stem at 0.5 is lit and still makes the link appear.
        mutePads[row]->lit = gain > mutedGain;
        mutePads[row]->repaint();
        anyLowered = anyLowered || gain < loweredBelow;
    }

    // Looks at the curves of all stems, not just those with a row, to match what the clear link
    // removes. Curves without points do not count.
    const auto anyDots = std::any_of (entry->stemAutomation.begin(), entry->stemAutomation.end(),
                                      [] (const auto& stemCurve) { return !stemCurve.second.points.empty(); });

    if (anyLowered != resetAllLink.isVisible() || anyDots != clearDotsLink.isVisible())
    {
        resetAllLink.setVisible (anyLowered);
        clearDotsLink.setVisible (anyDots);
        relayout = true;
    }

    const auto* track = controller.library.findTrack (entry->trackId);
    // The button is hidden while a split is queued or running, once the stems are ready, and when
    // the library does not know the track.
    const auto showSplit =
        track != nullptr && (track->stemStatus == StemStatus::notSplit || track->stemStatus == StemStatus::failed);

    if (showSplit != splitButton.isVisible())
    {
        splitButton.setVisible (showSplit);
        relayout = true;
    }

    // Called directly because the panel's size has not changed, so JUCE would not lay it out by
    // itself. Skipped when no row or button changed.
    if (relayout)
        resized();

    // Needed even without a new layout, since the status line, level numbers and dots summary are
    // painted from current data and are not child components.
    repaint();
}

//==============================================================================
void TrackStemInspector::resized()
{
    const auto width = getWidth();
    // Leaves 14 px to the right of the 18 px cross: a width of 300 puts it at 268. Below a width
    // of 29 it stays at -4.
    closeButton.setBounds (width < 29 ? -4 : width - 32, 12, 18, 18);

    auto inner = getLocalBounds().reduced (stemInspectorInset);
    const auto innerWidth = std::max (0, width - 2 * stemInspectorInset);

    // Each cut takes the next band from the top of what remains, so the order of these lines is
    // the order on screen, and a changed height moves everything below it.
    cutTopOf (inner, 28); // heading
    trackHeaderArea = cutTopOf (inner, 40);
    cutTopOf (inner, 10);
    // With the split button visible the area grows by 30 px, and the button takes its bottom 28.
    statusArea = cutTopOf (inner, splitButton.isVisible() ? 76 : 46);
    splitButton.setBounds (statusArea.getX(), statusArea.getBottom() - 28, splitButton.idealWidth(), 28);
    cutTopOf (inner, 6);
    levelNumbersArea = cutTopOf (inner, 16);
    cutTopOf (inner, 6);

    const auto faderTop = cutTopOf (inner, 130).getY();
    const auto rows = std::max (1, (int) rowStems.size());
    const auto gap = rowStems.size() > 4 ? 6 : 12;
    // A width of 300 leaves 272 inside: four rows with gaps of 12 get (272 - 36) / 4 = 59 px each,
    // six rows with gaps of 6 get 40. The minimum of one row prevents a division by zero.
    const auto faderWidth = (innerWidth - gap * (rows - 1)) / rows;

    cutTopOf (inner, 6);
    const auto padTop = cutTopOf (inner, 58).getY();

    // Hidden rows are placed too, past the right edge, and refresh keeps them invisible. Pads
    // reach 3 px further than their fader on both sides.
    for (int row = 0; row < 6; ++row)
    {
        faders[(size_t) row].setBounds (stemInspectorInset + row * (faderWidth + gap), faderTop, faderWidth, 130);
        mutePads[(size_t) row]->setBounds (stemInspectorInset - 3 + row * (faderWidth + gap), padTop, faderWidth + 6,
                                           58);
    }

    cutTopOf (inner, 10);
    levelsParagraphArea = cutTopOf (inner, 44);

    // Takes up space only while shown, so the captions below move when the link appears or goes;
    // refresh lays out again for that reason.
    if (resetAllLink.isVisible())
    {
        cutTopOf (inner, 4);
        resetAllLink.setBounds (cutTopOf (inner, 18).withWidth (std::min (innerWidth, 140)));
    }

    cutTopOf (inner, 16);
    drawnLevelsCaptionArea = cutTopOf (inner, 14);
    cutTopOf (inner, 6);
    drawnLevelsParagraphArea = cutTopOf (inner, 44);
    cutTopOf (inner, 4);
    dotsSummaryArea = cutTopOf (inner, 16);
    cutTopOf (inner, 4);
    // Placed whether visible or not, because nothing below it would have to move.
    clearDotsLink.setBounds (cutTopOf (inner, 18).withWidth (std::min (innerWidth, 110)));
}

void TrackStemInspector::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, stemInspectorRadius);
    Theme::drawPanel (g, getLocalBounds().toFloat(), stemInspectorRadius);

    const auto innerWidth = std::max (0, getWidth() - 2 * stemInspectorInset);
    Theme::drawLabel (g, "Track stems",
                      juce::Rectangle<int> (stemInspectorInset, stemInspectorInset, innerWidth, 14).toFloat(),
                      juce::Justification::centredLeft, Theme::textMuted, 9.0f);

    const auto* entry = currentEntry();
    // An entry can name a track that the library does not have. The header and status are then
    // left out, but the levels and the dots summary are still drawn.
    const auto* track = entry != nullptr ? controller.library.findTrack (entry->trackId) : nullptr;

    if (track != nullptr)
    {
        auto header = trackHeaderArea;
        const auto artwork = header.removeFromLeft (40).withSizeKeepingCentre (40, 40).toFloat();
        // The image may not be there yet, in which case the gradient with the notes icon stands in
        // for it; artworkArrivals is there for pictures that are decoded later.
        const auto image = ArtworkCache::getInstance()->forTrack (*track);

        if (image.isValid())
        {
            ArtworkCache::draw (g, artwork, image);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (Theme::sky.withAlpha ((juce::uint8) 0x59), artwork.getTopLeft(),
                                                     Theme::mint.withAlpha ((juce::uint8) 0x80),
                                                     artwork.getBottomRight(), false));
            g.fillRoundedRectangle (artwork, 5.0f);
            Theme::drawIcon (g, Theme::Icon::notes, artwork.reduced (11.0f).withSize (18.0f, 18.0f),
                             juce::Colours::white.withAlpha ((juce::uint8) 0xCC), 1.6f);
        }

        header.removeFromLeft (std::min (header.getWidth(), 10));
        // The title sits at the bottom of the upper half and the artist at the top of the lower
        // one, so the two lines stay close together around the middle.
        auto upper = header.removeFromTop (header.getHeight() / 2);
        upper.removeFromTop (2);
        header.removeFromTop (2);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, 2));
        g.drawText (track->title, upper, juce::Justification::bottomLeft, true);
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (11.0f));
        g.drawText (track->artist, header, juce::Justification::topLeft, true);

        if (const auto status = statusText (*track, controller.app.stems.currentTrack()); status.isNotEmpty())
        {
            g.setColour (Theme::orange);
            g.setFont (Theme::font (12.0f));
            // Keeps the text clear of the button: 28 px for the button and 6 px of space leave 42
            // of the 76 px.
            const auto area = splitButton.isVisible() ? statusArea.withTrimmedBottom (34) : statusArea;
            g.drawFittedText (status, area, juce::Justification::topLeft, 3, 1.0f);
        }
    }

    if (entry != nullptr)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f));

        for (size_t row = 0; row < rowStems.size(); ++row)
        {
            const auto& fader = faders[row];
            // Prints the fader's own value, so the number agrees with the fader's position; 0.46
            // shows as 46. It takes its x and width from the fader and its y from the band above.
            g.drawText (juce::String ((int) std::round (fader.value * 100.0)),
                        juce::Rectangle<int> (fader.getX(), levelNumbersArea.getY(), fader.getWidth(),
                                              levelNumbersArea.getHeight()),
                        juce::Justification::centred, false);
        }
    }

    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.0f));
    g.drawFittedText ("Levels apply to the whole track and combine with the transition curves. Double-click a fader "
                      "to reset it; tap a pad to mute.",
                      levelsParagraphArea, juce::Justification::topLeft, 4, 1.0f);
    Theme::drawLabel (g, "Drawn levels", drawnLevelsCaptionArea.toFloat(), juce::Justification::centredLeft,
                      Theme::textMuted, 9.0f);
    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.0f));
    g.drawFittedText ("Double-click the track on the timeline to open its stem lanes, then click or drag on a lane "
                      "to draw dots. The mix follows the line through them; before the first dot the stem plays at "
                      "full level.",
                      drawnLevelsParagraphArea, juce::Justification::topLeft, 4, 1.0f);

    if (entry != nullptr)
    {
        if (const auto summary = dotsSummary (*entry, rowStems); summary.isNotEmpty())
        {
            g.setColour (Theme::textMuted);
            g.setFont (Theme::font (12.0f));
            g.drawText (summary, dotsSummaryArea, juce::Justification::centredLeft, true);
        }
    }
}
