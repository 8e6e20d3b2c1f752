/*
 * Runs scripted steps named by environment variables, once the library has no analysis running,
 * and prints what happened as text lines. The constructor only checks whether a step is asked for;
 * libraryChanged waits for the right moment, and runSteps then reads the values and carries them
 * out in a fixed order. Once the log step has turned logging on, previewChanged prints the
 * preview's state at each call. The screen's own actions come in as callbacks, and a step that
 * needs an empty one is skipped.
 */
#include "ui/library/LibraryDemoHooks.h"

#include "app/EnvironmentVariable.h"

#include <cstdio>

namespace
{
// Any one of these being set arms the run. A step that runSteps reads but that is not listed here
// would not start a run by itself.
const char* const stepVariables[] = {
    "TARNWICK_DEMO_SELECT", "TARNWICK_DEMO_PREVIEW",    "TARNWICK_DEMO_PREVIEW_CYCLES", "TARNWICK_DEMO_PREVIEW_LOG",
    "TARNWICK_DEMO_INFO",   "TARNWICK_DEMO_ADD_TO_MIX", "TARNWICK_DEMO_SWITCH"};

/** The clicks of a cycle of quick preview clicks: 'A' and 'B' on the rows of its two tracks, 's' on the strip's stop
    button. */
struct PreviewCycleShape
{
    const char* name;
    const char* clicks;
};
// Cycles take these shapes in turn, so the sixth cycle starts again with the first.
const PreviewCycleShape previewCycleShapes[] = {
    {"A, A", "AA"},
    {"A, B, B", "ABB"},
    {"A, B, A", "ABA"},
    {"A, B, stop on the strip", "ABs"},
    {"A, stop on the strip", "As"},
};

juce::String stemStateWord (tarnwick::StemStatus status)
{
    switch (status)
    {
        case tarnwick::StemStatus::splitting:
            return "splitting";
        case tarnwick::StemStatus::ready:
            return "ready";
        default:
            return "not split";
    }
}
} // namespace

LibraryDemoHooks::LibraryDemoHooks (AppState& state, juce::Component& owner, Actions actionsToUse,
                                    Environment environmentToRead, Output outputToWrite, Scheduler scheduler)
    : app (state)
    , screen (&owner)
    , actions (std::move (actionsToUse))
    , environment (std::move (environmentToRead))
    , output (std::move (outputToWrite))
    , schedule (std::move (scheduler))
{
    // Only presence counts here; the values are read when the steps run.
    for (const auto* name : stepVariables)
        pending = pending || environment (name).isNotEmpty();
}

void LibraryDemoHooks::previewChanged()
{
    // The stop button's place is not required for logging, so it is tested separately further
    // down.
    if (!logPreview || !actions.rowPreview || !actions.strip || !actions.stripWords)
        return;
    const auto& preview = app.preview;
    const auto* track = app.library.findTrack (preview.currentKey());
    // The preview's key is used as a track id; with no track behind it, only the strip's state is
    // left to report.
    if (track == nullptr)
    {
        output ("[library] preview none; strip " +
                (actions.strip().first.isEmpty() ? juce::String ("hidden") : "shown") + "\n");
        return;
    }
    const auto strip = actions.strip();
    juce::StringArray words;
    for (const auto& line : actions.stripWords())
        words.add (line.quoted());
    output ("[library] preview \"" + track->title + "\": sounds " + (preview.isPlaying() ? "yes" : "no") + "; row " +
            actions.rowPreview (track->id) + "; strip " +
            (strip.first.isEmpty() ? juce::String ("hidden") : strip.second + ": " + words.joinIntoString (" ")) +
            "\n");
    if (const auto place = actions.stripStopPlace ? actions.stripStopPlace() : std::nullopt)
        output ("[library] strip stop at " + juce::String (place->x) + " " + juce::String (place->y) + "\n");
}

juce::String LibraryDemoHooks::processEnvironment (const juce::String& name)
{
    return environmentVariable (name);
}

void LibraryDemoHooks::standardOutput (const juce::String& line)
{
    // Written as bytes, never as a format: a title like "%s%n" prints as it is.
    const auto bytes = line.toStdString();
    std::fwrite (bytes.data(), 1, bytes.size(), stdout);
    // Flushed after each line, so that a program reading a pipe sees it at once and not when a
    // buffer fills.
    std::fflush (stdout);
}

void LibraryDemoHooks::timerScheduler (int delayMs, std::function<void()> function)
{
    juce::Timer::callAfterDelay (delayMs, std::move (function));
}

int LibraryDemoHooks::leadingInteger (const juce::String& text)
{
    // Reads blanks, a sign and digits, then stops at the first other character: " -12abc" gives
    // -12. Text without a leading number gives 0, which the callers take as not asked for.
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t')
        ++p;
    auto negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';

    juce::int64 value = 0;
    // Capped after each digit, so the 64-bit value can't overflow however long the number is:
    // 99999999999 ends as 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min<juce::int64> (value * 10 + (*p - '0'), std::numeric_limits<int>::max());
    return (int) (negative ? -value : value);
}

std::optional<juce::String> LibraryDemoHooks::matchTrack (const tarnwick::Library& library, const juce::String& text)
{
    const auto wanted = text.toUpperCase();
    // The first match in library order wins, with case ignored on both sides.
    for (const auto& track : library.tracks)
        if (track.title.toUpperCase().contains (wanted))
            return track.id;
    return std::nullopt;
}

void LibraryDemoHooks::libraryChanged()
{
    if (pending && app.library.analysesRunning == 0)
        runSteps();
}

void LibraryDemoHooks::runSteps()
{
    // Cleared before the first step, so that a library change caused by the steps can't start them
    // a second time.
    pending = false;

    if (const auto rows = leadingInteger (environment ("TARNWICK_DEMO_SELECT")); rows > 0 && actions.selectFirst)
        actions.selectFirst (rows);

    // Gives no id both when the variable is unset and when no title matches; either way the step
    // is skipped silently.
    const auto matching = [this] (const char* name) -> std::optional<juce::String>
    {
        const auto value = environment (name);
        return value.isEmpty() ? std::nullopt : matchTrack (app.library, value);
    };

    if (const auto id = matching ("TARNWICK_DEMO_PREVIEW"))
        if (const auto* track = app.library.findTrack (*id))
            app.preview.play (*id, juce::File (track->path), 0.3);

    if (const auto cycles = leadingInteger (environment ("TARNWICK_DEMO_PREVIEW_CYCLES")); cycles > 0)
        runPreviewCycles (cycles);

    if (environment ("TARNWICK_DEMO_PREVIEW_LOG").isNotEmpty())
    {
        logPreview = true;
        output ("[library] preview log on\n");
    }

    if (const auto id = matching ("TARNWICK_DEMO_INFO"); id && actions.showInfo)
        actions.showInfo (*id);

    if (const auto id = matching ("TARNWICK_DEMO_ADD_TO_MIX"))
        addToFirstMix (*id);

    if (const auto target = environment ("TARNWICK_DEMO_SWITCH"); target.isNotEmpty())
    {
        // The delayed function gets copies instead of this, since the hooks may be gone when it
        // runs. The app state goes in by reference and must still exist then; a screen that has
        // vanished ends the step before the state is touched.
        auto safeScreen = screen;
        auto& state = app;
        auto print = output;
        schedule (switchDelayMs,
                  [safeScreen, &state, print, target]
                  {
                      if (safeScreen == nullptr)
                          return;
                      print ("[library] before switch: preview playing " +
                             juce::String (state.preview.isPlaying() ? 1 : 0) + "\n");
                      // Only "decks" leads to the live decks; any other value opens the mix
                      // editor. The lines before and after show whether the switch stopped the
                      // preview.
                      state.setScreen (target == "decks" ? AppState::liveDecksScreen : AppState::mixEditorScreen);
                      print ("[library] after switch to " + target + ": preview playing " +
                             juce::String (state.preview.isPlaying() ? 1 : 0) + "\n");
                  });
    }
}

void LibraryDemoHooks::addToFirstMix (const juce::String& trackId)
{
    if (app.library.mixes.empty())
        return;

    // The id is copied and the mix looked up again after the change, since adding tracks may move
    // what a reference points to.
    const auto mixId = app.library.mixes.front().id;
    app.library.addTracksToMix (mixId, juce::StringArray (trackId));

    const auto* mix = app.library.findMix (mixId);
    const auto* track = app.library.findTrack (trackId);
    if (mix == nullptr || track == nullptr)
        return;
    // The count is read after the addition, so it includes the new track.
    output ("[library] added \"" + track->title + "\" to " + mix->name + " (" +
            juce::String ((int) mix->entries.size()) + " tracks); stems " + stemStateWord (track->stemStatus) + "\n");
}

void LibraryDemoHooks::runPreviewCycles (int count)
{
    // The clicks and reports built below call these without testing them again, so all four have
    // to be there.
    if (!actions.clickRowPreview || !actions.clickStripStop || !actions.rowPreview || !actions.strip)
        return;

    std::vector<PreviewClickCycles::Cycle> cycles;
    size_t nextTrack = 0;
    for (int number = 1; number <= count; ++number)
    {
        const auto& shape = previewCycleShapes[(size_t) (number - 1) % std::size (previewCycleShapes)];
        const auto usesB = juce::String (shape.clicks).containsChar ('B');
        // Each cycle uses tracks no earlier one has touched: one without a B, otherwise two, so a
        // full round of the five shapes needs eight. When they run out, the cycles built so far
        // still run.
        if (nextTrack + (usesB ? 2u : 1u) > app.library.tracks.size())
        {
            output ("[library] preview cycles: the library has tracks for " + juce::String (number - 1) + " only\n");
            break;
        }
        const auto a = app.library.tracks[nextTrack++].id;
        const auto b = usesB ? app.library.tracks[nextTrack++].id : juce::String();

        PreviewClickCycles::Cycle cycle;
        cycle.name = shape.name;
        for (const auto* click = shape.clicks; *click != 0; ++click)
        {
            // A row click is wrapped to answer true and carries its own copy of the id, while the
            // stop click's own answer is passed on.
            if (*click == 's')
                cycle.clicks.push_back ({actions.clickStripStop, {}});
            else
                cycle.clicks.push_back ({[clickRow = actions.clickRowPreview, id = *click == 'A' ? a : b]
                                         {
                                             clickRow (id);
                                             return true;
                                         },
                                         {}});
        }

        // Called when the cycle reports, so it reads the preview, rows and strip as they are then,
        // not as they were when the cycle was built.
        cycle.report = [this, number, name = juce::String (shape.name), a, b] (const PreviewClickCycles::Tally& tally)
        {
            // Names the tracks by their part in the cycle; "another track" means that something
            // outside the cycle is sounding or on the strip.
            const auto role = [a, b] (const juce::String& id) {
                return id == a ? juce::String ("A") : id == b ? juce::String ("B") : "another track";
            };
            const auto& preview = app.preview;
            const auto [stripTrack, stripPlay] = actions.strip();
            return "[library] preview cycle " + juce::String (number) + " (" + name +
                   "): " + PreviewClickCycles::describe (tally) + "; sounds " +
                   (preview.isPlaying() ? role (preview.currentKey()) : juce::String ("nothing")) + "; rows A " +
                   actions.rowPreview (a) + ", B " + (b.isEmpty() ? "-" : actions.rowPreview (b)) + "; strip " +
                   (stripTrack.isEmpty() ? juce::String ("hidden") : role (stripTrack) + " " + stripPlay) + "\n";
        };
        cycles.push_back (std::move (cycle));
    }

    // Kept in a member because the cycles go on after this function returns.
    previewCycles = std::make_unique<PreviewClickCycles> (app.preview, nullptr, output);
    previewCycles->run (std::move (cycles), "[library] preview cycles done\n");
}
