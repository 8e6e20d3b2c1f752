// The deck side panel on a real LiveDecks and a fixture library: its remembered tab, the mix chooser (what it
// lists, which mix it shows, what a choice changes), the library list's filter, zones, clicks and drags, the
// key compatibility mark, the mix rows, following an automatic mix and scrolling the browse selection.
#include "support/MessagePump.h"
#include "ui/decks/DeckSidePanel.h"
#include "ui/decks/support/DecksRig.h"
#include "ui/theme/ComponentProbe.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
// The size given to the panel wherever a test depends on layout, painting or scrolling.
constexpr int panelWidth = 300;
constexpr int panelHeight = 610;

/** A track record for the lists; its file is never opened. */
Track listedTrack (const juce::String& id, const juce::String& title, const juce::String& key = {},
                   const juce::String& artist = {})
{
    Track track;
    track.id = id;
    track.title = title;
    track.key = key;
    track.artist = artist;
    track.path = "/nonexistent/" + id + ".wav";
    track.duration = 200.0;
    track.bpm = 124.0;
    return track;
}

// Entry ids are built from the mix id and the track id, such as "m-song". A track listed twice
// therefore gives two entries with the same id, and tests that do so tell the rows apart by index.
Mix mixOf (const juce::String& id, const juce::String& name, const juce::StringArray& trackIds)
{
    Mix mix;
    mix.id = id;
    mix.name = name;
    for (const auto& trackId : trackIds)
    {
        MixEntry entry;
        entry.id = id + "-" + trackId;
        entry.trackId = trackId;
        entry.transition = TransitionSpec (TransitionPreset::echoOut);
        mix.entries.push_back (entry);
    }
    return mix;
}

/** Stands in for the automatic mix of LiveDecks: records what the panel asks of it. */
struct AutoMixDouble
{
    // Empty means that no automatic mix runs. Tests set and clear it by hand, because a recorded
    // start or stop does not touch it.
    std::optional<DeckSidePanel::AutoMixProgress> running;
    // The mix id and the index of the entry to start from, in the order of the calls.
    std::vector<std::pair<juce::String, int>> starts;
    int stops = 0;

    // The callbacks capture this, so the double must stay at its address and outlive the panel
    // that holds them. Tests declare it before the panel, which makes it be destroyed after it.
    DeckSidePanel::AutoMixControl control()
    {
        return {[this] { return running; },
                [this] (const juce::String& mixId, int entry) { starts.emplace_back (mixId, entry); },
                [this] { ++stops; }};
    }
};

// Plays a whole gesture on a list: press, a drag if the pointer moved, then release. The press
// point goes along with each event as its origin, from which the lists can tell a click from a
// drag. Equal points send no drag at all.
void release (juce::Component& list, juce::Point<float> from, juce::Point<float> to)
{
    list.mouseDown (mouseEventAt (list, from, from));
    if (from != to)
        list.mouseDrag (mouseEventAt (list, to, from));
    list.mouseUp (mouseEventAt (list, to, from));
}
} // namespace

TEST (DeckSidePanel, TheTabIsKeptInTheSettings)
{
    DecksRig rig;
    auto& app = rig.createState();
    auto& live = rig.createDecks();

    // Only the exact word "library" selects the library tab; a different case or an empty setting
    // falls back to the mix tab.
    const struct
    {
        const char* stored;
        bool library;
    } cases[] = {{"library", true}, {"mix", false}, {"Library", false}, {"", false}};

    for (const auto& c : cases)
    {
        // Stored before the panel is built, since the panel takes its tab from the settings when
        // it is constructed.
        app.settings().setValue ("decks.panelTab", c.stored);
        DeckSidePanel panel (live);
        panel.setSize (panelWidth, panelHeight);
        EXPECT_EQ (panel.isLibraryTab(), c.library) << c.stored;
        EXPECT_EQ (panel.searchField().isVisible(), c.library);
        EXPECT_EQ (panel.mixView().isVisible(), !c.library);
        // The setting is also normalised: after "Library" or an empty string it reads "mix".
        EXPECT_EQ (app.settings().getValue ("decks.panelTab"), c.library ? "library" : "mix");
    }

    DeckSidePanel panel (live);
    panel.setTab ("library");
    EXPECT_EQ (app.settings().getValue ("decks.panelTab"), "library");
    // setTab treats an unknown name like the constructor does and stores "mix", not the name it
    // was given.
    panel.setTab ("anything");
    EXPECT_EQ (app.settings().getValue ("decks.panelTab"), "mix");
}

TEST (DeckSidePanel, WithoutMixesTheMixTabOnlyInvitesToMakeOne)
{
    DecksRig rig;
    // The tab is fixed to the mix tab first, so that the test does not hang on the panel's
    // default.
    rig.createState().settings().setValue ("decks.panelTab", "mix");
    DeckSidePanel panel (rig.createDecks());
    panel.setSize (panelWidth, panelHeight);

    EXPECT_FALSE (panel.mixChooser().isVisible());
    EXPECT_FALSE (panel.autoMixButton().isVisible());
    EXPECT_TRUE (panel.shownMixId().isEmpty());

    // The invitation is written in the dim text colour just below the tabs.
    const auto image = render (panel);
    // One matching pixel is enough and ends both loops. The edges of glyphs blend into the
    // background, so the text is looked for by a near colour instead of comparing whole letters.
    bool dimText = false;
    for (int y = 64; y < 124 && !dimText; ++y)
        for (int x = 14; x < panelWidth - 14 && !dimText; ++x)
            dimText = coloursNear (image.getPixelAt (x, y), Theme::textDim, 6);
    EXPECT_TRUE (dimText);
}

TEST (DeckSidePanel, ChooserShowsTheShownThenCurrentThenFirstFilledThenFirstMix)
{
    DecksRig rig;
    auto& app = rig.createState();
    app.library.tracks.push_back (listedTrack ("t1", "One"));
    app.library.mixes = {mixOf ("empty", "Empty", {}), mixOf ("full", "Full", {"t1"}),
                         mixOf ("other", "Other", {"t1"})};
    auto& live = rig.createDecks();

    app.currentMixId = "";
    {
        // The block ends this panel before the next one is built, so its shown mix cannot carry
        // over into the later steps.
        DeckSidePanel panel (live);
        EXPECT_EQ (panel.shownMixId(), "full"); // first with entries
        // Item ids are positions counted from 1: "full" is at index 1 of the library's mixes and
        // so has id 2.
        EXPECT_EQ (panel.mixChooser().getSelectedId(), 2);
    }

    app.currentMixId = "other";
    DeckSidePanel panel (live);
    EXPECT_EQ (panel.shownMixId(), "other"); // the current mix

    app.currentMixId = "full";
    panel.rebuildMixChooser();
    EXPECT_EQ (panel.shownMixId(), "other"); // the shown mix stays while it exists

    // Index 2 is "other", the mix being shown. With it gone the panel has to choose again and
    // lands on "full", which is here both the current mix and the first one with entries.
    app.library.mixes.erase (app.library.mixes.begin() + 2);
    panel.rebuildMixChooser();
    EXPECT_EQ (panel.shownMixId(), "full");

    for (auto& mix : app.library.mixes)
        mix.entries.clear();
    app.currentMixId = "";
    // A new panel is needed for this step, because the existing one would keep showing "full" as
    // long as that mix exists.
    DeckSidePanel unfilled (live);
    EXPECT_EQ (unfilled.shownMixId(), "empty"); // none has entries: the first
}

TEST (DeckSidePanel, AnUnnamedMixIsListedAsUntitledAndChoicesGoByItemId)
{
    DecksRig rig;
    auto& app = rig.createState();
    app.library.tracks.push_back (listedTrack ("t1", "One"));
    app.library.mixes = {mixOf ("m1", "", {"t1"}), mixOf ("m2", "B", {"t1"})};
    app.currentMixId = "m1";
    DeckSidePanel panel (rig.createDecks());
    panel.setSize (panelWidth, panelHeight);

    auto& chooser = panel.mixChooser();
    ASSERT_EQ (chooser.getNumItems(), 2);
    // The placeholder exists in the chooser alone, as the check of the stored name below confirms.
    EXPECT_EQ (chooser.getItemText (0), "Untitled mix");
    EXPECT_EQ (chooser.getItemText (1), "B");
    EXPECT_EQ (app.library.mixes[0].name, ""); // the stored name stays empty

    // The synchronous notification runs the change handler before the call returns, so the results
    // can be checked without pumping messages. One choice moves three things together: the panel's
    // shown mix, the mix list and the app's current mix.
    chooser.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel.shownMixId(), "m2");
    EXPECT_EQ (panel.mixes().shownMixId(), "m2");
    EXPECT_EQ (app.currentMixId, "m2");
}

TEST (DeckSidePanel, SearchFindsKeysAndTextInAnyCaseInNaturalOrderAndTheBrowseListFollows)
{
    DecksRig rig;
    auto& app = rig.createState();
    // "8A" occurs once as a key, once in a title in lower case and once in an artist, and "8B" is
    // there as a near miss. The titles mix cases and numbers so that a plain character sort would
    // give another order.
    app.library.tracks = {listedTrack ("k", "Night drive", "8A"),
                          listedTrack ("t10", "Track 10", "3B"),
                          listedTrack ("t2", "track 2", "8B"),
                          listedTrack ("title", "Mix 8a edit", "1A"),
                          listedTrack ("artist", "Zeta", "5A", "DJ 8A crew"),
                          listedTrack ("none", "Alpha", "")};
    auto& live = rig.createDecks();
    DeckSidePanel panel (live);
    auto& list = panel.library();

    // Sorted by title without regard to case, with digits compared as numbers: Alpha, Mix 8a edit,
    // Night drive, track 2, Track 10, Zeta. Compared as text, "Track 10" would come before "track
    // 2".
    EXPECT_EQ (list.rowIds(), juce::StringArray ({"none", "title", "k", "t2", "t10", "artist"}));
    EXPECT_EQ (live.browseList, list.rowIds());
    // Rows are 44 px high and the list is as tall as its rows, so six tracks make 264 px and a
    // filter shrinks it.
    EXPECT_EQ (list.getHeight(), 6 * 44);

    list.setFilter ("8a");
    EXPECT_EQ (list.rowIds(), juce::StringArray ({"title", "k", "artist"}));
    EXPECT_EQ (live.browseList, list.rowIds());
    EXPECT_EQ (list.getHeight(), 3 * 44);

    // The true asks the editor to send its change message. The filtering is waited for through the
    // message loop; the size going from 3 to 2 marks its arrival.
    panel.searchField().editor.setText ("TRACK", true); // the field's callback filters
    pumpUntil ([&] { return live.browseList.size() == 2; });
    EXPECT_EQ (live.browseList, juce::StringArray ({"t2", "t10"}));

    // A library change refilters with the search text once the list is looked at: here the browse knob turns,
    // since the panel shows its mix tab.
    app.library.tracks.push_back (listedTrack ("t3", "Track 3"));
    app.library.save();
    // The notice of the saved change is waited for too. It marks the list as stale and leaves its
    // rows alone until somebody needs them.
    pumpUntil ([&] { return list.isStale(); });
    EXPECT_EQ (list.rowIds(), juce::StringArray ({"t2", "t10"})) << "a hidden list does not sort";
    // Turning the browse knob needs the order of the list, so the stale list is sorted and
    // filtered first and "Track 3" appears between 2 and 10.
    live.browse (1);
    EXPECT_EQ (live.browseList, juce::StringArray ({"t2", "t3", "t10"}));

    // Typing filters the sorted tracks again without sorting them again: the order of a changed title shows
    // only after the library tells of the change.
    app.library.findTrack ("t3")->title = "Track 30";
    // The track still matches and keeps its old place between 2 and 10, although its title now
    // says 30.
    list.setFilter ("track");
    EXPECT_EQ (list.rowIds(), juce::StringArray ({"t2", "t3", "t10"}));
    // After this the next filter call sorts again, and "Track 30" moves behind "Track 10".
    list.libraryChanged();
    list.setFilter ("track");
    EXPECT_EQ (list.rowIds(), juce::StringArray ({"t2", "t10", "t3"}));
}

TEST (DeckSidePanel, LibraryRowZonesAndTooltipsGoByX)
{
    // On a 300 px wide row zone 0 covers x from 0 up to 30, zone 1 from 243 up to 269 and zone 2
    // from 271 up to 299. The lower edge belongs to a zone and the upper one does not, so 268.9 is
    // still zone 1 while 269 falls into the 2 px gap, which gives -1.
    const struct
    {
        float x;
        int zone;
    } cases[] = {{0, 0},    {29.9f, 0},   {30, -1}, {242, -1},   {243, 1}, {268.9f, 1},
                 {269, -1}, {270.9f, -1}, {271, 2}, {298.9f, 2}, {299, -1}};

    for (const auto& c : cases)
        EXPECT_EQ (DeckSidePanel::LibraryList::zoneAt (c.x, 300), c.zone) << c.x;

    EXPECT_EQ (DeckSidePanel::LibraryList::rowAt (43.9f), 0);
    // A row's first pixel belongs to it: 43.9 / 44 rounds down to row 0 and 44 / 44 is row 1.
    EXPECT_EQ (DeckSidePanel::LibraryList::rowAt (44.0f), 1);

    DecksRig rig;
    auto& app = rig.createState();
    app.library.tracks.push_back (listedTrack ("t1", "One"));
    AutoMixDouble autoMix;
    DeckSidePanel panel (rig.createDecks(), autoMix.control());
    auto& list = panel.library();
    list.setSize (300, 44);

    // The tooltip depends on where the pointer was last seen, so each look has to be preceded by a
    // move.
    const auto tooltipAt = [&list] (float x)
    {
        list.mouseMove (mouseEventAt (list, {x, 20}, {x, 20}));
        return list.getTooltip();
    };
    EXPECT_EQ (tooltipAt (10), "Preview");
    EXPECT_EQ (tooltipAt (100), "");
    EXPECT_EQ (tooltipAt (250), "Load to deck A");
    EXPECT_EQ (tooltipAt (280), "Load to deck B");
    // The hover state is left over from the last move, to x 280 in the only row.
    EXPECT_EQ (list.hoverRow(), 0);
    EXPECT_EQ (list.hoverZone(), 2);

    // The fields are the mix id, the ids of its tracks, the transitions between them and a
    // position. A single track has no transition, hence the empty list. The tooltip picks the
    // running mix up without a refresh of the panel.
    autoMix.running = DeckSidePanel::AutoMixProgress {"m", {"t1"}, {}, 0};
    EXPECT_EQ (tooltipAt (250), "During auto-mix: load onto the free deck to make it the next track");
}

TEST (DeckSidePanel, ASixPixelMoveIsADragAndFiveAClick)
{
    DecksRig rig;
    rig.addTrack ("song", "Song", 120.0, 0.0, 2.0);
    auto& live = rig.start();
    AutoMixDouble autoMix;
    DeckSidePanel panel (live, autoMix.control());
    auto& list = panel.library();
    list.setSize (300, 44);
    const juce::Point<float> deckAButton (250, 20);

    // The drag starts and ends on the deck A button, so the distance alone must keep it from
    // loading. It does not select the row either.
    release (list, deckAButton, deckAButton.translated (6, 0));
    EXPECT_TRUE (live.decks[0].trackId.isEmpty());
    EXPECT_TRUE (live.browseSelection.isEmpty());

    release (list, {10, 20}, {10, 26}); // on the preview button
    EXPECT_TRUE (rig.app().preview.currentKey().isEmpty());

    // 3 px across and 4 px down make sqrt (9 + 16) = 5 px in a straight line. Adding up the two
    // axes would give 7 and turn this click into a drag.
    release (list, deckAButton, deckAButton.translated (3, 4)); // 5 px
    // A click on a deck button does two things: it selects the row for browsing and loads the
    // track.
    EXPECT_EQ (live.browseSelection, "song");
    EXPECT_EQ (live.decks[0].trackId, "song");

    release (list, {10, 20}, {10, 20});
    EXPECT_EQ (rig.app().preview.currentKey(), "song");

    // The mix list: a dragged press starts nothing, a click starts the automatic mix at its row.
    rig.app().library.mixes = {mixOf ("m", "M", {"song", "song"})};
    panel.rebuildMixChooser();
    auto& rows = panel.mixes();
    rows.setSize (280, rows.getHeight());
    release (rows, {100, 70}, {100, 76});
    EXPECT_TRUE (autoMix.starts.empty());
    // Again 5 px, from a 3-4-5 triangle. The press at y 70 is in the second row, which begins at
    // 58, so the recorded entry index is 1.
    release (rows, {100, 70}, {104, 73});
    ASSERT_EQ (autoMix.starts.size(), 1u);
    EXPECT_EQ (autoMix.starts[0], std::make_pair (juce::String ("m"), 1));
}

TEST (DeckSidePanel, KeysAreCompatibleOnTheSameModeOneStepApartOrTheRelativeKey)
{
    // The cases cover the same number with the other letter, neighbours with the same letter and
    // the wrap from 12 to 1. "8A" with "9B" changes number and letter at once and does not fit.
    const struct
    {
        const char* a;
        const char* b;
        bool compatible;
    } cases[] = {{"8A", "8B", true},   {"8A", "9A", true},  {"12A", "1A", true}, {"8A", "8A", true},
                 {"8A", "10A", false}, {"8A", "9B", false}, {"1B", "12B", true}, {"3A", "9A", false}};

    for (const auto& c : cases)
    {
        const auto a = MusicalKey::fromCamelot (c.a), b = MusicalKey::fromCamelot (c.b);
        // Both keys must parse before they are dereferenced below; an assertion that ends the test
        // prevents reading an empty optional.
        ASSERT_TRUE (a.has_value() && b.has_value());
        EXPECT_EQ (DeckSidePanel::keysCompatible (*a, *b), c.compatible) << c.a << " " << c.b;
        // Asked the other way round as well, since compatibility must not depend on the order of
        // the two keys.
        EXPECT_EQ (DeckSidePanel::keysCompatible (*b, *a), c.compatible) << c.b << " " << c.a;
    }
}

TEST (DeckSidePanel, MixRowsLeaveRoomForTheHintWhileLiveAndAGapForARemovedTrack)
{
    DecksRig rig;
    auto& app = rig.createState();
    app.library.tracks = {listedTrack ("a", "A"), listedTrack ("c", "C")};
    app.library.mixes = {mixOf ("m", "M", {"a", "gone", "c"})};
    app.currentMixId = "m";
    AutoMixDouble autoMix;
    DeckSidePanel panel (rig.createDecks(), autoMix.control());
    auto& rows = panel.mixes();

    // An entry whose track is not in the library still gets a row, so row indices keep matching
    // the entries of the mix.
    ASSERT_EQ (rows.rowList().size(), 3u);
    EXPECT_FALSE (rows.isLive());
    // A row followed by another is 58 px high and the last one 42. With 4 px of space below, the
    // list is 162 px high and the rows end at 158.
    EXPECT_EQ (rows.getHeight(), 58 + 58 + 42 + 4);
    EXPECT_EQ (rows.rowAt (57.9f), 0);
    EXPECT_EQ (rows.rowAt (58.0f), 1);
    EXPECT_EQ (rows.rowAt (157.9f), 2);
    EXPECT_EQ (rows.rowAt (158.0f), -1); // the space under the rows belongs to none

    // The missing track's row paints nothing, and the rows around it keep their places.
    rows.setSize (280, rows.getHeight());
    const auto image = render (rows);
    // The clipped strip is exactly the second row, from y 58 to 116; the next check takes the last
    // row, from 116 to 158.
    EXPECT_TRUE (inkBounds (image.getClippedImage ({0, 58, 280, 58})).isEmpty());
    EXPECT_FALSE (inkBounds (image.getClippedImage ({0, 116, 280, 42})).isEmpty());

    // While live the rows come from the running mix's own track list, which leaves out "gone". Two
    // rows remain, and the space under them grows from 4 to 30 px: 58 + 42 + 30 = 130.
    autoMix.running = DeckSidePanel::AutoMixProgress {"m", {"a", "c"}, {TransitionSpec (TransitionPreset::blend)}, 0};
    rows.refresh();
    EXPECT_TRUE (rows.isLive());
    EXPECT_EQ (rows.getHeight(), 58 + 42 + 30);

    // A click on a row while the mix plays starts nothing.
    release (rows, {100, 70}, {100, 70});
    EXPECT_TRUE (autoMix.starts.empty());
}

TEST (DeckSidePanel, FollowsAnAutomaticMixStartedElsewhereWithoutChangingTheCurrentMix)
{
    DecksRig rig;
    auto& app = rig.createState();
    app.library.tracks = {listedTrack ("a", "A"), listedTrack ("b", "B")};
    app.library.mixes = {mixOf ("m1", "One", {"a"}), mixOf ("m2", "Two", {"a", "b"})};
    app.currentMixId = "m1";
    AutoMixDouble autoMix;
    DeckSidePanel panel (rig.createDecks(), autoMix.control());
    panel.setSize (panelWidth, panelHeight);
    panel.setTab ("mix");
    ASSERT_EQ (panel.shownMixId(), "m1");

    panel.refresh (1);
    EXPECT_EQ (panel.autoMixButton().icon, Theme::Icon::play);
    EXPECT_FALSE (panel.autoMixButton().active);
    EXPECT_EQ (panel.autoMixButton().getTooltip(), "Auto-mix: play this mix across decks A and B");

    // The mix is made to run behind the panel's back; the panel finds out by asking on its next
    // refresh.
    autoMix.running = DeckSidePanel::AutoMixProgress {"m2", {"a", "b"}, {TransitionSpec()}, 0};
    panel.refresh (2); // one tick, not a tenth one
    EXPECT_EQ (panel.shownMixId(), "m2");
    EXPECT_EQ (panel.mixChooser().getSelectedId(), 2);
    EXPECT_TRUE (panel.mixes().isLive());
    // Following a running mix changes what the panel shows but not the app's current mix, unlike a
    // choice made in the chooser.
    EXPECT_EQ (app.currentMixId, "m1");
    EXPECT_EQ (panel.autoMixButton().icon, Theme::Icon::stop);
    EXPECT_TRUE (panel.autoMixButton().active);
    EXPECT_EQ (panel.autoMixButton().getTooltip(), "Stop auto-mix");

    // The button stops the mix it shows; on another mix it starts that one from its first entry.
    panel.autoMixButton().onClick();
    EXPECT_EQ (autoMix.stops, 1);

    panel.mixChooser().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (app.currentMixId, "m1"); // a hand choice does change it
    // The double has to be told that the mix ended, and a refresh lets the panel see it, before
    // the button can be tried as a start button.
    autoMix.running.reset();
    panel.refresh (3);
    panel.autoMixButton().onClick();
    ASSERT_EQ (autoMix.starts.size(), 1u);
    // The start names the shown mix, "m1", and entry 0, whatever ran before.
    EXPECT_EQ (autoMix.starts[0], std::make_pair (juce::String ("m1"), 0));
}

TEST (DeckSidePanel, TheBrowseSelectionIsScrolledIntoViewWithinTenTicksOnTheLibraryTab)
{
    DecksRig rig;
    auto& app = rig.createState();
    // Sorting by title with numbers in natural order puts "Track 40" at row 40, so row positions
    // can be worked out from the track number.
    for (int i = 0; i < 60; ++i)
        app.library.tracks.push_back (listedTrack ("t" + juce::String (i), "Track " + juce::String (i)));
    auto& live = rig.createDecks();
    DeckSidePanel panel (live);
    panel.setSize (panelWidth, panelHeight);

    panel.setTab ("mix");
    live.browseSelection = "t40";
    // Ten successive ticks include one multiple of ten, so a check made on every tenth tick is
    // sure to run once.
    for (int tick = 1; tick <= 10; ++tick)
        panel.refresh (tick);
    EXPECT_EQ (panel.libraryView().getViewPositionY(), 0); // nothing scrolls on the mix tab

    panel.setTab ("library");
    const int viewHeight = panel.libraryView().getViewHeight();
    // With a view height of 0 the expected position below would be meaningless.
    ASSERT_GT (viewHeight, 0);
    for (int tick = 11; tick <= 20; ++tick)
        panel.refresh (tick);
    // Row 40 begins at 40 * 44 = 1760, and taking off half the view height puts its top edge at
    // the middle of the view.
    EXPECT_EQ (panel.libraryView().getViewPositionY(), 40 * 44 - viewHeight / 2);

    // A row already inside the view does not move it.
    live.browseSelection = "t41";
    // Row 41 begins 44 px below the middle of the view. Centring it as well would shift the
    // position by 44, which the check would notice.
    for (int tick = 21; tick <= 30; ++tick)
        panel.refresh (tick);
    EXPECT_EQ (panel.libraryView().getViewPositionY(), 40 * 44 - viewHeight / 2);
}

namespace
{
/** The panel's own wiring to the decks' automatic mix, where LiveDecks runs one: a mix started on the decks
    is followed within one tick, the current mix stays, and the button stops it. */
template <typename Decks>
void followTheDecksOwnAutomaticMix (DecksRig& rig, Decks& live)
{
    // The branch is chosen while compiling, by whether the deck type has an autoMix member. This
    // works because Decks is a template parameter: the branch not taken is then not instantiated
    // and may name members the type lacks.
    if constexpr (requires { live.autoMix; })
    {
        auto& app = rig.app();
        app.library.mixes = {mixOf ("m1", "One", {"a"}), mixOf ("m2", "Two", {"a", "b"})};
        app.currentMixId = "m1";
        DeckSidePanel panel (live);
        panel.setSize (panelWidth, panelHeight);
        panel.setTab ("mix");
        ASSERT_EQ (panel.shownMixId(), "m1");

        // Started on the decks directly, not through the panel's button, so the panel has to
        // discover it by its default wiring, with no AutoMixControl passed in.
        live.startAutoMix ("m2", 0);
        ASSERT_TRUE (live.autoMix.has_value());
        panel.refresh (1);
        EXPECT_EQ (panel.shownMixId(), "m2");
        EXPECT_TRUE (panel.mixes().isLive());
        EXPECT_EQ (app.currentMixId, "m1");
        EXPECT_TRUE (panel.autoMixButton().active);

        panel.autoMixButton().onClick();
        // Here the stop goes through to the decks themselves, unlike with the double, and leaves
        // their optional empty.
        EXPECT_FALSE (live.autoMix.has_value());
    }
    else
    {
        // The skip returns from this helper alone, so the calling test must do nothing after the
        // call.
        GTEST_SKIP() << "these decks run no automatic mix";
    }
}
} // namespace

TEST (DeckSidePanel, FollowsTheDecksOwnAutomaticMix)
{
    DecksRig rig;
    // The ids "a" and "b" must match the track ids that the helper puts into its mixes.
    rig.addTrack ("a", "A", 120.0, 0.0, 4.0);
    rig.addTrack ("b", "B", 120.0, 0.0, 4.0);
    auto& live = rig.start();
    followTheDecksOwnAutomaticMix (rig, live);
}
