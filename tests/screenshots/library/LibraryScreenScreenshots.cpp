// Writes pictures of the library screen on the window's backdrop: the empty library, a library with a
// selection and a preview playing, a preview whose file still opens, and the drop feedback (a track drag over a mix
// row and over the new-mix zone of the sidebar, a file drag over the panel), and checks a few pixels of each. Run it
// under a display (xvfb-run) with LC_ALL=C; the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "model/Library.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "tests/support/ScreenshotFixtures.h"
#include "ui/library/LibraryScreen.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;

Track screenTrack (const char* id, const char* title, const char* artist, double bpm, const char* key, double seconds,
                   int daysAgo)
{
    Track track;
    track.id = id;
    track.title = juce::String::fromUTF8 (title);
    track.artist = juce::String::fromUTF8 (artist);
    track.bpm = bpm;
    track.key = key;
    track.duration = seconds;
    track.energy = 0.2 + 0.15 * (double) (daysAgo % 5);
    track.analysis = AnalysisStatus::done;
    track.label = "Harbour Records";
    track.genre = "Deep House";
    track.year = 2020 + daysAgo % 5;
    track.addedAt = juce::Time (2025, 4, 20, 12, 0) - juce::RelativeTime::days (daysAgo);
    return track;
}

/** Two seconds of silent MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, stereo): an MP3 the player opens on its own
    thread, as it does every MP3 it hasn't opened before. */
bool writeSilentMp3 (const juce::File& file)
{
    constexpr int frameBytes = 417; // 144 * 128000 / 44100, without padding
    juce::MemoryOutputStream bytes;
    for (int frame = 0; frame < 77; ++frame)
    {
        const juce::uint8 header[] = {0xff, 0xfb, 0x90, 0x04};
        bytes.write (header, sizeof (header));
        bytes.writeRepeatedByte (0, frameBytes - (int) sizeof (header));
    }
    return file.replaceWithData (bytes.getData(), bytes.getDataSize());
}

Mix screenMix (const char* id, const char* name, const juce::StringArray& trackIds)
{
    Mix mix;
    mix.id = id;
    mix.name = name;
    for (const auto& trackId : trackIds)
    {
        MixEntry entry;
        entry.id = juce::Uuid().toString();
        entry.trackId = trackId;
        mix.entries.push_back (entry);
    }
    return mix;
}

/** The window below the top bar: the backdrop with the panels' shadows, and the screen inset as the root
    places it. */
class ScreenHost final : public juce::Component
{
public:
    explicit ScreenHost (AppState& app)
        : screen (app)
    {
        addAndMakeVisible (screen);
        setSize (1440, 820);
    }

    void paint (juce::Graphics& g) override
    {
        Theme::drawBackdrop (g, getLocalBounds().toFloat());
        Theme::drawPanelShadows (g, Theme::collectPanels (*this));
    }

    void resized() override { screen.setBounds (getLocalBounds().reduced (18)); }

    LibraryScreen screen;
};

} // namespace

int main()
{
    const ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;

    // The empty library.
    {
        const ScopedDataFolder data ("tarnwick-library-screen-empty");
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        ScreenHost host (app);
        runPostedMessages();
        const auto shot = snapshotOf (host);
        writePng (shot, "library_screen_empty");

        auto& panel = host.screen.getPanel();
        check (panel.emptyState().isVisible() && !panel.trackTable().isVisible(), "the empty state replaces the table");
        const auto importButton = panel.emptyState().importButtonForTests().getScreenBounds();
        check (importButton.getWidth() > 60, "the Import button has its ideal width");
        const auto trayTop = panel.emptyState().getBounds().getCentreY() - 75;
        const auto trayX = panel.getX() + 18 + panel.emptyState().getBounds().getCentreX() - 19;
        check (near (shot.getPixelAt (trayX, 18 + panel.getY() + trayTop + 12), Theme::coral, 40),
               "the tray's left edge is coral");
    }

    // A library with a selection, three mixes and a preview playing; then the drop feedback.
    {
        const ScopedDataFolder data ("tarnwick-library-screen-tracks");
        AppState app (std::make_unique<VirtualAudioDeviceType> (2));
        auto& library = app.library;
        library.tracks = {
            screenTrack ("a", "Harbour Lights", "Mara Vale", 124.0, "8A", 312.0, 1),
            screenTrack ("b", "Cold Open", "The Long Rooms", 126.0, "9A", 245.0, 2),
            screenTrack ("c", "Paper Moons (Extended Mix)", "Ilse & Tom", 122.0, "8B", 401.0, 3),
            screenTrack ("d", "Northbound", "Kestrel", 125.0, "3B", 199.0, 4),
            screenTrack ("e", "Salt Flats", "Various", 128.0, "7A", 220.0, 5),
            screenTrack ("f", "Undertow", "Selene", 123.0, "10A", 280.0, 6),
            screenTrack ("g", "Glasshouse", "Orla Finch", 121.0, "11B", 330.0, 7),
            screenTrack ("h", "Late Ferry", "Mara Vale", 124.0, "8A", 296.0, 8),
        };
        library.tracks[0].stemStatus = StemStatus::ready, library.tracks[0].stemCount = 4;
        library.tracks[4].license = "CC BY 4.0";
        library.tracks[5].license = "CC BY-SA 4.0";
        library.mixes = {screenMix ("m1", "Friday warm-up", {"a", "b", "d"}), screenMix ("m2", "Sunrise set", {"c"}),
                         screenMix ("m3", "Mix 3", {})};
        const auto audioFile = data.folder.getChildFile ("a.wav");
        check (writeTwentySecondToneWav (audioFile), "fixture audio written");
        library.tracks[0].path = audioFile.getFullPathName();
        for (size_t i = 0; i < library.tracks.size(); ++i)
            library.waveforms[library.tracks[i].id] = syntheticTrackWaveform (
                library.tracks[i].duration, library.tracks[i].bpm.value_or (120.0), (int) i + 3);

        ScreenHost host (app);
        auto& screen = host.screen;
        auto& panel = screen.getPanel();
        auto& sidebar = screen.getSidebar();
        screen.changeListenerCallback (nullptr);
        auto& table = panel.trackTable();
        table.list().selectRow (1);
        table.list().selectRow (2, false, false);
        app.preview.play ("a", audioFile, 0.35);
        while (app.preview.isOpening()) // on the player's threads
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        screen.timerCallback();
        runPostedMessages();

        const auto shot = snapshotOf (host);
        writePng (shot, "library_screen_preview");
        check (panel.previewStrip().isVisible(), "the strip shows while the preview plays");
        check (screen.isTimerRunning(), "the frame timer runs");
        check (panel.newMixButtonForTests().isVisible() && panel.splitButtonForTests().isVisible(),
               "two unsplit tracks selected: both buttons");
        const auto allTracksRow = sidebar.rows()[0].bounds.translated (18, 18);
        check (near (shot.getPixelAt (allTracksRow.getX() + 100, allTracksRow.getY() + 3), Theme::surface, 6),
               "All tracks is the selected view");

        // A track drag over the second mix row, then over the new-mix zone; the sidebar cut side by side.
        const auto sidebarArea = sidebar.getBounds().translated (18, 18).withHeight (360);
        sidebar.itemDragEnter ({"track:b,c", nullptr, sidebar.rows()[3].bounds.getCentre()});
        const auto overRow = snapshotOf (host).getClippedImage (sidebarArea);
        const auto rowBounds = sidebar.rows()[3].bounds;
        check (near (overRow.getPixelAt (rowBounds.getX(), rowBounds.getCentreY()), Theme::accent, 60),
               "the row under the drag is outlined in accent blue");
        sidebar.itemDragMove ({"track:b,c", nullptr, {100, 300}});
        const auto overZone = snapshotOf (host).getClippedImage (sidebarArea);
        sidebar.itemDragExit ({"track:b,c", nullptr, {}});

        juce::Image pair (juce::Image::RGB, sidebarArea.getWidth() * 2 + 12, sidebarArea.getHeight(), true);
        {
            juce::Graphics g (pair);
            g.fillAll (juce::Colours::black);
            g.drawImageAt (overRow, 0, 0);
            g.drawImageAt (overZone, sidebarArea.getWidth() + 12, 0);
        }
        writePng (pair, "library_sidebar_drop_targets");

        // A file drag from the system over the panel.
        panel.fileDragEnter ({audioFile.getFullPathName()}, 400, 300);
        const auto fileDrag = snapshotOf (host);
        panel.fileDragExit ({});
        writePng (fileDrag, "library_screen_file_drag");
        check (near (fileDrag.getPixelAt (18 + panel.getX() + 2, 18 + panel.getHeight() / 2), Theme::mint, 40),
               "the panel's mint outline");

        app.preview.stop();
        check (!panel.previewStrip().isVisible() && !screen.isTimerRunning(), "stopping hides the strip");

        // A preview whose MP3 still opens on the player's thread, held there: its row and the strip show it from the
        // click on, with their stop buttons.
        const auto mp3 = data.folder.getChildFile ("b.mp3");
        check (writeSilentMp3 (mp3), "fixture MP3 written");
        library.tracks[1].path = mp3.getFullPathName();
        const auto opening = std::make_shared<juce::WaitableEvent> (true);
        app.preview.openingHold = [opening] { opening->wait (-1); };
        app.preview.play ("b", mp3, 0.0);
        screen.timerCallback();
        runPostedMessages();
        const auto openingShot = snapshotOf (host);
        writePng (openingShot, "library_screen_preview_opening");
        check (app.preview.isOpening(), "the file still opens");
        check (panel.previewStrip().isVisible(), "the strip shows the preview still opening");
        opening->signal();
        app.preview.stop();
        check (!panel.previewStrip().isVisible(), "a stop while it opens hides the strip");
    }

    std::printf ("%d probe(s) failed\n", failedProbes);
    return failedProbes == 0 ? 0 : 1;
}
