// Writes pictures of a track's information sheet over the window backdrop: an analysed track with
// artwork, a licence, a source link, six stems, three hot cues (one named) and the beat grid over a
// synthetic waveform, once more with a hot cue's name dialog open; a comment of a few lines, one of 2000 characters
// with the field's scroll bar, and liner notes too long to edit in their field, which shows their opening and says how
// to edit them all; and a second sheet of a track still being analysed, without tempo or cues, and of two the program
// was kept from reading, whose beat grid says why. Checks a few pixels of each. Run it under a display (xvfb-run) with
// LC_ALL=C; the PNGs go to TARNWICK_SHOTS.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "model/Library.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/library/TrackInfoSheet.h"
#include "ui/theme/ScrollingSheet.h"
#include "ui/theme/SheetOverlay.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;

int sheetShotFailures = 0;

void checkSheetShot (bool condition, const char* what)
{
    if (!condition)
    {
        std::printf ("PROBE FAILED: %s\n", what);
        ++sheetShotFailures;
    }
}

/** Kicks on the beats in the low band, a swelling mid line, noisy highs. */
Waveform beatWaveform (double seconds, double bpm, double firstBeat)
{
    Waveform waveform;
    juce::Random random (7);
    const auto beat = 60.0 / bpm;
    for (size_t i = 0; i < (size_t) (seconds * waveform.pointsPerSecond); ++i)
    {
        const auto t = (double) i / waveform.pointsPerSecond;
        const auto phase = std::fmod (std::max (t - firstBeat, 0.0), beat) / beat;
        const auto swell = 0.6 + 0.4 * std::sin (t / (beat * 32.0) * juce::MathConstants<double>::twoPi);
        waveform.low.push_back ((float) (swell * (0.25 + 0.75 * std::exp (-phase * 7.0))));
        waveform.mid.push_back ((float) (swell * (0.3 + 0.2 * random.nextFloat())));
        waveform.high.push_back ((float) (0.1 + 0.2 * random.nextFloat()));
    }
    return waveform;
}

juce::MemoryBlock sheetArtwork()
{
    juce::Image image (juce::Image::RGB, 96, 96, true);
    {
        juce::Graphics g (image);
        g.setGradientFill (
            juce::ColourGradient (juce::Colour (0xFF2B5876), 0, 0, juce::Colour (0xFF4E4376), 96, 96, false));
        g.fillAll();
        g.setColour (juce::Colour (0xFFF2C94C));
        g.fillEllipse (28.0f, 20.0f, 40.0f, 40.0f);
    }
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (image, stream);
    return stream.getMemoryBlock();
}

/** Opens the sheet of the track over a backdrop of the window's size (1440 × 900 unless given), held as the
    library screen holds it, and writes the window; with `renamedCue`, the name dialog of that hot cue is open over
    it with a name being typed. Gives the part of the window the sheet fills. */
juce::Image shootSheet (AppState& app, const juce::String& trackId, double viewCentre, const juce::String& name,
                        int renamedCue = -1, juce::Point<int> windowSize = {1440, 900},
                        const std::function<void (TrackInfoSheet&)>& beforeTheShot = {})
{
    Backdrop window;
    window.setSize (windowSize.x, windowSize.y);
    auto sheet = std::make_unique<TrackInfoSheet> (app, trackId);
    sheet->beatGridEditor().viewCentre = viewCentre;
    auto* sheetPointer = sheet.get();
    SheetOverlay overlay (window, std::make_unique<ScrollingSheet> (std::move (sheet), TrackInfoSheet::leastHeight));
    runPostedMessages();
    sheetPointer->refresh (true);
    if (renamedCue >= 0)
    {
        sheetPointer->hotCuePads().rename (renamedCue);
        auto* dialog = sheetPointer->hotCuePads().nameDialog();
        checkSheetShot (dialog != nullptr && dialog->getParentComponent() == &window,
                        "the name dialog opens inside the window");
        if (dialog != nullptr)
            if (auto* field = dialog->getTextEditor ("name"))
                field->setText ("Break", juce::dontSendNotification);
        runPostedMessages();
    }
    if (beforeTheShot)
    {
        beforeTheShot (*sheetPointer);
        runPostedMessages();
    }
    const auto shot = snapshotOf (window);
    writePng (shot, name);
    const auto shown =
        window.getLocalArea (sheetPointer, sheetPointer->getLocalBounds())
            .getIntersection (window.getLocalArea (&overlay.getSheet(), overlay.getSheet().getLocalBounds()));
    return shot.getClippedImage (shown);
}

/** Whether any pixel of the area passes the test. */
bool anyPixelIn (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                return true;
    return false;
}

/** Whether no two of the sheet's visible controls overlap, and none covers the painted "Hot cues" row. */
bool controlsApart (AppState& app, juce::Point<int> windowSize)
{
    Backdrop window;
    window.setSize (windowSize.x, windowSize.y);
    auto sheet = std::make_unique<TrackInfoSheet> (app, "info");
    auto* sheetPointer = sheet.get();
    SheetOverlay overlay (window, std::make_unique<ScrollingSheet> (std::move (sheet), TrackInfoSheet::leastHeight));
    const auto layout = TrackInfoSheet::layoutFor (sheetPointer->getWidth(), sheetPointer->getHeight());
    std::vector<juce::Rectangle<int>> controls;
    for (auto* child : sheetPointer->getChildren())
        if (child->isVisible())
            controls.push_back (child->getBounds());
    for (size_t i = 0; i < controls.size(); ++i)
    {
        if (controls[i].intersects (layout.cueLabelRow) || !sheetPointer->getLocalBounds().contains (controls[i]))
            return false;
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].intersects (controls[j]))
                return false;
    }
    return true;
}
} // namespace

int main()
{
    const ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;

    const ScopedDataFolder data ("tarnwick-info-sheet-shots");
    {
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        auto& library = app.library;

        Track track;
        track.id = "info";
        track.title = "Harbour Lights";
        track.artist = "Mara Vale";
        track.album = "Night Service";
        track.albumArtist = "Mara Vale";
        track.label = "Harbour Records";
        track.isrc = "GBXYZ1900123";
        track.genre = "Deep House";
        track.year = 2019;
        track.composer = "M. Vale";
        track.comment = "Long intro, drums from bar 17";
        track.license = "CC BY 4.0";
        track.sourceURL = "https://archive.example/details/harbour-lights";
        track.duration = 312.0;
        track.bpm = 124.0;
        track.firstBeat = 0.21;
        track.key = "8A";
        track.analysis = AnalysisStatus::done;
        track.stemStatus = StemStatus::ready;
        track.stemCount = 6;
        track.hotCues[0] = 0.21;
        track.hotCues[1] = 31.18;
        track.hotCueNames[1] = "Drop";
        track.hotCues[4] = 62.15;
        track.path = data.folder.getChildFile ("info.wav").getFullPathName();

        Track pending;
        pending.id = "pending";
        pending.title = "Still Analysing";
        pending.artist = "Import";
        pending.analysis = AnalysisStatus::analyzing;
        pending.stemStatus = StemStatus::splitting;

        // Liner notes pasted into a rip's comment, too long to lay out in a frame: the field shows their first line,
        // read only, and says how to edit them all.
        Track booklet = track;
        booklet.id = "booklet";
        booklet.title = "Side A, Track 1";
        booklet.comment = "Recorded live at the Harbour Ballroom, Tuesday.\n";
        for (int line = 0; line < 3000; ++line)
            booklet.comment << "Line " << line << " of the liner notes, pasted whole from the booklet.\n";

        // A comment of a few lines: the field shows them as lines and scrolls through them.
        Track noted = track;
        noted.id = "noted";
        noted.comment = "Long intro, drums from bar 17\nBreakdown at 3:10, vocal comes back at 3:42\n"
                        "Ends on a held chord: mix out before 5:00";

        // Files the program was kept from reading: one on a drive whose reads never returned, one it may not read.
        Track hanging = pending;
        hanging.id = "hanging";
        hanging.title = "On The Network Drive";
        hanging.analysis = AnalysisStatus::failed;
        hanging.stemStatus = StemStatus::notSplit;
        hanging.analysedFileStamp = Track::readsNeverReturnedStamp;
        Track refused = hanging;
        refused.id = "refused";
        refused.title = "Someone Else's File";
        refused.analysedFileStamp = Track::readRefusedStamp;

        // A comment as long as a field edits whole as the sheet opens: lines of notes, CRLF between them.
        Track twoThousand = track;
        twoThousand.id = "twoThousand";
        twoThousand.comment = {};
        while (twoThousand.comment.length() < TrackInfoSheet::longestEditableText - 60)
            twoThousand.comment << "Recorded live at the old ballroom, take " << twoThousand.comment.length() << "\r\n";

        // A booklet pasted on one line, edited whole after a double-click, a word in its middle selected.
        Track oneLine = track;
        oneLine.id = "oneLine";
        oneLine.comment = {};
        while (oneLine.comment.length() < 150000)
            oneLine.comment << "recorded live at the old ballroom with a borrowed tape machine, take "
                            << oneLine.comment.length() << ", ";

        // Tags from everywhere: emoji in the title, Hebrew in the artist, Arabic and emoji in the comment.
        Track world = track;
        world.id = "world";
        world.title = juce::String (juce::CharPointer_UTF8 ("Sunrise Set \xf0\x9f\x8c\x85\xf0\x9f\x8e\xa7 (Live)"));
        world.artist = juce::String (juce::CharPointer_UTF8 ("\xd7\x94\xd7\x9c\xd7\x94\xd7\xa7\xd7\x94 The Band"));
        world.comment =
            juce::String (juce::CharPointer_UTF8 ("\xd8\xb3\xd8\xac\xd9\x84 \xd9\x85\xd8\xa8\xd8\xa7\xd8\xb4\xd8\xb1 "
                                                  "\xf0\x9f\x8e\xb6 live take\nsecond line \xe2\x9c\x93"));

        library.tracks = {track, pending, booklet, noted, hanging, refused, twoThousand, oneLine, world};
        library.waveforms["info"] = beatWaveform (track.duration, 124.0, track.firstBeat);
        Library::saveArtwork ("info", sheetArtwork(), true);

        const auto full = shootSheet (app, "info", 30.0, "library_track_info_sheet");
        checkSheetShot (full.getWidth() == 720 && full.getHeight() == 780, "the sheet keeps its 720 x 780");
        // Pad 2 (set, orange) and pad 3 (empty, surface) in the hot cue row at y 672 + 22.
        const auto pad2 = full.getPixelAt (24 + 85 + 70, 672 + 40);
        checkSheetShot (pad2.getRed() > 200 && pad2.getGreen() > 120 && pad2.getBlue() < 120, "a set pad is orange");
        const auto pad4 = full.getPixelAt (24 + 3 * 85 + 70, 672 + 40);
        checkSheetShot (pad4.getRed() < 80 && pad4.getGreen() < 80, "an empty pad is dark");

        // A laptop's 1366 × 768 window: the sheet gives up beat-grid height and fits without scrolling.
        const auto laptop = shootSheet (app, "info", 30.0, "library_track_info_sheet_1366x768", -1, {1366, 768});
        checkSheetShot (laptop.getWidth() == 720 && laptop.getHeight() == 708,
                        "the sheet fills 720 x 708 at 1366 x 768");
        checkSheetShot (controlsApart (app, {1366, 768}), "no control overlaps another at 1366 x 768");
        const auto laptopPad2 = laptop.getPixelAt (24 + 85 + 70, 672 - 72 + 40);
        checkSheetShot (laptopPad2.getRed() > 200 && laptopPad2.getGreen() > 120 && laptopPad2.getBlue() < 120,
                        "the set pad shows whole at 1366 x 768");
        // The smallest window the program allows: the sheet scrolls to its buttons.
        shootSheet (app, "info", 30.0, "library_track_info_sheet_1024x600", -1, {1024, 600});
        checkSheetShot (controlsApart (app, {1024, 600}), "no control overlaps another at 1024 x 600");

        const auto commentBox = TrackInfoSheet::layoutFor (720, 780).tagFields[(size_t) TrackInfoSheet::TagId::comment];
        const auto notes = shootSheet (app, "booklet", 30.0, "library_track_info_sheet_liner_notes");
        checkSheetShot (notes.getWidth() == 720, "the sheet of liner notes has its full width");
        checkSheetShot (anyPixelIn (notes, commentBox.withTrimmedLeft (commentBox.getWidth() / 2),
                                    [] (juce::Colour c) { return c.getBlue() > 160 && c.getRed() < 160; }),
                        "the liner notes' field says in sky blue how to edit them all");
        const auto lines = shootSheet (app, "noted", 30.0, "library_track_info_sheet_comment_lines");
        checkSheetShot (anyPixelIn (lines, commentBox.withTrimmedTop (commentBox.getHeight() / 2).withWidth (200),
                                    [] (juce::Colour c) { return c.getBrightness() > 0.7f; }),
                        "the comment's second line shows under its first");

        // A comment longer than its field shows has a scroll bar along the field's right edge; a short one none.
        const auto twoThousandShot = shootSheet (app, "twoThousand", 30.0, "library_track_info_sheet_comment_2000");
        const auto barStrip = commentBox.withTrimmedLeft (commentBox.getWidth() - 12);
        const auto brightestIn = [&barStrip] (const juce::Image& shot)
        {
            auto brightest = 0.0f;
            for (int y = barStrip.getY(); y < barStrip.getBottom(); ++y)
                for (int x = barStrip.getX(); x < barStrip.getRight(); ++x)
                    brightest = std::max (brightest, shot.getPixelAt (x, y).getBrightness());
            return brightest;
        };
        checkSheetShot (brightestIn (twoThousandShot) > brightestIn (full) + 0.05f,
                        "the 2000-character comment's field shows its scroll bar's thumb");
        const auto wholeLine =
            shootSheet (app, "oneLine", 30.0, "library_track_info_sheet_one_line_edited_whole", -1, {1440, 900},
                        [] (TrackInfoSheet& sheet)
                        {
                            sheet.showWholeText (TrackInfoSheet::TagId::comment);
                            auto& field = sheet.tagField (TrackInfoSheet::TagId::comment);
                            const auto middle = field.getTotalNumChars() / 2;
                            field.setHighlightedRegion ({middle, middle + 40});
                        });
        checkSheetShot (anyPixelIn (wholeLine, commentBox, [] (juce::Colour c) { return c.getBrightness() > 0.7f; }),
                        "the one-line booklet's field shows its text");
        shootSheet (app, "world", 30.0, "library_track_info_sheet_emoji_and_right_to_left");

        const auto renaming = shootSheet (app, "info", 30.0, "library_track_info_sheet_rename_cue", 2);
        checkSheetShot (renaming.getWidth() == 720, "the sheet under the name dialog keeps its width");

        const auto empty = shootSheet (app, "pending", 30.0, "library_track_info_sheet_analysing");
        checkSheetShot (empty.getWidth() == 720, "the second sheet has its full width");
        shootSheet (app, "hanging", 30.0, "library_track_info_sheet_reads_never_returned");
        shootSheet (app, "refused", 30.0, "library_track_info_sheet_read_refused");
    }
    return sheetShotFailures == 0 ? 0 : 1;
}
