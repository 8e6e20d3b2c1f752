// bench-links: tarnwick_ui_library tarnwick_virtual_audio
// The library screen at 1440 × 900 over 10,000 tracks: one 33 ms preview frame (the strip and the
// previewed row repainted, as the window would repaint their areas), a full repaint, and the message-thread
// time of dropping a folder of 2,000 short audio files on the panel.
#include "BenchDataFolder.h"
#include "LargeLibrary.h"
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/library/LibraryScreen.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace
{
using namespace tarnwick;

// Both channels get the same quiet sine: a step of 0.05 rad per frame at 44,100 Hz is about 351
// Hz. The length is truncated to whole frames, so 0.05 s gives 2,205 and 30 s gives 1,323,000.
bool writeShortWav (const juce::File& file, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (44100.0 * seconds));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample (channel, i, 0.2f * std::sin ((float) i * 0.05f));
    juce::WavAudioFormat wav;
    return bench::writeBenchAudio (wav, file, audio, 44100.0, 16);
}

/** The screen over 10,000 tracks with the newest one previewed from a real file, every visible row with its
    waveform. */
struct PreviewingScreen
{
    PreviewingScreen()
        : app (std::make_unique<VirtualAudioDeviceType> (2))
    {
        app.library.tracks = librarybench::makeTracks();
        screen = std::make_unique<LibraryScreen> (app);
        screen->setSize (1440, 900);
        // Called directly, so the screen takes in the change at once, without the message loop,
        // before the shown ids are read below.
        screen->changeListenerCallback (nullptr);

        auto& table = screen->getPanel().trackTable();
        // Every id read here must belong to a track in the library, since the found track is
        // dereferenced unchecked.
        for (int row = 0; row < 20; ++row)
        {
            const auto* track = app.library.findTrack (table.shownIds()[row]);
            app.library.waveforms[track->id] = librarybench::makeWaveform (track->duration);
        }
        previewedId = table.shownIds()[0];
        const auto audio = data.folder.getChildFile ("preview.wav");
        writeShortWav (audio, 30.0);
        app.library.findTrack (previewedId)->path = audio.getFullPathName();
        app.preview.play (previewedId, audio, 0.3);
        // Running the message loop in 5 ms passes keeps messages flowing until the file has
        // opened, so no opening work falls into the timed frames.
        while (app.preview.isOpening()) // on the player's threads
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // Playback stops first, then the screen goes while the state it was built on still exists.
    ~PreviewingScreen()
    {
        app.preview.stop();
        screen.reset();
    }

    /** The strip's and the previewed row's areas in the screen. */
    juce::RectangleList<int> tickAreas()
    {
        // Both areas are converted to the screen's coordinates, because the clip is applied to a
        // paint that starts at the screen's origin.
        auto& panel = screen->getPanel();
        auto& list = panel.trackTable().list();
        juce::RectangleList<int> areas (
            screen->getLocalArea (&panel.previewStrip(), panel.previewStrip().getLocalBounds()));
        const auto row = panel.trackTable().shownIds().indexOf (previewedId);
        areas.add (screen->getLocalArea (&list, list.getRowPosition (row, true)));
        return areas;
    }

    // Declared ahead of app, so it is constructed before the application state and destroyed after
    // it.
    bench::ScopedBenchDataFolder data {"tarnwick-library-screen-bench"};
    AppState app;
    std::unique_ptr<LibraryScreen> screen;
    juce::String previewedId;
};

void BM_PreviewFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    {
        PreviewingScreen fixture;
        // Worked out once, outside the timing; this holds while the previewed row keeps its place.
        const auto areas = fixture.tickAreas();
        juce::Image image (juce::Image::ARGB, 1440, 900, true);
        for (auto _ : state)
        {
            // The timed loop never runs the message loop, so no timer would fire by itself; each
            // iteration makes exactly one tick by hand.
            fixture.screen->timerCallback();
            juce::Graphics g (image);
            g.reduceClipRegion (areas);
            fixture.screen->paintEntireComponent (g, true);
        }
        state.SetLabel (std::to_string (areas.getBounds().getWidth()) + " px wide, " +
                        std::to_string (areas.getNumRectangles()) + " areas");
    }
}

BENCHMARK (BM_PreviewFrame)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_FullRepaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    {
        PreviewingScreen fixture;
        juce::Image image (juce::Image::ARGB, 1440, 900, true);
        // No tick and no clip here: each iteration paints the whole component tree over the
        // previous picture.
        for (auto _ : state)
        {
            juce::Graphics g (image);
            fixture.screen->paintEntireComponent (g, true);
        }
    }
}

BENCHMARK (BM_FullRepaint)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_DropFolderOf2000Files (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto music = juce::File::createTempFile ("tarnwick-drop-bench-music");
    music.createDirectory();
    // Integer division spreads the files over ten subfolders of 200: file 199 goes to sub0, file
    // 200 to sub1 and file 1999 to sub9.
    for (int i = 0; i < 2000; ++i)
        if (!writeShortWav (
                music.getChildFile ("sub" + juce::String (i / 200)).getChildFile ("t" + juce::String (i) + ".wav"),
                0.05))
        {
            state.SkipWithError ("could not write the audio files");
            return;
        }

    size_t imported = 0;
    for (auto _ : state)
    {
        // Timing is paused around construction and destruction, leaving only the drop call
        // measured. The inner block ends while paused, so tearing down the screen, state and data
        // folder isn't counted.
        state.PauseTiming();
        {
            // Made anew in each iteration, so a drop doesn't land in the library filled by the one
            // before.
            bench::ScopedBenchDataFolder data ("tarnwick-drop-bench-data");
            AppState app (std::make_unique<VirtualAudioDeviceType> (2));
            LibraryScreen screen (app);
            screen.setSize (1440, 900);
            state.ResumeTiming();

            screen.getPanel().filesDropped ({music.getFullPathName()}, 700, 400);

            state.PauseTiming();
            // Read before the state is destroyed, and without running the message loop, so it
            // counts the tracks present as soon as the call returns.
            imported = app.library.tracks.size();
        }
        state.ResumeTiming();
    }
    // Deleted only after the last iteration, as each one drops this same folder.
    music.deleteRecursively();
    state.SetLabel (std::to_string (imported) + " tracks imported");
}

BENCHMARK (BM_DropFolderOf2000Files)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
} // namespace

BENCHMARK_MAIN();
