#include "audio/Deck.h"

#include "audio/DeckEngine.h"
#include "model/AudioFileTypes.h"

#include <cmath>

namespace tarnwick
{
Deck::Deck (DeckEngine& owner, int index)
    : engine (owner)
    , deckIndex (index)
{
    const auto initialGains = slotGainsFor ({}, {});

    for (size_t slot = 0; slot < slotGains.size(); ++slot)
        slotGains[slot].store (initialGains[slot]);
}

Deck::~Deck()
{
    cancelDecoding();
}

void Deck::cancelDecoding()
{
    for (auto& liveOne : liveMedia)
        liveOne->cancelled.store (true);
}

//==============================================================================
// Commands

bool Deck::post (const Command& command)
{
    releaseReplacedMedia();
    return commandQueue.push (command, [this] { postedCount.fetch_add (1); });
}

void Deck::releaseRetiredMedia()
{
    releaseReplacedMedia();
    postWaitingLoadWhenDue();
    fallBackFromUnreadableStems();

    if (retiredMedia.empty() && !handOverPending && !stemsMayFail() && !waitingLoad.has_value())
        stopTimer();
}

bool Deck::stemsMayFail() const noexcept
{
    return loadedMedia != nullptr && loadedMedia->usesStems && !loadedMedia->ready.load (std::memory_order_acquire);
}

void Deck::fallBackFromUnreadableStems()
{
    if (handOverPending || loadedMedia == nullptr || !loadedMedia->usesStems || !loadedMedia->failed.load())
        return;

    // Handed over rather than loaded, so that what was asked of the deck meanwhile (a cue, play, a synced
    // start) stays, and the failed stems are freed once the audio thread has let go of them.
    if (handOver (juce::File (filePath), {}, beatGrid, givenTrackSeconds))
        ++unreadableStems;
    // Otherwise the queue refused it: the timer tries again.
}

void Deck::releaseReplacedMedia()
{
    const auto applied = appliedCount.load();

    if (handOverPending && !isBefore (applied, postedCount.load()))
    {
        const auto* playing = playingMedia.load();

        if (playing == loadedMedia.get())
        {
            // The audio thread switched: the old media's gain slots are free again.
            handOverPending = false;
            handedOverStemKinds.clear();
            publishStemGains();
        }
        else if (loadedMedia->failed.load() && stagedSeen.load() != loadedMedia.get())
        {
            // The new files did not open, and the audio thread has let go of them (it drops failed media in its
            // next block): the deck plays on what it had, which is its media again.
            const auto kept = std::find_if (retiredMedia.begin(), retiredMedia.end(),
                                            [playing] (const RetiredMedia& r) { return r.media.get() == playing; });

            if (kept != retiredMedia.end())
            {
                loadedMedia->cancelled.store (true);
                std::erase (liveMedia, loadedMedia);
                loadedMedia = kept->media;
                retiredMedia.erase (kept);
                stemKinds = handedOverStemKinds;
                handOverPending = false;
                ++unreadableStems;
                handedOverStemKinds.clear();
                publishStemGains();
            }
        }
    }

    for (auto it = retiredMedia.begin(); it != retiredMedia.end();)
    {
        // A hand-over leaves the old media playing after its command was applied, until the new one can play.
        if (isBefore (applied, it->sequence) || it->media.get() == playingMedia.load())
        {
            ++it;
            continue;
        }

        // The audio thread applied the load that replaced this media, so nothing reaches it through `media`.
        it->media->cancelled.store (true);
        std::erase (liveMedia, it->media);
        it = retiredMedia.erase (it);
    }
}

void Deck::timerCallback()
{
    releaseRetiredMedia();
}

bool Deck::play()
{
    if (loadedMedia == nullptr)
        return false;

    if (!post ({CommandType::play}))
        return false;

    expectedPlaying = true;
    expectedSequence = postedCount.load();
    return true;
}

bool Deck::pause()
{
    if (!post ({CommandType::pause}))
        return false;

    expectedPlaying = false;
    expectedSequence = postedCount.load();
    return true;
}

bool Deck::seek (double seconds)
{
    if (!std::isfinite (seconds))
        return false;

    auto target = seconds;

    if (const auto length = duration(); length > 0.0)
        target = juce::jmin (target, length);

    target = juce::jmax (0.0, target);
    const auto wasPlaying = isPlaying();

    if (!post ({CommandType::seek, target}))
        return false;

    expectedPosition = target;
    hasExpectedPosition = true;
    expectedPlaying = wasPlaying;
    expectedSequence = postedCount.load();
    return true;
}

bool Deck::jump (double offsetSeconds)
{
    if (!std::isfinite (offsetSeconds))
        return false;

    const auto fromSeconds = position();
    const auto wasPlaying = isPlaying();
    auto target = juce::jmax (0.0, fromSeconds + offsetSeconds);

    if (const auto length = duration(); length > 0.0)
        target = juce::jmin (target, length);

    if (!post ({CommandType::jump, offsetSeconds}))
        return false;

    expectedPosition = target;
    hasExpectedPosition = true;
    expectedPlaying = wasPlaying;
    expectedSequence = postedCount.load();
    return true;
}

bool Deck::setLoop (double inSeconds, double outSeconds)
{
    if (!std::isfinite (inSeconds) || !std::isfinite (outSeconds))
        return false;

    return post ({CommandType::setLoop, inSeconds, outSeconds});
}

bool Deck::clearLoop()
{
    return post ({CommandType::clearLoop});
}

bool Deck::startSynced (int leaderIndex, double leaderBeatSeconds, double ownStartSeconds, double unitSeconds)
{
    if (!std::isfinite (leaderBeatSeconds) || !std::isfinite (ownStartSeconds) || !std::isfinite (unitSeconds))
        return false;

    return post (
        {CommandType::syncedStart, leaderBeatSeconds, ownStartSeconds, juce::jmax (0.0, unitSeconds), leaderIndex});
}

void Deck::setRate (double newRate)
{
    if (!std::isfinite (newRate))
        return;

    rate = juce::jlimit (minRate, maxRate, newRate);
    audioRate.store (rate);
}

void Deck::setKeyLock (bool shouldLockKey)
{
    keyLock = shouldLockKey;
    audioKeyLock.store (shouldLockKey);
}

double Deck::position() const
{
    if (hasExpectedPosition && isBefore (appliedCount.load(), expectedSequence))
        return expectedPosition;

    return published.positionSeconds();
}

bool Deck::isPlaying() const
{
    if (isBefore (appliedCount.load(), expectedSequence))
        return expectedPlaying;

    return published.isPlaying();
}

std::optional<Deck::Snapshot> Deck::snapshot() const
{
    const auto values = published.read();

    if (!values.has_value() || !values->playing || values->waitsForFrames)
        return std::nullopt;

    return Snapshot {values->positionSeconds, values->sampleClock, values->rate};
}

//==============================================================================
// Loading

std::shared_ptr<Deck::Media> Deck::makeMedia (const juce::File& file, const std::vector<StemFile>& stems,
                                              juce::Array<Stem>& kinds, juce::Array<juce::File>& files,
                                              double playSeconds, double trackSeconds)
{
    auto newMedia = std::make_shared<Media>();
    kinds.clear();
    files.clear();

    // A single stem is never played alone: it would silence the rest of the track.
    if (stems.size() >= 2)
    {
        for (const auto& stem : stems)
        {
            if (files.size() == Media::maxFiles)
                break;

            files.add (stem.file);
            kinds.add (stem.stem);
        }
    }
    else
    {
        files.add (file);
    }

    newMedia->fileCount = files.size();
    newMedia->usesStems = !kinds.isEmpty();
    newMedia->trackSeconds = std::isfinite (trackSeconds) && trackSeconds > 0.0 ? trackSeconds : 0.0;
    newMedia->playSeconds.store (std::isfinite (playSeconds) ? playSeconds : 0.0);
    return newMedia;
}

void Deck::startDecoding (const std::shared_ptr<Media>& newMedia, const juce::Array<juce::File>& files)
{
    if (!engine.startDecode ([weakMedia = std::weak_ptr<Media> (newMedia), files] { decodeMedia (weakMedia, files); }))
        newMedia->failed.store (true);
}

bool Deck::load (const juce::File& file, const std::vector<StemFile>& stems, std::optional<BeatGrid> grid,
                 double trackSeconds)
{
    const auto startSeconds = grid.has_value() && std::isfinite (grid->firstBeat) ? grid->firstBeat : 0.0;
    juce::Array<Stem> kinds;
    juce::Array<juce::File> files;
    auto newMedia = makeMedia (file, stems, kinds, files, startSeconds, trackSeconds);
    dropWaitingLoad();

    // A file whose drive doesn't answer would silence the music for as long as it opens: the deck plays on until
    // the new files can play.
    if (isPlaying())
    {
        startDecoding (newMedia, files);
        liveMedia.push_back (newMedia);
        waitingLoad = WaitingLoad {std::move (newMedia), file, kinds, grid, startSeconds};
        startTimer (mediaReleaseIntervalMs);
        return true;
    }

    // Queued first: when the queue refuses the load, the audio thread keeps playing the current media, so
    // nothing here may change and that media must not be retired.
    if (!queueLoad (newMedia, file, kinds, grid, startSeconds))
        return false;

    startDecoding (newMedia, files);
    return true;
}

bool Deck::queueLoad (std::shared_ptr<Media> newMedia, const juce::File& file, const juce::Array<Stem>& kinds,
                      std::optional<BeatGrid> grid, double startSeconds)
{
    if (!post ({CommandType::load, startSeconds, 0.0, 0.0, 0, newMedia.get()}))
        return false;

    const auto loadSequence = postedCount.load();
    replaceLoadedMedia (newMedia, loadSequence);
    filePath = file.getFullPathName();
    givenTrackSeconds = newMedia->trackSeconds;
    stemKinds = kinds;
    handOverPending = false;
    handedOverStemKinds.clear();

    stemControls = {};
    publishStemGains();
    effects.resetEchoOutForLoad();

    setBeatGrid (grid);

    // Stems that turn out unreadable give way to the track's own file: watched until they open.
    if (stemsMayFail())
        startTimer (mediaReleaseIntervalMs);

    expectedPosition = startSeconds;
    hasExpectedPosition = true;
    expectedSequence = loadSequence;
    expectedPlaying = false;
    return true;
}

void Deck::postWaitingLoadWhenDue()
{
    if (!waitingLoad.has_value())
        return;

    const auto& media = *waitingLoad->media;
    const auto failed = media.failed.load();

    if (isPlaying())
    {
        // Files that can't be read never stop the music; stems that can't give way to the track's own file as they do
        // on any load.
        if (failed && !media.usesStems)
        {
            dropWaitingLoad();
            ++droppedLoads;
            return;
        }

        const auto canPlay =
            media.ready.load (std::memory_order_acquire) &&
            media.isDecodedAhead (media.decodeStartFrame, (juce::int64) (handOverLeadSeconds * media.sampleRate),
                                  media.decodedFrames.load (std::memory_order_acquire));
        if (!failed && !canPlay)
            return;
    }

    auto due = std::move (*waitingLoad);
    waitingLoad.reset();

    if (!queueLoad (due.media, due.file, due.kinds, due.grid, due.startSeconds))
        waitingLoad = std::move (due); // the queue refused it: the timer tries again
}

void Deck::dropWaitingLoad()
{
    if (!waitingLoad.has_value())
        return;

    waitingLoad->media->cancelled.store (true);
    std::erase (liveMedia, waitingLoad->media);
    waitingLoad.reset();
}

bool Deck::handOver (const juce::File& file, const std::vector<StemFile>& stems, std::optional<BeatGrid> grid,
                     double trackSeconds)
{
    juce::Array<Stem> kinds;
    juce::Array<juce::File> files;
    auto newMedia = makeMedia (file, stems, kinds, files, position(), trackSeconds);

    if (!post ({CommandType::handOver, 0.0, 0.0, 0.0, 0, newMedia.get()}))
        return false;

    startDecoding (newMedia, files);

    // The stems of what plays until the switch: its gain slots stay published meanwhile.
    if (!handOverPending)
        handedOverStemKinds = stemKinds;

    handOverPending = true;
    replaceLoadedMedia (newMedia, postedCount.load());
    filePath = file.getFullPathName();
    givenTrackSeconds = newMedia->trackSeconds;
    stemKinds = kinds;

    stemControls = {};
    publishStemGains();
    setBeatGrid (grid);
    return true;
}

void Deck::replaceLoadedMedia (std::shared_ptr<Media> newMedia, juce::uint32 commandSequence)
{
    if (loadedMedia != nullptr)
    {
        retiredMedia.push_back ({loadedMedia, commandSequence});
        // A decoded track can take hundreds of megabytes: free it soon after the audio thread has switched,
        // not only when the next command happens to be posted.
        startTimer (mediaReleaseIntervalMs);
    }

    loadedMedia = std::move (newMedia);

    // A load that waited is live already.
    if (std::find (liveMedia.begin(), liveMedia.end(), loadedMedia) == liveMedia.end())
        liveMedia.push_back (loadedMedia);
}

void Deck::decodeMedia (std::weak_ptr<Media> weakMedia, juce::Array<juce::File> files)
{
    // Holding the pointer for the whole job keeps the media alive while it is written.
    if (auto media = weakMedia.lock())
        Media::decode (*media, files, sharedFormatManager());
}

void Deck::setBeatGrid (std::optional<BeatGrid> grid)
{
    beatGrid = grid;
    gridBpm.store (grid.has_value() ? grid->bpm : 0.0);
}

const Deck::Media* Deck::reportedMedia() const noexcept
{
    // A hand-over whose new files did not open changes nothing: until it is taken back, the deck reports
    // the media it still plays (kept alive in the retired list while the audio thread plays it).
    if (handOverPending && loadedMedia != nullptr && loadedMedia->failed.load())
        if (const auto* playing = playingMedia.load(); playing != nullptr)
            return playing;

    return loadedMedia.get();
}

double Deck::duration() const
{
    const auto* reported = reportedMedia();

    if (reported == nullptr || !reported->ready.load (std::memory_order_acquire))
        return 0.0;

    return (double) reported->endFrame.load (std::memory_order_acquire) / reported->sampleRate;
}

float Deck::loadProgress() const
{
    const auto* reported = reportedMedia();

    if (reported == nullptr || !reported->ready.load (std::memory_order_acquire))
        return 0.0f;

    if (reported->lengthFrames <= 0)
        return 1.0f;

    return (float) ((double) reported->decodedFrames.load (std::memory_order_acquire) /
                    (double) reported->lengthFrames);
}

bool Deck::loadFailed() const
{
    // Stems that did not open are no failed load: the deck goes on to the track's own file.
    const auto* reported = reportedMedia();
    return reported != nullptr && reported->failed.load() && !reported->usesStems;
}

bool Deck::isLoaded() const
{
    const auto* reported = reportedMedia();
    return reported != nullptr && reported->ready.load (std::memory_order_acquire) && !reported->failed.load();
}

bool Deck::holdsNothingToPlay() const
{
    return loadFailed() || (isLoaded() && duration() <= 0.0);
}

bool Deck::isCutShort() const
{
    const auto* reported = reportedMedia();
    return reported != nullptr && reported->cutShort.load();
}

bool Deck::readsFailed() const
{
    const auto* reported = reportedMedia();
    return reported != nullptr && reported->readFailed.load();
}

//==============================================================================
// Stem controls

void Deck::setStemGains (std::map<Stem, double> gains)
{
    stemControls.gains = std::move (gains);
    publishStemGains();
}

void Deck::clearStemGains()
{
    stemControls.gains.clear();
    publishStemGains();
}

void Deck::setSoloStem (int decodedStemIndex)
{
    stemControls.soloStem = decodedStemIndex;
    publishStemGains();
}

void Deck::setStemMuted (int decodedStemIndex, bool muted)
{
    if (juce::isPositiveAndBelow (decodedStemIndex, maxDeckStems))
        stemControls.muted[(size_t) decodedStemIndex] = muted;

    publishStemGains();
}

void Deck::publishStemGains()
{
    auto gains = slotGainsFor (stemKinds, stemControls);

    // While a hand-over waits, the old media plays from its own slots: a whole file from slot 0, which stems
    // leave at 0. Stems of both use the new ones' slots.
    if (handOverPending && handedOverStemKinds.isEmpty())
        gains[0] = slotGainsFor ({}, stemControls)[0];

    for (size_t slot = 0; slot < slotGains.size(); ++slot)
        slotGains[slot].store (gains[slot]);
}

float Deck::stemGain (Stem stem) const
{
    const auto found = stemControls.gains.find (stem);
    return found == stemControls.gains.end() ? 1.0f : (float) found->second;
}

float Deck::slotGain (int slot) const noexcept
{
    return juce::isPositiveAndBelow (slot, numGainSlots) ? slotGains[(size_t) slot].load() : 0.0f;
}

//==============================================================================
// Audio thread

void Deck::prepare (double deviceSampleRate)
{
    sampleRate = deviceSampleRate > 0.0 ? deviceSampleRate : 44100.0;
    stretcher.prepare ({sampleRate, 512, 2}, true);

    if (stretchInput.getNumChannels() != 2 || stretchInput.getNumSamples() != stretchInputFrames)
        stretchInput.setSize (2, stretchInputFrames);

    effects.prepare (sampleRate);

    reprime = true;
}

void Deck::drainCommands() noexcept
{
    const auto count = commandQueue.readAll ([this] (const Command& command) { apply (command); });

    // Counted before the slots are handed back, so the message thread never sees a free slot whose
    // command it cannot yet count as applied.
    appliedCount.fetch_add ((juce::uint32) count);
    adoptStagedMedia();
    settleStartAndLoop();
    commandQueue.release (count);
}

void Deck::apply (const Command& command) noexcept
{
    switch (command.type)
    {
        case CommandType::load:
            media = command.media;
            stage (nullptr);
            playingMedia.store (media);
            playing = false;
            positionFrames = 0.0;
            loopInSeconds = loopOutSeconds = -1.0;
            loopInFrame = loopOutFrame = -1;
            syncPending = false;
            effects.clearEchoOutLine();
            pendingStartSeconds = command.seconds;
            pendingStart = true;
            reprime = true;
            break;

        case CommandType::play:
            if (media != nullptr)
            {
                playing = true;
                reprime = true;
            }
            break;

        case CommandType::pause:
            playing = false;
            syncPending = false;
            break;

        case CommandType::seek:
            pendingStartSeconds = command.seconds;
            pendingStart = true;
            reprime = true;
            break;

        case CommandType::jump:
            if (mediaUsable())
            {
                // Kept inside the track: from far past a short loop's end, wrapping back would take ages.
                positionFrames = juce::jlimit (0.0, (double) media->lengthFrames,
                                               positionFrames + command.seconds * media->sampleRate);
                reprime = true;
            }
            break;

        case CommandType::setLoop:
            leaveLoopFrames();
            loopInSeconds = command.seconds;
            loopOutSeconds = command.seconds2;
            break;

        case CommandType::clearLoop:
            leaveLoopFrames();
            loopInSeconds = loopOutSeconds = -1.0;
            break;

        case CommandType::handOver:
            stage (command.media);
            break;

        case CommandType::syncedStart:
            syncLeader = command.leader;
            syncLeaderBeat = command.seconds;
            syncStartSeconds = command.seconds2;
            syncUnitSeconds = command.seconds3;
            syncPending = true;
            break;

        default:
            break; // an unknown type is ignored
    }
}

bool Deck::mediaUsable() const noexcept
{
    return media != nullptr && media->ready.load (std::memory_order_acquire) && !media->failed.load();
}

void Deck::stage (Media* next) noexcept
{
    stagedMedia = next;
    stagedSeen.store (next);
}

void Deck::adoptStagedMedia() noexcept
{
    if (stagedMedia == nullptr)
        return;

    // Nothing plays yet (the current media failed or is still opening): nothing to keep, switch at once.
    if (!mediaUsable())
    {
        media = stagedMedia;
        stage (nullptr);
        playingMedia.store (media);
        reprime = true;
        return;
    }

    if (stagedMedia->failed.load())
    {
        stage (nullptr); // the current media plays on
        return;
    }

    // The decode job starts where the deck is when it gets there.
    stagedMedia->playSeconds.store (positionFrames / media->sampleRate, std::memory_order_relaxed);

    if (!stagedMedia->ready.load (std::memory_order_acquire))
        return;

    const auto rateChange = stagedMedia->sampleRate / media->sampleRate;
    const auto decoded = stagedMedia->decodedFrames.load (std::memory_order_acquire);
    const auto first =
        juce::jlimit ((juce::int64) 0, stagedMedia->lengthFrames, (juce::int64) (positionFrames * rateChange));
    const auto ahead = (juce::int64) (handOverLeadSeconds * stagedMedia->sampleRate);

    if (!holdsWhatPlaysNext (*stagedMedia, decoded, first, ahead, rateChange))
        return;

    media = stagedMedia;
    stage (nullptr);
    playingMedia.store (media);
    readableFrames = decoded;

    if (rateChange != 1.0)
    {
        // Same track, other file rate: the same moment in the new frames, the loop found again.
        positionFrames *= rateChange;
        loopInFrame = loopOutFrame = -1;
        reprime = true;
    }
    // Otherwise the stretcher reads on from the same frame of the new files without a seam.
}

bool Deck::holdsWhatPlaysNext (const Media& candidate, juce::int64 decoded, juce::int64 first, juce::int64 frames,
                               double rateChange) const noexcept
{
    if (!loopActive())
        return candidate.isDecodedAhead (first, frames, decoded);

    // A loop sends the read position back to its start: that part must be there too.
    const auto loopIn = (juce::int64) ((double) loopInFrame * rateChange);
    const auto loopOut = juce::jmin (candidate.lengthFrames, (juce::int64) ((double) loopOutFrame * rateChange));
    const auto untilTheWrap = first < loopOut ? juce::jmin (frames, loopOut - first) : frames;
    return candidate.isDecodedAhead (first, untilTheWrap, decoded) &&
           candidate.isDecodedRange (loopIn, loopOut, decoded);
}

juce::int64 Deck::framesAChunkReads (int numFrames, double step) const noexcept
{
    const auto played = (juce::int64) std::ceil ((double) numFrames * step) + 3; // and the interpolation's neighbours

    if (!keyLockSeen)
        return played;

    // Fed ahead of the position by the stretcher's latencies, and up to a quarter more while its lead is corrected.
    return played * 2 + stretcher.inputLatency() + (juce::int64) std::ceil (stretcher.outputLatency() * maxRate);
}

void Deck::settleStartAndLoop() noexcept
{
    if (!mediaUsable())
    {
        // A seek made while the files open (a cue point) is where decoding starts.
        if (media != nullptr && pendingStart)
            media->playSeconds.store (pendingStartSeconds, std::memory_order_relaxed);
        return;
    }

    if (pendingStart)
    {
        const auto startFrame = pendingStartSeconds * media->sampleRate;
        positionFrames = startFrame < 0.0 ? 0.0 : juce::jmin (startFrame, (double) media->lengthFrames);
        pendingStart = false;
        reprime = true;
    }

    if (loopInSeconds >= 0.0 && loopInFrame < 0)
    {
        loopInFrame = std::llround (loopInSeconds * media->sampleRate);
        // A loop reaching past the track wraps at its end instead of letting the deck run out and stop.
        loopOutFrame = juce::jmin (std::llround (loopOutSeconds * media->sampleRate), media->lengthFrames);

        if (loopOutFrame <= loopInFrame)
        {
            loopInFrame = loopOutFrame = -1; // inactive; the same test repeats on every callback
        }
        else if (positionFrames >= (double) loopOutFrame)
        {
            const auto loopLength = (double) (loopOutFrame - loopInFrame);
            positionFrames = (double) loopInFrame + std::fmod (positionFrames - (double) loopInFrame, loopLength);
            reprime = true;
        }
    }
}

void Deck::leaveLoopFrames() noexcept
{
    // The key-lock input runs ahead of the position and wraps at the loop's end on its own. Once it has
    // wrapped, it holds the loop's start where the deck, now leaving the loop, plays on past its end: it is
    // re-seeded where the deck is instead of being caught up a loop length late.
    if (loopActive() && mediaUsable() && stretchInputWrapsAhead())
        reprime = true;

    loopInFrame = loopOutFrame = -1;
}

void Deck::publishState (juce::int64 sampleClockAtCallbackStart) noexcept
{
    const auto usable = mediaUsable();
    PublishedDeckState::Values values;

    if (usable)
        values.positionSeconds = positionFrames / media->sampleRate;
    else if (pendingStart)
        values.positionSeconds = pendingStartSeconds;

    values.sampleClock = sampleClockAtCallbackStart;
    values.rate = audioRate.load();
    values.playing = playing && usable;
    values.waitsForFrames = values.playing && waitingForFrames;
    published.publish (values);
}

void Deck::placeSyncedStart (const Deck& leader, int numFrames) noexcept
{
    if (!syncPending || !leader.mediaUsable() || !leader.playing)
        return;

    const auto* leaderMedia = leader.media;
    const auto leaderStep = leader.audioRate.load() * leaderMedia->sampleRate / sampleRate;
    const auto beatFrame = leaderMedia->sampleRate * syncLeaderBeat;
    const auto unitFrames = leaderMedia->sampleRate * syncUnitSeconds;

    auto leaderFramesToBeat = beatFrame - leader.positionFrames;

    // With a unit, a leader that jumped past the beat or far back, or whose loop wraps before it, is followed
    // to its next line along its path instead of the beat it no longer heads for.
    if (unitFrames >= 1.0)
    {
        const auto wrapsFirst = leader.loopActive() && leader.positionFrames < (double) leader.loopOutFrame &&
                                beatFrame >= (double) leader.loopOutFrame;
        const auto offCourse =
            leaderFramesToBeat < 0.0 || leaderFramesToBeat > unitFrames + leaderMedia->sampleRate * syncSlackSeconds;

        if (wrapsFirst || offCourse)
            leaderFramesToBeat = leader.framesToNextLine (beatFrame, unitFrames);
    }

    const auto framesToBeat = leaderFramesToBeat / leaderStep;

    if (framesToBeat >= (double) numFrames)
        return; // the beat lies in a later chunk

    auto startSeconds = syncStartSeconds;

    if (framesToBeat < 0.0) // the beat has passed: start as far in as the leader already is past it
        startSeconds += (-framesToBeat / sampleRate) * audioRate.load();

    pendingStartSeconds = startSeconds > 0.0 ? startSeconds : 0.0;
    pendingStart = true;
    playing = true;
    reprime = true;
    startDelay = framesToBeat > 0.0 ? (int) std::ceil (framesToBeat) : 0;
    syncPending = false;

    if (mediaUsable())
    {
        positionFrames = juce::jmin (pendingStartSeconds * media->sampleRate, (double) media->lengthFrames);
        pendingStart = false;
    }
}

double Deck::framesToNextLine (double lineFrame, double unitFrames) const noexcept
{
    const auto firstLineFrom = [lineFrame, unitFrames] (double frame)
    { return lineFrame + std::ceil ((frame - lineFrame) / unitFrames) * unitFrames; };

    const auto next = firstLineFrom (positionFrames);

    if (!loopActive() || positionFrames >= (double) loopOutFrame || next < (double) loopOutFrame)
        return next - positionFrames;

    // The loop wraps before that line: the first line inside the loop after the wrap, or the wrap itself when
    // the loop holds none.
    const auto toWrap = (double) loopOutFrame - positionFrames;
    const auto inLoop = firstLineFrom ((double) loopInFrame);
    return inLoop < (double) loopOutFrame ? toWrap + inLoop - (double) loopInFrame : toWrap;
}

void Deck::render (float* left, float* right, int numFrames) noexcept
{
    juce::FloatVectorOperations::clear (left, numFrames);
    juce::FloatVectorOperations::clear (right, numFrames);

    const auto delay = juce::jmin (numFrames, startDelay);
    startDelay = 0;

    if (const auto lockKey = audioKeyLock.load(); lockKey != keyLockSeen)
    {
        keyLockSeen = lockKey;
        reprime = true;
    }

    if (mediaUsable() && playing)
    {
        readableFrames = media->decodedFrames.load (std::memory_order_acquire);
        const auto step = audioRate.load() * media->sampleRate / sampleRate;

        // Frames the drive hasn't brought yet are no music: the clock holds, silent, where they are missing, and goes
        // on once a second from there is decoded, so that a slow drive isn't followed chunk by chunk.
        const auto chunkReads = framesAChunkReads (numFrames - delay, step);
        const auto needed = waitingForFrames
                                ? juce::jmax (chunkReads, (juce::int64) (handOverLeadSeconds * media->sampleRate))
                                : chunkReads;
        waitingForFrames = !holdsWhatPlaysNext (*media, readableFrames, (juce::int64) positionFrames, needed, 1.0);

        if (waitingForFrames)
        {
            reprime = true;
        }
        else
        {
            if (keyLockSeen)
                renderStretched (left, right, delay, numFrames - delay, step);
            else
                renderInterpolated (left, right, delay, numFrames - delay, step);

            // Where the audio ends: the media's length, or sooner where its file turned out to give out.
            if (const auto end = media->endFrame.load (std::memory_order_acquire); positionFrames >= (double) end)
            {
                positionFrames = (double) end;
                playing = false;
            }
        }
    }
    else
    {
        waitingForFrames = false;
    }

    // Also while stopped, so that echoes and reverb tails fade out.
    effects.process (left, right, numFrames, gridBpm.load() * audioRate.load());
}

void Deck::advancePosition (double frames) noexcept
{
    positionFrames += frames;

    if (loopActive() && positionFrames - (double) loopOutFrame >= (double) (loopOutFrame - loopInFrame))
    {
        // Far past the end (the position was moved out of the loop): folded in one step, not one length at a time.
        const auto loopLength = (double) (loopOutFrame - loopInFrame);
        positionFrames = (double) loopInFrame + std::fmod (positionFrames - (double) loopInFrame, loopLength);
        loopWraps.fetch_add (1);
        return;
    }

    while (loopActive() && positionFrames >= (double) loopOutFrame)
    {
        positionFrames -= (double) (loopOutFrame - loopInFrame);
        loopWraps.fetch_add (1);
    }
}

void Deck::primeStretcher (double step) noexcept
{
    reprime = false;
    primeCount.fetch_add (1);
    stretcher.setPitchFactor ((float) (media->sampleRate / sampleRate));
    const auto ratio = (float) juce::jlimit (minRate, maxRate, step);
    const auto primeFrames = juce::jmin (
        stretchInputFrames, (int) ((float) stretcher.outputLatency() * ratio + (float) stretcher.inputLatency()));
    readHead = (juce::int64) positionFrames;
    fillStretchInput (primeFrames);
    stretcher.seek (stretchInput, primeFrames);
    stretchCarry = 0.0;
}

void Deck::renderStretched (float* left, float* right, int firstFrame, int numFrames, double step) noexcept
{
    if (numFrames <= 0)
        return;

    if (reprime)
        primeStretcher (step);

    // Transposing by the media's rate over the device's keeps the recording's pitch at every rate.
    stretcher.setPitchFactor ((float) (media->sampleRate / sampleRate));

    // The stretcher holds outputLatency frames of output made at the ratio it had then, so the input must lead
    // the position by inputLatency + outputLatency × the present ratio for the heard frame to be the
    // position. A tempo change moves that lead: a little more or less input per chunk walks it over.
    const auto lead = stretcherLeadError (step);
    const auto nominalInput = (double) numFrames * step;
    const auto correction = juce::jlimit (-maxLeadCorrection * nominalInput, maxLeadCorrection * nominalInput, lead);
    const auto want = juce::jmax (0.0, nominalInput + stretchCarry + correction);
    const auto inputFrames = (int) juce::jmin ((double) stretchInputFrames, std::floor (want));
    stretchCarry = want - (double) inputFrames;

    fillStretchInput (inputFrames);
    float* outputs[] = {left + firstFrame, right + firstFrame};
    stretcher.process (stretchInput.getArrayOfReadPointers(), inputFrames, outputs, numFrames);

    advancePosition ((double) numFrames * step);
}

double Deck::stretcherLeadError (double step) const noexcept
{
    auto error = unfoldedLeadError (step);

    // The input wraps at the loop's end on its own schedule: the lead is only known up to a loop length.
    if (loopActive())
        error -= loopLengthsInLeadError (error) * (double) (loopOutFrame - loopInFrame);

    return error;
}

double Deck::unfoldedLeadError (double step) const noexcept
{
    const auto ratio = juce::jlimit (minRate, maxRate, step);
    const auto wanted = (double) stretcher.inputLatency() + (double) stretcher.outputLatency() * ratio;
    return wanted - ((double) readHead + stretchCarry - positionFrames);
}

double Deck::loopLengthsInLeadError (double error) const noexcept
{
    return std::round (error / (double) (loopOutFrame - loopInFrame));
}

bool Deck::stretchInputWrapsAhead() const noexcept
{
    const auto step = audioRate.load() * media->sampleRate / sampleRate;
    return loopLengthsInLeadError (unfoldedLeadError (step)) != 0.0;
}

void Deck::fillStretchInput (int numInputFrames) noexcept
{
    const auto count = juce::jlimit (0, stretchInputFrames, numInputFrames);
    std::array<float, numGainSlots> targets;

    for (size_t slot = 0; slot < targets.size(); ++slot)
        targets[slot] = slotGains[slot].load();

    const auto fileCount = juce::jmin (media->fileCount, Media::maxFiles);
    auto* inLeft = stretchInput.getWritePointer (0);
    auto* inRight = stretchInput.getWritePointer (1);
    constexpr auto storedScale = 1.0f / 32767.0f;

    for (int i = 0; i < count; ++i)
    {
        float sumLeft = 0.0f, sumRight = 0.0f;

        if (media->isDecoded (readHead, readableFrames))
        {
            // No interpolation: the stretcher takes whole media frames and does the resampling itself.
            const auto t = (float) (i + 1) / (float) count;

            for (int file = 0; file < fileCount; ++file)
            {
                const auto slot = (size_t) (media->usesStems ? file + 1 : 0);
                const auto gain = lastSlotGains[slot] + (targets[slot] - lastSlotGains[slot]) * t;

                if (gain == 0.0f)
                    continue;

                const auto* frame = media->samples[(size_t) file].data() + readHead * 2;
                sumLeft += (float) frame[0] * gain;
                sumRight += (float) frame[1] * gain;
            }
        }

        inLeft[i] = sumLeft * storedScale;
        inRight[i] = sumRight * storedScale;

        if (++readHead >= loopOutFrame && loopActive())
            readHead = loopInFrame;
    }

    lastSlotGains = targets;
}

float Deck::readStored (int file, juce::int64 frame, int channel) const noexcept
{
    if (frame >= loopOutFrame && loopActive())
        frame = loopInFrame + (frame - loopInFrame) % (loopOutFrame - loopInFrame);

    if (!media->isDecoded (frame, readableFrames))
        return 0.0f;

    return Media::fromStoredSample (media->samples[(size_t) file][(size_t) (frame * 2 + channel)]);
}

void Deck::renderInterpolated (float* left, float* right, int firstFrame, int numFrames, double step) noexcept
{
    reprime = true; // a later switch to key lock re-seeds the stretcher

    std::array<float, numGainSlots> targets;

    for (size_t slot = 0; slot < targets.size(); ++slot)
        targets[slot] = slotGains[slot].load();

    const auto fileCount = juce::jmin (media->fileCount, Media::maxFiles);

    for (int k = 0; k < numFrames; ++k)
    {
        // The gains move linearly from the previous chunk's values and reach the targets on the last frame.
        const auto t = (float) (k + 1) / (float) numFrames;
        const auto i0 = (juce::int64) std::floor (positionFrames);
        const auto x = (float) (positionFrames - (double) i0);
        float sumLeft = 0.0f, sumRight = 0.0f;

        for (int file = 0; file < fileCount; ++file)
        {
            const auto slot = (size_t) (media->usesStems ? file + 1 : 0);
            const auto gain = lastSlotGains[slot] + (targets[slot] - lastSlotGains[slot]) * t;

            if (gain == 0.0f)
                continue;

            for (int channel = 0; channel < 2; ++channel)
            {
                const auto ym1 = readStored (file, i0 - 1, channel);
                const auto y0 = readStored (file, i0, channel);
                const auto y1 = readStored (file, i0 + 1, channel);
                const auto y2 = readStored (file, i0 + 2, channel);

                // Catmull-Rom cubic through the four neighbours.
                const auto a1 = 0.5f * (y1 - ym1);
                const auto a2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
                const auto a3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
                const auto sample = ((a3 * x + a2) * x + a1) * x + y0;

                (channel == 0 ? sumLeft : sumRight) += sample * gain;
            }
        }

        left[firstFrame + k] = sumLeft;
        right[firstFrame + k] = sumRight;

        advancePosition (step);
    }

    lastSlotGains = targets;
}
} // namespace tarnwick
