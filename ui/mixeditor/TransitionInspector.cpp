/*
 * Edits one transition between two neighbouring entries and keeps the controls in step with the
 * mix. Callbacks that change the transition look it up through transitionIndex when they fire,
 * alter it in place in editTransition and commit. refresh goes the other way: it copies the mix
 * into the controls, setting the length box and the toggle without notification so that showing a
 * value does not count as an edit. It also sets shownIndex and rowStems, which the layout and the
 * painting depend on, and lays the rows out again when the stems change.
 */
#include "ui/mixeditor/TransitionInspector.h"

#include "model/TempoMatch.h"
#include "ui/library/drawing/TrackDrawing.h"
#include "ui/mixeditor/TimelineMaths.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

using namespace tarnwick;

namespace
{
constexpr float transitionInspectorRadius = 22.0f;
constexpr int transitionInspectorInset = 14;
// Handed to matchTempo as its limit, so it decides when the tempo readout turns orange.
constexpr double tempoMatchLimitPercent = 16.0;

// The order of the pads, three to a row. refresh compares pad i with entry i of this array to
// light it, so pads must be created in exactly this order.
const TransitionPreset presetOrder[] {TransitionPreset::blend,    TransitionPreset::bassSwap,
                                      TransitionPreset::vocalOut, TransitionPreset::drumSwap,
                                      TransitionPreset::echoOut,  TransitionPreset::cut};

/** Cuts `height` (or what is left) from the top of `area`. */
juce::Rectangle<int> cutTop (juce::Rectangle<int>& area, int height)
{
    // Clamping lets the layout run out of room gracefully: with 20 pixels left a request for 26
    // gets 20, and later requests get empty rectangles instead of negative heights.
    return area.removeFromTop (std::clamp (height, 0, area.getHeight()));
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    Theme::drawLabel (g, text, area.toFloat(), juce::Justification::centredLeft, Theme::textMuted, 9.0f);
}

const juce::String& dash()
{
    // Built on the first call and then shared, so paint can choose between a track title and this
    // text by reference.
    static const juce::String text = juce::String::fromUTF8 ("\xe2\x80\x94");
    return text;
}
} // namespace

TransitionInspector::TransitionInspector (MixEditorController& controllerToUse)
    : controller (controllerToUse)
    , resetLink ("Reset", Theme::sky)
    , rowStems {Stem::vocals, Stem::drums, Stem::bass, Stem::other}
{
    // The pads carry their preset by value, but none of the callbacks below captures an entry or
    // an index into the mix. The same controls therefore serve whichever transition is selected at
    // the time of the click.
    for (const auto preset : presetOrder)
    {
        auto pad = std::make_unique<PadButton> (transitionPresetLabel (preset), Theme::mint);
        pad->fontSize = 10.5f;
        // The spec is built anew and takes only the tempo mode from the old one, so choosing a
        // preset, even the one already lit, discards edited curves and the chosen length.
        pad->onClick = [this, preset] {
            editTransition ([preset] (TransitionSpec& spec)
                            { spec = TransitionSpec (preset, std::nullopt, spec.tempoMode); });
        };
        addAndMakeVisible (*pad);
        presetPads.push_back (std::move (pad));
    }

    lengthBox.onChange = [this]
    {
        const auto index = transitionIndex();
        const auto* mix = controller.currentMix();

        // The item ids are the bar counts themselves. An id of 0 means that nothing is selected
        // and must not be stored as a length.
        if (const auto bars = lengthBox.getSelectedId(); bars > 0 && mix != nullptr && index >= 0)
        {
            // Stored as the timeline would cut it, as a drag of its handle stores it.
            const auto fitting = controller.fittingTransitionBars (mix->entries[(size_t) index].id, bars);
            editTransition ([fitting] (TransitionSpec& spec) { spec.bars = fitting; });
        }
    };
    addAndMakeVisible (lengthBox);

    // The segment index is cast straight to TempoMode, and refresh casts it back. The segments
    // Ramp, Instant and Hold must therefore stay in the order of the enumerator values.
    tempoModeSwitch.onChange = [this] (int index)
    { editTransition ([index] (TransitionSpec& spec) { spec.tempoMode = (TempoMode) index; }); };
    addAndMakeVisible (tempoModeSwitch);

    followTempoToggle.setTooltip ("Off: the whole mix plays at the master BPM. On: the tempo glides between tracks "
                                  "during transitions using the mode above.");
    followTempoToggle.onClick = [this]
    {
        // followTempo belongs to the mix and not to a transition, so this bypasses editTransition
        // and has to commit for itself.
        if (auto* mix = controller.currentMix())
        {
            mix->followTempo = followTempoToggle.getToggleState();
            controller.commit();
        }
    };
    addAndMakeVisible (followTempoToggle);

    resetLink.onClick = [this]
    {
        // Reset restores the curves of the preset the transition still names, and leaves length
        // and tempo mode alone. Clearing isCustom is what hides this link and the CUSTOM mark
        // afterwards.
        editTransition (
            [] (TransitionSpec& spec)
            {
                TransitionSpec::presetCurves (spec.preset, spec.outgoing, spec.incoming);
                spec.isCustom = false;
            });
    };
    addAndMakeVisible (resetLink);

    // All six rows of editors exist from the start. A change between four and six stems then only
    // shows, hides and moves them, and the editors keep their callbacks.
    for (int row = 0; row < 6; ++row)
    {
        for (const auto outgoing : {true, false})
        {
            auto editor = std::make_unique<CurveEditor> (outgoing ? Theme::coral : Theme::mint);
            editor->onChange = [this, row, outgoing] (const GainCurve& curve)
            {
                // The editor knows its row, not its stem, because the stem of a row can change
                // with the transition. Rows 4 and 5 have no stem while only four are shown.
                if (row >= (int) rowStems.size())
                    return;

                const auto stem = rowStems[(size_t) row];
                editTransition (
                    [stem, outgoing, curve] (TransitionSpec& spec)
                    {
                        (outgoing ? spec.outgoing : spec.incoming)[stem] = curve;
                        // The preset stays recorded in the spec, so its pad remains lit and Reset
                        // knows which curves to bring back.
                        spec.isCustom = true;
                    });
            };
            addAndMakeVisible (*editor);
            (outgoing ? outgoingEditors : incomingEditors).push_back (std::move (editor));
        }
    }

    // Has to come last: refresh indexes the pads and all six editors on each side.
    refresh();
}

TransitionInspector::~TransitionInspector() = default;

//==============================================================================
int TransitionInspector::transitionIndex()
{
    const auto* mix = controller.currentMix();

    if (mix == nullptr || mix->entries.empty())
        return -1;

    auto candidate = 0;

    if (controller.selectedTransition.isNotEmpty())
    {
        // A selection that is no longer in the mix gives -1 and does not fall back to the first
        // entry, so an edit cannot land on a transition the user did not pick.
        candidate = controller.indexOfEntry (controller.selectedTransition);

        if (candidate < 0)
            return -1;
    }

    // The entry must have a successor. With three entries, candidates 0 and 1 pass, while 2 gives
    // 3 < 3 and so -1. Callers rely on this to read entry index + 1 without a check of their own.
    return candidate + 1 < (int) mix->entries.size() ? candidate : -1;
}

void TransitionInspector::editTransition (const std::function<void (TransitionSpec&)>& edit)
{
    auto* mix = controller.currentMix();

    if (mix == nullptr)
        return;

    // Resolved now and not taken from shownIndex, which is only as recent as the last refresh.
    const auto index = transitionIndex();

    if (index < 0)
        return;

    // The edit works on the mix itself, so it must be finished before commit is called.
    edit (mix->entries[(size_t) index].transition);
    controller.commit();
}

TransitionInspector::TempoReadout TransitionInspector::tempoReadout (double outgoingBpm, double incomingBpm)
{
    // The argument order matters: the incoming tempo is the one being adjusted, the outgoing one
    // is the target. A ratio of 1.05 becomes +5.0%; the plus sign is added by hand because a
    // number converted to text only carries a minus.
    const auto match = matchTempo (incomingBpm, outgoingBpm, tempoMatchLimitPercent);
    const auto percent = (match.ratio - 1.0) * 100.0;

    auto text = juce::String (outgoingBpm, 1) + juce::String::fromUTF8 (" \xe2\x86\x92 ") +
                juce::String (incomingBpm, 1) + juce::String::fromUTF8 (" BPM \xc2\xb7 incoming ") +
                (percent >= 0.0 ? "+" : "") + juce::String (percent, 1) + "%";

    if (match.halfOrDouble)
        text << " (half/double time)";

    return {text, match.inRange};
}

juce::String TransitionInspector::keyVerdict (const MusicalKey& outgoing, const MusicalKey& incoming)
{
    return outgoing.isCompatibleWith (incoming) ? "Harmonic match" : "Key clash";
}

std::vector<Stem> TransitionInspector::rowStemsFor (int index)
{
    // Needs an index that transitionIndex has just returned: the mix is not tested for null here,
    // and entry index + 1 is read as well.
    const auto* mix = controller.currentMix();
    const auto& entries = mix->entries;
    const auto outgoing = controller.stemOrder (entries[(size_t) index].id);
    const auto incoming = controller.stemOrder (entries[(size_t) index + 1].id);

    // Both sides share the same rows, so the track with more stems decides: four stems meeting six
    // gives six rows.
    if (outgoing.size() > 4 || incoming.size() > 4)
        return stemsForCount (6);

    return stemsForCount (4);
}

void TransitionInspector::refresh()
{
    // Stored before anything else because paint chooses between the panel and the "add two tracks"
    // message by it.
    shownIndex = transitionIndex();
    const auto shown = shownIndex >= 0;

    // A blanket switch over the children, which also reveals the Reset link and unused curve rows.
    // The steps further down hide those again, so they must run after it.
    for (auto* child : getChildren())
        child->setVisible (shown);

    if (!shown)
    {
        repaint();
        return;
    }

    const auto* mix = controller.currentMix();
    const auto& spec = mix->entries[(size_t) shownIndex].transition;

    for (size_t i = 0; i < presetPads.size(); ++i)
    {
        // Compares the preset only, so a transition with edited curves still lights the pad it
        // started from.
        presetPads[i]->lit = spec.preset == presetOrder[i];
        presetPads[i]->repaint();
    }

    // The length the timeline draws and plays: the stored one may be out of range or longer than fits.
    const auto shownBars = controller.laidOutTransitionBars (mix->entries[(size_t) shownIndex].id).value_or (spec.bars);
    // Refilled each time, because an earlier refresh may have added an odd length that does not
    // belong to this transition.
    lengthBox.clear (juce::dontSendNotification);

    for (const auto bars : lengthChoices)
        lengthBox.addItem (barsText (bars), bars);

    // A length outside the fixed choices, say 6 bars, gets an item of its own; without it the box
    // would have nothing to select and would appear blank. Zero is excluded because a combo box
    // reserves that id for no selection.
    if (std::find (std::begin (lengthChoices), std::end (lengthChoices), shownBars) == std::end (lengthChoices) &&
        shownBars > 0)
        lengthBox.addItem (barsText (shownBars), shownBars);

    // Sending a notification here would run onChange, which writes to the mix and commits.
    lengthBox.setSelectedId (shownBars, juce::dontSendNotification);

    tempoModeSwitch.selected = (int) spec.tempoMode;
    tempoModeSwitch.repaint();
    followTempoToggle.setToggleState (mix->followTempo, juce::dontSendNotification);
    resetLink.setVisible (spec.isCustom);

    // The number of stems changes the row heights, yet the panel's own bounds may stay the same
    // and then trigger no layout, hence the direct call. rowStems is replaced first because
    // resized reads it.
    if (auto stems = rowStemsFor (shownIndex); stems != rowStems)
    {
        rowStems = std::move (stems);
        resized();
    }

    // Straight fades across the whole transition, shown for a stem that the spec holds no curve
    // for. They are display defaults and are not written to the mix.
    static const GainCurve fadeOut ({{0.0, 1.0}, {1.0, 0.0}});
    static const GainCurve fadeIn ({{0.0, 0.0}, {1.0, 1.0}});

    for (size_t row = 0; row < 6; ++row)
    {
        const auto visible = row < rowStems.size();
        outgoingEditors[row]->setVisible (visible);
        incomingEditors[row]->setVisible (visible);

        if (!visible)
            continue;

        const auto stem = rowStems[row];
        const auto* out = curveForStem (spec.outgoing, stem);
        const auto* in = curveForStem (spec.incoming, stem);
        outgoingEditors[row]->setCurve (out != nullptr ? *out : fadeOut);
        incomingEditors[row]->setCurve (in != nullptr ? *in : fadeIn);
    }

    repaint();
}

//==============================================================================
int TransitionInspector::contentHeight() const
{
    // What resized() stacks: heading, titles, pads, length, tempo, readouts and the curves header, then one row
    // per stem and the hint.
    constexpr int controlsHeight =
        26 + 54 + 10 + 154 + 14 + 6 + 28 + 12 + 14 + 6 + 30 + 6 + 17 + 4 + 30 + 4 + 22 + 12 + 26 + 6;
    constexpr int hintHeight = 32;
    const auto sixRows = rowStems.size() > 4;
    // Height plus gap of one row, the same numbers resized uses: more rows are drawn lower to save
    // space.
    const auto rowPitch = sixRows ? 28 + 4 : 38 + 5;
    // The controls add up to 481, so four stems need 28 + 481 + 4 * 43 + 32 = 713 pixels and six
    // need 28 + 481 + 6 * 32 + 32 = 733. A distance changed in resized must be changed here too,
    // or the last rows are cut off or space is left over.
    return 2 * transitionInspectorInset + controlsHeight + (int) rowStems.size() * rowPitch + hintHeight;
}

void TransitionInspector::resized()
{
    auto inner = getLocalBounds().reduced (transitionInspectorInset);
    const auto innerWidth = std::max (0, getWidth() - 2 * transitionInspectorInset);

    cutTop (inner, 26); // heading
    titlesArea = cutTop (inner, 54);
    cutTop (inner, 10);

    const auto pads = cutTop (inner, 154);
    // Three columns with two gaps of 2 pixels. An inner width of 272 gives pads 89 wide; pad 4
    // then sits in column 1 of the second row, at x = 14 + 91 = 105 and 74 below the first row.
    const auto padWidth = (innerWidth - 4) / 3;

    for (int i = 0; i < (int) presetPads.size(); ++i)
        presetPads[(size_t) i]->setBounds (transitionInspectorInset + (i % 3) * (padWidth + 2),
                                           pads.getY() + (i / 3) * 74, padWidth, 72);

    lengthCaptionArea = cutTop (inner, 14);
    cutTop (inner, 6);
    lengthBox.setBounds (cutTop (inner, 28).withWidth (std::min (innerWidth, 112)));
    cutTop (inner, 12);
    tempoCaptionArea = cutTop (inner, 14);
    cutTop (inner, 6);
    tempoModeSwitch.setBounds (cutTop (inner, 30).withWidth (std::min (innerWidth, 236)));
    cutTop (inner, 6);
    followTempoToggle.setBounds (cutTop (inner, 17).withX (transitionInspectorInset - 3).withWidth (innerWidth));
    cutTop (inner, 4);
    tempoReadoutArea = cutTop (inner, 30);
    cutTop (inner, 4);
    keyRowArea = cutTop (inner, 22);
    cutTop (inner, 12);
    curvesHeaderArea = cutTop (inner, 26);
    resetLink.setBounds (curvesHeaderArea.getRight() - 36, curvesHeaderArea.getCentreY() - 8, 36, 16);
    cutTop (inner, 6);

    const auto sixRows = rowStems.size() > 4;
    const auto rowHeight = sixRows ? 28 : 38;
    const auto rowGap = sixRows ? 4 : 5;

    for (size_t row = 0; row < 6; ++row)
    {
        if (row >= rowStems.size())
        {
            // Clears the label area left from a six-stem layout. The editors of such a row keep
            // their old bounds, as refresh hides them.
            rowLabelAreas[row] = {};
            continue;
        }

        auto rowArea = cutTop (inner, rowHeight);
        cutTop (inner, rowGap);
        rowLabelAreas[row] = rowArea.removeFromLeft (std::min (innerWidth, 40));
        rowArea.removeFromLeft (std::min (rowArea.getWidth(), 4));
        const auto remaining = rowArea.getWidth();
        // The two editors share what is left after the label, with 6 pixels between them. From 229
        // pixels the outgoing one gets 111 and the incoming one the remaining 112; below 6 pixels
        // the clamp keeps the half from going negative.
        const auto half = std::clamp ((remaining - 6) / 2, 0, remaining);
        outgoingEditors[row]->setBounds (rowArea.removeFromLeft (half));
        rowArea.removeFromLeft (std::min (remaining - half, 6));
        incomingEditors[row]->setBounds (rowArea);
    }

    hintArea = cutTop (inner, 32);
}

void TransitionInspector::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, transitionInspectorRadius);
    Theme::drawPanel (g, getLocalBounds().toFloat(), transitionInspectorRadius);

    const auto innerWidth = std::max (0, getWidth() - 2 * transitionInspectorInset);
    drawCaption (g, "Transition", {transitionInspectorInset, transitionInspectorInset, innerWidth, 14});

    const auto* mix = controller.currentMix();

    // The mix can have shrunk since the last refresh, so the stored index is tested again before
    // this entry and the next are read.
    if (shownIndex < 0 || mix == nullptr || shownIndex + 1 >= (int) mix->entries.size())
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (13.0f));
        g.drawFittedText ("Add at least two tracks to edit a transition.",
                          {transitionInspectorInset, 42, innerWidth, std::clamp (getHeight() - 42, 0, 40)},
                          juce::Justification::topLeft, 3, 1.0f);
        return;
    }

    const auto& entry = mix->entries[(size_t) shownIndex];
    const auto& spec = entry.transition;
    // Either lookup may find nothing. The title then becomes a dash and both readouts are left
    // out, while the rest of the panel is drawn as usual.
    const auto* outgoingTrack = controller.library.findTrack (entry.trackId);
    const auto* incomingTrack = controller.library.findTrack (mix->entries[(size_t) shownIndex + 1].trackId);

    // Titles: outgoing, a down arrow, incoming.
    {
        // Cut from a copy, since titlesArea must survive for the next paint. Its 54 pixels are
        // three lines of 18.
        auto lines = titlesArea;
        g.setFont (Theme::font (14.0f, 2));
        g.setColour (Theme::coral);
        g.drawText (outgoingTrack != nullptr ? outgoingTrack->title : dash(), cutTop (lines, 18),
                    juce::Justification::centredLeft, true);
        const auto arrowLine = cutTop (lines, 18);
        Theme::drawIcon (g, Theme::Icon::arrowDown,
                         juce::Rectangle<int> (arrowLine.getX() + 1, arrowLine.getY() + 1, 12, 16).toFloat(),
                         Theme::textDim, 1.6f);
        g.setFont (Theme::font (14.0f, 2));
        g.setColour (Theme::mint);
        g.drawText (incomingTrack != nullptr ? incomingTrack->title : dash(), cutTop (lines, 18),
                    juce::Justification::centredLeft, true);
    }

    drawCaption (g, "Length", lengthCaptionArea);
    drawCaption (g, "Tempo", tempoCaptionArea);

    if (outgoingTrack != nullptr && incomingTrack != nullptr)
    {
        if (outgoingTrack->bpm.has_value() && incomingTrack->bpm.has_value())
        {
            const auto readout = tempoReadout (*outgoingTrack->bpm, *incomingTrack->bpm);
            g.setColour (readout.inRange ? Theme::textMuted : Theme::orange);
            g.setFont (Theme::font (12.0f));
            g.drawFittedText (readout.text, tempoReadoutArea, juce::Justification::centredLeft, 2, 1.0f);
        }

        const auto outgoingKey = outgoingTrack->musicalKey();
        const auto incomingKey = incomingTrack->musicalKey();

        if (outgoingKey.has_value() && incomingKey.has_value())
        {
            // The row is consumed from the left, each step starting where the last ended. A first
            // badge 30 wide puts the arrow at 36 and the second badge at 58; the limits keep a
            // narrow row from being overrun.
            auto row = keyRowArea.toFloat();
            const auto rowWidth = row.getWidth();
            const auto firstBadge = Theme::drawKeyBadge (g, outgoingTrack->key, row, juce::Justification::left);
            const auto arrowStart = std::min (rowWidth, firstBadge + 6.0f);
            row.removeFromLeft (arrowStart);
            const auto arrowSpace = row.removeFromLeft (std::min (row.getWidth(), 16.0f));
            Theme::drawIcon (g, Theme::Icon::arrowRight, arrowSpace.withSizeKeepingCentre (16.0f, 16.0f),
                             Theme::textMuted, 1.6f);
            row.removeFromLeft (std::min (row.getWidth(), 6.0f));
            const auto secondBadge = Theme::drawKeyBadge (g, incomingTrack->key, row, juce::Justification::left);
            row.removeFromLeft (std::min (row.getWidth(), secondBadge + 8.0f));

            // The same test as in keyVerdict, so the colour and the wording agree.
            const auto compatible = outgoingKey->isCompatibleWith (*incomingKey);
            g.setColour (compatible ? Theme::green : Theme::orange);
            g.setFont (Theme::font (12.0f, 4));
            g.drawText (keyVerdict (*outgoingKey, *incomingKey), row, juce::Justification::centredLeft, true);
        }
    }

    // Curves header: two captions, and the custom mark after the first.
    {
        auto header = curvesHeaderArea;
        const auto upper = header.removeFromTop (header.getHeight() / 2);
        drawCaption (g, juce::String::fromUTF8 ("Stem curves \xc2\xb7"), upper);
        drawCaption (g, "Out / in", header);

        if (spec.isCustom)
        {
            // The mark follows the caption, so the caption's width is worked out here: upper-case
            // text plus 1.17 pixels per character, about 15 for its 13 characters, then a gap of
            // 10. A change to the caption text must be made in both places.
            const auto caption = juce::String::fromUTF8 ("Stem curves \xc2\xb7").toUpperCase();
            const auto captionWidth =
                Theme::textWidth (Theme::font (9.0f, 4), caption) + 1.17f * (float) caption.length();
            const auto pill = juce::Rectangle<float> ((float) upper.getX() + captionWidth + 10.0f,
                                                      (float) curvesHeaderArea.getCentreY() - 6.5f, 52.0f, 13.0f);
            g.setColour (Theme::orange);
            g.fillRoundedRectangle (pill, 6.5f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xBF));
            g.setFont (Theme::font (8.0f, 5));
            g.drawText ("CUSTOM", pill, juce::Justification::centred, false);
        }
    }

    g.setFont (Theme::font (11.0f, 4));

    // rowLabelAreas is filled by resized in the order of rowStems, so a label lines up with its
    // editors only if the layout ran after the last change of stems.
    for (size_t row = 0; row < rowStems.size(); ++row)
    {
        g.setColour (stemColour ((int) rowStems[row]));
        g.drawText (stemLabel (rowStems[row]), rowLabelAreas[row], juce::Justification::centredLeft, true);
    }

    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.0f));
    g.drawFittedText (CurveEditor::gestureHint(), hintArea, juce::Justification::topLeft, 2, 1.0f);
}
