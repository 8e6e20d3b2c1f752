// The library screen's "Find music" browser: six catalogue tabs, a query field, the result list and the three
// panels that stand in its place when a catalogue first needs something from the user. Searches, Internet
// Archive expansions, previews and imports run on the view's own pool of three threads; their answers are
// applied on the message thread only while the view lives and only when they still belong to the current
// request. Work whose answer can no longer be wanted (a search replaced by a new one or a tab change, a preview
// pressed again or left behind by a view that stopped showing) is cancelled, so a slow catalogue never holds a
// thread for nothing; imports run on a pool of their own, so they never keep a search waiting. The library
// screen builds one view with itself and shows or hides it. Message thread only.
#pragma once

#include "app/AppState.h"
#include "app/PreviewClickCycles.h"
#include "online/CatalogueDownload.h"
#include "online/OnlineTrack.h"
#include "platform/WorkerStop.h"
#include "ui/findmusic/CataloguePanels.h"
#include "ui/findmusic/FindMusicResults.h"
#include "ui/findmusic/FindMusicRules.h"
#include "ui/theme/ChromeButton.h"
#include "ui/theme/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

/** The blocking catalogue operations the view's jobs call, on the pool threads. The program uses the
    network clients; tests may put their own in place. */
struct CatalogueServices
{
    std::function<std::vector<tarnwick::OnlineTrack> (tarnwick::online::Source, const juce::String& query, int page,
                                                      const juce::String& jamendoClientId,
                                                      const tarnwick::online::CancelCheck&)>
        search;
    std::function<std::vector<tarnwick::OnlineTrack> (const tarnwick::OnlineTrack& item,
                                                      const tarnwick::online::CancelCheck&)>
        expandItem;
    std::function<void (const juce::String& address, const juce::File& target, juce::int64 sizeLimit,
                        const tarnwick::online::CancelCheck&)>
        downloadToFile;
    std::function<juce::File (const tarnwick::OnlineTrack&, const juce::File& folder, const tarnwick::online::SizeCap&,
                              const tarnwick::online::TimeLimits&, const tarnwick::online::CancelCheck&)>
        downloadTrack;
    std::function<juce::MemoryBlock (const juce::String& url, int timeoutMs, const tarnwick::online::CancelCheck&)>
        fetchBytes;

    /** The network clients of the online layer. */
    static CatalogueServices network();
};

/** Where a short BBC sound goes when the user sends it to a sound pad: the effects side shows its menu of
    pads, calls `onStart` when the download begins and `onDone` (empty or an error text) when it ends. */
class SoundPadMenu
{
public:
    virtual ~SoundPadMenu() = default;
    virtual void showPadMenu (const tarnwick::OnlineTrack& track, std::function<void()> onStart,
                              std::function<void (const juce::String& error)> onDone) = 0;
};

class FindMusicView final : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    /** Where the view's "[find]" lines go; the default prints them to standard output, flushed at once. */
    using LineSink = std::function<void (const juce::String& line)>;

    static constexpr int tickIntervalMs = 33;
    static constexpr int poolThreads = 3;   // searches, expansions and previews
    static constexpr int importThreads = 2; // imports

    /** The view of the program: the network clients, lines on standard output and the demonstration switches
        from the environment. */
    explicit FindMusicView (AppState& app);
    /** The same with other catalogue services, another line sink and another environment (tests). */
    FindMusicView (AppState& app, CatalogueServices services, LineSink lineSink,
                   findmusic::EnvironmentReader environment);
    /** Drops every later answer, cancels the jobs (waiting up to 3 s) and stops a catalogue preview. */
    ~FindMusicView() override;

    // --- Layout -------------------------------------------------------------------------------------------
    struct Layout
    {
        juce::Rectangle<int> tabs, query, searchButton, content;
    };
    /** The view's parts at a size, with the Search button's ideal width and whether the red status line
        takes room at the bottom. */
    static Layout layoutFor (int width, int height, int searchButtonWidth, bool withStatusLine);

    // --- Operations ---------------------------------------------------------------------------------------
    void setSource (int newTab, bool remember);
    void updatePanels();
    void submit();
    void search (bool fromStart);
    void expand (const tarnwick::OnlineTrack& item);
    void openPage (const tarnwick::OnlineTrack& track);
    void toggleStream (const tarnwick::OnlineTrack& track);
    void importTrack (const tarnwick::OnlineTrack& track);
    void importPreview (const tarnwick::OnlineTrack& track);
    /** Stops the import of the result with this id, if one runs; it ends without an error message and the
        result can be imported again. */
    void cancelImport (const juce::String& id);
    /** Whether the result's import runs (a sound-pad download keeps an id busy too, but cannot be stopped). */
    bool isImporting (const juce::String& id) const { return importStops.count (id) > 0; }
    /** The limits of every later import's download (tests shorten them). */
    void setImportTimeLimits (tarnwick::online::TimeLimits limits) { importLimits = limits; }
    void layoutResults();
    tarnwick::online::Source currentSource() const { return findmusic::sourceForTab (tab); }
    static tarnwick::online::Source sourceForTab (int index) { return findmusic::sourceForTab (index); }
    bool isBusy() const;
    /** True while the file of the preview that plays (playingId) still opens. */
    bool previewOpens() const;
    void startDemo (int demoTab, const juce::String& demoQuery);
    void runDemoHooks();
    /** TARNWICK_DEMO_FIND_PREVIEW_CYCLES: quick clicks on the rows' preview buttons (and, in one kind of cycle, a
        library track's just before), each cycle on rows not previewed before; "[find] preview cycle" lines. */
    void runPreviewCycles (const std::vector<tarnwick::OnlineTrack>& rows);
    /** Sends short BBC sounds to pads through this menu; none (the default) makes the pad button do nothing. */
    void setSoundPadMenu (SoundPadMenu* menu) { soundPadMenu = menu; }
    SoundPadMenu* getSoundPadMenu() const noexcept { return soundPadMenu; }
    AppState& getApp() noexcept { return app; }
    /** Jobs waiting or running on the view's pools. */
    int jobsPending() const { return pool.getNumJobs() + importPool.getNumJobs(); }
    /** Whether the view and every component it sits in are visible: what a hidden screen holds is not shown. */
    bool isShownWithinParents() const;
    /** Writes one "[find]" line, control characters made spaces. */
    void findLog (const juce::String& text) const;

    // --- juce::Component, listeners, timer ----------------------------------------------------------------
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // --- Children and state; the result list and the panels read these ------------------------------------
    Segmented tabs;
    juce::TextEditor query;
    ChromeButton searchButton;
    juce::Viewport viewport;
    FindMusicResults resultsList;
    FMAPanel fmaPanel;
    BBCLicencePanel bbcPanel;
    JamendoKeyPanel jamendoPanel;

    int tab = 0;
    std::vector<tarnwick::OnlineTrack> results;
    std::map<juce::String, std::vector<tarnwick::OnlineTrack>> expanded;
    juce::String expandingId;
    bool searching = false;
    int page = 1;
    int generation = 0;
    juce::String message;
    std::set<juce::String> busyIds;
    std::set<juce::String> importedIds;
    juce::String playingId;
    juce::String loadingId;
    float spinnerAngle = 0.0f;
    int demoStep = -1;

private:
    struct SearchAnswer;
    struct ExpandAnswer;
    struct PreviewAnswer;
    struct ImportAnswer;

    /** Set once the work it was handed to is no longer wanted; the work's cancel check reads it. */
    using StopFlag = std::shared_ptr<std::atomic<bool>>;

    /** Tells the view when one of the components it sits in is shown or hidden: the screen that holds the view
        is hidden while the view's own flag stays set. */
    class AncestorWatcher final : private juce::ComponentListener
    {
    public:
        explicit AncestorWatcher (FindMusicView& viewToWatch)
            : view (viewToWatch)
        {
        }
        ~AncestorWatcher() override { forget(); }
        /** Listens to the view's current parents (call after the hierarchy changed). */
        void watch();

    private:
        void forget();
        void componentVisibilityChanged (juce::Component&) override;

        FindMusicView& view;
        std::vector<juce::Component::SafePointer<juce::Component>> ancestors;
    };

    void applySearchAnswer (const SearchAnswer& answer);
    void applyExpandAnswer (const ExpandAnswer& answer);
    void applyPreviewAnswer (const PreviewAnswer& answer);
    void applyImportAnswer (const ImportAnswer& answer);
    void startImport (const tarnwick::OnlineTrack& track, const tarnwick::online::SizeCap& cap);
    /** Runs `work` on the pool; any exception it lets out becomes the error text it reports. */
    void addJob (std::function<void()> work);
    /** Posts `apply` to the message thread; it runs only while the flag says the view lives. Jobs call it
        with their copies, never through the view. */
    static void postAnswer (FindMusicView* view, const std::shared_ptr<std::atomic<bool>>& flag,
                            std::function<void (FindMusicView&)> apply);
    tarnwick::online::CancelCheck cancelCheck (const StopFlag& stop) const;
    /** A new search or a tab change: the answers of the old generation are dropped and its work cancelled. */
    void startGeneration();
    /** Stops the preview download in flight, if any; its answer is dropped. */
    void dropLoadingPreview();
    /** The covers of the results shown so far are no longer wanted: their fetches leave the artwork pool. */
    static void dropPendingCovers();
    void shownChanged();
    void startTicking();
    void stopCataloguePreview();
    void repaintList();

    AppState& app;
    CatalogueServices services;
    LineSink lineSink;
    findmusic::DemoSettings demo;
    SoundPadMenu* soundPadMenu = nullptr;
    tarnwick::online::TimeLimits importLimits {tarnwick::online::downloadTimeoutMs, findmusic::importTimeLimitMs};
    std::map<juce::String, StopFlag> importStops; // the imports under way, by result id
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    StopFlag generationStop = std::make_shared<std::atomic<bool>> (false);
    StopFlag previewStop = std::make_shared<std::atomic<bool>> (false);
    tarnwick::platform::WorkerPool pool;
    tarnwick::platform::WorkerPool importPool;
    std::unique_ptr<PreviewClickCycles> previewCycles;
    AncestorWatcher ancestorWatcher {*this};

    JUCE_DECLARE_WEAK_REFERENCEABLE (FindMusicView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindMusicView)
};

/** The error text of an exception a job let out: a catalogue error's message, another exception's text, or
    "Unexpected error". Call it inside a catch block. */
juce::String currentExceptionText();
