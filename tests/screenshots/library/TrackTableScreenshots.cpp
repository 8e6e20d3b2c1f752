// Writes pictures of the library's track table (fixture tracks with synthetic waveforms and artwork, one
// selected row, one being previewed, every stem state the table can show from the library alone), the
// preview strip under it, and a strip of the seven Stems-cell states, and checks a few pixels of each.
// Run it under a display (xvfb-run) with LC_ALL=C; the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "model/Library.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "tests/support/ScreenshotFixtures.h"
#include "ui/library/PreviewBar.h"
#include "ui/library/TrackTable.h"
#include "ui/library/TrackTableCells.h"
#include "ui/library/drawing/TrackDrawing.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;

// Fills the library in memory with eight tracks, stacks the table over the preview strip, renders
// both into one image and compares single pixels with the expected colours. Tracks, waveforms,
// artwork and the preview file are all in place before the table is refreshed, and the selection
// and preview are settled before the snapshot, since the probes read that one image. A second
// block needs no application state: it hands hand-made tracks straight to the cell painter. The
// exit code follows failedProbes, so one bad pixel makes the run fail.
Track fixtureTrack (const char* id, const char* title, const char* artist, std::optional<double> bpm, const char* key,
                    double seconds, int daysAgo)
{
    Track track;
    track.id = id;
    track.title = juce::String::fromUTF8 (title);
    track.artist = juce::String::fromUTF8 (artist);
    track.album = "Night Service";
    track.bpm = bpm;
    track.key = key;
    track.duration = seconds;
    // Spreads the energy over five values from 0.1 to 0.9: 1 day gives 0.3, 5 days wrap to 0.1 and
    // 8 days give 0.7.
    track.energy = 0.1 + 0.2 * (double) (daysAgo % 5);
    track.analysis = AnalysisStatus::done;
    track.label = "Harbour Records";
    track.genre = "Deep House";
    track.year = 2019 + daysAgo % 5;
    // Counts back from a fixed moment, not from now, so the pictures don't change from day to day.
    // Months count from 0 here, so 4 is May. A larger daysAgo is an older track, and the order
    // probe in main relies on that.
    track.addedAt = juce::Time (2025, 4, 20, 12, 0) - juce::RelativeTime::days (daysAgo);
    return track;
}

/** A square picture in one hue with a lighter disc, as a PNG. */
juce::MemoryBlock artworkPicture (float hue)
{
    juce::Image image (juce::Image::RGB, 96, 96, true);
    {
        // The inner scope ends the Graphics before the image is encoded, so that no drawing is
        // still pending.
        juce::Graphics g (image);
        g.fillAll (juce::Colour::fromHSV (hue, 0.6f, 0.5f, 1.0f));
        g.setColour (juce::Colour::fromHSV (hue, 0.3f, 0.9f, 1.0f));
        g.fillEllipse (24.0f, 24.0f, 48.0f, 48.0f);
    }
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}

/** The table and the preview strip as the library panel stacks them, over the panel colour. */
class TableAndStrip final : public juce::Component
{
public:
    explicit TableAndStrip (AppState& app)
        : table (app)
        , strip (app)
    {
        addAndMakeVisible (table);
        addAndMakeVisible (strip);
    }

    void paint (juce::Graphics& g) override { g.fillAll (Theme::panel); }
    void resized() override
    {
        auto area = getLocalBounds();
        // removeFromBottom also shrinks area, so the strip has to be placed first; the table then
        // gets what is left.
        strip.setBounds (area.removeFromBottom (56));
        table.setBounds (area);
    }

    TrackTable table;
    PreviewBar strip;
};
} // namespace

int main()
{
    const ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;

    // Declared outside the block so that the folder outlives the AppState and the preview that
    // reads a file from it.
    const ScopedDataFolder data ("tarnwick-track-table-shots");
    {
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        auto& library = app.library;
        library.tracks = {
            fixtureTrack ("a", "Harbour Lights", "Mara Vale", 124.0, "8A", 312.0, 1),
            fixtureTrack ("b", "Cold Open", "The Long Rooms", 170.0, "9A", 245.0, 2),
            fixtureTrack ("c", "Paper Moons (Extended Mix) featuring a very long name", "Ilse & Tom", 122.0, "8B",
                          401.0, 3),
            fixtureTrack ("d", "Track 2", "", 126.0, "3B", 199.0, 4),
            fixtureTrack ("e", "Track 10", "Various", 128.0, "7A", 220.0, 5),
            fixtureTrack ("f", "Undertow", "Selene", std::nullopt, "", 280.0, 6),
            fixtureTrack ("g", "Still Analysing", "Import", std::nullopt, "", 0.0, 7),
            fixtureTrack ("h", "Broken File", "Import", std::nullopt, "", 0.0, 8),
        };
        // Indexes follow the list above, so 0 is "a". fixtureTrack marks each track as analysed,
        // which is why the unfinished and the broken one are overridden here.
        library.tracks[0].stemStatus = StemStatus::ready, library.tracks[0].stemCount = 4;
        library.tracks[1].stemStatus = StemStatus::ready, library.tracks[1].stemCount = 6;
        library.tracks[2].stemStatus = StemStatus::failed;
        library.tracks[5].analysis = AnalysisStatus::done;
        library.tracks[6].analysis = AnalysisStatus::analyzing;
        library.tracks[7].analysis = AnalysisStatus::failed;
        library.tracks[7].year = 0;

        // The previewed track plays a real file so that the strip shows its length and position.
        const auto audioFile = data.folder.getChildFile ("a.wav");
        check (writeTwentySecondToneWav (audioFile), "fixture audio written");
        library.tracks[0].path = audioFile.getFullPathName();

        for (size_t i = 0; i < library.tracks.size(); ++i)
        {
            const auto& track = library.tracks[i];
            // Tracks "g" and "h" have no length and so get no waveform. "f" has a length but no
            // tempo and falls back to 120. The last argument runs from 3 to 8, so it differs for
            // each track.
            if (track.duration > 0.0)
                library.waveforms[track.id] =
                    syntheticTrackWaveform (track.duration, track.bpm.value_or (120.0), (int) i + 3);
            // Even indexes get a picture, with hues 0, 0.25, 0.5 and 0.75; the odd ones stay
            // without, so the table shows both cases.
            if (i % 2 == 0)
                Library::saveArtwork (track.id, artworkPicture ((float) i / 8.0f), true);
        }

        TableAndStrip view (app);
        // 504 pixels: a 34 pixel header, room for nine rows of 46 (one more than there are tracks)
        // and the 56 pixel strip.
        view.setSize (1440, 34 + 46 * 9 + 56);
        view.table.refresh();
        view.table.list().selectRow (2);
        app.preview.play ("a", audioFile, 0.35);
        // Dispatches messages in 5 ms slices while the file opens, so that work posted to this
        // thread can run meanwhile; just sleeping would hold it up.
        while (app.preview.isOpening()) // on the player's threads
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        runPostedMessages();

        const auto shot = snapshotOf (view);
        writePng (shot, "library_track_table");

        auto& header = view.table.list().getHeader();
        // Turns a column id into its index among the visible columns, which is what
        // getColumnPosition expects. The result serves as an x in the picture because the table
        // starts at the left edge.
        const auto column = [&header] (int id)
        { return header.getColumnPosition (header.getIndexOfColumnId (id, true)); };
        // Header, full rows above, then half a row: row 2 gives 34 + 92 + 23 = 149. Change it
        // together with the view height above.
        const auto rowMiddle = [] (int row) { return 34 + 46 * row + 23; };
        check (view.table.shownIds().joinIntoString (",") == "a,b,c,d,e,f,g,h", "newest first");
        // The expected colour is blended from the panel and the accent at alpha 0xBF, about 75
        // percent, as the highlight is translucent. Row 2 is track "c", selected above.
        check (near (shot.getPixelAt (column (TrackColumn::label).getX() + 120, rowMiddle (2)),
                     Theme::panel.overlaidWith (Theme::accent.withAlpha ((juce::uint8) 0xBF)), 12),
               "the selected row is accent blue");
        check (near (shot.getPixelAt (column (TrackColumn::stems).getX() + 11, rowMiddle (0)), stemColour (0), 20),
               "the first stem dot of a four-stem track");
        check (near (shot.getPixelAt (column (TrackColumn::title).getX() + 20, rowMiddle (0)), Theme::sky, 80),
               "the previewed row's button is lit");

        writePng (shot.getClippedImage ({0, shot.getHeight() - 56, 1440, 56}), "library_preview_strip");
        const auto stripLayout = PreviewBar::layoutFor (1440, 56);
        // The layout is relative to the strip, so only the strip's top is added: 448 + 28 = 476,
        // its middle line. Any colour other than the panel's passes.
        check (shot.getPixelAt (stripLayout.waveArea.getX() + 5, shot.getHeight() - 56 + 28) != Theme::panel,
               "the strip draws the waveform");

        // Ends playback while the app and the audio file still exist.
        app.preview.stop();
    }

    // The Stems cell in each of its seven states, one above the other, on the panel colour.
    {
        // Splitting and queued carry the same track status; only current, passed on through the
        // cell context, tells them apart.
        struct StateCase
        {
            const char* name;
            AnalysisStatus analysis;
            StemStatus stems;
            bool current;
        };
        const StateCase cases[] = {{"analysing", AnalysisStatus::analyzing, StemStatus::notSplit, false},
                                   {"can't read", AnalysisStatus::failed, StemStatus::notSplit, false},
                                   {"ready (6)", AnalysisStatus::done, StemStatus::ready, false},
                                   {"splitting", AnalysisStatus::done, StemStatus::splitting, true},
                                   {"queued", AnalysisStatus::done, StemStatus::splitting, false},
                                   {"split failed", AnalysisStatus::done, StemStatus::failed, false},
                                   {"not split", AnalysisStatus::done, StemStatus::notSplit, false}};
        // The 7 here and in the loop must match the number of cases.
        juce::Image strip (juce::Image::ARGB, 260, 46 * 7, true);
        juce::Graphics g (strip);
        g.fillAll (Theme::panel);
        for (int i = 0; i < 7; ++i)
        {
            Track track;
            track.analysis = cases[i].analysis;
            track.stemStatus = cases[i].stems;
            // Set in every case, though the states differ in what they show. The context gets 4
            // stems, not 6, so the two counts can be told apart in the picture.
            track.stemCount = 6;
            track.stemProgress = 0.42;
            TrackCellContext context;
            context.isCurrentSplit = cases[i].current;
            context.splitStemCount = 4;
            // Saved and restored around each row because setOrigin adds to the current origin;
            // without it the third row would start at 46 + 92 = 138 instead of 92.
            g.saveState();
            g.setOrigin (0, 46 * i);
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (11.0f));
            g.drawText (cases[i].name, 150, 0, 110, 46, juce::Justification::centredLeft);
            paintTrackCell (g, track, TrackColumn::stems, 140, 46, false, context);
            g.restoreState();
        }
        writePng (strip, "library_stems_cell_states");
    }

    std::printf ("%d probe(s) failed\n", failedProbes);
    return failedProbes == 0 ? 0 : 1;
}
