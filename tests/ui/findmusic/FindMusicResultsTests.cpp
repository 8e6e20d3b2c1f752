// The result list's rows and their geometry, its clicks and tooltips, and what it refuses to open.
#include "online/CatalogueSearch.h"
#include "ui/findmusic/support/FindMusicRig.h"
#include "ui/theme/Palette.h"
#include "ui/theme/WebPageOpener.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using RowKind = FindMusicResults::RowKind;

namespace
{
/** Puts results (and expansions) into the view and rebuilds the list at 900 pixels. */
FindMusicResults& listOf (FindMusicView& view, std::vector<OnlineTrack> results,
                          std::map<juce::String, std::vector<OnlineTrack>> expanded = {})
{
    // Both tables go in before the rebuild, because the rows point at the tracks inside the view
    // instead of holding copies. Replacing the results without rebuilding would leave those
    // pointers dangling. The list returned is the view's one list, so a further call changes what
    // earlier references show.
    view.results = std::move (results);
    view.expanded = std::move (expanded);
    view.resultsList.rebuild (900);
    return view.resultsList;
}

// Hands the list a release directly, with the place where the button went down. Two different
// points make it the end of a drag, which the list must not take for a click.
void clickList (FindMusicResults& list, juce::Point<float> at, juce::Point<float> pressedAt)
{
    list.mouseUp (findMusicMouseEvent (list, at, pressedAt));
}

void clickList (FindMusicResults& list, juce::Point<float> at)
{
    clickList (list, at, at);
}

/** Records the sounds sent to pads and keeps the two callbacks. */
struct RecordingPadMenu final : SoundPadMenu
{
    // Starts nothing by itself: the test calls the kept callbacks when it chooses, even after the
    // view has gone.
    void showPadMenu (const OnlineTrack& track, std::function<void()> start,
                      std::function<void (const juce::String&)> done) override
    {
        shown.add (track.id);
        onStart = std::move (start);
        onDone = std::move (done);
    }
    juce::StringArray shown;
    std::function<void()> onStart;
    std::function<void (const juce::String&)> onDone;
};

// The length is a parameter because it decides whether the sound may go on a pad: 30 seconds is
// accepted, 31 is not.
OnlineTrack bbcSound (const juce::String& id, double seconds)
{
    auto sound = findMusicResult (id, online::Source::bbcSoundEffects, "Thunder");
    sound.duration = seconds;
    sound.license = online::remArcLicense;
    sound.downloadUrl = "https://sound-effects-media.example/" + id + ".wav";
    return sound;
}
} // namespace

TEST (FindMusicResultRows, BuildTheRowTablesOfResultsAndExpandedItems)
{
    FindMusicRig rig;
    auto& view = rig.makeView();

    auto& empty = listOf (view, {});
    // With no results there is not even a row for loading more, just the bare height of 10.
    EXPECT_TRUE (empty.getRows().empty());
    EXPECT_EQ (empty.getHeight(), 10);

    const struct
    {
        online::Source source;
        int rowHeight;
    } singles[] = {{online::Source::jamendo, 46}, {online::Source::bbcSoundEffects, 48}, {online::Source::deezer, 46}};
    for (const auto& single : singles)
    {
        auto& list = listOf (view, {findMusicResult ("one", single.source)});
        ASSERT_EQ (list.getRows().size(), 2u);
        EXPECT_EQ (list.getRows()[1].kind, RowKind::loadMore);
        // The row for loading more begins where the single result ends, at 46 or, for the BBC, 48.
        // Its own 48 brings the list to 94 or 96.
        EXPECT_EQ (list.getRows()[1].y, single.rowHeight);
        EXPECT_EQ (list.getHeight(), single.rowHeight + 48);
        EXPECT_EQ (list.getRows()[1].track, nullptr);
    }

    // Two opened items, one without tracks: the empty one gets a message row in place of its
    // tracks, the other a row for each of its three.
    auto emptyItem = findMusicResult ("item-a", online::Source::internetArchive);
    emptyItem.isItem = true;
    auto fullItem = findMusicResult ("item-b", online::Source::internetArchive);
    fullItem.isItem = true;
    std::vector<OnlineTrack> tracks;
    for (int i = 0; i < 3; ++i)
        tracks.push_back (findMusicResult ("item-b/" + juce::String (i) + ".mp3", online::Source::internetArchive));

    auto& list = listOf (view, {emptyItem, fullItem}, {{"item-a", {}}, {"item-b", tracks}});
    const auto& rows = list.getRows();
    const RowKind kinds[] = {RowKind::item,  RowKind::message, RowKind::item,    RowKind::track,
                             RowKind::track, RowKind::track,   RowKind::loadMore};
    const int heights[] = {56, 30, 56, 46, 46, 46, 48};
    // A separator closes a group and doesn't run through it: it comes after the message, after the
    // last track of item-b and after the final row, but not between an opened item and its tracks.
    const bool separators[] = {false, true, false, false, false, true, true};
    ASSERT_EQ (rows.size(), 7u);
    // Adds up the heights so far, which proves the rows are stacked without gaps: they start at 0,
    // 56, 86, 142, 188, 234 and 280, and the list's rows end at 328.
    int y = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].kind, kinds[i]) << i;
        EXPECT_EQ (rows[i].height, heights[i]) << i;
        EXPECT_EQ (rows[i].y, y) << i;
        EXPECT_EQ (list.hasSeparator ((int) i), separators[i]) << i;
        y += heights[i];
    }
    // The message row refers to the item it speaks for, and to the view's own entry, not to a
    // copy.
    EXPECT_EQ (rows[1].track, &view.results[0]);
    const auto child = list.rowLayout (rows[3]);
    EXPECT_FLOAT_EQ (child.play.getX(), 52.0f);
    EXPECT_TRUE (child.artwork.isEmpty());
    EXPECT_TRUE (child.badge.isEmpty());
    // A row owns its top edge but not its bottom one: the message row covers 56 to 85, and 86
    // already belongs to the next item. At 328, just past the last row, there is no row and the
    // answer is -1.
    EXPECT_EQ (list.rowAt (56), 1);
    EXPECT_EQ (list.rowAt (85), 1);
    EXPECT_EQ (list.rowAt (86), 2);
    EXPECT_EQ (list.rowAt (y), -1);
}

TEST (FindMusicResultRows, APreviewOnlyRowWithoutAPreviewEnds106PixelsFurtherRight)
{
    FindMusicRig rig;
    auto& view = rig.makeView();
    auto withPreview = findMusicResult ("apple:1", online::Source::appleMusic);
    withPreview.previewUrl = "https://audio.example/1.m4a";
    auto withoutPreview = findMusicResult ("apple:2", online::Source::appleMusic);

    auto& list = listOf (view, {withPreview, withoutPreview});
    // Both layouts are taken at the width of 900, before the list is rebuilt narrower below. The
    // 106 pixels gained without a preview are the missing button's 96 and 10 more beside it.
    const auto a = list.rowLayout (list.getRows()[0]);
    const auto b = list.rowLayout (list.getRows()[1]);
    EXPECT_FLOAT_EQ (b.duration.getRight() - a.duration.getRight(), 106.0f);
    EXPECT_FLOAT_EQ (b.text.getRight() - a.text.getRight(), 106.0f);
    EXPECT_TRUE (b.addPreview.isEmpty());
    EXPECT_EQ (a.addPreview.getWidth(), 96.0f);
    // Measured from the right edge: 900 less a margin of 14 and the width of 96 puts the button at
    // 790. With a height of 22 in a row of 46, 12 pixels remain above and below.
    EXPECT_EQ (a.action, juce::Rectangle<float> (900 - 14 - 96, 12, 96, 22));
    EXPECT_TRUE (a.format.isEmpty());
    EXPECT_TRUE (a.badge.isEmpty());

    // A very narrow list keeps the nominal sizes and lets the parts overlap; nothing goes negative.
    view.resultsList.rebuild (60);
    const auto narrow = list.rowLayout (list.getRows()[0]);
    EXPECT_EQ (narrow.action.getWidth(), 96.0f);
    EXPECT_GE (narrow.text.getWidth(), 0.0f);
    EXPECT_GE (narrow.duration.getWidth(), 0.0f);
}

// Goes through the click rules in one view: the play circle's wider click area, the release that
// ends a drag, the length limit for pads, and the pad callbacks before and after the view is
// destroyed.
TEST (FindMusicResultClicks, PlayTargetDragAndPadRules)
{
    FindMusicRig rig;
    rig.serveBytes ("/previews/9.wav", FindMusicRig::wavBytes());
    auto& view = rig.makeView();
    RecordingPadMenu pads;
    view.setSoundPadMenu (&pads);

    auto song = findMusicResult ("ia/9.mp3", online::Source::internetArchive);
    song.previewUrl = rig.server.url ("/previews/9.wav");
    auto& list = listOf (view, {song, bbcSound ("bbc:31", 31.0), bbcSound ("bbc:30", 30.0)});
    const auto play = list.rowLayout (list.getRows()[0]).play;

    // 3 px outside the circle still toggles (no tooltip there); a release after a drag does nothing.
    const juce::Point<float> justOutside (play.getRight() + 3.0f, play.getCentreY());
    EXPECT_TRUE (list.tooltipAt (justOutside).isEmpty());
    EXPECT_EQ (list.tooltipAt (play.getCentre()), "Preview (streams)");
    // Released on the circle but pressed 40 pixels to its right, so this counts as a drag and no
    // preview may start loading.
    clickList (list, play.getCentre(), play.getCentre() + juce::Point<float> (40.0f, 0.0f));
    EXPECT_TRUE (view.loadingId.isEmpty());
    clickList (list, justOutside);
    // The id is set within the click itself, before the sound has been fetched; settling comes
    // afterwards, so the check sees the loading state.
    EXPECT_EQ (view.loadingId, "ia/9.mp3");
    ASSERT_TRUE (rig.settle());

    const auto pad31 = list.rowLayout (list.getRows()[1]).pad;
    const auto pad30 = list.rowLayout (list.getRows()[2]).pad;
    // The sound of 31 seconds keeps its pad area in the layout, but that area has no tooltip and a
    // click on it never reaches the menu.
    EXPECT_EQ (pad31.getWidth(), 18.0f);
    EXPECT_TRUE (list.tooltipAt (pad31.getCentre()).isEmpty());
    EXPECT_EQ (list.tooltipAt (pad30.getCentre()), "Put this sound on a sound pad");
    clickList (list, pad31.getCentre());
    EXPECT_TRUE (pads.shown.isEmpty());
    clickList (list, pad30.getCentre());
    EXPECT_EQ (pads.shown.joinIntoString (","), "bbc:30");

    // Start and done bracket the work on the pad: the first marks the sound as busy, the second
    // clears the mark and shows the text it was given as the view's message.
    pads.onStart();
    EXPECT_EQ (view.busyIds.count ("bbc:30"), 1u);
    pads.onDone ("The pad couldn't load the sound.");
    EXPECT_TRUE (view.busyIds.empty());
    EXPECT_EQ (view.message, "The pad couldn't load the sound.");

    // Without a pad menu the pad does nothing, and the callbacks of a gone view do nothing either.
    view.setSoundPadMenu (nullptr);
    // The count stays at the one sound shown earlier. The view has let go of the menu by now,
    // which matters as the menu is declared after the rig and so is destroyed before it.
    clickList (list, pad30.getCentre());
    EXPECT_EQ (pads.shown.size(), 1);
    // From here on the references to the view and its list are dangling; just the callbacks kept
    // by the menu may be used, and they have to notice that their view is gone.
    rig.destroyView();
    pads.onStart();
    pads.onDone ("late");
}

TEST (FindMusicResultPaint, InLibraryWinsOverBusy)
{
    FindMusicRig rig;
    auto& view = rig.makeView();
    auto song = findMusicResult ("j1", online::Source::jamendo);
    song.downloadUrl = "https://example.org/j1.mp3";
    auto& list = listOf (view, {song});
    // The id is put in both sets, a state in which either look could be drawn, so the pixels show
    // which one takes precedence.
    view.busyIds.insert ("j1");
    view.importedIds.insert ("j1");

    const auto action = list.rowLayout (list.getRows()[0]).action.toNearestInt();
    juce::Image image (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    {
        // The graphics context lives in a scope of its own so that the drawing is finished before
        // the pixels are read.
        juce::Graphics g (image);
        list.paint (g);
    }
    int green = 0, muted = 0;
    for (int y = action.getY(); y < action.getBottom(); ++y)
        for (int x = action.getX(); x < action.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // The image starts out fully transparent, so the alpha test leaves out what was never
            // painted. Green means much green with little red; muted means a light grey, with red
            // and green less than 8 apart.
            green += pixel.getAlpha() > 200 && pixel.getGreen() > 200 && pixel.getRed() < 120 ? 1 : 0;
            muted += pixel.getAlpha() > 200 && std::abs (pixel.getRed() - pixel.getGreen()) < 8 && pixel.getRed() > 150
                         ? 1
                         : 0;
        }
    // More than 20 green pixels rule out a stray edge, while a single grey one would mean that the
    // busy look was drawn too.
    EXPECT_GT (green, 20);
    EXPECT_EQ (muted, 0);
}

TEST (FindMusicResultTooltips, BadgesAndButtonsExplainThemselves)
{
    // Each licence is paired with whether it is restrictive and with its tooltip. Non-commercial
    // decides the text for "CC BY-NC-SA 3.0", and capitals count: "cc by-nc" gets the plain
    // attribution text.
    const std::map<juce::String, std::pair<bool, juce::String>> licences {
        {"RemArc", {true, "BBC RemArc licence: personal, educational or research use only"}},
        {"CC BY-NC-SA 3.0", {true, "Non-commercial: personal mixes only, no selling or monetising"}},
        {"CC BY-ND 4.0", {true, "No derivatives: check before publishing a mix with it"}},
        {"CC BY 4.0", {false, "Free to use with attribution"}},
        {"Public domain", {false, "Free to use with attribution"}},
        {"cc by-nc", {false, "Free to use with attribution"}},
    };
    for (const auto& [licence, expected] : licences)
    {
        EXPECT_EQ (isRestrictiveLicense (licence), expected.first) << licence;
        EXPECT_EQ (licenseTooltip (licence), expected.second) << licence;
    }

    FindMusicRig rig;
    auto& view = rig.makeView();
    auto deezer = findMusicResult ("deezer:1", online::Source::deezer);
    deezer.previewUrl = "https://cdn.example/1.mp3";
    deezer.pageUrl = "https://www.deezer.com/track/1";
    auto bought = findMusicResult ("apple:1", online::Source::appleMusic);
    bought.price = "$1.29";
    bought.pageUrl = "https://music.apple.com/1";
    // The same store page without a price: the price alone turns the tooltip from buying the song
    // into opening a song sold with its album.
    auto viewed = bought;
    viewed.id = "apple:2";
    viewed.price = {};
    auto download = findMusicResult ("j1", online::Source::jamendo);
    download.downloadUrl = "https://example.org/j1.mp3";
    auto noDownload = findMusicResult ("j2", online::Source::jamendo);
    auto item = findMusicResult ("item", online::Source::internetArchive);
    item.isItem = true;

    auto& list = listOf (view, {deezer, bought, viewed, download, noDownload, item});
    // Looks the row up and lays it out anew on each call, so it can be asked again after the
    // view's state has changed.
    const auto actionTip = [&list] (size_t row)
    { return list.tooltipAt (list.rowLayout (list.getRows()[row]).action.getCentre()); };
    EXPECT_EQ (actionTip (0), "Open this song on deezer.com");
    EXPECT_EQ (actionTip (1), "Buy in the iTunes Store, then import the downloaded song");
    EXPECT_EQ (actionTip (2), "Open in the iTunes Store (this song is sold with its album)");
    EXPECT_EQ (actionTip (3), "Download into " + rig.downloads().getChildFile ("Jamendo").getFullPathName() +
                                  " and add it to the library");
    EXPECT_EQ (actionTip (4), "The artist doesn't allow downloads of this track");
    // Being busy doesn't change the explanation: the button still tells where the file goes.
    view.busyIds.insert ("j1");
    EXPECT_TRUE (actionTip (3).startsWith ("Download into "));

    const auto deezerRow = list.rowLayout (list.getRows()[0]);
    EXPECT_EQ (list.tooltipAt (deezerRow.addPreview.getCentre()), "Add this song's 30-second preview to your library");
    EXPECT_EQ (list.tooltipAt (deezerRow.play.getCentre()), "Play a 30-second preview");
    const auto itemRow = list.rowLayout (list.getRows()[5]);
    EXPECT_EQ (list.tooltipAt (itemRow.open.getCentre()), "Open on archive.org");
    EXPECT_EQ (list.tooltipAt (itemRow.badge.getCentre()), "Free to use with attribution");
}

TEST (FindMusicResultLinks, OnlyWebAddressesReachTheBrowser)
{
    FindMusicRig rig;
    auto& view = rig.makeView();
    juce::StringArray opened;
    // Takes the addresses in place of the browser, so the test can read what would have been
    // opened and no page appears.
    ScopedWebPageOpener opener ([&opened] (const juce::URL& url) { opened.add (url.toString (true)); });

    auto item = findMusicResult ("item", online::Source::internetArchive);
    item.isItem = true;
    // Neither address is a web address, so the open button and the licence badge must both stay
    // without effect.
    item.pageUrl = "file:///etc/passwd";
    item.licenseUrl = "file:///etc/shadow";
    auto song = findMusicResult ("deezer:1", online::Source::deezer);
    song.pageUrl = "https://www.deezer.com/track/1";
    auto& list = listOf (view, {item, song});

    const auto itemRow = list.rowLayout (list.getRows()[0]);
    clickList (list, itemRow.open.getCentre());
    clickList (list, itemRow.badge.getCentre());
    EXPECT_TRUE (opened.isEmpty());
    // A refused click must not fall through to the row beneath it either, where it would open the
    // item.
    EXPECT_TRUE (view.expanded.empty());
    EXPECT_TRUE (view.expandingId.isEmpty());

    // The counterpart with a web address: it arrives, which shows that the empty list above came
    // from refusal and not from clicks that missed.
    clickList (list, list.rowLayout (list.getRows()[1]).action.getCentre());
    EXPECT_EQ (opened.joinIntoString (","), "https://www.deezer.com/track/1");
}
