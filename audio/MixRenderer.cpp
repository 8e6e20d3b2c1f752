/*
 * Turns a mix timeline into audio by cutting time into chunks of at most 512 frames and mixing the
 * voices chunk by chunk. For a chunk, render works out the bar under the playhead, lets
 * assignVoices match voices to the placements playing there, has renderVoice fill the shared
 * scratch buffer voice by voice, and adds the results up. Automation and gains are looked up at
 * the chunk's first bar. The playhead drives everything: seek moves it and idles the voices, and
 * the next render reloads them from the new place. The status is the one result kept behind a
 * lock, for readers on other threads.
 */
#include "audio/MixRenderer.h"

#include "audio/MixRendererVoice.h"
#include "audio/StemFileLookup.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick
{
namespace
{
constexpr std::array<Stem, 4> wholeFileStems {Stem::vocals, Stem::drums, Stem::bass, Stem::other};

double usableSampleRate (double rate)
{
    jassert (std::isfinite (rate) && rate > 0.0);
    return std::isfinite (rate) && rate > 0.0 ? rate : 44100.0;
}

/** Successive placements alternate between lanes 0 and 1; any other number is taken modulo 2. */
int laneIndex (int lane) noexcept
{
    // The remainder of a negative number is negative in C++, so laneCount is added before the
    // second modulo: −1 gives −1, then 1, then lane 1.
    return ((lane % MixRenderer::laneCount) + MixRenderer::laneCount) % MixRenderer::laneCount;
}

/** Adds `source` into `destination` multiplied by a ramp from `from` to `to` across the chunk. */
void addRamped (float* destination, const float* source, int numFrames, float from, float to) noexcept
{
    // The first frame is already one step away from `from` and the last lands on `to`, so a next
    // chunk ramping from `to` continues without repeating a value. From 0 to 1 over 4 frames gives
    // 0.25, 0.5, 0.75 and 1.
    for (int k = 0; k < numFrames; ++k)
        destination[k] += source[k] * (from + (float) (k + 1) * (to - from) / (float) numFrames);
}
} // namespace

double averageStemGain (const MixTimeline& timeline, int placement, double bar, std::span<const Stem> stems)
{
    if (stems.empty())
        stems = wholeFileStems;
    // A plain mean, so a whole file drops in level as its stems are faded: vocals at 0 with drums,
    // bass and other at 1 give 0.75.
    double sum = 0.0;
    for (const auto stem : stems)
        sum += timeline.stemGainAt (placement, stem, bar);
    return sum / (double) stems.size();
}

//==============================================================================================================
MixRenderer::MixRenderer (MixTimeline timelineToRender, std::map<std::string, juce::File> filesByKey, double rate,
                          ReadsUnderWay* reads)
    : timeline (std::move (timelineToRender))
    , sampleRate (usableSampleRate (rate))
    , trackFiles (std::move (filesByKey))
    , scratch (2, maxChunkFrames)
{
    // The order matters: index k is lane k's first voice and index k + laneCount its second, which
    // assignVoices and publishStatus rely on.
    for (int k = 0; k < laneCount * voicesPerLane; ++k)
        voices.push_back (std::make_unique<Voice> (sampleRate, shortReadList, reads));

    // The lookup runs here once per track, not while rendering. An empty stem list is dropped like
    // a missing one, so stemsFor returns null and loadVoice plays the whole file.
    if (const auto lookup = stemFileLookup())
        for (const auto& [key, file] : trackFiles)
            if (auto found = lookup (file); found.has_value() && !found->empty())
                stems[key] = std::move (*found);

    // Event times count from the timeline's start bar. A placement that begins before that bar
    // gets 0, so it is due on the first frame and loadVoice enters its file part-way.
    startBarSeconds = timeline.barsToSeconds (timeline.startBar);
    eventSeconds.reserve (timeline.placements.size());
    for (const auto& placement : timeline.placements)
        eventSeconds.push_back (timeline.barsToSeconds (std::max (timeline.startBar, placement.startBar)) -
                                startBarSeconds);
    // With no placements the end is 0, and render then gives just the tail's silence.
    endOfPlacementsSeconds =
        timeline.placements.empty() ? 0.0 : timeline.barsToSeconds (timeline.endBar()) - startBarSeconds;
}

// Defined here because destroying the voices needs the full Voice type, which the header only
// declares.
MixRenderer::~MixRenderer() = default;

const std::vector<StemFile>* MixRenderer::stemsFor (const std::string& trackId) const
{
    const auto found = stems.find (trackId);
    return found != stems.end() ? &found->second : nullptr;
}

int MixRenderer::voicePlacement (int voiceIndex) const noexcept
{
    if (voiceIndex < 0 || voiceIndex >= (int) voices.size())
        return -1;
    return voices[(size_t) voiceIndex]->placement;
}

//==============================================================================================================
int MixRenderer::render (juce::AudioBuffer<float>& buffer, int numFrames)
{
    jassert (buffer.getNumChannels() >= 2 && buffer.getNumSamples() >= numFrames);
    numFrames = std::min (numFrames, buffer.getNumSamples());
    const int outputChannels = std::min (2, buffer.getNumChannels());
    if (numFrames <= 0 || outputChannels <= 0)
        return 0;

    // Ringing echoes and reverb tails decay into denormals, which are slow on most processors.
    const juce::ScopedNoDenormals noDenormals;

    // tailSeconds is read anew in each call, so its owner may change it after construction.
    const double endLimitSeconds = endOfPlacementsSeconds + tailSeconds;
    int done = 0;
    while (done < numFrames && playheadSeconds < endLimitSeconds)
    {
        // Every placement start ahead of the playhead cuts the chunk, so its voice is loaded on that frame.
        int chunkFrames = std::min (maxChunkFrames, numFrames - done);
        for (const auto startSeconds : eventSeconds)
        {
            // Rounded to whole frames exactly as in hasStarted, so both agree on the frame a
            // placement begins. A start 0.01 s ahead at 44100 Hz cuts the chunk to 441 frames; the
            // next chunk then finds it 0 frames ahead, counts it as started and isn't cut by it
            // again.
            const auto framesAhead = std::llround ((startSeconds - playheadSeconds) * sampleRate);
            if (framesAhead > 0)
                chunkFrames = (int) std::min<long long> (chunkFrames, framesAhead);
        }

        const double bar = timeline.secondsToBars (startBarSeconds + playheadSeconds);
        assignVoices (bar);

        for (int c = 0; c < outputChannels; ++c)
            buffer.clear (c, done, chunkFrames);
        for (auto& voice : voices)
            if (renderVoice (*voice, bar, chunkFrames))
                for (int c = 0; c < outputChannels; ++c)
                    buffer.addFrom (c, done, scratch, c, 0, chunkFrames);

        done += chunkFrames;
        playheadSeconds += (double) chunkFrames / sampleRate;
        // The same condition that ends the loop, so the status is published once per call, after
        // the last chunk and with that chunk's first bar.
        if (done >= numFrames || playheadSeconds >= endLimitSeconds)
            publishStatus (bar);
    }
    return done;
}

MixRenderer::VoiceStatus MixRenderer::status() const noexcept
{
    const juce::SpinLock::ScopedLockType hold (statusLock);
    return publishedStatus;
}

void MixRenderer::publishStatus (double bar) noexcept
{
    VoiceStatus next;
    for (int lane = 0; lane < laneCount && lane < (int) voices.size(); ++lane)
    {
        const auto& voice = *voices[(size_t) lane];
        auto& record = next[(size_t) lane];
        // Recorded before the idle check, so an idle voice still reports its echo send while the
        // other fields keep their defaults.
        record.echoSend = voice.effects.getEchoSend();
        if (voice.placement < 0)
            continue;
        record.placement = voice.placement;
        record.ratio = timeline.playbackRatioAt (voice.placement, bar);
        record.level = averageStemGain (timeline, voice.placement, bar);
        record.sourceSeconds = voice.sourceRate > 0 ? (double) voice.sourcePosition / voice.sourceRate : 0.0;
    }
    // The record is built before the lock is taken, so a reader spins no longer than one small
    // copy.
    const juce::SpinLock::ScopedLockType hold (statusLock);
    publishedStatus = next;
}

void MixRenderer::seek (double seconds)
{
    // NaN or infinity goes to the start, since either would break the frame arithmetic in render.
    playheadSeconds = std::isfinite (seconds) ? std::max (0.0, seconds) : 0.0;
    for (auto& voice : voices)
    {
        // Idling the voice is what makes the next assignVoices load it again. Without it, a
        // placement lying under both the old and the new playhead would count as playing and read
        // on from its old file position.
        voice->placement = -1;
        voice->effects.silence();
        voice->stretcher.reset();
    }
}

//==============================================================================================================
bool MixRenderer::hasStarted (int placementIndex) const noexcept
{
    // Compared in whole frames, as the chunks are cut, so a start that falls between two frames belongs to the
    // chunk that begins on its rounded frame.
    return std::llround ((eventSeconds[(size_t) placementIndex] - playheadSeconds) * sampleRate) <= 0;
}

void MixRenderer::assignVoices (double bar)
{
    // What plays now: on each lane, the (at most two) placements that started last and still run. Two overlap
    // on one lane when a short track lets the next track on that lane start before the earlier file ended.
    std::array<int, laneCount * voicesPerLane> wanted;
    // Slot k holds the placement of lane k that started last, slot k + laneCount the one before
    // it, and −1 marks a free slot.
    wanted.fill (-1);
    // Walking backwards finds the latest starts first, which relies on the placements being stored
    // in order of their start. A third placement still running on the same lane finds both slots
    // taken and isn't played.
    for (int i = (int) timeline.placements.size(); --i >= 0;)
    {
        const auto& placement = timeline.placements[(size_t) i];
        if (!hasStarted (i) || bar >= placement.startBar + placement.lengthBars)
            continue;
        const int lane = laneIndex (placement.lane);
        if (wanted[(size_t) lane] < 0)
            wanted[(size_t) lane] = i;
        else if (wanted[(size_t) (lane + laneCount)] < 0)
            wanted[(size_t) (lane + laneCount)] = i;
    }
    // The test for 0 and above is needed because free slots hold −1 too: an idle voice would
    // otherwise pass as wanted.
    const auto isWanted = [&wanted] (int placementIndex)
    { return placementIndex >= 0 && std::find (wanted.begin(), wanted.end(), placementIndex) != wanted.end(); };

    // A voice whose placement no longer plays becomes idle; an echo it sent rings on.
    for (auto& voice : voices)
        if (!isWanted (voice->placement))
            voice->placement = -1;

    // Each newly started placement takes an idle voice of its lane, the lane's first voice when it can, and
    // keeps it until its span ends: a voice is never handed back and forth.
    for (int slot = (int) wanted.size(); --slot >= 0;)
    {
        // Slots are taken from the last to the first, so the earlier of two overlapping placements
        // chooses first. After a seek into an overlap of placements 0 and 2 on lane 0, placement 0
        // gets voice 0 and placement 2 gets voice 2, as if the mix had played up to there.
        const int placementIndex = wanted[(size_t) slot];
        if (placementIndex < 0)
            continue;
        const bool playing = std::any_of (voices.begin(), voices.end(),
                                          [&] (const auto& voice) { return voice->placement == placementIndex; });
        if (playing)
            continue;
        const int lane = slot % laneCount;
        // One of the two is idle here: a lane has at most two wanted placements, and voices with
        // unwanted ones were freed above.
        for (int candidate : {lane, lane + laneCount})
            if (auto& voice = *voices[(size_t) candidate]; voice.placement < 0)
            {
                loadVoice (voice, placementIndex, bar);
                break;
            }
    }
}

void MixRenderer::loadVoice (Voice& voice, int placementIndex, double bar)
{
    ++loadCount;
    const auto& placement = timeline.placements[(size_t) placementIndex];

    voice.placement = placementIndex;
    // Starting from 0 makes renderVoice fade a whole file in over its first chunk, which avoids a
    // click when playback enters mid-file. The carry belonged to the previous placement's reads.
    voice.level = 0.0f;
    voice.carry = 0.0;
    voice.effects.startPlacement ((float) timeline.automationAt (placementIndex, AutomationLane::volume, bar));

    if (const auto* stemList = stemsFor (placement.trackId))
    {
        voice.openStems (*stemList);
        // Two channels per stem, side by side: renderVoice finds stem s in channels 2s and 2s + 1.
        voice.setChannelCount (2 * voice.stemCount());
    }
    else
    {
        const auto file = trackFiles.find (placement.trackId);
        voice.openFile (file != trackFiles.end() ? file->second : juce::File());
        voice.setChannelCount (2);
    }

    // The file frame under the bar, as the timeline lays the track out.
    const auto position = timeline.fileSecondsAt (placementIndex, bar) * voice.sourceRate;
    // Rounding a non-finite value to an integer has no defined result, so such a position becomes
    // frame 0.
    voice.sourcePosition = std::isfinite (position) ? (std::int64_t) std::llround (position) : 0;

    // Prime the stretcher from the new position, so that its next output starts right there.
    const auto speed = timeline.playbackRatioAt (placementIndex, bar) * voice.sourceRate / sampleRate;
    // Speed is source frames per output frame: a ratio of 1.05 with a 48000 Hz file rendered at
    // 44100 Hz gives about 1.143.
    voice.stretcher.reset();
    // Corrects for the file's rate alone. Frames of a 48000 Hz file played at 44100 Hz would sound
    // lower, so they are shifted up by about 1.088; the tempo ratio stays out of it, so stretching
    // keeps the pitch.
    voice.stretcher.setPitchFactor ((float) (voice.sourceRate / sampleRate));
    // The output latency is counted in output frames and has to be converted to source frames by
    // the speed. Latencies of 2000 frames each at speed 1.05 would need 2000 + 2100 = 4100 frames.
    const auto primeFrames =
        (int) ((float) voice.stretcher.inputLatency() + (float) voice.stretcher.outputLatency() * (float) speed);
    voice.readSource (primeFrames);
    voice.stretcher.seek (voice.input, std::max (0, primeFrames));
}

float MixRenderer::echoSendFor (int placementIndex, double bar) const noexcept
{
    const float laneSend =
        (float) timeline.automationAt (placementIndex, AutomationLane::echo, bar) * MixLaneEffects::echoSendAtFullLane;
    // A placement's transition out shares its index, and a placement without one, such as the
    // last, may lie past the end of the list.
    if ((size_t) placementIndex < timeline.transitions.size())
    {
        const auto& out = timeline.transitions[(size_t) placementIndex];
        // From the transition's start until the placement ends, the echo-out send is a floor: a
        // higher drawn lane still wins.
        if (out.spec.preset == TransitionPreset::echoOut && bar >= out.startBar)
            return std::max (MixLaneEffects::echoOutSend, laneSend);
    }
    return laneSend;
}

bool MixRenderer::renderVoice (Voice& voice, double bar, int chunkFrames)
{
    auto& effects = voice.effects;
    // False means scratch was not touched and still holds another voice's audio, so the caller
    // must not add it.
    if (voice.placement < 0 && !effects.isEchoActive())
        return false;

    scratch.clear (0, 0, chunkFrames);
    scratch.clear (1, 0, chunkFrames);
    if (voice.placement < 0)
    {
        // An idle voice only lets the echo of its last placement ring out.
        effects.applyEcho (scratch, chunkFrames);
        return true;
    }

    const int index = voice.placement;
    const auto ratio = timeline.playbackRatioAt (index, bar);
    // The fraction of a source frame left over is carried to the next chunk, otherwise the track
    // would slowly drift behind the timeline. With equal rates and a ratio of 1.05, 512 frames
    // need 537.6: 537 are read and 0.6 carried, then 538.2 gives 538 and 0.2.
    const auto sourceFrames = (double) chunkFrames * ratio * voice.sourceRate / sampleRate + voice.carry;
    const auto wholeSourceFrames = (int) sourceFrames;
    voice.carry = sourceFrames - wholeSourceFrames;
    voice.readSource (wholeSourceFrames);

    if (voice.hasStems)
    {
        // The stems go through one stretcher in a single call, so they stay in step with each
        // other; their gains are applied afterwards.
        voice.stretcher.process (voice.input, wholeSourceFrames, voice.stemOutput, chunkFrames);
        for (int slot = 0; slot < voice.stemCount(); ++slot)
        {
            const auto target = (float) timeline.stemGainAt (index, voice.stemFiles[(size_t) slot].stem, bar);
            const auto start = voice.stemGains[(size_t) slot];
            for (int c = 0; c < 2; ++c)
                addRamped (scratch.getWritePointer (c), voice.stemOutput.getReadPointer (2 * slot + c), chunkFrames,
                           start, target);
            voice.stemGains[(size_t) slot] = target;
        }
    }
    else
    {
        const auto target = (float) averageStemGain (timeline, index, bar);
        voice.stretcher.process (voice.input, wholeSourceFrames, scratch, chunkFrames);
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = scratch.getWritePointer (c);
            // The same ramp as addRamped, but in place, because the stretcher wrote straight into
            // scratch.
            for (int k = 0; k < chunkFrames; ++k)
                samples[k] *= voice.level + (float) (k + 1) * (target - voice.level) / (float) chunkFrames;
        }
        voice.level = target;
    }

    // The effects work on scratch one after another, so the order is audible: volume comes before
    // reverb and echo, so a fade also lowers what feeds them, and pan comes last, so it moves the
    // echo along with the track.
    effects.applyVolume (scratch, chunkFrames, (float) timeline.automationAt (index, AutomationLane::volume, bar));
    effects.applyFilter (scratch, chunkFrames, (float) timeline.automationAt (index, AutomationLane::filter, bar));
    effects.applyCrush (scratch, chunkFrames, (float) timeline.automationAt (index, AutomationLane::crush, bar));
    effects.applyReverb (scratch, chunkFrames, (float) timeline.automationAt (index, AutomationLane::reverb, bar));
    effects.setEchoSend (echoSendFor (index, bar), timeline.tempoAt (bar));
    effects.applyEcho (scratch, chunkFrames);
    effects.applyPan (scratch, chunkFrames, (float) timeline.automationAt (index, AutomationLane::pan, bar));
    return true;
}
} // namespace tarnwick
