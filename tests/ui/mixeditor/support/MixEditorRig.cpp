/*
 * Builds a fixture library on disk, starts the application state and the mix editor controller on
 * it, and drives playback and the controller's timer by hand. addTrack and addMix only collect
 * fixtures; start() writes them out and must run before the accessors or the playback helpers are
 * used. From then on track() and mix() reach the live library, no longer the collected copies.
 * Playback alternates between waiting for the render thread to fill its ring and pulling one block
 * through the virtual device.
 */
#include "ui/mixeditor/support/MixEditorRig.h"

#include "model/DataFolder.h"
#include "support/AudioFixtures.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarnwick::test
{
juce::File fixtureFolder()
{
    auto folder = dataFolder().getChildFile ("fixtures");
    folder.createDirectory();
    return folder;
}

// Runs before start() builds the state, so settings from the machine running the tests are gone by
// then.
MixEditorRig::MixEditorRig()
{
    for (const char* name : {"TARNWICK_STEM_MODEL", "TARNWICK_STEM_MODEL_6S", "TARNWICK_SCREEN", "TARNWICK_IMPORT",
                             "TARNWICK_DEMO_SPLIT", "TARNWICK_DOWNLOADS"})
        environment.clear (name);
}

MixEditorRig::~MixEditorRig()
{
    // The controller was built on a reference to the state, so it has to go first.
    editor.reset();
    state.reset();
}

// The reference points into a vector, so the next addTrack may invalidate it. Changes made through
// it count only until start() writes the fixtures.
Track& MixEditorRig::addTrack (const juce::String& id, std::optional<double> bpm, double seconds,
                               const juce::String& key, double energy)
{
    const auto file = fixtureFolder().getChildFile (id + ".wav");
    EXPECT_TRUE (writeTrackFixture (file, bpm, seconds, sampleRate));

    Track track;
    track.id = id;
    track.title = "Title " + id;
    track.artist = "Fixture";
    track.path = file.getFullPathName();
    track.duration = seconds;
    track.bpm = bpm;
    track.key = key;
    track.energy = energy;
    track.analysis = bpm.has_value() ? AnalysisStatus::done : AnalysisStatus::failed;
    track.addedAt = juce::Time::getCurrentTime();
    fixtureTracks.push_back (track);
    return fixtureTracks.back();
}

Mix& MixEditorRig::addMix (const juce::String& id, const juce::String& name,
                           const std::vector<std::pair<juce::String, juce::String>>& entries, double masterBpm)
{
    Mix mix;
    mix.id = id;
    mix.name = name;
    mix.masterBPM = masterBpm;
    mix.createdAt = juce::Time (1700000000000);

    for (const auto& [entryId, trackId] : entries)
    {
        MixEntry entry;
        entry.id = entryId;
        entry.trackId = trackId;
        entry.transition = TransitionSpec (TransitionPreset::blend, 4);
        mix.entries.push_back (entry);
    }

    fixtureMixes.push_back (mix);
    return fixtureMixes.back();
}

// The library file has to exist before the state is built, and the state before the controller
// that refers to it.
MixEditorController& MixEditorRig::start()
{
    EXPECT_TRUE (writeStoredLibrary (dataFolder(), fixtureTracks, fixtureMixes));

    state = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType> (2));
    editor = std::make_unique<MixEditorController> (*state, [this] { return clock.now(); });
    return *editor;
}

Track& MixEditorRig::track (const juce::String& id)
{
    auto* found = state->library.findTrack (id);

    if (found == nullptr)
        throw std::runtime_error ("no fixture track " + id.toStdString());

    return *found;
}

Mix& MixEditorRig::mix (const juce::String& id)
{
    auto* found = state->library.findMix (id);

    if (found == nullptr)
        throw std::runtime_error ("no mix " + id.toStdString());

    return *found;
}

VirtualAudioDevice& MixEditorRig::device()
{
    // The cast gives null both when no device is open and when the open one is of another type.
    auto* device = dynamic_cast<VirtualAudioDevice*> (state->engine.getDeviceManager().getCurrentAudioDevice());

    if (device == nullptr)
        throw std::runtime_error ("the engine has no virtual device open");

    return *device;
}

// Also usable before start(): with no state there is no save to wait for.
juce::File MixEditorRig::libraryFile() const
{
    // The library saves in the background: the file is looked at once the last save is on disk.
    if (state != nullptr)
        state->library.waitUntilSaved();
    return dataFolder().getChildFile ("library.json");
}

bool MixEditorRig::play (int blocks)
{
    return play (editor->player, blocks);
}

bool MixEditorRig::play (MixPlayer& player, int blocks)
{
    const auto& output = player.getOutput();

    for (int block = 0; block < blocks && player.isPlaying(); ++block)
    {
        // Waits for the render thread to have produced the block: an event, not a span of time.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        // At the end of the mix the ring may never hold a full block again, so a finished render
        // ends the wait too.
        while (output.fifo.getNumReady() < blockFrames && !output.renderFinished.load())
        {
            // A stalled render fails the test after 60 seconds instead of hanging it.
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::yield();
        }

        if (!device().renderBlock (blockFrames))
            return false;
    }

    return true;
}

// play() also returns true when the blocks run out, hence the second check. The default 4000
// blocks are about 46 s of audio.
bool MixEditorRig::playToEnd (int maxBlocks)
{
    return play (maxBlocks) && !editor->player.isPlaying();
}

void MixEditorRig::advanceAndTick (double ms)
{
    // The clock moves first so that the callback sees the new time. It fires at most once per
    // call, however large the step.
    clock.advance (ms);

    if (editor->isTimerRunning())
        editor->timerCallback();
}
} // namespace tarnwick::test
