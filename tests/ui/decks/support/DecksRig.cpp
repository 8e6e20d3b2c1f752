#include "ui/decks/support/DecksRig.h"

#include "model/DataFolder.h"
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
DecodeHold::DecodeHold (juce::ThreadPool& decodePool)
{
    for (int job = 0; job < decodePool.getNumThreads(); ++job)
        decodePool.addJob ([event = release] { event->wait (-1); });
    pumpUntil ([&decodePool] { return decodePool.getNumJobs() == decodePool.getNumThreads(); });
}

std::unique_ptr<midi::MidiDevices> makeNoMidiDevices()
{
    return std::make_unique<midi::NoMidiDevices>();
}

void writeStemsOfOwnAudio (const Track& track, std::initializer_list<Stem> stems)
{
    const auto source = readAudioFile (juce::File (track.path));
    ASSERT_TRUE (source.has_value());

    for (const auto stem : stems)
    {
        const auto file = stemFilePath (track.id, stem);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (writeAudioFile (file, *source, 44100.0, FixtureFormat::flac, 24));
    }
}

void addStemsOfOwnAudio (Track& track, std::initializer_list<Stem> stems)
{
    writeStemsOfOwnAudio (track, stems);
    if (!::testing::Test::HasFatalFailure())
        track.stemStatus = StemStatus::ready;
}

DecksRig::DecksRig (int outputs)
    : outputCount (outputs)
{
    for (const char* name : {"TARNWICK_STEM_MODEL", "TARNWICK_STEM_MODEL_6S", "TARNWICK_SCREEN", "TARNWICK_IMPORT"})
        environment.clear (name);
}

DecksRig::~DecksRig()
{
    decks.reset();
    state.reset();
}

Track& DecksRig::addTrack (const juce::String& id, const juce::String& title, std::optional<double> bpm,
                           double firstBeat, double seconds)
{
    const auto file = fixtureFolder().getChildFile (id + ".wav");
    EXPECT_TRUE (writeTrackFixture (file, bpm, seconds, sampleRate, firstBeat));

    Track track;
    track.id = id;
    track.title = title;
    track.artist = "Fixture";
    track.path = file.getFullPathName();
    track.duration = seconds;
    track.bpm = bpm;
    track.firstBeat = firstBeat;
    track.analysis = bpm.has_value() ? AnalysisStatus::done : AnalysisStatus::failed;
    track.addedAt = juce::Time::getCurrentTime();
    fixtureTracks.push_back (track);
    return fixtureTracks.back();
}

AppState& DecksRig::createState()
{
    EXPECT_TRUE (writeStoredLibrary (dataFolder(), fixtureTracks));

    state = std::make_unique<AppState> (std::make_unique<VirtualAudioDeviceType> (outputCount));
    return *state;
}

LiveDecks& DecksRig::createDecks()
{
    if (state == nullptr)
        createState();

    decks = std::make_unique<LiveDecks> (
        *state, [this] { return clock.now(); }, makeNoMidiDevices());
    decks->stopTimer();
    decks->onError = [this] (const juce::String& message) { errors.add (message); };
    return *decks;
}

LiveDecks& DecksRig::start()
{
    createState();
    return createDecks();
}

Track& DecksRig::track (const juce::String& id)
{
    auto* found = state->library.findTrack (id);
    if (found == nullptr)
        throw std::runtime_error ("no fixture track " + id.toStdString());
    return *found;
}

VirtualAudioDevice& DecksRig::device()
{
    auto* device = dynamic_cast<VirtualAudioDevice*> (state->engine.getDeviceManager().getCurrentAudioDevice());
    if (device == nullptr)
        throw std::runtime_error ("the engine has no virtual device open");
    return *device;
}

void DecksRig::render (int blocks)
{
    for (int block = 0; block < blocks; ++block)
        ASSERT_TRUE (device().renderBlock (blockFrames));
}

bool DecksRig::waitUntilDecoded (int deckIndex, int timeoutMs)
{
    auto& target = deck (deckIndex);
    return pumpUntil ([&target] { return target.loadFailed() || (target.isLoaded() && target.loadProgress() >= 1.0f); },
                      timeoutMs) &&
           !target.loadFailed();
}

bool DecksRig::loadAndSettle (const juce::String& trackId, int deckIndex)
{
    if (!decks->loadTrackNow (trackId, deckIndex, false) || !waitUntilDecoded (deckIndex))
        return false;
    render();
    return true;
}
} // namespace tarnwick::test
