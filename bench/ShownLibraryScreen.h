// The library screen at 1440 × 900 over the large library, shown in a stand-in window that keeps the areas asked to
// be repainted, for the benchmarks that run the message loop over it and paint those areas as the window would. The
// first 20 rows have waveforms.
#pragma once

#include "BenchDataFolder.h"
#include "LargeLibrary.h"
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/library/LibraryScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwick::bench
{
/** Set on the stand-in window: keeps the areas its children asked to have repainted. */
struct RepaintCollector final : juce::CachedComponentImage
{
    explicit RepaintCollector (juce::Rectangle<int> windowArea)
        : window (windowArea)
    {
    }

    juce::Rectangle<int> window;
    juce::RectangleList<int> areas;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas = juce::RectangleList<int> (window);
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }
    void releaseResources() override {}
};

struct ShownLibraryScreen
{
    static constexpr int width = 1440, height = 900;

    /** `analyser`, when given, analyses the tracks instead of the signal analysis. */
    explicit ShownLibraryScreen (const char* dataFolderPrefix, std::shared_ptr<TrackAnalyser> analyser = nullptr)
        : data (dataFolderPrefix)
        , app (std::make_unique<VirtualAudioDeviceType> (2), std::move (analyser))
    {
        app.library.tracks = librarybench::makeTracks();
        app.library.save();
        screen = std::make_unique<LibraryScreen> (app);
        screen->setSize (width, height);
        window.setSize (width, height);
        window.addAndMakeVisible (*screen);
        window.setVisible (true);
        window.setCachedComponentImage (collector);
        screen->changeListenerCallback (nullptr);

        for (int row = 0; row < 20; ++row)
        {
            const auto* track = app.library.findTrack (table().shownIds()[row]);
            app.library.waveforms[track->id] = librarybench::makeWaveform (track->duration);
        }
    }

    ~ShownLibraryScreen()
    {
        app.preview.stop();
        app.library.waitUntilSaved();
        window.removeChildComponent (screen.get());
        screen.reset();
    }

    TrackTable& table() { return screen->getPanel().trackTable(); }

    /** Paints the areas asked for so far (the screen and whatever covers it in the window) and forgets them.
        Returns the pixels of their bounds. */
    long paintAsked()
    {
        if (collector->areas.isEmpty())
            return 0;
        const auto bounds = collector->areas.getBounds();
        juce::Graphics g (image);
        g.reduceClipRegion (collector->areas);
        window.paintEntireComponent (g, true);
        collector->areas.clear();
        return (long) bounds.getWidth() * bounds.getHeight();
    }

    ScopedBenchDataFolder data;
    AppState app;
    std::unique_ptr<LibraryScreen> screen;
    juce::Component window;
    RepaintCollector* collector = new RepaintCollector ({0, 0, width, height}); // owned by the window
    juce::Image image {juce::Image::ARGB, width, height, true};
};
} // namespace tarnwick::bench
