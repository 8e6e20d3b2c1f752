/*
 * Renders two decks and up to sixteen extra sources into master and headphone outputs inside the
 * audio device's callback, while the message thread changes settings around it. Each callback
 * drains the decks' commands, then splits the block into chunks; a chunk passes from deck through
 * insert, cue tap and channel strip to the buses, then to the hook and the device. Sources,
 * inserts and the hook are kept twice: an owning pointer for the message thread and a raw atomic
 * one for the callback. Replacing one swaps the raw pointer first and frees the old object only
 * after callbacks have moved on.
 */
#include "audio/DeckEngine.h"

#include "model/DataFolder.h"
#include "model/OutsideText.h"
#include "model/UnreadableData.h"
#include "platform/WorkerStop.h"

#include <algorithm>
#include <cmath>

namespace tarnwick
{
namespace
{
constexpr int requestedOutputChannels = 8;
constexpr int insertBlockFrames = DeckEngine::maxChunkFrames;
// Reserved once in setInsert, so a processor that emits this many bytes of events or fewer doesn't
// make the buffer grow on the audio thread.
constexpr size_t insertMidiBytes = 256;

bool isDeckIndex (int index)
{
    return juce::isPositiveAndBelow (index, DeckEngine::numDecks);
}
} // namespace

DeckEngine::DeckEngine (std::unique_ptr<juce::AudioIODeviceType> deviceType)
    : silent (juce::SystemStats::getEnvironmentVariable ("TARNWICK_SILENT", {}) == "1")
    , deckBuffer (2, maxChunkFrames)
    , masterBus (2, maxChunkFrames)
    , cueBus (2, maxChunkFrames)
    , cueOnlyBus (2, maxChunkFrames)
    , auxBuffer (2, maxChunkFrames)
    , retired (
          [this] (juce::int64 countAtRetire)
          {
              // A callback in progress when the object was retired has finished once the counter moved;
              // a stopped device runs none.
              return !running.load() || callbackCount.load() - countAtRetire >= 1;
          })
{
    for (int index = 0; index < numDecks; ++index)
        decks[(size_t) index] = std::make_unique<Deck> (*this, index);

    // Zero would be a valid callback output, so an inactive channel has to be marked with −1
    // rather than left at the array's initial value.
    outputMap.fill (-1);

    // Has to come before initialise: the manager creates the platform's own device types only
    // while its list is empty.
    if (deviceType != nullptr)
        deviceManager.addAudioDeviceType (std::move (deviceType));

    // A missing or broken file, or one for something else, gives the default device.
    const auto savedState = readDeviceState();
    deviceManager.initialise (0, requestedOutputChannels, savedState.get(), true); // the error text is not needed

    // With a device already open, this calls audioDeviceAboutToStart at once, so the decks and the
    // output map must be in place by now.
    deviceManager.addAudioCallback (this);
    deviceManager.addChangeListener (this);
    // The field already starts at 0.0, but the channel strips get their centre gains only through
    // this call.
    setCrossfader (0.0);
}

DeckEngine::~DeckEngine()
{
    // Teardown runs from the outside in: first the sources of calls into this object, then
    // decoding, then what the callback was using, and last the decks and the device.
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this); // no callback runs after this returns

    // A job still held in a read is left to run on: it shares its media, so nothing is freed under it.
    for (auto& deck : decks)
        deck->cancelDecoding();

    decodeThreads.stopAll();

    // A retired aux source's release action captures this engine and looks through auxSources, so
    // the list is emptied while all members still exist.
    retired.releaseAll();
    masterHook.store (nullptr);
    masterHookOwner.reset();

    for (auto& insert : inserts)
    {
        insert.active.store (nullptr);
        insert.owner.reset();
    }

    // Each deck was built with a reference to this engine, so the decks go before its members do.
    for (auto& deck : decks)
        deck.reset();

    deviceManager.closeAudioDevice();
}

bool DeckEngine::startDecode (std::function<void()> job)
{
    // The job takes its own copy of decodeHold and no pointer to the engine. Changing the hook
    // later doesn't affect a job already started, and a job that outlasts the engine doesn't reach
    // back into it.
    return decodeThreads.start ("Tarnwick deck decode",
                                [hold = decodeHold, job = std::move (job)]
                                {
                                    if (hold)
                                        hold();
                                    job();
                                });
}

juce::File DeckEngine::deviceStateFile()
{
    return dataFolder().getChildFile ("audio-device.xml");
}

std::unique_ptr<juce::XmlElement> DeckEngine::readDeviceState()
{
    // A device set-up is a handful of flat elements.
    constexpr outside::TextLimits deviceStateLimits {1024 * 1024, 8};

    const auto file = deviceStateFile();
    // No file is the normal first run and is passed over silently; only a file that exists but
    // can't be used is reported.
    if (!file.exists())
        return nullptr;

    auto reading = outside::readXmlFile (file, deviceStateLimits);
    if (reading.wasRead() && reading.element->hasTagName ("DEVICESETUP"))
        return std::move (reading.element);

    // The default device opens and its state is saved over this file: keep it first.
    juce::File copy;
    const auto kept = copyAside (file, copy);
    // Both endings share the last clause, which is why its first letter sits in the branches: "A
    // copy is kept as … beside them; the default device is used." or "No copy could be kept (…);
    // the default device is used."
    reportUnreadableData ("The audio device settings " + file.getFullPathName() + " couldn't be read: " +
                          (reading.wasRead() ? juce::String ("they hold no device set-up") : reading.problem) + ". " +
                          (kept.wasOk() ? "A copy is kept as " + copy.getFileName() + " beside them; t"
                                        : "No copy could be kept (" + kept.getErrorMessage() + "); t") +
                          "he default device is used.");
    return nullptr;
}

//==============================================================================
// Device state and queries

void DeckEngine::saveDeviceState()
{
    // The manager returns null until a set-up has been chosen explicitly; the file on disk is then
    // left as it is.
    if (auto state = deviceManager.createStateXml())
        state->writeTo (deviceStateFile());
}

bool DeckEngine::hasHeadphoneOutput() const
{
    const auto pair = headphonePair.load();
    auto* device = deviceManager.getCurrentAudioDevice();

    // Channels 0 and 1 belong to the master, so a pair below 2, including −1, means no headphones.
    if (pair < 2 || device == nullptr)
        return false;

    // The bits are numbered by device channel, as headphonePair is, not by callback output index:
    // pair 2 needs bits 2 and 3 set.
    const auto active = device->getActiveOutputChannels();
    return active[pair] && active[pair + 1];
}

int DeckEngine::outputChannelCount() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    // Counts every output the device names, whether it is active or not.
    return device != nullptr ? device->getOutputChannelNames().size() : 0;
}

double DeckEngine::deviceSampleRate() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    // Asks the open device, so it falls back to 44100 without one, whereas getSampleRate keeps the
    // rate of the last start.
    return device != nullptr ? device->getCurrentSampleRate() : 44100.0;
}

void DeckEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveDeviceState();
}

//==============================================================================
// Output settings

void DeckEngine::setCue (int deckIndex, bool shouldCue)
{
    if (isDeckIndex (deckIndex))
        cue[(size_t) deckIndex].store (shouldCue);
}

bool DeckEngine::isCued (int deckIndex) const
{
    return isDeckIndex (deckIndex) && cue[(size_t) deckIndex].load();
}

void DeckEngine::setCueMix (float cueToMaster)
{
    // A mix of 0.25 gives the headphones three quarters cue and one quarter master.
    cueMix.store (juce::jlimit (0.0f, 1.0f, cueToMaster));
}

void DeckEngine::setHeadphoneLevel (float level)
{
    headphoneLevel.store (juce::jlimit (0.0f, 1.0f, level));
}

void DeckEngine::setHeadphonePair (int firstChannel)
{
    // Stored unchecked: writeOutputs leaves the headphones off for a pair below 2 or above 62.
    headphonePair.store (firstChannel);
}

void DeckEngine::setCrossfader (double position)
{
    // A NaN would pass through jlimit, since its comparisons are all false, so it is turned into
    // the centre first. A position of 3.0 becomes 1.0.
    crossfader = juce::jlimit (-1.0, 1.0, std::isnan (position) ? 0.0 : position);
    const auto gains = crossfaderGainsAt (crossfader);
    decks[0]->getChannelStrip().setCrossfaderGain (gains.deckA);
    decks[1]->getChannelStrip().setCrossfaderGain (gains.deckB);
}

//==============================================================================
// Auxiliary sources

bool DeckEngine::addAuxSource (std::shared_ptr<juce::AudioSource> source)
{
    // A source in two slots would be asked for two blocks per chunk and so run at double speed,
    // hence the check for duplicates.
    if (source == nullptr || std::find (auxSources.begin(), auxSources.end(), source) != auxSources.end())
        return false;

    // Prepared before a slot shows it to the callback. While the device is stopped this is left to
    // audioDeviceAboutToStart, which prepares every registered source.
    if (running.load())
        source->prepareToPlay (maxChunkFrames, sampleRate.load());

    for (auto& slot : auxSlots)
    {
        if (slot.source.load() != nullptr)
            continue;

        // The routing flag first, so the audio thread never sees the new source with a stale one.
        slot.toCue.store (false);
        // The slot holds a bare pointer; the shared ownership goes into auxSources, which the
        // rendering code doesn't touch.
        slot.source.store (source.get());
        auxSources.push_back (std::move (source));
        return true;
    }

    return false;
}

void DeckEngine::removeAuxSource (juce::AudioSource* source)
{
    const auto found = std::find_if (auxSources.begin(), auxSources.end(),
                                     [source] (const auto& registered) { return registered.get() == source; });

    if (source == nullptr || found == auxSources.end())
        return;

    // Emptying the slot comes first, so that later chunks skip the source and only a callback
    // already under way can still be using it.
    for (auto& slot : auxSlots)
        if (slot.source.load() == source)
            slot.source.store (nullptr);

    // Keeps the source alive once its entry is erased. handOver receives a second share, so the
    // raw pointer captured below stays valid even if the release is put off.
    auto removed = std::move (*found);
    auxSources.erase (found);
    handOver (removed,
              [this, source]
              {
                  // Added again while this release waited for the callbacks: the source is in use, and prepared.
                  const auto registered = std::any_of (auxSources.begin(), auxSources.end(),
                                                       [source] (const auto& added) { return added.get() == source; });

                  if (!registered)
                      source->releaseResources();
              });
}

void DeckEngine::setAuxSourceToCue (juce::AudioSource* source, bool toCue)
{
    // The null check matters because every empty slot holds null and would otherwise match.
    for (auto& slot : auxSlots)
        if (source != nullptr && slot.source.load() == source)
            slot.toCue.store (toCue);
}

//==============================================================================
// Inserts

void DeckEngine::setInsert (int deckIndex, std::shared_ptr<juce::AudioProcessor> processor)
{
    if (!isDeckIndex (deckIndex))
        return;

    auto& holder = inserts[(size_t) deckIndex];

    // Preparing a processor the audio thread is running would race with it: take it out first.
    if (processor != nullptr && holder.owner != nullptr && holder.owner->processor == processor)
        setInsert (deckIndex, nullptr);

    std::unique_ptr<InsertSlot> slot;

    if (processor != nullptr)
    {
        slot = std::make_unique<InsertSlot>();
        // At least two channels, because processInsert always writes and reads channels 0 and 1. A
        // mono effect gets 2; one with four inputs and two outputs gets 4.
        const auto channels =
            juce::jmax (2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        slot->buffer.setSize (channels, insertBlockFrames);
        slot->buffer.clear();
        slot->midi.ensureSize (insertMidiBytes);
        // All preparation is finished before the slot is published below. If the device is
        // stopped, the rate is the last one known, and the next start prepares the processor
        // again.
        processor->setRateAndBufferSizeDetails (sampleRate.load(), insertBlockFrames);
        processor->prepareToPlay (sampleRate.load(), insertBlockFrames);
        slot->processor = std::move (processor);
    }

    // The callback moves to the new slot, or to none, while holder.owner still keeps the old one
    // alive. Moving the owner first would leave nobody holding an object that may be in use once
    // `previous` went.
    holder.active.store (slot.get());
    std::shared_ptr<InsertSlot> previous (std::move (holder.owner));
    holder.owner = std::move (slot);

    if (previous != nullptr)
        handOver (std::move (previous));
}

//==============================================================================
// Master hook

void DeckEngine::setMasterHook (MasterHook hook)
{
    // A std::function can't be exchanged atomically, so the hook lives on the heap and only its
    // address is swapped.
    auto newHook = hook ? std::make_unique<MasterHook> (std::move (hook)) : nullptr;
    masterHook.store (newHook.get());
    std::shared_ptr<MasterHook> previous (std::move (masterHookOwner));
    masterHookOwner = std::move (newHook);

    if (previous != nullptr)
        handOver (std::move (previous));
}

DeckEngine::MasterHook DeckEngine::getMasterHook() const
{
    return masterHookOwner != nullptr ? *masterHookOwner : MasterHook {};
}

//==============================================================================
// Hand-over

bool DeckEngine::waitForAudioCallbacks()
{
    if (!running.load())
        return true;

    const auto startCount = callbackCount.load();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        // The counter moves at the end of a callback. From 100, the step to 101 may be a callback
        // that began before the swap; the one that ends at 102 began after it. A device that stops
        // meanwhile also ends the wait.
        if (callbackCount.load() - startCount >= 2 || !running.load())
            return true;

        if (juce::Time::getMillisecondCounterHiRes() - startMs >= handOverTimeoutMs)
            return false;

        juce::Thread::sleep (1);
    }
}

void DeckEngine::handOver (std::shared_ptr<void> replaced, std::function<void()> onRelease)
{
    // Objects left over from earlier timeouts get their chance here, so the list shrinks again
    // once callbacks resume.
    retired.releaseReleasable();

    if (waitForAudioCallbacks())
    {
        if (onRelease)
            onRelease();

        return; // `replaced` is freed here
    }

    // A callback is stuck (a slow plug-in) or the device stopped calling back without being stopped: the
    // object may still be in use, so it waits in the retire list. The count is read after the pointer swap.
    retired.retire (callbackCount.load(), std::move (replaced), std::move (onRelease));
}

//==============================================================================
// Device callbacks

void DeckEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The device isn't calling this object yet, so the plain, non-atomic state below can be
    // written without racing the callback.
    const auto rate = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 44100.0;
    sampleRate.store (rate);

    outputMap.fill (-1);
    const auto active = device->getActiveOutputChannels();

    // The device passes buffers for active channels only, packed together. With outputs 0, 1, 4
    // and 5 active, channel 4 maps to index 2, channel 5 to 3, and channels 2 and 3 stay at −1.
    for (int channel = 0, index = 0; channel < maxOutputChannels; ++channel)
        if (active[channel])
            outputMap[(size_t) channel] = index++;

    for (auto& deck : decks)
        deck->prepare (rate);

    for (auto& source : auxSources)
        source->prepareToPlay (maxChunkFrames, rate);

    for (auto& insert : inserts)
    {
        if (insert.owner != nullptr)
        {
            // The block size is the chunk limit, not the device's own, since processInsert is
            // never given more than a chunk.
            insert.owner->processor->setRateAndBufferSizeDetails (rate, insertBlockFrames);
            insert.owner->processor->prepareToPlay (rate, insertBlockFrames);
        }
    }

    // Set last: until then addAuxSource leaves preparing to this method, and hand-overs don't
    // wait.
    running.store (true);
}

void DeckEngine::audioDeviceStopped()
{
    // Cleared first, so that a hand-over waiting for callbacks that won't come returns instead of
    // running to its timeout.
    running.store (false);

    for (auto& source : auxSources)
        source->releaseResources();
}

void DeckEngine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                   int numOutputChannels, int numFrames,
                                                   const juce::AudioIODeviceCallbackContext&)
{
    // Decaying filter and effect tails reach denormal values, which many processors handle far
    // more slowly.
    const juce::ScopedNoDenormals noDenormals;
    const auto clock0 = sampleClock.load();

    for (auto& deck : decks)
    {
        deck->drainCommands();
        deck->publishState (clock0);
    }

    // The work buffers hold 512 frames, whatever the device delivers: a block of 1200 is rendered
    // as 512, 512 and 176.
    for (int offset = 0; offset < numFrames; offset += maxChunkFrames)
        renderChunk (outputChannelData, numOutputChannels, offset, juce::jmin (maxChunkFrames, numFrames - offset),
                     clock0);

    // Advanced after rendering, so during a callback the clock still reads the block's first
    // frame.
    sampleClock.fetch_add (numFrames);
    // Must stay the last step: the hand-over takes a moved counter as proof that this callback has
    // let go of every pointer it loaded.
    callbackCount.fetch_add (1);
}

void DeckEngine::placeSyncedStarts (int numFrames) noexcept
{
    for (auto& deck : decks)
    {
        const auto leaderIndex = deck->syncedStartLeader();

        // A start that names no other deck waits like one whose leader is stopped.
        if (deck->hasPendingSyncedStart() && isDeckIndex (leaderIndex) && leaderIndex != deck->getIndex())
            deck->placeSyncedStart (*decks[(size_t) leaderIndex], numFrames);
    }
}

void DeckEngine::processInsert (InsertSlot& slot, float* left, float* right, int numFrames) noexcept
{
    // Shrinking to the chunk within the allocated 512 frames never reallocates.
    auto& buffer = slot.buffer;
    buffer.setSize (buffer.getNumChannels(), numFrames, false, false, true);
    buffer.copyFrom (0, 0, left, numFrames);
    buffer.copyFrom (1, 0, right, numFrames);

    // Extra channels, such as a side chain, still hold what the processor left there in the
    // previous chunk.
    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numFrames);

    // No events are fed in; this drops those the processor itself added last time.
    slot.midi.clear();
    slot.processor->processBlock (buffer, slot.midi);

    juce::FloatVectorOperations::copy (left, buffer.getReadPointer (0), numFrames);
    juce::FloatVectorOperations::copy (right, buffer.getReadPointer (1), numFrames);
}

void DeckEngine::renderChunk (float* const* outputs, int numOutputs, int offset, int numFrames,
                              juce::int64 clock0) noexcept
{
    // The buses are summed into with addFrom, so they must start each chunk silent.
    masterBus.clear (0, numFrames);
    cueBus.clear (0, numFrames);
    cueOnlyBus.clear (0, numFrames);

    // Done before either deck renders, so leader and follower both still stand at the chunk's
    // start, whichever has the lower index.
    placeSyncedStarts (numFrames);
    const auto peakDecay = ChannelStrip::peakDecayFor (numFrames);

    auto* deckLeft = deckBuffer.getWritePointer (0);
    auto* deckRight = deckBuffer.getWritePointer (1);

    for (size_t index = 0; index < decks.size(); ++index)
    {
        auto& deck = *decks[index];
        deck.render (deckLeft, deckRight, numFrames);

        // Loaded once per chunk, so a swap in the middle can't change the slot between the check
        // and its use. Running ahead of the cue tap, the effect is heard in the headphones too.
        if (auto* slot = inserts[index].active.load())
            processInsert (*slot, deckLeft, deckRight, numFrames);

        if (cue[index].load()) // before the fader
        {
            cueBus.addFrom (0, 0, deckLeft, numFrames);
            cueBus.addFrom (1, 0, deckRight, numFrames);
        }

        // Works in place on the deck's buffer, which is why the cue has to be taken before it.
        deck.getChannelStrip().process (deckLeft, deckRight, numFrames, peakDecay);
        masterBus.addFrom (0, 0, deckLeft, numFrames);
        masterBus.addFrom (1, 0, deckRight, numFrames);
    }

    for (auto& slot : auxSlots)
    {
        auto* source = slot.source.load();

        if (source == nullptr)
            continue;

        // The buffer is shared by all slots; a source that writes nothing would otherwise repeat
        // the previous one's audio.
        auxBuffer.clear (0, numFrames);
        source->getNextAudioBlock (juce::AudioSourceChannelInfo (&auxBuffer, 0, numFrames));
        auto& bus = slot.toCue.load() ? cueOnlyBus : masterBus;
        bus.addFrom (0, 0, auxBuffer, 0, 0, numFrames);
        bus.addFrom (1, 0, auxBuffer, 1, 0, numFrames);
    }

    // Sees the full mix before writeOutputs applies any gain, so a silent engine still feeds its
    // listener. For a block starting at clock 48000, the second chunk is stamped 48512.
    if (auto* hook = masterHook.load())
    {
        // A view of the chunk's frames; two channels fit the buffer's own pointer space, so nothing is allocated.
        const juce::AudioBuffer<float> view (masterBus.getArrayOfWritePointers(), 2, 0, numFrames);
        (*hook) (view, clock0 + offset);
    }

    writeOutputs (outputs, numOutputs, offset, numFrames);
}

void DeckEngine::writeOutputs (float* const* outputs, int numOutputs, int offset, int numFrames) noexcept
{
    const auto* masterLeft = masterBus.getReadPointer (0);
    const auto* masterRight = masterBus.getReadPointer (1);

    // Headphones: the cue mix against the master, on the chosen pair when its first channel is active.
    int headphoneLeft = -1, headphoneRight = -1;
    const auto pair = headphonePair.load();

    // The upper bound of 62 keeps pair + 1 inside the 64-entry map.
    if (pair >= 2 && pair <= maxOutputChannels - 2)
    {
        const auto first = outputMap[(size_t) pair];
        const auto second = outputMap[(size_t) pair + 1];

        if (first >= 0 && first < numOutputs)
        {
            headphoneLeft = first;
            // An inactive second channel is −1 in the map and stays so: the left side then plays
            // alone.
            headphoneRight = second < numOutputs ? second : -1;
        }
    }

    if (headphoneLeft >= 0)
    {
        const auto gain = silent ? 0.0f : headphoneLevel.load();
        const auto toMaster = cueMix.load();

        const auto writeHeadphone = [&] (int outputIndex, int channel)
        {
            auto* out = outputs[outputIndex];

            if (out == nullptr)
                return;

            const auto* cued = cueBus.getReadPointer (channel);
            const auto* cuedOnly = cueOnlyBus.getReadPointer (channel);
            const auto* master = masterBus.getReadPointer (channel);

            // Assigns rather than adds, so the output's earlier contents don't matter. With cue
            // 0.4, master 0.8, mix 0.25 and level 0.5, the result is (0.4 × 0.75 + 0.8 × 0.25) ×
            // 0.5 = 0.25.
            for (int frame = 0; frame < numFrames; ++frame)
                out[offset + frame] =
                    ((cuedOnly[frame] + cued[frame]) * (1.0f - toMaster) + master[frame] * toMaster) * gain;
        };

        writeHeadphone (headphoneLeft, 0);

        if (headphoneRight >= 0)
            writeHeadphone (headphoneRight, 1);
    }

    // Master: the first two callback outputs (folded to mono on a single one); every other output that does
    // not carry the headphones is silenced.
    const auto masterGain = silent ? 0.0f : masterLevel;

    for (int index = 0; index < numOutputs; ++index)
    {
        auto* out = outputs[index];

        // The headphone outputs were filled above; going on would overwrite them with master or
        // silence.
        if (out == nullptr || index == headphoneLeft || index == headphoneRight)
            continue;

        out += offset;

        if (numOutputs == 1)
        {
            // Halving the sum keeps two full-scale sides at full scale: 1.0 and 1.0 give 1.0, 0.6
            // and 0.2 give 0.4.
            for (int frame = 0; frame < numFrames; ++frame)
                out[frame] = (masterLeft[frame] + masterRight[frame]) * masterGain * 0.5f;
        }
        else if (index < 2)
        {
            juce::FloatVectorOperations::copyWithMultiply (out, index == 0 ? masterLeft : masterRight, masterGain,
                                                           numFrames);
        }
        else
        {
            // The device doesn't promise cleared buffers, so an output left unwritten could play
            // stale data.
            juce::FloatVectorOperations::clear (out, numFrames);
        }
    }
}
} // namespace tarnwick
