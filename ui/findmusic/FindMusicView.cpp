/*
 * Runs the find-music screen: it searches a catalogue, lists the results, plays previews and
 * imports tracks. Each request copies what it needs into a pool job; the job fills an answer
 * struct, and postAnswer hands that to the matching apply method on the message thread. Stop flags
 * shared with the jobs mark work left behind: one for each search generation, one for the loading
 * preview and one for each import, with alive standing for the view itself. Late answers are
 * turned away by generation number or by id. While work is under way a timer animates the spinner
 * and watches the player.
 */
#include "ui/findmusic/FindMusicView.h"

#include "app/EnvironmentVariable.h"
#include "model/Analytics.h"
#include "model/ArtworkCache.h"
#include "model/AudioFileGate.h"
#include "online/ArchiveItems.h"
#include "online/CatalogueDownload.h"
#include "online/CatalogueSearch.h"
#include "online/DownloadsFolder.h"
#include "online/OnlineFetch.h"
#include "online/OnlineText.h"
#include "platform/UserFolders.h"
#include "platform/WorkerStop.h"
#include "ui/findmusic/FindMusicPainting.h"
#include "ui/theme/Theme.h"
#include "ui/theme/WebPageOpener.h"

#include <cstdio>

using tarnwick::OnlineTrack;
using tarnwick::online::Source;

namespace
{
const char* const unreadableDownload = "The downloaded file isn't audio the library can read.";
// timerCallback compares the message with this text to learn whether the notice is showing, so the
// text must differ from the other messages.
const char* const previewDriveDoesntAnswer =
    "This preview waits for its file: the drive doesn't answer. It plays once it does.";

void printLine (const juce::String& line)
{
    std::printf ("[find] %s\n", line.toRawUTF8());
    std::fflush (stdout);
}

/** Whether the file is audio the library can read (any thread). */
bool opensAsAudio (const juce::File& file)
{
    return tarnwick::isReadableAudio (file);
}
} // namespace

// Turns the exception being handled into text by throwing it again and sorting it by type. It may
// be called only from inside a catch block: with no exception in flight, the bare throw ends the
// program. The answers take an empty error for success, which is why a standard exception without
// a text is given one.
juce::String currentExceptionText()
{
    try
    {
        throw;
    }
    catch (const tarnwick::OnlineMusicError& error)
    {
        return error.message();
    }
    catch (const std::exception& error)
    {
        const auto text = juce::String::fromUTF8 (error.what());
        return text.isNotEmpty() ? text : juce::String ("Unexpected error");
    }
    catch (...)
    {
        return "Unexpected error";
    }
}

// Binds each service to the real network function. The jobs reach the catalogues only through
// these members, so the set given to the constructor decides where searches, downloads and covers
// come from.
CatalogueServices CatalogueServices::network()
{
    CatalogueServices services;
    services.search = [] (Source source, const juce::String& query, int page, const juce::String& clientId,
                          const tarnwick::online::CancelCheck& cancelled)
    { return tarnwick::online::search (source, query, page, clientId, cancelled); };
    services.expandItem = [] (const OnlineTrack& item, const tarnwick::online::CancelCheck& cancelled)
    { return tarnwick::online::expandItem (item, cancelled); };
    services.downloadToFile = [] (const juce::String& address, const juce::File& target, juce::int64 limit,
                                  const tarnwick::online::CancelCheck& cancelled)
    { tarnwick::online::downloadToFile (address, target, limit, cancelled); };
    // The cancel check comes last here but third in the online function; the lambda puts the
    // arguments into that order.
    services.downloadTrack = [] (const OnlineTrack& track, const juce::File& folder,
                                 const tarnwick::online::SizeCap& cap, const tarnwick::online::TimeLimits& limits,
                                 const tarnwick::online::CancelCheck& cancelled)
    { return tarnwick::online::downloadTrack (track, folder, cancelled, cap, limits); };
    services.fetchBytes = [] (const juce::String& url, int timeoutMs, const tarnwick::online::CancelCheck& cancelled)
    { return tarnwick::online::fetchBytes (url, timeoutMs, cancelled); };
    return services;
}

// --- Answers posted by the jobs ----------------------------------------------------------------------------

struct FindMusicView::SearchAnswer
{
    int generation = 0;
    juce::String query;
    std::vector<OnlineTrack> results;
    juce::String error;
};

struct FindMusicView::ExpandAnswer
{
    int generation = 0;
    juce::String itemId;
    std::vector<OnlineTrack> tracks;
    juce::String error;
};

struct FindMusicView::PreviewAnswer
{
    OnlineTrack track;
    juce::File cacheFile;
    juce::String error;
    StopFlag stop; // set once the press that asked for it was left behind
};

struct FindMusicView::ImportAnswer
{
    OnlineTrack track;
    juce::File file;
    juce::String error;
    juce::MemoryBlock image;
};

// --- Construction ------------------------------------------------------------------------------------------

FindMusicView::FindMusicView (AppState& appState)
    : FindMusicView (appState, CatalogueServices::network(), printLine,
                     [] (const juce::String& name) { return environmentVariable (name); })
{
}

// Takes the services, the line output and the environment as parameters; the short constructor
// passes the real ones. Searches, expansions and previews run on one pool and imports on another,
// so a long download can't hold up the next search.
FindMusicView::FindMusicView (AppState& appState, CatalogueServices servicesToUse, LineSink sink,
                              findmusic::EnvironmentReader environment)
    : tabs (findmusic::tabLabels())
    , searchButton ("Search", Theme::Icon::magnifier, juce::Colour (0xFFEBEBEB))
    , resultsList (*this)
    , fmaPanel (appState)
    , jamendoPanel (appState)
    , app (appState)
    , services (std::move (servicesToUse))
    , lineSink (std::move (sink))
    , pool (juce::ThreadPoolOptions {}.withThreadName ("Tarnwick find music").withNumberOfThreads (poolThreads),
            "the find music pool")
    , importPool (
          juce::ThreadPoolOptions {}.withThreadName ("Tarnwick find music imports").withNumberOfThreads (importThreads),
          "the find music import pool")
{
    tabs.onChange = [this] (int index) { setSource (index, true); };
    addAndMakeVisible (tabs);

    query.setFont (Theme::font (15.0f));
    query.setIndents (2, 4);
    query.setColour (juce::TextEditor::textColourId, juce::Colour (0xFFFFFFFF));
    query.onReturnKey = [this] { submit(); };
    addAndMakeVisible (query);

    searchButton.onClick = [this] { submit(); };
    addAndMakeVisible (searchButton);

    viewport.setViewedComponent (&resultsList, false);
    viewport.setScrollBarsShown (true, false);
    addChildComponent (viewport);
    addChildComponent (fmaPanel);
    addChildComponent (bbcPanel);
    addChildComponent (jamendoPanel);

    // The setting is stored first because updatePanels and search both read it; before that, the
    // panel would stay and the search would return at once.
    bbcPanel.onAccept = [this]
    {
        app.settings().setValue ("bbcLicenceAccepted", true);
        updatePanels();
        if (query.getText().trim().isNotEmpty())
            search (true);
    };
    jamendoPanel.onSaved = [this] { updatePanels(); };

    if (auto* cache = tarnwick::ArtworkCache::getInstance())
        cache->addChangeListener (this);
    app.settings().addChangeListener (this);

    // Not remembered: this only restores what the settings hold, and a stored text that matches no
    // tab is left as it is.
    setSource (findmusic::tabForStoredSource (app.settings().getValue ("findMusicSource", "Internet Archive")), false);

    demo = findmusic::readDemoSettings (environment);
    importLimits.totalMs = demo.importTimeLimitMs;
    if (demo.enabled)
    {
        // The start waits for the message loop, by which time the constructor is done. The view
        // may be gone by then too, which the safe pointer shows as null.
        juce::Component::SafePointer<FindMusicView> safeThis (this);
        const int demoTab = demo.tab;
        const auto demoQuery = demo.query;
        juce::MessageManager::callAsync (
            [safeThis, demoTab, demoQuery]
            {
                if (auto* view = safeThis.getComponent())
                    view->startDemo (demoTab, demoQuery);
            });
    }
}

// Clears alive first: answers already queued then leave the view alone, and running jobs, imports
// included, see it through their cancel check. Both pools are stopped in the body, while the
// members still exist. A catalogue preview is stopped as well, but a library track's preview,
// whose key lacks the prefix, plays on.
FindMusicView::~FindMusicView()
{
    alive->exchange (false);
    stopTimer();
    generationStop->store (true);
    previewStop->store (true);
    tarnwick::platform::stopPoolJobs (pool, "the find music pool");
    tarnwick::platform::stopPoolJobs (importPool, "the find music import pool");
    if (app.preview.currentKey().startsWith (findmusic::previewKeyPrefix))
        app.preview.stop();
    app.settings().removeChangeListener (this);
    if (auto* cache = tarnwick::ArtworkCache::getInstance())
        cache->removeChangeListener (this);
}

// --- Layout and painting -------------------------------------------------------------------------------------

FindMusicView::Layout FindMusicView::layoutFor (int width, int height, int searchButtonWidth, bool withStatusLine)
{
    Layout layout;
    // Width 1024 and height 600 as an example: C is 1000, the tabs get 500 + 60 = 560, and 440
    // remain. The shares take 12, a button of, say, 100, then 36 and 26, which leaves 266 for the
    // query, from x 610 to 876. The button starts at 912, 36 further on.
    const int C = std::max (0, width - 24);
    const int E = std::min (height, 52);
    const int F = std::max (0, E - 24);
    const int half = C / 2;
    // Half the width plus 60 until the half reaches 560, where both branches meet at 620. C caps
    // it, so in a very narrow view the tabs take everything.
    const int T = std::min (C, half < 560 ? half + 60 : 620);

    int rest = C - T;
    // Hands out at most what is left, so in a narrow view the later takers shrink to 0 and no
    // width goes negative. The query has no share of its own and gets the remainder.
    const auto share = [&rest] (int wanted)
    {
        const int taken = std::max (0, std::min (wanted, rest));
        rest -= taken;
        return taken;
    };
    share (12);
    const int buttonWidth = share (searchButtonWidth);
    // These 36 pixels hold the spinner that paint draws before the button; the next 26 hold the
    // magnifier before the query.
    share (36);
    share (26);
    const int queryWidth = rest;

    layout.tabs = {12, 12, T, F};
    layout.searchButton = {12 + C - buttonWidth, 13, buttonWidth, F == 0 ? 0 : E - 26};
    layout.query = {12 + T + 12 + 26, 12, queryWidth, F};
    const int contentHeight = std::max (0, height - E - 1 - (withStatusLine ? 26 : 0) - 12);
    layout.content = {0, E + 1, width, contentHeight};
    return layout;
}

void FindMusicView::resized()
{
    // The status line takes room only when there is both a message and a list; without results the
    // message stands in the empty state instead. The apply methods therefore call resized after
    // changing either.
    const auto layout =
        layoutFor (getWidth(), getHeight(), searchButton.idealWidth(), message.isNotEmpty() && !results.empty());
    tabs.setBounds (layout.tabs);
    query.setBounds (layout.query);
    searchButton.setBounds (layout.searchButton);
    for (juce::Component* area : {(juce::Component*) &viewport, (juce::Component*) &fmaPanel,
                                  (juce::Component*) &bbcPanel, (juce::Component*) &jamendoPanel})
        area->setBounds (layout.content);
    layoutResults();
}

void FindMusicView::layoutResults()
{
    resultsList.rebuild (std::max (100, viewport.getWidth() - 10));
}

void FindMusicView::paint (juce::Graphics& g)
{
    Theme::paintPanel (g, *this, 22.0f);
    g.setColour (Theme::hairline);
    g.fillRect (0, 52, getWidth(), 1);

    const auto field = query.getBounds().toFloat();
    Theme::drawIcon (g, Theme::Icon::magnifier,
                     juce::Rectangle<float> (18.0f, 18.0f).withCentre ({field.getX() - 14.0f, field.getCentreY()}),
                     Theme::textDim, 1.6f);

    if (searching)
    {
        const auto button = searchButton.getBounds().toFloat();
        drawSpinner (g, juce::Rectangle<float> (16.0f, 16.0f).withCentre ({button.getX() - 18.0f, button.getCentreY()}),
                     spinnerAngle, Theme::textMuted);
    }

    const auto W = (float) getWidth(), H = (float) getHeight();
    if (message.isNotEmpty() && !results.empty())
    {
        g.setColour (Theme::red);
        g.setFont (Theme::font (12.0f));
        g.drawText (message, juce::Rectangle<float> (16.0f, H - 36.0f, W - 32.0f, 26.0f), juce::Justification::centred,
                    true);
    }

    // The empty state is drawn by the view itself, so it is left out when a panel or the list
    // fills that place. The FMA tab must stop here: its table row has no icon and no title.
    const bool panelShown = fmaPanel.isVisible() || bbcPanel.isVisible() || jamendoPanel.isVisible();
    if (tab == findmusic::fmaTab || panelShown || !results.empty())
        return;

    const auto content = viewport.getBounds().toFloat();
    const auto cx = content.getCentreX(), cy = content.getCentreY();
    const auto& info = findmusic::tabInfo (tab);
    Theme::drawIcon (g, info.emptyIcon, juce::Rectangle<float> (40.0f, 40.0f).withCentre ({cx, cy - 50.0f}),
                     Theme::mint, 1.6f);
    g.setFont (Theme::font (14.0f));
    g.setColour (message.isNotEmpty() ? Theme::red : Theme::textMuted);
    g.drawText (message.isNotEmpty() ? message : juce::String (info.emptyTitle),
                juce::Rectangle<float> (0.0f, cy - 22.0f, W, 22.0f), juce::Justification::centred, true);
    drawParagraph (g, findmusic::tabHelpText (tab), Theme::font (11.5f), Theme::textDim,
                   juce::Justification::horizontallyCentred, cx - 230.0f, cy + 6.0f, 460.0f);
}

void FindMusicView::repaintList()
{
    resultsList.repaint();
}

// --- Tabs and panels -----------------------------------------------------------------------------------------

void FindMusicView::setSource (int newTab, bool remember)
{
    tab = juce::jlimit (0, findmusic::tabCount - 1, newTab);
    tabs.selected = tab;
    tabs.repaint();

    const auto& info = findmusic::tabInfo (tab);
    if (remember)
        app.settings().setValue ("findMusicSource", info.storedValue);

    // Searches and expansions under way for the old tab are cancelled, and their late answers no
    // longer match the generation. A preview and the running imports aren't tied to a tab and go
    // on.
    startGeneration();
    results.clear();
    expanded.clear();
    message.clear();
    searching = false;
    expandingId.clear();

    query.setTextToShowWhenEmpty (info.placeholder, Theme::textDim);
    const bool fma = tab == findmusic::fmaTab;
    searchButton.setText (fma ? "Open FMA" : "Search");
    searchButton.icon = fma ? Theme::Icon::globe : Theme::Icon::magnifier;
    searchButton.repaint();

    updatePanels();
    resized();
}

void FindMusicView::updatePanels()
{
    auto& settings = app.settings();
    // The panels stand in for the list until their condition is met: the licence accepted for the
    // BBC, a client id that isn't blank for Jamendo. search repeats both checks, as the return key
    // reaches it while a panel is shown.
    const bool bbc = tab == findmusic::bbcTab && !settings.getBoolValue ("bbcLicenceAccepted", false);
    const bool jamendo =
        tab == findmusic::jamendoTab && settings.getValue (JamendoKeyPanel::clientIdKey).trim().isEmpty();
    const bool fma = tab == findmusic::fmaTab;
    bbcPanel.setVisible (bbc);
    jamendoPanel.setVisible (jamendo);
    fmaPanel.setVisible (fma);
    viewport.setVisible (!bbc && !jamendo && !fma && !results.empty());
    layoutResults();
    repaint();
}

void FindMusicView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &app.settings())
        updatePanels();
    else
        repaintList();
}

void FindMusicView::visibilityChanged()
{
    shownChanged();
}

void FindMusicView::parentHierarchyChanged()
{
    ancestorWatcher.watch();
    shownChanged();
}

void FindMusicView::AncestorWatcher::watch()
{
    // Parents the view has left would otherwise keep reporting to it. A component is told only
    // about its own visible flag, so every parent up to the top needs a listener for the view to
    // learn that its screen was hidden.
    forget();
    for (auto* parent = view.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        parent->addComponentListener (this);
        ancestors.emplace_back (parent);
    }
}

void FindMusicView::AncestorWatcher::forget()
{
    for (auto& ancestor : ancestors)
        if (auto* component = ancestor.getComponent())
            component->removeComponentListener (this);
    ancestors.clear();
}

void FindMusicView::AncestorWatcher::componentVisibilityChanged (juce::Component&)
{
    view.shownChanged();
}

bool FindMusicView::isShownWithinParents() const
{
    // Looks at the visible flags alone, so a view in a hidden parent counts as hidden though its
    // own flag is set. Unlike isShowing, it doesn't ask for a window.
    for (auto* component = static_cast<const juce::Component*> (this); component != nullptr;
         component = component->getParentComponent())
        if (!component->isVisible())
            return false;
    return true;
}

void FindMusicView::shownChanged()
{
    // Only becoming hidden needs work: a preview dropped below isn't started again when the view
    // comes back.
    if (isShownWithinParents())
        return;
    // The screen holding the view may be the one hidden: a view that is not shown plays nothing, later
    // either.
    if (loadingId.isNotEmpty())
        findLog ("preview " + loadingId + " dropped: not shown");
    dropLoadingPreview();
    stopCataloguePreview();
    dropPendingCovers(); // painted again when the view shows again, which asks for them anew
}

void FindMusicView::dropLoadingPreview()
{
    // The job and its answer hold the old flag, which stays set for good, and the view goes on
    // with a new one. Clearing the old flag for reuse would bring the cancelled download back to
    // life.
    previewStop->store (true);
    previewStop = std::make_shared<std::atomic<bool>> (false);
    loadingId.clear();
}

void FindMusicView::stopCataloguePreview()
{
    if (app.preview.currentKey().startsWith (findmusic::previewKeyPrefix))
    {
        app.preview.stop();
        playingId.clear();
    }
}

// --- Searching -----------------------------------------------------------------------------------------------

void FindMusicView::submit()
{
    if (tab == findmusic::fmaTab)
        openWebPage (tarnwick::online::fmaSearchUrl (query.getText()));
    else
        search (true);
}

bool FindMusicView::previewOpens() const
{
    return playingId.isNotEmpty() && app.preview.isOpening();
}

bool FindMusicView::isBusy() const
{
    // Decides in timerCallback whether the ticks go on, so any new kind of work that needs the
    // spinner or the player watched must be counted here, and must call startTicking when it
    // begins.
    return searching || expandingId.isNotEmpty() || loadingId.isNotEmpty() || playingId.isNotEmpty() ||
           !busyIds.empty();
}

void FindMusicView::startTicking()
{
    startTimer (tickIntervalMs);
}

tarnwick::online::CancelCheck FindMusicView::cancelCheck (const StopFlag& stop) const
{
    // Captures the flags and not the view, because it runs on a pool thread while the view may be
    // going away. alive covers the destructor, stop this one request, and shouldExit a pool that
    // is being stopped; on a thread outside a pool the job is null and only the flags count.
    return [flag = alive, stop]
    {
        if (!flag->load() || stop->load())
            return true;
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        return job != nullptr && job->shouldExit();
    };
}

void FindMusicView::addJob (std::function<void()> work)
{
    pool.addJob (std::move (work));
}

void FindMusicView::startGeneration()
{
    // Number and flag are both needed: the flag tells running jobs to give up, and the number
    // turns away answers that were already finished or queued.
    ++generation;
    generationStop->store (true);
    generationStop = std::make_shared<std::atomic<bool>> (false);
    dropPendingCovers();
}

void FindMusicView::dropPendingCovers()
{
    if (auto* cache = tarnwick::ArtworkCache::getInstance())
        cache->dropPendingRemote();
}

void FindMusicView::postAnswer (FindMusicView* view, const std::shared_ptr<std::atomic<bool>>& flag,
                                std::function<void (FindMusicView&)> apply)
{
    juce::MessageManager::callAsync (
        [view, flag, apply = std::move (apply)]
        {
            // The destructor clears the flag before anything of the view goes, on this same thread.
            if (flag->load())
                apply (*view);
        });
}

void FindMusicView::search (bool fromStart)
{
    const auto q = query.getText().trim();
    auto& settings = app.settings();
    if (q.isEmpty() || tab == findmusic::fmaTab)
        return;
    if (tab == findmusic::bbcTab && !settings.getBoolValue ("bbcLicenceAccepted", false))
        return;
    if (tab == findmusic::jamendoTab && settings.getValue (JamendoKeyPanel::clientIdKey).trim().isEmpty())
        return;

    if (fromStart)
    {
        // A search from the start begins a generation; a further page keeps the current one, so
        // that listed rows and open items stay and the new rows are added to them.
        page = 1;
        results.clear();
        expanded.clear();
        startGeneration();
        viewport.setViewPosition (0, 0);
    }
    else
    {
        ++page;
    }
    searching = true;
    message.clear();
    updatePanels();
    startTicking();

    // Copied here, on the message thread, because the tab, the query and the page may change while
    // the job runs.
    const auto source = currentSource();
    const auto clientId = settings.getValue (JamendoKeyPanel::clientIdKey);
    const int answerGeneration = generation;
    const int answerPage = page;
    auto searchFunction = services.search;
    auto cancelled = cancelCheck (generationStop);
    addJob (
        [view = this, flag = alive, searchFunction, cancelled, source, q, clientId, answerGeneration, answerPage]
        {
            SearchAnswer answer {answerGeneration, q, {}, {}};
            try
            {
                answer.results = searchFunction (source, q, answerPage, clientId, cancelled);
            }
            catch (...)
            {
                answer.error = currentExceptionText();
                answer.results.clear();
            }
            postAnswer (view, flag,
                        [answer = std::move (answer)] (FindMusicView& target) { target.applySearchAnswer (answer); });
        });
}

void FindMusicView::applySearchAnswer (const SearchAnswer& answer)
{
    if (answer.generation != generation)
        return;
    searching = false;

    // An id already listed is skipped, whether it comes from an earlier page or twice in one
    // answer: with a and b listed, an answer of b and c adds only c. The printed line counts the
    // answer itself and says 2 results.
    std::set<juce::String> known;
    for (const auto& result : results)
        known.insert (result.id);
    for (const auto& result : answer.results)
        if (known.insert (result.id).second)
            results.push_back (result);

    message = answer.error;
    // Only when the whole list is empty: a further page that brings no rows leaves the message
    // blank. The curly quotes need fromUTF8, as the plain constructor expects ASCII.
    if (answer.error.isEmpty() && results.empty())
        message = juce::String::fromUTF8 ("Nothing found for \xe2\x80\x9c") + answer.query +
                  juce::String::fromUTF8 ("\xe2\x80\x9d.");

    auto line = tarnwick::online::sourceName (currentSource()) + " \"" + answer.query +
                "\": " + juce::String ((int) answer.results.size()) + " results";
    if (answer.error.isNotEmpty())
        line << " (error: " << answer.error << ")";
    findLog (line);

    updatePanels();
    resized();
    runDemoHooks();
}

void FindMusicView::expand (const OnlineTrack& item)
{
    // erase returns 1 when the item was open, so one look-up both tests and closes it. The tracks
    // are dropped with it, and opening the item again asks the service anew.
    if (expanded.erase (item.id) > 0)
    {
        layoutResults();
        return;
    }

    expandingId = item.id;
    startTicking();
    repaintList();

    const int answerGeneration = generation;
    auto expandFunction = services.expandItem;
    auto cancelled = cancelCheck (generationStop);
    addJob (
        [view = this, flag = alive, expandFunction, cancelled, item, answerGeneration]
        {
            ExpandAnswer answer {answerGeneration, item.id, {}, {}};
            try
            {
                answer.tracks = expandFunction (item, cancelled);
            }
            catch (...)
            {
                answer.error = currentExceptionText();
                answer.tracks.clear();
            }
            postAnswer (view, flag,
                        [answer = std::move (answer)] (FindMusicView& target) { target.applyExpandAnswer (answer); });
        });
}

void FindMusicView::applyExpandAnswer (const ExpandAnswer& answer)
{
    // Another item may have been pressed meanwhile, and its mark must stay. The earlier item still
    // opens when its answer comes, as long as the generation is the same.
    if (expandingId == answer.itemId)
        expandingId.clear();
    if (answer.generation != generation)
        return;

    auto line = "item " + answer.itemId + ": " + juce::String ((int) answer.tracks.size()) + " tracks";
    if (answer.error.isNotEmpty())
    {
        message = answer.error;
        line << " (error: " << answer.error << ")";
    }
    else
    {
        expanded[answer.itemId] = answer.tracks;
    }
    findLog (line);

    resized();
    repaint();
    runDemoHooks();
}

void FindMusicView::openPage (const OnlineTrack& track)
{
    if (findmusic::isWebAddress (track.pageUrl))
        openWebPage (juce::URL (track.pageUrl));
}

// --- Previews ------------------------------------------------------------------------------------------------

void FindMusicView::toggleStream (const OnlineTrack& track)
{
    // A second press on the same result means stop, whether it is loading, opening or playing.
    // While the file still loads, the player hasn't been given it, so the key is checked before
    // the player is stopped.
    if (playingId == track.id || loadingId == track.id)
    {
        if (app.preview.currentKey() == findmusic::previewKey (track))
            app.preview.stop();
        dropLoadingPreview();
        playingId.clear();
        repaintList();
        return;
    }
    if (track.previewUrl.isEmpty())
        return;

    // Whatever plays, or still opens to play, a library track's preview included.
    if (app.preview.isAskedToPlay())
        app.preview.stop();
    playingId.clear();
    dropLoadingPreview(); // a preview still loading for another result is no longer wanted
    loadingId = track.id;
    startTicking();
    repaintList();

    const auto folder = findmusic::previewCacheFolder();
    const auto cacheFile = folder.getChildFile (findmusic::previewCacheFileName (track.previewUrl));
    auto download = services.downloadToFile;
    // Must come after dropLoadingPreview, so that the flag taken is the fresh one. Taken earlier,
    // it would be set already and this press would cancel its own download.
    auto cancelled = cancelCheck (previewStop);
    addJob (
        [view = this, flag = alive, download, cancelled, stop = previewStop, track, folder, cacheFile]
        {
            PreviewAnswer answer {track, cacheFile, {}, stop};
            try
            {
                // A cached file that no longer opens (cut short, or not audio at all) is fetched again.
                if (!opensAsAudio (cacheFile))
                {
                    if (!tarnwick::platform::createPrivateFolder (folder))
                        throw tarnwick::OnlineMusicError ("The preview cache folder couldn't be created.");
                    download (track.previewUrl, cacheFile, findmusic::previewSizeLimitBytes, cancelled);
                    if (!opensAsAudio (cacheFile))
                    {
                        // Whatever it is, it is not kept: the next press fetches again.
                        cacheFile.deleteFile();
                        throw tarnwick::OnlineMusicError (unreadableDownload);
                    }
                }
            }
            catch (...)
            {
                answer.error = currentExceptionText();
            }
            postAnswer (view, flag,
                        [answer = std::move (answer)] (FindMusicView& target) { target.applyPreviewAnswer (answer); });
        });
}

void FindMusicView::applyPreviewAnswer (const PreviewAnswer& answer)
{
    // A press left behind gets no say, even when the same result was pressed again since (A, B, A): its cancelled
    // download often answers first.
    if (answer.stop->load() || loadingId != answer.track.id)
        return;
    // Cleared before the checks below, so the result no longer counts as loading whether it plays,
    // fails or is dropped.
    loadingId.clear();
    if (!isShownWithinParents())
    {
        // Started while the view was not shown (a demonstration step): nothing plays behind the user's back.
        findLog ("preview " + answer.track.id + " dropped: not shown");
        return;
    }

    if (answer.error.isNotEmpty())
    {
        message = "Couldn't preview " + answer.track.title + ": " + answer.error;
    }
    else
    {
        // The file opens on the player's threads; a file it can't read is said on the tick that finds it so.
        app.preview.play (findmusic::previewKey (answer.track), answer.cacheFile, 0.0);
        // Set although the player may still be opening the file; from here timerCallback watches
        // this id and clears it when the preview ends or can't be read.
        playingId = answer.track.id;
        findLog ("preview " + answer.track.title + " playing (" + answer.cacheFile.getFileName() + ")");
        startTicking();
    }
    resized();
    repaint();
    repaintList();
}

// --- Imports -------------------------------------------------------------------------------------------------

void FindMusicView::importPreview (const OnlineTrack& track)
{
    if (track.previewUrl.isEmpty())
        return;
    // Imported, a preview keeps the limit it has for listening, however long its server says it is.
    startImport (findmusic::previewImportCopy (track),
                 tarnwick::online::SizeCap::cutAt (findmusic::previewSizeLimitBytes));
}

void FindMusicView::importTrack (const OnlineTrack& track)
{
    startImport (track, {});
}

void FindMusicView::cancelImport (const juce::String& id)
{
    // Only asks the job to stop. The busy mark and this entry stay until the job answers in
    // applyImportAnswer, which reads the flag again; an id with no running import is ignored.
    if (const auto found = importStops.find (id); found != importStops.end())
        found->second->store (true);
}

void FindMusicView::startImport (const OnlineTrack& track, const tarnwick::online::SizeCap& cap)
{
    // One import for an id at a time, and none after a success while this view lives. A failed or
    // cancelled import ends up in neither set, so it can be tried again.
    if (busyIds.count (track.id) > 0 || importedIds.count (track.id) > 0)
        return;

    juce::NamedValueSet parameters;
    parameters.set ("source", tarnwick::online::sourceName (track.source));
    parameters.set ("preview", track.title.endsWith (" (preview)") ? 1 : 0);
    Analytics::send ("find_music_import", parameters);

    busyIds.insert (track.id);
    startTicking();
    repaintList();

    const auto folder = tarnwick::downloadsFolder().getChildFile (tarnwick::online::sourceName (track.source));
    auto download = services.downloadTrack;
    auto fetch = services.fetchBytes;
    // Wanted while the view lives and the DJ lets it run.
    const auto stop = importStops[track.id] = std::make_shared<std::atomic<bool>> (false);
    auto cancelled = cancelCheck (stop);
    importPool.addJob (
        [view = this, flag = alive, download, fetch, cancelled, track, folder, cap, limits = importLimits]
        {
            ImportAnswer answer {track, {}, {}, {}};
            try
            {
                answer.file = download (track, folder, cap, limits, cancelled);
                if (!opensAsAudio (answer.file))
                {
                    // An error page saved under an audio name: nothing the library could use, so it goes.
                    answer.file.deleteFile();
                    throw tarnwick::OnlineMusicError (unreadableDownload);
                }
                if (track.artworkUrl.isNotEmpty())
                    answer.image = fetch (track.artworkUrl, findmusic::coverFetchTimeoutMs, cancelled);
            }
            catch (...)
            {
                answer.error = currentExceptionText();
                answer.image.reset();
            }
            postAnswer (view, flag,
                        [answer = std::move (answer)] (FindMusicView& target) { target.applyImportAnswer (answer); });
        });
}

void FindMusicView::applyImportAnswer (const ImportAnswer& answer)
{
    const auto& result = answer.track;
    // There is no generation check, unlike for searches: an import is completed whatever tab is
    // shown by then. The busy mark goes on every outcome.
    busyIds.erase (result.id);
    bool cancelledByDj = false;
    if (const auto found = importStops.find (result.id); found != importStops.end())
    {
        // Read before the entry is erased. When a cancel comes after the job has finished its
        // work, the error is empty and the import is completed all the same.
        cancelledByDj = found->second->load();
        importStops.erase (found);
    }

    auto error = answer.error;
    tarnwick::Track* track = nullptr;
    if (error.isEmpty())
    {
        // The library is changed here on the message thread, not in the job. It may not have taken
        // the file, so the track is looked up by path, and a null one counts as a failure.
        app.library.importFiles ({answer.file.getFullPathName()});
        track = app.library.findTrackByPath (answer.file.getFullPathName());
        if (track == nullptr)
            error = unreadableDownload;
    }

    // A cancelled import ends in an error too, but one the user asked for: it is logged and puts
    // no message on the screen.
    if (error.isNotEmpty() && cancelledByDj)
    {
        findLog ("import cancelled " + result.title);
    }
    else if (error.isNotEmpty())
    {
        message = "Couldn't import " + result.title + ": " + error;
        findLog ("import FAILED " + result.title + ": " + error);
    }
    else
    {
        // The title always comes from the result, so an imported preview keeps its " (preview)"
        // ending. Album, genre and year only fill gaps: a file tagged 1998 keeps that year even if
        // the catalogue says 2004.
        track->title = result.title;
        if (result.artist.isNotEmpty())
        {
            track->artist = result.artist; // the catalogue's name, which the file's tags don't replace
            track->artistFromFileName = false;
        }
        if (track->album.isEmpty())
            track->album = result.album;
        if (track->genre.isEmpty())
            track->genre = result.genre;
        if (track->year == 0)
            track->year = result.year;
        track->license = result.license;
        track->sourceURL = result.pageUrl.isNotEmpty() ? result.pageUrl : result.downloadUrl;
        if (answer.image.getSize() > 0)
            tarnwick::Library::saveArtwork (track->id, answer.image, false);
        const auto trackId = track->id;
        const auto line = "imported " + answer.file.getFullPathName() + " licence=" + track->license +
                          " source=" + track->sourceURL +
                          " artwork=" + (tarnwick::Library::artworkFile (trackId).existsAsFile() ? "yes" : "no");
        app.library.save();
        if (auto* cache = tarnwick::ArtworkCache::getInstance())
            cache->forget (trackId);
        findLog (line);
        importedIds.insert (result.id);
    }
    resized();
    repaint();
    repaintList();
}

// --- Timer and lines -------------------------------------------------------------------------------------------

void FindMusicView::timerCallback()
{
    spinnerAngle += 0.25f;
    // The player has moved on to another key or is no longer asked to play; either way this result
    // has stopped, and only an unreadable file is worth a message.
    if (playingId.isNotEmpty() &&
        (app.preview.currentKey() != findmusic::previewKeyPrefix + playingId || !app.preview.isAskedToPlay()))
    {
        // A preview whose file didn't open, or stopped decoding as audio, plays no more: say so, and why.
        if (app.preview.currentKey() == findmusic::previewKeyPrefix + playingId && app.preview.couldNotRead())
        {
            message = "Couldn't play this preview: it " + app.preview.whyCouldNotRead() + ".";
            resized();
            repaint();
        }
        playingId.clear();
    }
    // Said while the preview asked for waits on a drive that doesn't answer; gone once it answers.
    const auto driveSilent = playingId.isNotEmpty() &&
                             app.preview.currentKey() == findmusic::previewKeyPrefix + playingId &&
                             app.preview.driveDoesntAnswer();
    // Acts only on a change, so the notice goes up once and comes down once. Any other message
    // makes the comparison false and isn't wiped while the drive answers. The tick that ends a
    // waiting preview removes the notice too, before the timer can stop below.
    if (driveSilent != (message == previewDriveDoesntAnswer))
    {
        message = driveSilent ? juce::String (previewDriveDoesntAnswer) : juce::String();
        resized();
        repaint();
    }
    if (!isBusy())
        stopTimer();

    // The strip holding the spinner, which spans 26 to 10 pixels left of the button; the rest of
    // the header doesn't change with a tick.
    const auto button = searchButton.getBounds();
    repaint (button.getX() - 30, button.getY(), 30, button.getHeight());
    repaintList();
}

void FindMusicView::findLog (const juce::String& text) const
{
    if (lineSink)
        lineSink (findmusic::printableLine (text));
}

// --- Demonstration -------------------------------------------------------------------------------------------

void FindMusicView::startDemo (int demoTab, const juce::String& demoQuery)
{
    setSource (demoTab, true);
    query.setText (demoQuery, juce::dontSendNotification);
    // From here the answers drive runDemoHooks: a step below 0 means that no demonstration has
    // started, and 2 that its actions are done.
    demoStep = 0;
    if (demo.acceptBbc)
        app.settings().setValue ("bbcLicenceAccepted", true);
    updatePanels();
    if (tab != findmusic::fmaTab)
        search (true);
}

void FindMusicView::runDemoHooks()
{
    if (demoStep < 0 || demoStep >= 2)
        return;

    if (demoStep == 0)
    {
        demoStep = 1;
        // At the first answer the first item is opened and the rest waits. applyExpandAnswer calls
        // back with step 1, even after a failed expansion, and that call goes on to the rows.
        if (demo.expand && tab == findmusic::archiveTab)
            for (const auto& result : results)
                if (result.isItem)
                {
                    expand (result);
                    return;
                }
    }

    // Set before the actions below, so they run once, whatever answers come later.
    demoStep = 2;
    std::vector<OnlineTrack> rows;
    // An open item gives its tracks and a closed one gives nothing. With an open item of 3 tracks
    // followed by a single track, row 4 is the single track.
    for (const auto& result : results)
    {
        if (!result.isItem)
            rows.push_back (result);
        else if (const auto entry = expanded.find (result.id); entry != expanded.end())
            rows.insert (rows.end(), entry->second.begin(), entry->second.end());
    }

    if (demo.previewCycles > 0)
        runPreviewCycles (rows);

    const auto rowCount = (int) rows.size();
    // Rows count from 1, so row 1 reads rows[0]; 0, a negative number or one beyond the last row
    // does nothing.
    if (demo.previewRow >= 1 && demo.previewRow <= rowCount)
        toggleStream (rows[(size_t) demo.previewRow - 1]);
    if (demo.importRow >= 1 && demo.importRow <= rowCount)
    {
        const auto& row = rows[(size_t) demo.importRow - 1];
        if (findmusic::isPreviewOnly (row.source))
            importPreview (row);
        else
            importTrack (row);
    }
}
