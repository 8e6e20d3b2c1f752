// The library's scripted steps through an environment and an output the test provides: what each switch
// selects, previews, opens and adds, the printed lines, waiting for running analyses, and the delayed
// screen switch dropped with its screen.
#include "support/MessagePump.h"
#include "ui/library/LibraryDemoHooks.h"
#include "ui/library/support/LibraryRig.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
struct DemoFixture
{
    DemoFixture()
    {
        // The third title holds printf specifiers, so a line that used the title as a format would
        // come out wrong. m1 is added first, which makes it the mix that tracks go to.
        rig.addTrack ("d1", "Morning Light");
        rig.addTrack ("d2", "Night Drive");
        rig.addTrack ("d3", "%s%n Percent");
        rig.addMix ("m1", "First mix");
        rig.addMix ("m2", "Second mix");
    }

    // env is filled before the hooks are built, since isPending() is asked straight after
    // construction. Delayed steps are kept in `scheduled` with their delays and don't run until a
    // test calls them, so no test waits for real time.
    LibraryDemoHooks& start (std::map<juce::String, juce::String> variables)
    {
        rig.start();
        env = std::move (variables);
        LibraryDemoHooks::Actions actions;
        actions.selectFirst = [this] (int n) { selected.push_back (n); };
        actions.showInfo = [this] (const juce::String& id) { shownInfo.add (id); };
        hooks = std::make_unique<LibraryDemoHooks> (
            rig.app(), screen, actions,
            [this] (const juce::String& name) { return env.count (name) ? env[name] : juce::String(); },
            [this] (const juce::String& line) { printed.add (line); },
            [this] (int delayMs, std::function<void()> function)
            {
                scheduledDelays.push_back (delayMs);
                scheduled.push_back (std::move (function));
            });
        return *hooks;
    }
    ~DemoFixture() { rig.app().preview.stop(); }

    LibraryRig rig;
    juce::Component screen;
    std::map<juce::String, juce::String> env;
    std::unique_ptr<LibraryDemoHooks> hooks;
    std::vector<int> selected;
    juce::StringArray shownInfo, printed;
    std::vector<int> scheduledDelays;
    std::vector<std::function<void()>> scheduled;
};
} // namespace

TEST (LibraryDemoHooks, ReadsTheLeadingIntegerOfASelectCount)
{
    // Leading spaces and a sign are accepted, and reading stops at the first character that isn't
    // a digit. No digits give 0, and 99999999999, too big for an int, is held at the largest one.
    const std::pair<const char*, int> cases[] = {{"3", 3},
                                                 {"  7rows", 7},
                                                 {"+2", 2},
                                                 {"-4", -4},
                                                 {"abc", 0},
                                                 {"", 0},
                                                 {"99999999999", std::numeric_limits<int>::max()}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ (LibraryDemoHooks::leadingInteger (text), value) << text;
}

TEST (LibraryDemoHooks, NothingIsPendingWithoutASwitch)
{
    DemoFixture f;
    // This switch belongs to the find-music view, so setting it must not make the library's steps
    // pending.
    auto& hooks = f.start ({{"TARNWICK_DEMO_FIND", "jazz"}});
    EXPECT_FALSE (hooks.isPending());
}

TEST (LibraryDemoHooks, SelectsPreviewsAndOpensByCaseBlindTitleMatches)
{
    DemoFixture f;
    // "drive" is found in "Night Drive" (d2) and "LIGHT" in "Morning Light" (d1), so a part of the
    // title is enough.
    auto& hooks =
        f.start ({{"TARNWICK_DEMO_SELECT", "3"}, {"TARNWICK_DEMO_PREVIEW", "drive"}, {"TARNWICK_DEMO_INFO", "LIGHT"}});
    ASSERT_TRUE (hooks.isPending());
    hooks.libraryChanged();
    EXPECT_FALSE (hooks.isPending());
    EXPECT_EQ (f.selected, std::vector<int> {3}) << "the table selects min(3, rows) itself";
    EXPECT_EQ (f.rig.app().preview.currentKey(), "d2");
    EXPECT_EQ (f.shownInfo, juce::StringArray ("d1"));
    EXPECT_TRUE (f.printed.isEmpty());

    hooks.libraryChanged();
    EXPECT_EQ (f.selected.size(), 1u) << "the steps run once";
}

TEST (LibraryDemoHooks, LettersOrNoMatchDoNothing)
{
    DemoFixture f;
    // "many" reads as 0, and a count of 0 skips selectFirst altogether instead of calling it with
    // 0.
    auto& hooks = f.start ({{"TARNWICK_DEMO_SELECT", "many"}, {"TARNWICK_DEMO_INFO", "nowhere"}});
    hooks.libraryChanged();
    EXPECT_TRUE (f.selected.empty());
    EXPECT_TRUE (f.shownInfo.isEmpty());
}

TEST (LibraryDemoHooks, AddsToTheFirstMixAndCountsItsEarlierEntries)
{
    DemoFixture f;
    auto& hooks = f.start ({{"TARNWICK_DEMO_ADD_TO_MIX", "%s%n"}});
    // Two entries are already in the mix when the step runs, so the printed count is 2 + 1 = 3,
    // not the number added.
    f.rig.app().library.addTracksToMix ("m1", {"d1", "d2"});
    hooks.libraryChanged();
    EXPECT_EQ (f.printed,
               juce::StringArray ("[library] added \"%s%n Percent\" to First mix (3 tracks); stems not split\n"));
    EXPECT_EQ (f.rig.app().library.findMix ("m2")->entries.size(), 0u);
    EXPECT_EQ (f.rig.storedTrack ("d3").title, "%s%n Percent");
}

TEST (LibraryDemoHooks, WaitsUntilNoAnalysisRuns)
{
    DemoFixture f;
    auto& hooks = f.start ({{"TARNWICK_DEMO_INFO", "night"}});
    // Set by hand to stand for a running analysis. The first libraryChanged() leaves the step
    // waiting, and the next call, made once the count is back at 0, runs it.
    f.rig.app().library.analysesRunning = 1;
    hooks.libraryChanged();
    EXPECT_TRUE (f.shownInfo.isEmpty());
    f.rig.app().library.analysesRunning = 0;
    hooks.libraryChanged();
    EXPECT_EQ (f.shownInfo, juce::StringArray ("d2"));
}

TEST (LibraryDemoHooks, TheSwitchToTheDecksStopsThePreviewAndPrintsBothStates)
{
    DemoFixture f;
    auto& hooks = f.start ({{"TARNWICK_DEMO_PREVIEW", "morning"}, {"TARNWICK_DEMO_SWITCH", "decks"}});
    hooks.libraryChanged();
    const auto& preview = f.rig.app().preview;
    // The file has to be open and playing before the switch runs, or the first printed line would
    // say 0 for the preview.
    ASSERT_TRUE (pumpUntil ([&preview] { return !preview.isOpening(); })); // open, or not readable
    ASSERT_TRUE (preview.isPlaying());
    ASSERT_EQ (f.scheduled.size(), 1u);
    EXPECT_EQ (f.scheduledDelays, std::vector<int> {3000});
    EXPECT_TRUE (f.printed.isEmpty());
    f.scheduled[0]();
    EXPECT_EQ (f.printed[0], "[library] before switch: preview playing 1\n");
    EXPECT_EQ (f.printed[1], "[library] after switch to decks: preview playing 0\n");
    EXPECT_EQ (f.rig.app().screen, AppState::liveDecksScreen);
}

TEST (LibraryDemoHooks, AnyOtherSwitchValueOpensTheMixEditorAndAGoneScreenDropsIt)
{
    DemoFixture f;
    // The capital D matters: the value is compared exactly, so "Decks" isn't "decks" and leads to
    // the mix editor, while the printed line repeats it as given.
    auto& hooks = f.start ({{"TARNWICK_DEMO_SWITCH", "Decks"}});
    hooks.libraryChanged();
    ASSERT_EQ (f.scheduled.size(), 1u);
    f.scheduled[0]();
    EXPECT_EQ (f.rig.app().screen, AppState::mixEditorScreen);
    EXPECT_EQ (f.printed[1], "[library] after switch to Decks: preview playing 0\n");

    DemoFixture gone;
    // This screen is owned apart from the fixture so that it can be destroyed between scheduling
    // and running the step. No other switch is set, so the empty actions aren't called.
    auto screen = std::make_unique<juce::Component>();
    gone.rig.start();
    std::function<void()> later;
    LibraryDemoHooks dropped (
        gone.rig.app(), *screen, {},
        [] (const juce::String& name) { return name == "TARNWICK_DEMO_SWITCH" ? "decks" : ""; },
        [&gone] (const juce::String& line) { gone.printed.add (line); },
        [&later] (int, std::function<void()> function) { later = std::move (function); });
    dropped.libraryChanged();
    screen.reset();
    // Without this check, a step that was not scheduled at all would pass for one that was
    // dropped.
    ASSERT_TRUE (later != nullptr);
    later();
    EXPECT_TRUE (gone.printed.isEmpty());
    EXPECT_EQ (gone.rig.app().screen, AppState::libraryScreen);
}
