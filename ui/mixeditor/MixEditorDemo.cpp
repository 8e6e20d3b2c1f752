// The mix editor's scripted demonstration: TARNWICK_DEMO_ variables build a mix from the library, change it
// through the editor's own operations and synthetic timeline gestures, print what the model then holds as
// tagged lines, play it with a log of what is heard, hand it to the decks and export it.
#include "app/EnvironmentVariable.h"
#include "audio/MixRenderer.h"
#include "model/TempoMatch.h"
#include "ui/mixeditor/ExportDialog.h"
#include "ui/mixeditor/MixEditorScreen.h"
#include "ui/mixeditor/TimelineMaths.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace tarnwick;

namespace
{
// Seconds here, as nowSeconds() counts them; the export delay below is in milliseconds, as the
// JUCE timer takes it.
constexpr double defaultPlayLogSeconds = 16.0;
constexpr double playLogIntervalSeconds = 0.5;
constexpr int demoExportDelayMs = 1500;

juce::String demoVariable (const char* suffix)
{
    return environmentVariable (juce::String ("TARNWICK_DEMO_") + suffix);
}

/** The C reading of an integer: optional sign and leading digits, 0 without any. */
int demoInteger (const juce::String& text)
{
    // Text without a leading number reads as 0, so a malformed index falls on the first entry
    // instead of being refused; "2abc" gives 2.
    return (int) std::strtol (text.toRawUTF8(), nullptr, 10);
}

// Gives 0.0 when no number leads the text. ZOOM and AUTOMIX_AFTER therefore act on values above
// zero, which also covers the unset variable.
double demoDecimal (const juce::String& text)
{
    return text.trimStart().getDoubleValue();
}

juce::String twoDecimals (double value)
{
    return juce::String::formatted ("%.2f", value);
}

// Null for an index out of range. The pointer goes into the timeline's own vector, so callers keep
// the timeline in a named local for as long as they use the result.
const MixTimeline::Placement* placementOf (const MixTimeline& timeline, int index)
{
    return index >= 0 && index < (int) timeline.placements.size() ? &timeline.placements[(size_t) index] : nullptr;
}
} // namespace

void MixEditorScreen::print (const juce::String& lines) const
{
    // A set callback takes the place of stdout: the lines go to one or the other.
    if (printDemoLines)
    {
        printDemoLines (lines);
        return;
    }
    std::fputs (lines.toRawUTF8(), stdout);
    // Flushed at once so that a program reading the output through a pipe sees each line as it
    // happens.
    std::fflush (stdout);
}

// Called on each timer tick, with demoStep as its memory: 0 waits for the library and builds the
// mix, 1 runs the setup once, and later values leave just the play log.
void MixEditorScreen::runDemoHooks()
{
    if (demoStep == 0)
    {
        const auto count = demoInteger (demoVariable ("MIX"));
        if (count < 1)
        {
            // Without a positive MIX there is nothing to build, so step 0 is left for good and the
            // variable is not read again on later ticks.
            demoStep = 100;
            return;
        }
        auto& library = app.library;
        // The step stays 0, so the next tick tries again. Starting while analyses still run would
        // build the mix from whichever tracks happened to be ready.
        if (library.tracks.empty() || library.analysesRunning > 0)
            return;

        // MIX=1 is a plain switch and takes up to six tracks; from 2 upwards the number is itself
        // the limit, so MIX=3 takes up to three. Tracks come in library order, and those without a
        // finished analysis and a tempo are passed over.
        const auto limit = count == 1 ? 6 : count;
        juce::StringArray ids;
        for (const auto& track : library.tracks)
            if (ids.size() < limit && track.analysis == AnalysisStatus::done && track.bpm.has_value())
                ids.add (track.id);
        if (ids.size() < 2)
            return;

        if (auto* mix = library.createMix ("Netlabel Night", ids))
            app.currentMixId = mix->id;
        // Reached even when createMix gave no mix. Step 1 follows in this same call and asks the
        // controller whether there is one to work on.
        demoStep = 1;
    }

    if (demoStep == 1)
    {
        // Moved on before the setup runs, and also when there is no mix, so the setup is tried
        // just once. The play log begins with the following tick.
        demoStep = 2;
        if (controller.currentMix() != nullptr)
            runDemoSetup();
        return;
    }

    printPlayLogLine();
}

// Works in a fixed order: plain model edits, save, lane gestures, summary, grid and drag gestures,
// then playback and export, which therefore start from the edited mix. The caller has checked that
// a current mix exists.
void MixEditorScreen::runDemoSetup()
{
    auto& library = app.library;
    auto* mix = controller.currentMix();

    // Kept within 4 to 40 pixels, so 100 becomes 40. Zero, a negative number or plain words leave
    // the zoom as it was.
    if (const auto zoom = demoVariable ("ZOOM"); zoom.isNotEmpty())
        if (const auto value = demoDecimal (zoom); value > 0.0)
            controller.pixelsPerBar = std::clamp (value, 4.0, 40.0);

    // Each entry gets a whole new spec that carries over just the tempo mode. This has to come
    // before CUSTOM, whose hand-set curve it would otherwise wipe out.
    if (const auto preset = parseTransitionPreset (demoVariable ("PRESET").toStdString()))
        for (auto& entry : mix->entries)
            entry.transition = TransitionSpec (*preset, std::nullopt, entry.transition.tempoMode);

    if (demoVariable ("FOLLOW") == "1")
        mix->followTempo = true;

    if (demoVariable ("CUSTOM") == "1" && mix->entries.size() >= 2)
    {
        // Assigning the map drops gains the entry had for other stems. With fewer than two entries
        // the whole CUSTOM step is skipped.
        mix->entries[1].stemGains = {{Stem::vocals, 0.0}, {Stem::bass, 0.5}};
        auto& transition = mix->entries[0].transition;
        transition.outgoing[Stem::vocals].insertTransitionPoint (0.5, 0.9);
        transition.isCustom = true;
    }

    // "0,2" opens the first and third entries. What is kept is the entry's id, so the choice does
    // not depend on its position later; indices out of range are passed over.
    for (const auto& token : juce::StringArray::fromTokens (demoVariable ("EXPAND"), ",", ""))
        if (const auto index = demoInteger (token); index >= 0 && index < (int) mix->entries.size())
            controller.expanded.insert (mix->entries[(size_t) index].id);

    if (const auto select = demoVariable ("SELECT"); select.isNotEmpty())
    {
        // "track:2" means index 2, and without a colon the index is 0, so "track" alone selects
        // the first entry.
        const auto index = select.contains (":") ? demoInteger (select.fromFirstOccurrenceOf (":", false, false)) : 0;
        if (index >= 0 && index < (int) mix->entries.size())
        {
            const auto id = mix->entries[(size_t) index].id;
            // Text with another beginning selects a transition, which goes by the id of an entry
            // just as a track does.
            if (select.startsWith ("track"))
                controller.selectEntry (id);
            else
                controller.selectTransition (id);
        }
    }

    // The edits so far were written straight into the model, so they are saved here before the
    // gestures start.
    library.save();

    // Tested for being set before it is read as a number, because "0" is a valid choice and an
    // unset variable would read as 0 too.
    if (const auto automation = demoVariable ("AUTOMATION"); automation.isNotEmpty())
        if (const auto index = demoInteger (automation); index >= 0 && index < (int) mix->entries.size())
            runDemoAutomation (index);

    if (const auto dots = demoVariable ("DOTS"); (dots == "1" || dots == "first") && mix->entries.size() >= 2)
        runDemoDots (dots == "first");

    // Printed after the automation and dots but before GRID and DRAG, so changes made by those two
    // do not show in it.
    printMixSummary();

    // Fields are split at colons: two integers, a decimal and an optional fourth that counts only
    // when it is exactly "free". Fewer than three fields skip the gesture.
    if (const auto grid = juce::StringArray::fromTokens (demoVariable ("GRID"), ":", ""); grid.size() >= 3)
    {
        // Brings the canvas up to date with the model before a gesture is played on it.
        timeline.refresh();
        print ("[grid] " +
               timeline.getCanvas().testGridDrag (demoInteger (grid[0]), demoInteger (grid[1]), demoDecimal (grid[2]),
                                                  grid.size() > 3 && grid[3] == "free") +
               "\n");
    }

    if (demoVariable ("DRAG") == "1")
    {
        timeline.refresh();
        print ("[gesture] " + timeline.testGestures() + "\n");
    }

    if (demoVariable ("PLAY").isNotEmpty())
        startDemoPlay();

    if (const auto exportPath = demoVariable ("EXPORT"); exportPath.isNotEmpty())
    {
        // A relative path is taken from the working directory, while an absolute one is used as it
        // stands. The format follows from the file's extension.
        const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (exportPath));
        MixExporter::Options options;
        options.sampleRate = 44100.0;
        options.normalise = true;
        options.targetLufs = -14.0;
        options.format = MixExporter::formatForExtension (target.getFileExtension());
        ExportDialog::exportInBackground (controller, target, options, demoVariable ("EXPORT_STEMS") == "1",
                                          backgroundExport);
    }

    // The screen may be gone when the delay runs out, so the callback holds a weak reference and
    // does nothing if it has been cleared.
    if (demoVariable ("SHOW_EXPORT") == "1")
        juce::Timer::callAfterDelay (demoExportDelayMs,
                                     [weakThis = juce::WeakReference<MixEditorScreen> (this)]
                                     {
                                         if (weakThis != nullptr)
                                             weakThis->showExportSheet();
                                     });
}

// Opens one entry with four automation lanes, draws on them through the canvas as a user would,
// then reads the values back from a new timeline. The caller has checked the index.
void MixEditorScreen::runDemoAutomation (int entryIndex)
{
    auto* mix = controller.currentMix();
    const auto id = mix->entries[(size_t) entryIndex].id;

    controller.expanded.insert (id);
    controller.shownLanes[id] = {AutomationLane::volume, AutomationLane::pan, AutomationLane::filter,
                                 AutomationLane::echo};
    controller.selectEntry (id);
    app.library.save();
    timeline.refresh();

    // Rows are counted with the stems first and the lanes after them in the order given above:
    // with four stems, volume is row 4, pan 5, filter 6 and echo 7. A change to that list must be
    // made here as well.
    const int stems = (int) controller.stemOrder (id).size();
    const int volumeRow = stems, panRow = stems + 1, filterRow = stems + 2, echoRow = stems + 3;

    const auto before = controller.currentTimeline();
    const auto* placement = placementOf (before, entryIndex);
    // Bars in this demo count from the track's entry, while the canvas takes them from the start
    // of its placement. With a start at bar 32 and an entry at 36 the offset is 4, and a click at
    // bar 8 is sent as 12.
    const double offset = placement != nullptr ? placement->entryBar - placement->startBar : 0.0;
    auto& canvas = timeline.getCanvas();
    // A click is a drag that ends where it began.
    const auto click = [&] (int row, double bar, double level)
    { canvas.testLaneDrag (entryIndex, row, offset + bar, level, offset + bar, level, {}); };

    click (filterRow, 8, 0.1);
    click (filterRow, 16, 0.5);
    click (panRow, 16, 0.0);
    click (panRow, 24, 1.0);
    click (panRow, 25, 0.5);
    click (echoRow, 28, 0.9);
    click (echoRow, 29, 0.0);
    // The one real drag: it starts at bar 30 on level 1.0 and ends at bar 34 on 0.6.
    canvas.testLaneDrag (entryIndex, volumeRow, offset + 30, 1.0, offset + 34, 0.6, {});
    timeline.refresh();

    // Fetched again because the earlier timeline is a snapshot from before the gestures.
    const auto after = controller.currentTimeline();
    juce::StringArray items;
    // The sampled bars include places between the drawn points: 20 lies between the pan clicks at
    // 16 and 24, 28.5 between the echo clicks, and 32 halfway along the volume drag.
    if (const auto* placed = placementOf (after, entryIndex))
        for (const double d : {4.0, 8.0, 12.0, 16.0, 20.0, 24.0, 28.5, 32.0})
        {
            const auto bar = placed->entryBar + d;
            const auto value = [&] (AutomationLane lane)
            { return twoDecimals (after.automationAt (entryIndex, lane, bar)); };
            items.add ("+" + juce::String (d, 1) + " filter " + value (AutomationLane::filter) + " pan " +
                       value (AutomationLane::pan) + " echo " + value (AutomationLane::echo) + " vol " +
                       value (AutomationLane::volume));
        }

    // Looked up afresh after the gestures, so the saved count is what the model holds now; it
    // prints as 0 if the entry is no longer there.
    const auto* entry = controller.currentMix() != nullptr && entryIndex < (int) controller.currentMix()->entries.size()
                            ? &controller.currentMix()->entries[(size_t) entryIndex]
                            : nullptr;
    print (
        juce::String::formatted ("[automation] lanes %d (stems %d), saved %d: ", (int) controller.lanesFor (id).size(),
                                 stems, entry != nullptr ? (int) entry->automation.size() : 0) +
        items.joinIntoString (" | ") + "\n");
}

// Draws stem gains in two ways, a drum curve written into the model and clicks on the canvas for
// two other stems, then removes one dot again and prints the result. The caller makes sure that
// there are two entries.
void MixEditorScreen::runDemoDots (bool firstEntry)
{
    const int entryIndex = firstEntry ? 0 : 1;
    auto* mix = controller.currentMix();
    const auto id = mix->entries[(size_t) entryIndex].id;

    controller.expanded.insert (id);
    controller.selectEntry (id);
    app.library.save();
    timeline.refresh();

    const auto before = controller.currentTimeline();
    const auto* placement = placementOf (before, entryIndex);
    const double offset = placement != nullptr ? placement->entryBar - placement->startBar : 0.0;

    GainCurve drums;
    // Cleared first so that the curve holds just the points added below: full until bar 20, silent
    // from 24 to 27.75, and back at full by 28.
    drums.points.clear();
    for (const auto& [bar, gain] : {std::pair {20.0, 1.0}, {24.0, 0.0}, {27.75, 0.0}, {28.0, 1.0}})
        drums.addAutomationPoint (offset + bar, gain, 0.0001);
    if (auto* entry =
            controller.currentMix() != nullptr ? &controller.currentMix()->entries[(size_t) entryIndex] : nullptr)
    {
        // Edited as a copy of the present curves, so the other stems keep theirs when the result
        // is assigned.
        auto curves = entry->stemAutomation;
        curves[Stem::drums] = drums;
        assignNonEmptyCurves (entry->stemAutomation, curves);
    }
    // The drum curve bypassed the canvas, so the controller has to be told before the clicks build
    // on it.
    controller.commit();
    timeline.refresh();

    auto& canvas = timeline.getCanvas();
    const auto click = [&] (int row, double bar, double level, juce::ModifierKeys mods)
    { canvas.testLaneDrag (entryIndex, row, offset + bar, level, offset + bar, level, mods); };
    // Row 3 is read back below as the other stem and row 0 as vocals, so these numbers depend on
    // the order in which the stems are shown.
    click (3, 16, 0.2, {});
    click (3, 28, 1.0, {});
    click (0, 10, 0.5, {});

    // Gives -1 when vocals have no curve at all, which keeps a removed curve apart from one with
    // no points.
    const auto vocalsPoints = [&]
    {
        const auto* entry = &controller.currentMix()->entries[(size_t) entryIndex];
        const auto found = entry->stemAutomation.find (Stem::vocals);
        return found == entry->stemAutomation.end() ? -1 : (int) found->second.points.size();
    };
    const int v = std::max (0, vocalsPoints());
    // Same row, bar and level as the last plain click, so that the alt-click lands on the dot just
    // drawn.
    click (0, 10, 0.5, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    const bool vocalsRemain = vocalsPoints() >= 0;

    const auto after = controller.currentTimeline();
    juce::StringArray items;
    // Bar 18 comes before the drum fade, 22 inside it, 24 and 26 in the silence, and 28 and 30
    // after the return.
    if (const auto* placed = placementOf (after, entryIndex))
        for (const int d : {18, 22, 24, 26, 28, 30})
        {
            const auto bar = placed->entryBar + d;
            items.add ("bar+" + juce::String (d) + " drums " +
                       twoDecimals (after.stemGainAt (entryIndex, Stem::drums, bar)) + " other " +
                       twoDecimals (after.stemGainAt (entryIndex, Stem::other, bar)) + " vox " +
                       twoDecimals (after.stemGainAt (entryIndex, Stem::vocals, bar)));
        }

    // Stored positions count from the placement's start, so the offset is taken off again to
    // compare them with the bars clicked: with an offset of 4, a point at 20 prints as 16.00.
    juce::String otherPoints;
    const auto& entry = controller.currentMix()->entries[(size_t) entryIndex];
    if (const auto other = entry.stemAutomation.find (Stem::other); other != entry.stemAutomation.end())
        for (const auto& point : other->second.points)
            otherPoints << "(" << twoDecimals (point.x - offset) << ", " << twoDecimals (point.gain) << ") ";

    print ("DOTS " + items.joinIntoString (" | ") + "\n" +
           juce::String::formatted ("[dots] other drawn by clicks: %s; vocals dot drawn %d, after alt-click %s\n",
                                    otherPoints.toRawUTF8(), v, vocalsRemain ? "still there" : "deleted"));
}

void MixEditorScreen::printMixSummary()
{
    const auto* mix = controller.currentMix();
    const auto timelineNow = controller.currentTimeline();
    // Takes the latest end over all placements, because a long track can outlast the one placed
    // after it.
    double end = 0.0;
    for (const auto& placement : timelineNow.placements)
        end = std::max (end, placement.startBar + placement.lengthBars);

    // The bar count is measured from the timeline's own first bar: an end at 132 with a start at 4
    // prints as 128.0 bars.
    juce::String lines = juce::String::formatted (
        "[mix] \"%s\" master %.1f BPM follow=%d, %d tracks, %.1f s (%.1f bars from bar %.0f)\n", mix->name.toRawUTF8(),
        timelineNow.masterBPM, timelineNow.followTempo ? 1 : 0, (int) timelineNow.placements.size(),
        timelineNow.barsToSeconds (end), end - timelineNow.startBar, timelineNow.startBar);

    for (size_t i = 0; i < timelineNow.placements.size(); ++i)
    {
        const auto& placement = timelineNow.placements[i];
        // Placements and entries are matched by index. A track that the library does not find
        // prints as "?" with an empty key.
        const auto* track = i < mix->entries.size() ? app.library.findTrack (mix->entries[i].trackId) : nullptr;
        // Read one bar after the entry, not on its edge. Multiplied by the track's own tempo it
        // gives the tempo heard: 1.05 at 120 BPM prints as 126.00.
        const auto ratio = timelineNow.playbackRatioAt ((int) i, placement.entryBar + 1.0);
        lines << juce::String::formatted (
            "[mix]   #%zu %-28s %6.2f BPM key %-3s lane %d bars %7.2f-%7.2f rate %.4f -> %.2f BPM\n", i,
            track != nullptr ? track->title.toRawUTF8() : "?", placement.trackBpm,
            track != nullptr ? track->key.toRawUTF8() : "", placement.lane, placement.startBar,
            placement.startBar + placement.lengthBars, ratio, ratio * placement.trackBpm);
    }

    for (size_t i = 0; i < timelineNow.transitions.size(); ++i)
    {
        const auto& transition = timelineNow.transitions[i];
        lines << juce::String::formatted ("[mix]   transition %zu %s %d bars at bar %.2f (%.2f s)\n", i,
                                          transitionPresetLabel (transition.spec.preset).toRawUTF8(), transition.bars,
                                          transition.startBar, timelineNow.barsToSeconds (transition.startBar));
    }
    print (lines);
}

// PLAY takes a time in seconds, "dots" for 16 bars after the second track's entry, or "t" and a
// number for four bars before that transition.
void MixEditorScreen::startDemoPlay()
{
    const auto text = demoVariable ("PLAY");
    const auto timelineNow = controller.currentTimeline();
    double start = demoDecimal (text);
    if (text == "dots" && timelineNow.placements.size() >= 2)
        start = timelineNow.barsToSeconds (timelineNow.placements[1].entryBar + 16.0);
    else if (text.startsWith ("t"))
    {
        // "t1" with that transition at bar 32 starts at bar 28. An index without a transition
        // starts from 0.
        const auto index = demoInteger (text.substring (1));
        start = index >= 0 && index < (int) timelineNow.transitions.size()
                    ? timelineNow.barsToSeconds (timelineNow.transitions[(size_t) index].startBar - 4.0)
                    : 0.0;
    }

    controller.playFrom (start);
    const auto logText = demoVariable ("LOG");
    // An end time on the screen's clock, not a duration. Setting nextLogAt to 0 lets the first
    // line come on the next tick while the mix plays.
    playLogUntil = nowSeconds() + (logText.isNotEmpty() ? demoDecimal (logText) : defaultPlayLogSeconds);
    nextLogAt = 0.0;

    // Given in seconds, so 2.5 waits 2500 ms. By then the screen, the deck callback or the mix may
    // be missing, and each is checked before use.
    if (const auto after = demoDecimal (demoVariable ("AUTOMIX_AFTER")); after > 0.0)
        juce::Timer::callAfterDelay ((int) (after * 1000.0),
                                     [weakThis = juce::WeakReference<MixEditorScreen> (this)]
                                     {
                                         if (weakThis == nullptr || !weakThis->startAutoMixOnDecks)
                                             return;
                                         auto& screen = *weakThis;
                                         const auto* mix = screen.controller.currentMix();
                                         if (mix == nullptr)
                                             return;
                                         // Noted before the hand-over, so the line shows whether
                                         // starting the decks changed the editor's own playback.
                                         const bool before = screen.controller.playing;
                                         if (!screen.startAutoMixOnDecks (mix->id))
                                             return;
                                         screen.print (juce::String::formatted (
                                             "[mix] auto-mix started on the decks: Mix editor playing before %d, "
                                             "after %d\n",
                                             before ? 1 : 0, screen.controller.playing ? 1 : 0));
                                     });
}

// Playback changes are looked for on each call, while the longer position line is held to one
// every half second.
void MixEditorScreen::printPlayLogLine()
{
    // Every pause, play and word about why the mix is silent, as they change, while the log runs.
    if (playLogUntil > 0.0)
    {
        auto playback = juce::String (controller.playing ? "playing" : "paused");
        if (controller.playbackProblem.isNotEmpty())
            playback << "; " << controller.playbackProblem;
        if (playback != loggedPlayback)
        {
            loggedPlayback = playback;
            print ("[mix] playback " + playback + "\n");
        }
    }

    const auto now = nowSeconds();
    // Nothing is logged while paused, and nextLogAt is then left alone, so a longer pause is
    // followed by a line on the first tick after playing resumes.
    if (playLogUntil <= 0.0 || now >= playLogUntil || now < nextLogAt || !controller.playing)
        return;
    nextLogAt = now + playLogIntervalSeconds;

    const auto timelineNow = controller.currentTimeline();
    // The player's position is the basis for the first half of the line, worked out from the
    // timeline; the second half is what the renderer's voices report, so the two can be compared.
    const auto heard = controller.player.positionSeconds();
    const auto bar = timelineNow.secondsToBars (heard);
    auto line =
        juce::String::formatted ("[mix] heard %7.2fs bar %7.2f tempo %6.2f |", heard, bar, timelineNow.tempoAt (bar));

    for (size_t i = 0; i < timelineNow.placements.size(); ++i)
    {
        const auto& placement = timelineNow.placements[i];
        // The end is exclusive: a track at bar 32 with 64 bars counts up to, but not at, 96.
        // During an overlap each sounding track gets its own part.
        if (bar < placement.startBar || bar >= placement.startBar + placement.lengthBars)
            continue;
        const auto source = timelineNow.fileSecondsAt ((int) i, bar);
        line << juce::String::formatted (" #%d rate %.4f src %6.2fs gain %.3f |", (int) i,
                                         timelineNow.playbackRatioAt ((int) i, bar), source,
                                         averageStemGain (timelineNow, (int) i, bar));
    }

    line << " renderer:";
    for (const auto& voice : controller.player.status())
    {
        // A negative placement marks a voice without a track; its echo may still be sounding.
        if (voice.placement < 0)
            line << " [idle" << (voice.echoSend > 0.0 ? " echo tail" : "") << "]";
        else
            line << juce::String::formatted (" [#%d rate %.4f gain %.3f src %.2fs echo %.2f]", voice.placement,
                                             voice.ratio, voice.level, voice.sourceSeconds, voice.echoSend);
    }

    // Read and reset in one atomic step, so each line shows the lowest gain since the line before
    // and no value is lost in between.
    const auto lowest = controller.player.getOutput().minLimiterGain.exchange (1.0f);
    // A gain of 0.5 prints as about -6.02 dB. The floor of -60 also covers zero, which has no
    // logarithm.
    const auto decibels = lowest > 0.0f ? std::max (-60.0, 20.0 * std::log10 ((double) lowest)) : -60.0;
    line << juce::String::formatted (" limiter %.2f dB\n", decibels);
    print (line);
}
