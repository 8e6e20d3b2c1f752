// The find-music view the benchmark programs paint: 1440 × 900 over a throw-away data folder, with a query typed
// and no catalogue reachable.
#pragma once

#include "BenchDataFolder.h"
#include "app/AppState.h"
#include "platform/virtual/VirtualAudioDevice.h"
#include "ui/findmusic/FindMusicView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tarnwick::bench
{
struct FindMusicBenchView
{
    explicit FindMusicBenchView (const char* dataFolderPrefix)
        : data (dataFolderPrefix)
    {
        app = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType> (2));
        view = std::make_unique<FindMusicView> (
            *app, CatalogueServices {}, [] (const juce::String&) {},
            [] (const juce::String&) { return juce::String(); });
        view->setSize (1440, 900);
        view->query.setText ("bench", juce::dontSendNotification);
    }

    ~FindMusicBenchView()
    {
        view.reset();
        app.reset();
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    const ScopedBenchDataFolder data;
    std::unique_ptr<AppState> app;
    std::unique_ptr<FindMusicView> view;
};
} // namespace tarnwick::bench
