/*
 * Puts a real application state and live decks controller on a virtual audio device and makes the
 * audio and stem files they load. Tracks collect in a vector until createState writes them out as
 * the stored library, so they have to be complete before it. From then on the test drives time
 * itself: it ticks the controller, renders blocks and pumps messages while decodes run. The stem
 * writers stand apart from the rig and need only a track's id or file.
 */
#include "ui/decks/support/DecksRig.h"

#include "model/DataFolder.h"
#include "stems/StemFiles.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/StoredLibrary.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
DecodeHold::DecodeHold (DeckEngine& engineToHold)
    : engine (engineToHold)
{
    // The hook holds its own share of the event, so a job can finish its wait after this object is
    // gone. The event is manual-reset: one signal lets every held load through, and later ones
    // too.
    engine.decodeHold = [event = release] { event->wait (-1); };
}

DecodeHold::~DecodeHold()
{
    // Signal first: clearing the hook does nothing for a load already inside its wait.
    end();
    engine.decodeHold = nullptr;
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
    // A failed ASSERT in the writer only returns from the writer, so the failure is looked up here
    // before the track is marked as split.
    if (!::testing::Test::HasFatalFailure())
        track.stemStatus = StemStatus::ready;
}

juce::String StemDamage::describe() const
{
    // Indexed by Kind, so the order has to match the enum: {noFrames, true} reads entry 3 and
    // gives "every stem no frames".
    static const char* const names[] = {"not audio", "no bytes",       "cut in its header",
                                        "no frames", "cut to a third", "a third as long"};
    return juce::String (allStems ? "every stem " : "one stem ") + names[(int) kind];
}

std::vector<StemDamage> everyStemDamage()
{
    using Kind = StemDamage::Kind;
    return {{Kind::notAudio, true},     {Kind::noFrames, true},     {Kind::cutToAThird, true},
            {Kind::aThirdAsLong, true}, {Kind::noBytes, false},     {Kind::cutInHeader, false},
            {Kind::noFrames, false},    {Kind::cutToAThird, false}, {Kind::aThirdAsLong, false}};
}

void writeStems (const juce::String& trackId, const juce::AudioBuffer<float>& audio, double sampleRate,
                 std::optional<StemDamage> damage)
{
    using Kind = StemDamage::Kind;
    const auto frames = audio.getNumSamples();

    for (const auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
    {
        const auto file = stemFilePath (trackId, stem);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // With allStems false only the "other" stem is touched. For a whole stem, kind is just a
        // filler, so it counts only together with damaged.
        const auto damaged = damage.has_value() && (damage->allStems || stem == Stem::other);
        const auto kind = damaged ? damage->kind : Kind::notAudio;

        if (damaged && kind == Kind::notAudio)
        {
            ASSERT_TRUE (file.replaceWithText ("not audio at all"));
            continue;
        }

        // The kinds that cut bytes keep the full length here and are shortened after writing;
        // aThirdAsLong turns 529200 frames, 12 seconds at 44.1 kHz, into 176400.
        const auto keptFrames = !damaged                     ? frames
                                : kind == Kind::noFrames     ? 0
                                : kind == Kind::aThirdAsLong ? frames / 3
                                                             : frames;
        const juce::AudioBuffer<float> kept (const_cast<float* const*> (audio.getArrayOfReadPointers()),
                                             audio.getNumChannels(), keptFrames);
        ASSERT_TRUE (writeAudioFile (file, kept, sampleRate, FixtureFormat::flac, 24));

        if (damaged && (kind == Kind::noBytes || kind == Kind::cutInHeader || kind == Kind::cutToAThird))
        {
            // 30 bytes end inside the header, as a FLAC's marker and first metadata block take 42.
            // The size is read before the stream opens.
            const auto keptBytes = kind == Kind::noBytes ? 0 : kind == Kind::cutInHeader ? 30 : file.getSize() / 3;
            juce::FileOutputStream cut (file);
            // truncate cuts at the write position, and a stream on an existing file starts at its
            // end, so the position is moved first.
            ASSERT_TRUE (cut.openedOk() && cut.setPosition (keptBytes));
            ASSERT_TRUE (cut.truncate().wasOk());
        }
    }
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
    // The reference points into the vector and may dangle after the next addTrack, which can make
    // the vector grow. Edits through it reach the library only before createState.
    return fixtureTracks.back();
}

AppState& DecksRig::createState()
{
    // Stamps are taken now rather than in addTrack, so a file rewritten in between still counts as
    // analysed.
    for (auto& track : fixtureTracks)
        if (!unmeasured.contains (track.id))
            track.analysedFileStamp = Library::fileStampOf (juce::File (track.path));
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
    // Whether a load shows the missing-file box rests on its look's answer, which a busy machine may delay.
    decks->trackFileLookWaitMs = 60000;
    decks->onError = [this] (const juce::String& message) { errors.add (message); };
    return *decks;
}

LiveDecks& DecksRig::start()
{
    // Builds a new state each time, whereas createDecks keeps an existing one; a test that has
    // called createState goes on with createDecks.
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
    // Looked up at each call, since choosing another device replaces the object.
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

bool DecksRig::loadEnds (int deckIndex, int timeoutMs)
{
    auto& target = deck (deckIndex);
    // A loaded deck may still be decoding, so progress must reach 1.0 as well; a failure ends the
    // wait at once instead of running into the timeout.
    return pumpUntil ([&target] { return target.loadFailed() || (target.isLoaded() && target.loadProgress() >= 1.0f); },
                      timeoutMs);
}

bool DecksRig::waitUntilDecoded (int deckIndex, int timeoutMs)
{
    return loadEnds (deckIndex, timeoutMs) && !deck (deckIndex).loadFailed();
}

bool DecksRig::loadAndSettle (const juce::String& trackId, int deckIndex)
{
    if (!decks->loadTrackNow (trackId, deckIndex, false) || !waitUntilDecoded (deckIndex))
        return false;
    render();
    return true;
}
} // namespace tarnwick::test
