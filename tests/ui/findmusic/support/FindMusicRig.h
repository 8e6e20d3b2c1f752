// A find-music view on a real application state (virtual audio device, fresh data folder) with every catalogue
// served by a local server under a path of its own ("/deezer", "/apple"...), downloads and the preview cache in
// the test's data folder, and the view's "[find]" lines and statistics events recorded.
#pragma once

#include "model/Analytics.h"
#include "online/OnlineTrack.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedEnvironment.h"
#include "ui/findmusic/FindMusicView.h"
#include "ui/library/support/LibraryRig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tarnwick::test
{
/** Statistics events as the view sends them. */
class RecordingAnalytics final : public Analytics::Sink
{
public:
    bool isActive() override { return true; }
    void send (const juce::String& eventName, const juce::NamedValueSet& parameters) override;

    std::vector<std::pair<juce::String, juce::NamedValueSet>> events;
    std::mutex lock;
};

class FindMusicRig final
{
public:
    FindMusicRig();
    ~FindMusicRig();

    /** Builds the view (1000 × 700) with the given services and environment switches (none by default). */
    FindMusicView& makeView (CatalogueServices services = CatalogueServices::network(),
                             findmusic::EnvironmentReader environment = {});
    void destroyView() { view.reset(); }

    AppState& app() { return library.app(); }
    juce::File downloads() const;
    juce::File cacheFolder() const;

    /** Lets the view's jobs finish, every answer they posted be applied and a preview's file be opened. */
    bool settle (int timeoutMs = 60000);

    /** A Deezer search answer of tracks "deezer:<id>" titled "Song <id>", previews at "/previews/<id>.mp3". */
    juce::String deezerAnswer (std::initializer_list<int> ids) const;
    /** An Apple answer of songs "apple:<id>" with prices and previews at "/previews/<id>.m4a?cb=1". */
    juce::String appleAnswer (std::initializer_list<int> ids) const;
    void serveText (const juce::String& path, const juce::String& body, int delayMs = 0, int status = 200);
    void serveBytes (const juce::String& path, const juce::MemoryBlock& body, int delayMs = 0);

    /** Generated audio (4 s sine) in the three formats the previews and imports fetch. */
    static const juce::MemoryBlock& wavBytes();
    static const juce::MemoryBlock& mp3Bytes();
    static const juce::MemoryBlock& m4aBytes();
    static juce::MemoryBlock pngBytes();

    ScopedEnvironment environment;
    LocalHttpServer server;
    LibraryRig library;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    juce::StringArray lines;
    std::unique_ptr<FindMusicView> view;
};

/** Every catalogue at its path on the local server; downloads and the cache in the test's data folder. */
void pointCataloguesAt (ScopedEnvironment& environment, const LocalHttpServer& server);

/** A plain catalogue result for the list and the imports. */
OnlineTrack findMusicResult (const juce::String& id, online::Source source, const juce::String& title = "Title");

/** A mouse event at `position`, pressed at `downPosition`, on the component. */
juce::MouseEvent findMusicMouseEvent (juce::Component& component, juce::Point<float> position,
                                      juce::Point<float> downPosition);
} // namespace tarnwick::test
