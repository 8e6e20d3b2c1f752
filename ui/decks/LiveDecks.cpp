#include "ui/decks/LiveDecks.h"

#include "app/ShowError.h"
#include "model/AudioFileGate.h"
#include "model/FileReads.h"
#include "model/MixTimeline.h"
#include "stems/StemFiles.h"
#include "ui/decks/settings/AudioSettingsPage.h"

#include <cmath>

using tarnwick::BeatGrid;
using tarnwick::Deck;
using tarnwick::StemStatus;
using tarnwick::Track;

namespace
{
LiveDecks* runningInstance = nullptr;

constexpr double maxTickSeconds = 0.1;
constexpr double jogDegreesPerSecond = 200.0; // 33⅓ turns a minute at normal speed

bool isAfterOrAt (juce::uint32 now, juce::uint32 moment) noexcept
{
    // Millisecond counters wrap; compared by difference.
    return (juce::int32) (now - moment) >= 0;
}

/** A stored pitch range: anything but a finite number above 0 reads as the default, anything above the widest
    range as the widest; others stay as stored. */
double pitchRangeFromSetting (double stored)
{
    if (!std::isfinite (stored) || stored <= 0.0)
        return LiveDecks::defaultPitchRange;

    return juce::jmin (stored, LiveDecks::widestPitchRange);
}

/** What tells one set of stem files from another: each file's path, size and modification time. */
juce::String stemFilesSignature (const std::vector<tarnwick::StemFile>& files)
{
    juce::String signature;

    for (const auto& stem : files)
        signature << stem.file.getFullPathName() << '|' << stem.file.getSize() << '|'
                  << stem.file.getLastModificationTime().toMilliseconds() << '\n';

    return signature;
}

double finiteOr (double value, double fallback)
{
    return std::isfinite (value) ? value : fallback;
}

/** Whole minutes and seconds, truncated: 4.9 s reads "0:04". */
juce::String minutesAndSeconds (double seconds)
{
    const auto whole = std::isfinite (seconds) && seconds > 0.0 ? (juce::int64) seconds : (juce::int64) 0;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
/** The track's stored duration, or 0 (the file's own length) while it may be a guess. */
double trustedDuration (const tarnwick::Track& track)
{
    return tarnwick::Library::lengthMeasureDue (track) ? 0.0 : track.duration;
}
} // namespace

double LiveDecks::limitedRate (double ratio)
{
    return juce::jlimit (Deck::minRate, Deck::maxRate, ratio);
}

//==============================================================================
LiveDecks::LiveDecks (AppState& appState, Clock clockToUse, std::unique_ptr<tarnwick::midi::MidiDevices> midiDevices)
    : app (appState)
    , engine (appState.engine)
    , clock (std::move (clockToUse))
    , moves {tarnwick::DeckMoveCoalescer (appState.engine.getDeck (0)),
             tarnwick::DeckMoveCoalescer (appState.engine.getDeck (1))}
{
    if (!clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    decks[1].index = 1;
    runningInstance = this;

    readSettings();
    applyMixer (0);
    applyMixer (1);

    engine.setCueMix ((float) juce::jlimit (0.0, 1.0, cueMix));
    engine.setHeadphoneLevel ((float) juce::jlimit (0.0, 1.0, cueVolume));
    engine.setCrossfader (0.0);
    updatePreviewRouting();

    app.onLoadToDeck = [this] (const juce::String& trackId, int deck) { loadTrack (trackId, deck); };

    // The settings window shows the audio page from now on (registering again replaces the entry).
    AudioSettings::registerSection();

    midi = std::make_unique<MidiController> (
        app.settings(), midiDevices != nullptr ? std::move (midiDevices) : tarnwick::midi::makeSystemMidiDevices());
    midi->onCommand = [this] (const tarnwick::midi::Command& command) { handleCommand (command); };
    midi->lightState = [this] (const tarnwick::midi::Action& action) { return commandState (action); };

    startTimer (tickIntervalMs);
}

LiveDecks::~LiveDecks()
{
    stopTimer();
    // No hold check and no controller command may reach this object once it is gone.
    stemPadTimer.stopTimer();
    pendingHoldChecks.clear();
    midi.reset();
    app.onLoadToDeck = nullptr;

    if (runningInstance == this)
        runningInstance = nullptr;
}

LiveDecks* LiveDecks::instance() noexcept
{
    return runningInstance;
}

//==============================================================================
// Settings

juce::String LiveDecks::deckSettingKey (const juce::String& name, int deck)
{
    return "decks." + name + (deck == 0 ? "A" : "B");
}

void LiveDecks::readSettings()
{
    auto& settings = app.settings();

    for (auto& state : decks)
    {
        state.pitchRange = pitchRangeFromSetting (
            settings.getDoubleValue (deckSettingKey ("pitchRange", state.index), defaultPitchRange));
        state.keyLock = settings.getBoolValue (deckSettingKey ("keyLock", state.index), true);
    }

    cueMix = juce::jlimit (0.0, 1.0, finiteOr (settings.getDoubleValue ("decks.cueMix", 0.0), 0.0));
    cueVolume = juce::jlimit (0.0, 1.0, finiteOr (settings.getDoubleValue ("decks.cueVolume", 0.8), 0.8));
    previewInHeadphones = settings.getBoolValue ("decks.previewInHeadphones", true);

    // A pair that starts below −1 or has no second channel on this device means no headphone output.
    auto pair = settings.getIntValue ("decks.cueChannel", -1);
    if (pair < -1 || pair + 1 >= engine.outputChannelCount())
        pair = -1;
    engine.setHeadphonePair (pair);
}

void LiveDecks::saveSettings()
{
    auto& settings = app.settings();

    for (const auto& state : decks)
    {
        settings.setValue (deckSettingKey ("pitchRange", state.index), state.pitchRange);
        settings.setValue (deckSettingKey ("keyLock", state.index), state.keyLock);
    }

    settings.setValue ("decks.cueMix", cueMix);
    settings.setValue ("decks.cueVolume", cueVolume);
    settings.setValue ("decks.cueChannel", engine.getHeadphonePair());
    settings.setValue ("decks.previewInHeadphones", previewInHeadphones);
}

//==============================================================================
// Look-ups and status

const Track* LiveDecks::trackOf (int deck) const
{
    if (!isDeck (deck) || decks[(size_t) deck].trackId.isEmpty())
        return nullptr;

    return std::as_const (app.library).findTrack (decks[(size_t) deck].trackId);
}

Track* LiveDecks::libraryTrackOf (int deck)
{
    if (!isDeck (deck) || decks[(size_t) deck].trackId.isEmpty())
        return nullptr;

    return app.library.findTrack (decks[(size_t) deck].trackId);
}

void LiveDecks::setStatus (int deck, const juce::String& text)
{
    if (!isDeck (deck))
        return;

    decks[(size_t) deck].status = text;
    decks[(size_t) deck].statusTime = millisecondCounter();
}

juce::String LiveDecks::whyTrackWontLoad (const tarnwick::Track& track)
{
    const auto file = juce::File::isAbsolutePath (track.path) ? juce::File (track.path) : juce::File();
    const auto sayWhy = [&track] (const juce::String& why)
    { return why.isEmpty() ? why : "Couldn't load " + track.title + ": the file " + why + "."; };
    if (file == juce::File())
        return sayWhy (tarnwick::whyNotARegularFile (file)); // no path: nothing to look at

    // Shared with the look, which may outlive this wait and the decks.
    struct Look
    {
        juce::WaitableEvent answered;
        juce::String why;
    };
    const auto look = std::make_shared<Look>();
    const auto started = trackFileLooks.start ("Tarnwick track file look",
                                               [file, look]
                                               {
                                                   look->why = tarnwick::whyNotARegularFile (file);
                                                   look->answered.signal();
                                               });
    if (!started || !look->answered.wait (trackFileLookWaitMs))
        return {}; // the load looks for itself, off this thread
    return sayWhy (look->why);
}

void LiveDecks::reportError (const juce::String& message)
{
    if (onError)
        onError (message);
    else
        showError (message);
}

double LiveDecks::nowMs() const
{
    return clock();
}

juce::uint32 LiveDecks::millisecondCounter() const
{
    return (juce::uint32) (juce::int64) std::floor (nowMs());
}

double LiveDecks::expectedPosition (int deck) const
{
    return moves[(size_t) deck].expectedPosition();
}

void LiveDecks::sendHeldMove (int deck)
{
    moves[(size_t) deck].sendNow();
}

//==============================================================================
// Loading

void LiveDecks::loadTrack (const juce::String& trackId, int deck)
{
    if (autoMix.has_value())
        loadDuringAutoMix (trackId, deck);
    else
        loadTrackNow (trackId, deck, true);
}

bool LiveDecks::loadTrackNow (const juce::String& trackId, int deck, bool switchToDecks)
{
    if (!isDeck (deck))
        return false;

    const auto* found = app.library.findTrack (trackId);
    if (found == nullptr)
        return false;

    // Copied: the split request below saves the library, which may move its tracks.
    const Track track = *found;

    if (const auto why = whyTrackWontLoad (track); why.isNotEmpty())
    {
        reportError (why);
        return false;
    }

    return loadTrackUnlooked (track, deck, switchToDecks);
}

bool LiveDecks::loadTrackUnlooked (const Track& track, int deck, bool switchToDecks)
{
    const juce::File file = juce::File::isAbsolutePath (track.path) ? juce::File (track.path) : juce::File();
    const auto grid = track.beatGrid();
    const auto stems = stemFiles (track.id).value_or (std::vector<tarnwick::StemFile> {});
    auto& target = deckAt (deck);

    // A length stored before the track's frames were counted may be a guess: the file's own length stands until the
    // measure, which can run now that the file is there, has corrected it.
    app.library.measureLengthIfDue (track.id);
    if (!target.load (file, stems, grid, trustedDuration (track)))
        return false; // the queue refused it: the deck plays on what it had

    waitingTracks[(size_t) deck].reset();
    if (target.isLoadWaiting())
        waitingTracks[(size_t) deck] =
            WaitingTrack {track, stemFilesSignature (stems), target.unreadableStemsCount(), target.droppedLoadsCount()};
    else
        takeOverLoad (deck, track, stemFilesSignature (stems), target.unreadableStemsCount());

    if (switchToDecks)
        app.setScreen (AppState::liveDecksScreen);

    return true;
}

void LiveDecks::takeOverLoad (int deck, const Track& track, const juce::String& stemsSignature,
                              juce::uint32 unreadableStemsBefore)
{
    auto& target = deckAt (deck);

    // Stems found unreadable since the load was asked for are this load's; earlier ones belonged to what the deck held.
    stemsGiven[(size_t) deck] = stemsSignature;
    unreadableStemsSeen[(size_t) deck] = unreadableStemsBefore;
    unreadableStemsUntold[(size_t) deck] = false;

    moves[(size_t) deck].discard();
    jogBends[(size_t) deck].reset();
    target.setRate (1.0);

    if (track.cuePoint.has_value())
        target.seek (*track.cuePoint);

    // Only a track without stems that has a model to split with; the new stems reach the deck in the tick.
    if (track.stemStatus == StemStatus::notSplit)
        if (const auto stemCount = app.stems.effectiveStemCount();
            StemService::modelMissingMessage (stemCount).isEmpty())
            app.stems.split (juce::StringArray (track.id), stemCount, false);

    auto& state = decks[(size_t) deck];
    state.trackId = track.id;
    state.playing = false;
    state.pitchPercent = 0.0;
    state.synced = false;
    state.stemMuted = {};
    state.soloStem = -1;
    state.loopOn = false;
    state.loopStart.reset();
    state.autoStemGainsOn = false;
    // The load ended the deck's waiting synced start on the audio thread: its light goes with it. Whether it
    // waits for a beat or a bar is the DJ's choice and stays.
    state.playOnNextArmed = false;

    for (size_t slot = 0; slot < state.hotCues.size(); ++slot)
        state.hotCues[slot] = track.hotCues[slot];

    // The cue point, else the load's own start: the first beat with a grid, else 0.
    state.position = expectedPosition (deck);
    state.status = {};

    applyMixer (deck);
}

void LiveDecks::followWaitingLoad (int deck)
{
    auto& waiting = waitingTracks[(size_t) deck];
    const auto& target = deckAt (deck);

    if (!waiting.has_value() || target.isLoadWaiting())
        return;

    const auto taken = std::move (*waiting);
    waiting.reset();

    if (target.droppedLoadsCount() != taken.droppedLoadsBefore)
        setStatus (deck, "Couldn't load " + taken.track.title + ": its file couldn't be read");
    else
        takeOverLoad (deck, taken.track, taken.stemsSignature, taken.unreadableStemsBefore);
}

void LiveDecks::noteWhatTheDeckWaitsFor (int deck, double now)
{
    const auto& target = deckAt (deck);
    auto& watch = driveWatches[(size_t) deck];
    const auto waitingMedia = target.getWaitingMedia();
    const auto media = waitingMedia != nullptr ? waitingMedia : target.getLoadedMedia();
    const auto reads = media != nullptr ? media->readsReturned.load() : (std::uint64_t) 0;

    if (watch.media.lock() != media)
    {
        watch.media = media;
        watch.drive.restart (reads, now);
    }
    const auto noAnswer = watch.drive.doesntAnswer (reads, now);
    const auto framesRanOut = target.waitsForFrames();

    if (!framesRanOut)
        watch.readsWhenFramesRanOut.reset();
    else if (!watch.readsWhenFramesRanOut.has_value())
        watch.readsWhenFramesRanOut = reads;

    auto& waiting = decks[(size_t) deck].waiting;
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

    if (const auto& next = waitingTracks[(size_t) deck]; next.has_value())
        waiting = "Loading \"" + next->track.title + "\"" + (noAnswer ? ": the drive doesn't answer" : ellipsis);
    else if (trackOf (deck) != nullptr && !target.isLoaded() && !target.loadFailed())
        waiting = noAnswer ? "Loading: the drive doesn't answer" : ""; // the panel says it loads
    else if (framesRanOut)
        waiting = noAnswer ? "Waiting for the drive: it doesn't answer"
                  : reads != *watch.readsWhenFramesRanOut
                      ? "Waiting for the drive: it reads slower than the track plays"
                      : "Waiting for the drive" + ellipsis;
    else
        waiting = {};
}

void LiveDecks::loadFile (const juce::String& fullPath, int deck)
{
    if (!isDeck (deck))
        return;

    if (const auto* known = app.library.findTrackByPath (fullPath))
    {
        loadTrack (known->id, deck);
        return;
    }

    if (app.library.importFiles (juce::StringArray (fullPath)) > 0)
    {
        if (const auto* imported = app.library.findTrackByPath (fullPath))
        {
            loadTrack (imported->id, deck);
            return;
        }
    }

    const auto name = juce::File::isAbsolutePath (fullPath) ? juce::File (fullPath).getFileName()
                                                            : fullPath.fromLastOccurrenceOf ("/", false, false);
    setStatus (deck, "Couldn't open " + name);
}

//==============================================================================
// The tick

void LiveDecks::timerCallback()
{
    const auto nowHiRes = nowMs();
    const auto elapsedSeconds =
        previousTickMs.has_value() ? juce::jlimit (0.0, maxTickSeconds, (nowHiRes - *previousTickMs) / 1000.0) : 0.0;
    previousTickMs = nowHiRes;

    const auto now = millisecondCounter();
    const auto checkStemsNow = (juce::int32) (now - lastStemCheck) > (juce::int32) stemCheckIntervalMs;

    if (checkStemsNow)
        lastStemCheck = now;

    for (int deck = 0; deck < numDecks; ++deck)
        tickDeck (deck, elapsedSeconds, now, checkStemsNow);

    tickAutoMix();
}

void LiveDecks::tickDeck (int deck, double elapsedSeconds, juce::uint32 now, bool checkStemsNow)
{
    auto& state = decks[(size_t) deck];
    auto& target = deckAt (deck);

    // A status that has shown its time goes first, so that one waiting for the line follows it in the same tick.
    if (state.status.isNotEmpty() && (juce::int32) (now - state.statusTime) > (juce::int32) statusLifetimeMs)
        state.status = {};

    moves[(size_t) deck].sendWhenReady();
    noteUnreadableStems (deck); // lets the deck take a load that waited
    followWaitingLoad (deck);
    noteCutShortFile (deck);

    if (const auto* track = trackOf (deck))
    {
        followAnalysis (deck, *track);

        if (checkStemsNow)
            checkStems (deck, *track);
    }

    const auto wasPlaying = state.playing;
    state.position = expectedPosition (deck);
    state.level = target.getPeakLevel();
    state.playing = target.isPlaying();
    noteWhatTheDeckWaitsFor (deck, nowMs());

    // A file that ends early stops the deck before the track's end: it says why there too, not only at the load.
    constexpr double endToleranceSeconds = 0.05;
    if (wasPlaying && !state.playing && target.isCutShort() &&
        state.position >= target.duration() - endToleranceSeconds)
        setStatus (deck, whyTheFileEndsEarly (target));

    if (state.playOnNextArmed && (state.playing || !deckAt (1 - deck).isPlaying()))
    {
        // A leader that stopped takes the armed start with it; a start still waiting would fire whenever
        // the leader next played.
        if (!state.playing)
            target.pause();
        state.playOnNextArmed = false;
    }

    if (state.playing)
        state.jogPhase += elapsedSeconds * jogDegreesPerSecond * target.getRate();

    if (auto& bend = jogBends[(size_t) deck]; bend.has_value() && isAfterOrAt (now, bend->untilMs))
    {
        target.setRate (limitedRate (bend->restoreRatio));
        bend.reset();
    }
}

void LiveDecks::followAnalysis (int deck, const Track& track)
{
    // An analysis that finished (or a tempo removed) after the load reaches the deck here.
    auto& target = deckAt (deck);
    const auto trackGrid = track.beatGrid();

    if (trackGrid != target.getBeatGrid())
        target.setBeatGrid (trackGrid);
}

void LiveDecks::checkStems (int deck, const Track& track)
{
    auto& target = deckAt (deck);
    const auto trackReady = track.stemStatus == StemStatus::ready;

    // Stems set aside since the load, split from a read that had the track's audio elsewhere than its grid, which
    // moved with the audio, has it now: the deck goes on from the track's own file until stems of it come.
    if (target.hasStems() && presentStems (track.id).empty() && stemsOfAnEarlierReadFolder (track.id).isDirectory() &&
        juce::File::isAbsolutePath (track.path))
    {
        if (target.handOver (juce::File (track.path), {}, track.beatGrid(), trustedDuration (track)))
        {
            stemsGiven[(size_t) deck] = {};
            decks[(size_t) deck].stemMuted = {};
            decks[(size_t) deck].soloStem = -1;
            applyMixer (deck);
        }
        return;
    }

    // While a track that the deck plays as stems is split again, its files are in flux: wait for the result.
    if (!trackReady && target.hasStems())
        return;

    const auto deckStemCount = target.hasStems() ? (size_t) target.getStemKinds().size() : (size_t) 0;

    if (presentStems (track.id).size() != deckStemCount)
        reloadStemsIfChanged (deck);
}

void LiveDecks::reloadStemsIfChanged (int deck)
{
    const auto* track = trackOf (deck);
    if (track == nullptr)
        return;

    const auto files = stemFiles (track->id);
    auto& target = deckAt (deck);

    if (!juce::File::isAbsolutePath (track->path))
        return;

    // A single stem is never played alone, so it would change nothing but be decoded again every check.
    if (!files.has_value() || files->size() < 2 ||
        (target.hasStems() && (size_t) target.getStemKinds().size() == files->size()))
        return;

    // Stems that could not be read are tried again only once they change (a new split writes new files).
    const auto signature = stemFilesSignature (*files);
    if (signature == unreadableStems[(size_t) deck])
        return;

    // Handed over in place: the deck plays on (position, tempo, loop, a waiting start) from what it has until
    // the stems are decoded where it plays, so a synced deck keeps its beat.
    if (!target.handOver (juce::File (track->path), *files, track->beatGrid(), trustedDuration (*track)))
        return; // the queue refused it: the next stem check tries again

    stemsGiven[(size_t) deck] = signature;
    auto& state = decks[(size_t) deck];

    state.stemMuted = {};
    state.soloStem = -1;
    applyMixer (deck);
}

void LiveDecks::noteUnreadableStems (int deck)
{
    auto& target = deckAt (deck);
    target.releaseRetiredMedia(); // takes back a hand-over whose files did not open, or goes on to the file

    if (const auto failures = target.unreadableStemsCount(); failures != unreadableStemsSeen[(size_t) deck])
    {
        // The deck plays the track as it was, or its own file; the files are remembered so that they are not
        // tried every second.
        unreadableStemsSeen[(size_t) deck] = failures;
        unreadableStems[(size_t) deck] = stemsGiven[(size_t) deck];
        unreadableStemsUntold[(size_t) deck] = true;
    }

    // Told once what plays in their place is known: when nothing of the track can play, the deck's panel says
    // that already, and once is enough.
    if (unreadableStemsUntold[(size_t) deck] && !target.isHandingOver())
    {
        if (target.holdsNothingToPlay())
        {
            unreadableStemsUntold[(size_t) deck] = false;
        }
        else if (target.isLoaded())
        {
            unreadableStemsUntold[(size_t) deck] = false;
            setStatus (deck, "Couldn't read the stems");
        }
    }
}

void LiveDecks::noteCutShortFile (int deck)
{
    const auto& target = deckAt (deck);

    // Waits for the status line: told in the same tick as the stems that could not be read, it would hide them.
    if (target.isHandingOver() || !target.isCutShort() || decks[(size_t) deck].status.isNotEmpty())
        return;

    // Once per load: the waveform drawn from the analysis shows more than the file now holds.
    const auto media = target.getLoadedMedia();
    if (cutShortTold[(size_t) deck].lock() == media)
        return;

    cutShortTold[(size_t) deck] = media;
    setStatus (deck, whyTheFileEndsEarly (target));
}

juce::String LiveDecks::whyTheFileEndsEarly (const Deck& deck)
{
    if (deck.readsFailed())
        return "This file couldn't be read past " + minutesAndSeconds (deck.duration()) +
               ": the system reported an error while reading it";

    return "This file is cut short: it ends at " + minutesAndSeconds (deck.duration());
}

//==============================================================================
// Mixer

void LiveDecks::applyMixer (int deck)
{
    if (!isDeck (deck))
        return;

    const auto& state = decks[(size_t) deck];
    auto& target = deckAt (deck);
    target.setEq ((float) state.eqLow, (float) state.eqMid, (float) state.eqHigh);
    target.setFilter ((float) juce::jlimit (-1.0, 1.0, state.filter));
    target.setVolume ((float) state.volume);
    target.setKeyLock (state.keyLock);
    applyEffects (deck);
}

void LiveDecks::applyEffects (int deck)
{
    if (!isDeck (deck))
        return;

    const auto& state = decks[(size_t) deck];
    auto& target = deckAt (deck);

    for (size_t effect = 0; effect < state.effectOn.size(); ++effect)
        target.setEffect ((int) effect + 1, state.effectOn[effect],
                          (float) juce::jlimit (0.0, 1.0, state.effectAmount[effect]));

    target.setEchoBeats ((float) state.echoBeats);
}

void LiveDecks::updatePreviewRouting()
{
    app.preview.setInHeadphonesOnly (engine.hasHeadphoneOutput() && previewInHeadphones);
}
