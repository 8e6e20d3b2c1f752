// Writes pictures of the whole mix editor screen and its export sheet at 1440 x 900: the empty state, an
// open track block with the stem inspector, and the export sheet idle, exporting, done, failed to write and failed
// on a stem or a track file cut short. The fixture tracks are generated click tracks, so the exports are real. Run it
// under a display (xvfb-run); the PNGs go to TARNWICK_SHOTS, else /tmp/tarnwick-shots.
#include "../ScreenshotSupport.h"
#include "app/AppState.h"
#include "model/MixJson.h"
#include "model/TrackJson.h"
#include "platform/RevealFile.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "stems/StemFiles.h"
#include "tests/support/StoredLibrary.h"
#include "ui/mixeditor/ExportDialog.h"
#include "ui/mixeditor/MixEditorScreen.h"
#include "ui/theme/WebPageOpener.h"

namespace
{
using namespace tarnwick;
using namespace tarnwick::test;

// Seeds a data folder with generated audio and a stored library, opens the editor screen on it and
// drives the export dialog through real exports, taking a picture when each reaches the wanted
// state. ScreenShots holds the folder, application, backdrop and screen together, and main reuses
// one instance for everything but the empty state. The export cases therefore share files, and
// their order matters: the stem case cleans up after itself, while the last one leaves a track
// damaged. Results gather in ok, which becomes the exit code.
constexpr int screenShotWidth = 1440;
constexpr int screenShotHeight = 900;

/** A stereo 44.1 kHz click track: a short decaying tone on every beat, louder on the downbeat. */
bool writeClickTrack (const juce::File& file, double bpm, double seconds, double toneHz)
{
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    // A new AudioBuffer holds undefined samples, and the loop below fills only the clicks, so the
    // gaps need clearing.
    audio.clear();
    // Kept fractional: at 124 BPM a beat is about 21338.7 frames. Multiplying by the beat number
    // and truncating only then keeps rounding errors from adding up.
    const auto beatFrames = 60.0 / bpm * rate;
    // A click lasts 4000 frames, about 91 ms, or less where the buffer ends first. By then the
    // decay is down to about 1 percent, so the cut is small.
    for (int beat = 0; beat * beatFrames < audio.getNumSamples(); ++beat)
        for (int k = 0; k < 4000 && (int) (beat * beatFrames) + k < audio.getNumSamples(); ++k)
        {
            const auto value = (beat % 4 == 0 ? 0.7f : 0.4f) * std::exp (-(float) k / 900.0f) *
                               (float) std::sin (juce::MathConstants<double>::twoPi * toneHz * k / rate);
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, (int) (beat * beatFrames) + k, value);
        }
    // A FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // Held as the base type because createWriterFor takes this pointer by reference and takes the
    // stream over when it succeeds. The writer completes the file when it is destroyed on return.
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    auto writer = wav.createWriterFor (
        stream, juce::AudioFormatWriterOptions().withSampleRate (rate).withNumChannels (2).withBitsPerSample (24));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** A stem as the separation leaves it, 44.1 kHz 24-bit stereo FLAC; silent, as only its length matters here. */
bool writeSilentStem (const juce::File& file, double seconds)
{
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    audio.clear();
    (void) file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    auto writer = flac.createWriterFor (
        stream, juce::AudioFormatWriterOptions().withSampleRate (rate).withNumChannels (2).withBitsPerSample (24));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Writes four 60 second tracks and the library that lists them. The ids count from "track-0", and
// main relies on these names, as it does on "entry-1", when it picks an entry or damages a file.
// Without mixes the tracks are still stored.
void writeScreenLibrary (const juce::File& folder, bool withMixes)
{
    const struct
    {
        const char* title;
        const char* artist;
        double bpm;
        const char* key;
        double tone;
    } fixtures[] {
        {"Harbour Lights", "Mara Quell", 124.0, "8A", 880.0},
        {"Copper Rain", "The Lanterns", 122.0, "9A", 660.0},
        {"Night Ferry", "Oda Brenn", 126.0, "8B", 990.0},
        {"Low Tide", "Mara Quell", 121.0, "7A", 550.0},
    };

    juce::Array<juce::var> tracks;
    Mix mix, longMix;
    mix.id = "shots";
    mix.name = "Friday warm-up";
    longMix.id = "long";
    longMix.name = "All night long";
    // A fixed time, so that the stored mixes are the same on every run.
    mix.createdAt = longMix.createdAt = juce::Time (1700000000000);

    int index = 0;
    for (const auto& fixture : fixtures)
    {
        Track track;
        track.id = "track-" + juce::String (index);
        track.title = fixture.title;
        track.artist = fixture.artist;
        const auto file = folder.getChildFile (track.id + ".wav");
        writeClickTrack (file, fixture.bpm, 60.0, fixture.tone);
        track.path = file.getFullPathName();
        track.duration = 60.0;
        track.bpm = fixture.bpm;
        track.key = fixture.key;
        track.analysis = AnalysisStatus::done;
        tracks.add (trackToJson (track));

        // The short mix takes the first three tracks; "Low Tide" is only in the library and the
        // long mix.
        if (index < 3)
        {
            MixEntry entry;
            entry.id = "entry-" + juce::String (index);
            entry.trackId = track.id;
            entry.transition = TransitionSpec (TransitionPreset::blend, 8);
            mix.entries.push_back (entry);
        }
        ++index;
    }
    // Cycles through the four tracks, so entry 5 uses "track-1". Forty entries refer to forty
    // minutes of source audio, which keeps the export running long enough to be caught midway.
    for (int i = 0; i < 40; ++i)
    {
        MixEntry entry;
        entry.id = "long-" + juce::String (i);
        entry.trackId = "track-" + juce::String (i % 4);
        longMix.entries.push_back (entry);
    }

    writeStoredLibraryObjects (folder, tracks,
                               withMixes ? juce::Array<juce::var> {mixToJson (mix), mixToJson (longMix)}
                                         : juce::Array<juce::var>());
}

// Keeps the message loop running in 10 ms slices until the condition turns false or the time is
// up. The condition is asked once more at the end, so true means that it was met and false that
// the wait timed out.
bool pumpWhile (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return !condition();
}

/** One application state on a fresh data folder and the screen on the window's backdrop. */
struct ScreenShots
{
    explicit ScreenShots (bool withMixes)
    {
        // The library has to be on disk before the AppState is created on that folder.
        writeScreenLibrary (data.folder, withMixes);
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType> (2));
        // Must match the id that writeScreenLibrary gives the short mix.
        app->currentMixId = withMixes ? "shots" : "";
        screen = std::make_unique<MixEditorScreen> (*app);
        backdrop.setSize (screenShotWidth, screenShotHeight);
        backdrop.addAndMakeVisible (*screen);
        screen->setBounds (backdrop.getLocalBounds().reduced (20));
        screen->refresh();
        runPostedMessages();
    }

    ~ScreenShots()
    {
        // Open sheets sit on the backdrop after the screen, which is child 0 and belongs to a
        // unique_ptr. Deleting a component takes it off its parent, so the count falls and the
        // loop ends.
        while (backdrop.getNumChildComponents() > 1) // open export sheets
            delete backdrop.getChildComponent (backdrop.getNumChildComponents() - 1);
        backdrop.removeAllChildren();
    }

    bool shoot (const juce::String& name) { return writePng (snapshotOf (backdrop), name); }

    // The caller has to delete the returned sheet once its picture is taken; the destructor above
    // removes one that is left open.
    ExportSheetOverlay& openSheet()
    {
        auto& overlay = ExportSheetOverlay::show (screen->controller, *screen);
        runPostedMessages();
        return overlay;
    }

    // The member order matters: destruction runs backwards, so the screen goes before the backdrop
    // and the app it refers to, and the folder goes last.
    const ScopedDataFolder data {"tarnwick-mix-screen-shots"};
    std::unique_ptr<AppState> app;
    Backdrop backdrop;
    std::unique_ptr<MixEditorScreen> screen;
};
} // namespace

int main()
{
    const ScreenshotSession session;
    if (!session.makeShotFolder())
        return 1;

    // Both guards replace the real actions with empty ones while they live, so a finished export
    // can't open a file manager or browser on the machine running this.
    const platform::ScopedFileRevealer noFileManager ([] (const juce::File&) {});
    const ScopedWebPageOpener noBrowser ([] (const juce::URL&) {});
    bool ok = true;

    {
        // The block destroys this instance before the next one is built with the same data folder
        // name.
        ScreenShots shots (false);
        // The shot stands to the left of &&, so it is taken even when an earlier one failed.
        ok = shots.shoot ("mix-editor-empty") && ok;
    }

    ScreenShots shots (true);
    auto& controller = shots.screen->controller;
    controller.expanded.insert ("entry-1");
    controller.selectEntry ("entry-1");
    shots.screen->refresh();
    ok = shots.shoot ("mix-editor-open-block") && ok;

    // Undoes the open block and the selection, so that the sheets are shown over the plain screen.
    controller.selectEntry ({});
    controller.expanded.clear();
    shots.screen->refresh();
    const auto exports = shots.data.folder.getChildFile ("exports");
    exports.createDirectory();

    {
        auto& sheet = shots.openSheet();
        ok = shots.shoot ("export-sheet-idle") && ok;
        delete &sheet;
    }
    {
        // The long mix, caught while it renders; deleting the sheet cancels the export.
        auto& sheet = shots.openSheet();
        // Sent synchronously so that the dialog has reacted to the new mix before the export
        // begins.
        sheet.dialog.mixBox.setSelectedId (2, juce::sendNotificationSync);
        sheet.dialog.beginExport (exports.getChildFile ("All night long.wav"));
        // Stops at 12 percent, so that the picture shows a partly filled progress.
        pumpWhile ([&] { return sheet.dialog.currentProgress() < 0.12; }, 60000);
        ok = shots.shoot ("export-sheet-exporting") && ok;
        delete &sheet;
    }
    {
        auto& sheet = shots.openSheet();
        sheet.dialog.formatBox.setSelectedId (3);
        sheet.dialog.beginExport (exports.getChildFile ("Friday warm-up.flac"));
        // The status text stays empty while the export runs, so the first text marks its end,
        // whether it succeeded or failed.
        pumpWhile ([&] { return sheet.dialog.statusText().isEmpty(); }, 120000);
        ok = shots.shoot ("export-sheet-done") && ok;
        delete &sheet;
    }
    {
        auto& sheet = shots.openSheet();
        // A path below a plain file can't be created, which makes the write fail on any platform,
        // whatever the user's rights.
        const auto blocker = exports.getChildFile ("not a folder");
        blocker.replaceWithText ("x");
        sheet.dialog.beginExport (blocker.getChildFile ("Friday warm-up.wav"));
        pumpWhile ([&] { return sheet.dialog.statusText().isEmpty(); }, 60000);
        ok = shots.shoot ("export-sheet-failed") && ok;
        delete &sheet;
    }
    {
        // The first track's drums stem holds a third of it: the export names the stem, the longest path it names.
        auto& sheet = shots.openSheet();
        // Only the drums are short, 20 seconds against the track's 60, so the error has just one
        // stem to name.
        for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
            ok = writeSilentStem (stemFilePath ("track-0", stem), stem == Stem::drums ? 20.0 : 60.0) && ok;
        sheet.dialog.beginExport (exports.getChildFile ("Friday warm-up.wav"));
        pumpWhile ([&] { return sheet.dialog.statusText().isEmpty(); }, 60000);
        ok = shots.shoot ("export-sheet-failed-short-stem") && ok;
        // Without this the next case would meet the short stem again instead of the cut track.
        ok = stemFolder ("track-0").deleteRecursively() && ok;
        delete &sheet;
    }
    {
        auto& sheet = shots.openSheet();
        const auto cut = shots.data.folder.getChildFile ("track-1.wav");
        {
            juce::FileOutputStream out (cut);
            // truncate cuts at the current position, and the stream opens at the end of the file.
            // The WAV header stays as it was and still announces 60 seconds, with about 20 left.
            // Nothing restores the track, so this case has to come last.
            out.setPosition (cut.getSize() / 3);
            out.truncate();
        }
        sheet.dialog.beginExport (exports.getChildFile ("Friday warm-up.wav"));
        pumpWhile ([&] { return sheet.dialog.statusText().isEmpty(); }, 60000);
        ok = shots.shoot ("export-sheet-failed-cut-track") && ok;
        delete &sheet;
    }
    return ok ? 0 : 1;
}
