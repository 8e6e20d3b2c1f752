// Loading and decoding a deck: start position, progress, failures, the 16-bit sample storage, mono files,
// stems, when replaced media is freed, and decks whose file lies on a drive that stops answering or reads slower than
// the track plays.
#include "audio/Deck.h"
#include "audio/support/ControlledAudioFormat.h"
#include "audio/support/EngineRig.h"
#include "model/HostileAudioFiles.h"
#include "model/LyingHeaderFiles.h"
#include "platform/WorkerStop.h"
#include "support/AudioFixtures.h"
#include "support/MessagePump.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarnwick::test
{
namespace
{
juce::File writeTone (const juce::String& name, const TestTone& tone)
{
    ControlledAudioFormat::registerOnce();
    return ControlledAudioFormat::write (fixtureFolder().getChildFile (name + ControlledAudioFormat::extension), tone);
}

TestTone constantTone (float left, float right, juce::int64 lengthFrames = 44100)
{
    TestTone tone;
    tone.left = left;
    tone.right = right;
    tone.lengthFrames = lengthFrames;
    return tone;
}

juce::int16 storedFrame (const Deck& deck, int file, juce::int64 frame, int channel)
{
    return deck.getLoadedMedia()->samples[(size_t) file][(size_t) (frame * 2 + channel)];
}
} // namespace

TEST (DeckLoading, ABeatGridsFirstBeatBecomesThePausedStartPosition)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    deck.play(); // no media yet: nothing is posted
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("dc.wav", 3.0, 0.2f, 0.2f), {}, BeatGrid {124.0, 0.42}));

    EXPECT_DOUBLE_EQ (deck.position(), 0.42) << "before the load is applied";
    rig.render();
    EXPECT_NEAR (deck.position(), 0.42, 1.0e-9);
    EXPECT_FALSE (deck.isPlaying());
    EXPECT_EQ (deck.getBeatGrid(), (BeatGrid {124.0, 0.42}));
    EXPECT_NEAR (deck.duration(), 3.0, 1.0e-9);
}

TEST (DeckLoading, ALoadStopsAPlayingDeckOnceItsFileCanPlay)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("a.wav", 3.0, 0.2f, 0.2f)));
    deck.play();
    rig.renderBlocks (2);
    ASSERT_TRUE (deck.isPlaying());

    const auto next = writeConstantWav ("b.wav", 3.0, 0.2f, 0.2f);
    ASSERT_TRUE (deck.load (next, {}, BeatGrid {120.0, 0.5}));
    ASSERT_TRUE (pumpUntil ([&] { return !deck.isLoadWaiting(); }));
    EXPECT_FALSE (deck.isPlaying());
    EXPECT_DOUBLE_EQ (deck.position(), 0.5);
    rig.render();
    EXPECT_FALSE (deck.isPlaying());
    EXPECT_NEAR (deck.position(), 0.5, 1.0e-9);
    EXPECT_EQ (deck.getFilePath(), next.getFullPathName());
}

TEST (DeckLoading, ProgressIsZeroUntilEveryFileIsOpenThenTheDecodedFraction)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    EXPECT_FLOAT_EQ (deck.loadProgress(), 0.0f);
    const auto file = writeTone ("long", constantTone (0.1f, 0.1f, 10 * DeckMedia::decodeChunkFrames));

    {
        const ScopedOpeningHold hold;
        const ScopedReadHold twoChunksOnly (2);
        ASSERT_TRUE (deck.load (file));
        juce::Thread::sleep (50);
        EXPECT_FLOAT_EQ (deck.loadProgress(), 0.0f);
        EXPECT_FALSE (deck.isLoaded());
        EXPECT_DOUBLE_EQ (deck.duration(), 0.0);
        ControlledAudioFormat::releaseOpening();

        ASSERT_TRUE (pumpUntil ([&] { return deck.loadProgress() >= 0.15f; }));
        EXPECT_FLOAT_EQ (deck.loadProgress(), 0.2f) << "two of ten chunks";
        EXPECT_TRUE (deck.isLoaded()) << "playable while decoding";
    }

    ASSERT_TRUE (waitUntilDecoded (deck));
    EXPECT_FLOAT_EQ (deck.loadProgress(), 1.0f);
}

TEST (DeckLoading, AnEmptyFileIsLoadedCompletelyWithNoDuration)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeTone ("empty", constantTone (0.1f, 0.1f, 0))));
    EXPECT_FLOAT_EQ (deck.loadProgress(), 1.0f);
    EXPECT_DOUBLE_EQ (deck.duration(), 0.0);
}

TEST (DeckLoading, AFileThatDoesNotOpenFailsCleanlyAndTheDeckStaysSilent)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    const auto garbage = fixtureFolder().getChildFile ("garbage.wav");
    garbage.replaceWithText ("this is not audio");

    for (const auto& file : {garbage, fixtureFolder().getChildFile ("missing.flac")})
    {
        ASSERT_TRUE (deck.load (file, {}, BeatGrid {120.0, 1.5}));
        ASSERT_TRUE (loadEnds (deck));
        EXPECT_TRUE (deck.loadFailed());
        EXPECT_FALSE (deck.isLoaded());
        EXPECT_FLOAT_EQ (deck.loadProgress(), 0.0f);

        deck.setVolume (1.0f);
        deck.play();
        rig.renderBlocks (2);
        EXPECT_NEAR (rig.output (0, 100), 0.0f, 1.0e-9f);
        EXPECT_DOUBLE_EQ (deck.position(), 1.5) << "the published position stays at the start";
        EXPECT_FALSE (deck.isPlaying());
    }
}

// Bytes that decode to samples no recording holds are no sound: a program named ".mp3" is refused as it opens, and
// a float file whose samples go far beyond full scale, NaN or infinite only after 10 s fails where its decode meets
// them. The deck stays silent.
TEST (DeckLoading, AFileThatDecodesToSamplesNoRecordingHoldsFailsAndTheDeckStaysSilent)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    juce::Array<juce::File> files {systemProgramNamedMp3 (fixtureFolder())};
    ASSERT_TRUE (files.getFirst().existsAsFile());
    for (const auto& late : filesGoingBadLate (10.0, 12.0))
    {
        const auto file = fixtureFolder().getChildFile (late.fileName);
        ASSERT_TRUE (file.replaceWithData (late.bytes.getData(), late.bytes.getSize()));
        files.add (file);
    }

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (deck.load (file));
        ASSERT_TRUE (loadEnds (deck));
        EXPECT_TRUE (deck.loadFailed());
        EXPECT_FALSE (deck.isLoaded());

        deck.setVolume (1.0f);
        deck.play();
        for (int block = 0; block < 8; ++block)
        {
            rig.render();
            EXPECT_NEAR (rig.output (0, 100), 0.0f, 1.0e-9f);
        }
        EXPECT_FALSE (deck.isPlaying());
    }
}

// Quiet and full-scale float audio is what recordings hold: every frame is stored as it is.
TEST (DeckLoading, FloatAudioAtTheEdgesOfRecordingsLoadsWhole)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    for (const auto& ordinary : ordinaryFloatAudio())
    {
        SCOPED_TRACE (ordinary.what);
        const auto file = fixtureFolder().getChildFile ("ordinary.wav");
        const auto bytes = floatWav (ordinary.audio, 44100.0);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (loadAndDecode (deck, file));
        EXPECT_NEAR (deck.duration(), 3.0, 1.0e-9);
        for (int frame = 0; frame < ordinary.audio.getNumSamples(); ++frame)
            ASSERT_EQ (storedFrame (deck, 0, frame, 1), DeckMedia::toStoredSample (ordinary.audio.getSample (1, frame)))
                << frame;
    }
}

TEST (DeckLoading, AHeaderClaimingMoreThanTheFileHoldsFailsBeforeAnythingIsSizedByIt)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        // 1.9 GB of silence, and 8.6 GB, if the header were believed.
        {"hours.wav", rf64ClaimingHours (3.0)},
        {"long.flac", flacClaiming (makeSine (440.0, 0.005, 44100.0, 1), std::uint64_t {1} << 31, "Lying")},
        {"channels.wav", rawWav (3000, 16, 44100, 3000 * 2 * 10)},
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = fixtureFolder().getChildFile (name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (deck.load (file));
        ASSERT_TRUE (loadEnds (deck));
        EXPECT_TRUE (deck.loadFailed());
        EXPECT_TRUE (deck.getLoadedMedia()->samples[0].empty());
    }
}

TEST (DeckLoading, AFlacWhoseBytesCouldHoldItsClaimIsSizedByWhatItReallyHolds)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    // Two seconds of stereo noise, about 350 KB: by bytes alone it could hold 2^31 frames (8.6 GB here).
    const auto noise = makeNoise (2.0, 44100.0, 2, 0.3f);
    const auto frames = (juce::int64) noise.getNumSamples();
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        {"claims 2^31.flac", flacClaiming (noise, std::uint64_t {1} << 31, "Lying")},
        {"honest.flac", flacClaiming (noise, (std::uint64_t) frames, "Honest")},
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        ASSERT_GT (bytes.getSize(), (size_t) 262144);
        const auto file = fixtureFolder().getChildFile (name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (loadAndDecode (deck, file));
        const auto media = deck.getLoadedMedia();
        EXPECT_EQ (media->lengthFrames, frames);
        EXPECT_EQ (media->samples[0].size(), (size_t) frames * 2);
        EXPECT_NEAR (storedFrame (deck, 0, frames - 1, 1),
                     DeckMedia::toStoredSample (noise.getSample (1, (int) frames - 1)), 2); // the file's last frame
    }
}

TEST (DeckLoading, ALoadNeedingMoreThanHalfTheMachinesMemoryFailsBeforeAnythingIsSized)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    const auto memoryBytes = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;
    const auto file = writeTone ("vast", constantTone (0.5f, 0.5f, memoryBytes / 4 / 2 + 1)); // 4 bytes a frame
    ASSERT_TRUE (deck.load (file));
    ASSERT_TRUE (loadEnds (deck));
    EXPECT_TRUE (deck.loadFailed());
    EXPECT_TRUE (deck.getLoadedMedia()->samples[0].empty());
}

TEST (DeckLoading, AWavWithXmlNestedBeyondAnyStackPlaysItsSound)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    const auto file = fixtureFolder().getChildFile ("nested.wav");
    const auto bytes = wavWithNestedXml (makeSine (1000.0, 1.0, 44100.0, 2), 44100.0, "iXML", 40000);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (loadAndDecode (deck, file));
    EXPECT_NEAR (deck.duration(), 1.0, 1.0e-9);
    EXPECT_NE (storedFrame (deck, 0, 10, 0), 0);
}

TEST (DeckLoading, SamplesAreStoredIn16BitsScaledBy32767AndTruncated)
{
    struct Case
    {
        float sample;
        juce::int16 stored;
    };

    const std::array<Case, 9> cases {Case {1.5f, 32767},       Case {-1.0f, -32767}, Case {0.99999f, 32766},
                                     Case {-0.99999f, -32766}, Case {-1.5f, -32767}, Case {0.0f, 0},
                                     Case {0.5f, 16383},       Case {-0.5f, -16383}, Case {1.0f, 32767}};

    for (const auto& storageCase : cases)
        EXPECT_EQ (DeckMedia::toStoredSample (storageCase.sample), storageCase.stored) << storageCase.sample;

    EXPECT_EQ (DeckMedia::toStoredSample (std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_FLOAT_EQ (DeckMedia::fromStoredSample (32767), 1.0f);

    // The same through a 32-bit float file and the decoder.
    juce::AudioBuffer<float> audio (2, (int) cases.size());

    for (int frame = 0; frame < (int) cases.size(); ++frame)
    {
        audio.setSample (0, frame, cases[(size_t) frame].sample);
        audio.setSample (1, frame, -cases[(size_t) frame].sample);
    }

    const auto file = fixtureFolder().getChildFile ("float.wav");
    ASSERT_TRUE (writeAudioFile (file, audio, 44100.0, FixtureFormat::wav, 32));
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, file));

    for (int frame = 0; frame < (int) cases.size(); ++frame)
    {
        EXPECT_EQ (storedFrame (deck, 0, frame, 0), cases[(size_t) frame].stored) << cases[(size_t) frame].sample;
        EXPECT_EQ (storedFrame (deck, 0, frame, 1), DeckMedia::toStoredSample (-cases[(size_t) frame].sample));
    }
}

TEST (DeckLoading, AMonoFileFillsBothChannelsAndPlaysInBoth)
{
    const auto sine = makeSine (441.0, 1.0, 44100.0, 1, 0.5f);
    const auto file = fixtureFolder().getChildFile ("mono.flac");
    ASSERT_TRUE (writeAudioFile (file, sine, 44100.0, FixtureFormat::flac));
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, file));

    for (juce::int64 frame = 0; frame < 44100; frame += 97)
        ASSERT_EQ (storedFrame (deck, 0, frame, 0), storedFrame (deck, 0, frame, 1)) << frame;

    deck.setVolume (1.0f);
    deck.setKeyLock (false); // the interpolation path, compared frame by frame
    deck.play();
    rig.renderBlocks (4);
    juce::AudioBuffer<float> played (2, 512);
    played.copyFrom (0, 0, rig.device().lastOutput(), 0, 0, 512);
    played.copyFrom (1, 0, rig.device().lastOutput(), 1, 0, 512);
    EXPECT_NEAR (rms (played, 0), 0.5 / std::sqrt (2.0), 0.01);
    EXPECT_NEAR (rms (played, 1), 0.5 / std::sqrt (2.0), 0.01);
}

TEST (DeckLoading, FilesAtAnotherRatePlayAtTheirOwnRateWithoutConversion)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    TestTone tone;
    tone.kind = TestTone::Kind::ramp;
    tone.sampleRate = 22050.0;
    tone.lengthFrames = 22050;
    ASSERT_TRUE (loadAndDecode (deck, writeTone ("half-rate", tone)));
    EXPECT_DOUBLE_EQ (deck.getLoadedMedia()->sampleRate, 22050.0);
    EXPECT_DOUBLE_EQ (deck.duration(), 1.0);

    deck.setVolume (1.0f);
    deck.setKeyLock (false); // the interpolation path, compared frame by frame
    deck.play();
    rig.renderBlocks (2); // the device runs at 44.1 kHz: half a media frame per output frame

    EXPECT_EQ (std::lround (rig.output (0, 100) * 32767.0f), 256 + 50);
    EXPECT_NEAR (deck.position(), 512.0 / 44100.0, 1.0e-9);
}

//==============================================================================
// Stems

TEST (DeckLoading, ASingleStemIsNeverPlayedAloneAndEightStemsPlayTheFirstSixInOrder)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    const auto main = writeTone ("main", constantTone (0.9f, 0.9f));
    std::vector<StemFile> stems;
    const std::array<Stem, 8> kinds {Stem::vocals, Stem::drums, Stem::bass,  Stem::guitar,
                                     Stem::piano,  Stem::other, Stem::drums, Stem::bass};

    for (int index = 0; index < 8; ++index)
    {
        const auto level = 0.01f * (float) (index + 1);
        stems.push_back (
            {kinds[(size_t) index], writeTone ("stem" + juce::String (index), constantTone (level, -level))});
    }

    ASSERT_TRUE (loadAndDecode (deck, main, {stems.front()}));
    EXPECT_FALSE (deck.hasStems());
    EXPECT_EQ (deck.getLoadedMedia()->fileCount, 1);
    EXPECT_EQ (storedFrame (deck, 0, 10, 0), DeckMedia::toStoredSample (0.9f));
    EXPECT_EQ (deck.getFilePath(), main.getFullPathName());

    ASSERT_TRUE (loadAndDecode (deck, main, stems));
    EXPECT_TRUE (deck.hasStems());
    EXPECT_EQ (deck.getLoadedMedia()->fileCount, 6);
    EXPECT_EQ (deck.getStemKinds(),
               (juce::Array<Stem> {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other}));
    EXPECT_EQ (deck.getFilePath(), main.getFullPathName());

    for (int file = 0; file < 6; ++file)
        EXPECT_EQ (storedFrame (deck, file, 10, 0), DeckMedia::toStoredSample (0.01f * (float) (file + 1)));

    // Every stem plays at 1 and the whole file not at all: 0.01 + 0.02 + … + 0.06.
    deck.setVolume (1.0f);
    deck.setKeyLock (false); // the interpolation path, compared frame by frame
    deck.play();
    rig.renderBlocks (2);
    EXPECT_NEAR (rig.output (0, 100), 0.21f, 1.0e-3f);
    EXPECT_NEAR (rig.output (1, 100), -0.21f, 1.0e-3f);
}

// Stems stand for the track only when each holds all of it, short of its analysed length by no more than an export
// lets a track file fall short: otherwise the deck goes on to the track's own file, as with stems that don't open.
TEST (DeckLoading, StemsPlayOnlyWhenEveryOneHoldsTheWholeTrack)
{
    constexpr juce::int64 rate = 44100, whole = 3 * rate, third = whole / 3;
    const auto tolerance = (juce::int64) (Track::durationToleranceSeconds * (double) rate);
    struct Case
    {
        const char* what;
        double trackSeconds; // 0: not analysed
        std::array<juce::int64, 4> stemFrames;
        juce::int64 lastGivesOutAt; // the last stem's decoder gives out there; −1: it doesn't
        bool stemsPlay;
    };
    const Case cases[] = {
        {"each as long as the track", 3.0, {whole, whole, whole, whole}, -1, true},
        {"each short of it within the tolerance",
         3.0,
         {whole - tolerance + 1, whole, whole, whole - tolerance + 1},
         -1,
         true},
        {"each short of it by more",
         3.0,
         {whole - tolerance - 1, whole - tolerance - 1, whole - tolerance - 1, whole - tolerance - 1},
         -1,
         false},
        {"one a third as long", 3.0, {whole, whole, whole, third}, -1, false},
        {"one holding no frame", 3.0, {whole, whole, whole, 0}, -1, false},
        {"one whose decoder gives out at a third", 3.0, {whole, whole, whole, whole}, third, false},
        {"one whose decoder gives out within the tolerance",
         3.0,
         {whole, whole, whole, whole},
         whole - tolerance / 2,
         true},
        {"not analysed, one shorter than the others", 0.0, {whole, whole, whole, third}, -1, false},
        {"not analysed, none holding a frame", 0.0, {0, 0, 0, 0}, -1, false},
        {"not analysed, all alike", 0.0, {third, third, third, third}, -1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        auto& deck = rig.deck (0);
        const auto main = writeTone ("main", constantTone (0.5f, 0.5f, whole));
        std::vector<StemFile> stems;
        const std::array<Stem, 4> kinds {Stem::vocals, Stem::drums, Stem::bass, Stem::other};
        for (size_t index = 0; index < kinds.size(); ++index)
        {
            auto tone = constantTone (0.01f, 0.01f, c.stemFrames[index]);
            if (index == 3)
                tone.givesOutAtFrame = c.lastGivesOutAt;
            stems.push_back ({kinds[index], writeTone ("stem" + juce::String ((int) index), tone)});
        }

        ASSERT_TRUE (deck.load (main, stems, {}, c.trackSeconds));
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                rig.render();
                deck.releaseRetiredMedia();
                return !deck.isHandingOver() && deck.isLoaded() && deck.loadProgress() >= 1.0f;
            }));

        EXPECT_EQ (deck.hasStems(), c.stemsPlay);
        EXPECT_EQ (deck.unreadableStemsCount(), c.stemsPlay ? 0u : 1u);
        const auto expectedFrames = c.stemsPlay ? *std::max_element (c.stemFrames.begin(), c.stemFrames.end()) : whole;
        EXPECT_DOUBLE_EQ (deck.duration(), (double) expectedFrames / (double) rate);

        deck.setVolume (1.0f);
        deck.setKeyLock (false);
        deck.play();
        rig.renderBlocks (2);
        EXPECT_NEAR (rig.output (0, 100), c.stemsPlay ? 0.04f : 0.5f, 1.0e-3f);
        EXPECT_FALSE (deck.isCutShort());
    }
}

// What a single file holds against the track: all of it plays, a file holding less says so, and one whose decoder
// gives out before the length its header claims ends there, with silence, not what the failed read left, after.
TEST (DeckLoading, AFileEndsWhereItsAudioDoesAndSaysWhenThatIsShortOfTheTrack)
{
    constexpr juce::int64 rate = 44100, whole = 3 * rate;
    const auto tolerance = (juce::int64) (Track::durationToleranceSeconds * (double) rate);
    // The decoder's end is found to within 1024 frames, counted from the chunk it falls in.
    constexpr juce::int64 givesOut = 50000, foundEnd = 32768 + 16 * 1024;
    constexpr juce::int64 foundEndNearTheEnd = 3 * 32768 + 31 * 1024; // 2000 frames before its end
    struct Case
    {
        const char* what;
        double trackSeconds; // 0: not analysed
        juce::int64 frames, givesOutAt;
        double startSeconds;
        juce::int64 endFrame;
        bool cutShort;
    };
    const Case cases[] = {
        {"as long as the track", 3.0, whole, -1, 0.0, whole, false},
        {"short of it within the tolerance", 3.0, whole - tolerance + 1, -1, 0.0, whole - tolerance + 1, false},
        {"a third as long", 3.0, whole / 3, -1, 0.0, whole / 3, true},
        {"a third as long, not analysed", 0.0, whole / 3, -1, 0.0, whole / 3, false},
        {"giving out early", 3.0, whole, givesOut, 0.0, foundEnd, true},
        {"giving out early, not analysed: its header claims more", 0.0, whole, givesOut, 0.0, foundEnd, true},
        {"giving out early, played from past where it does", 3.0, whole, givesOut, 2.0, foundEnd, true},
        {"giving out within the tolerance of its end", 3.0, whole, whole - 2000, 0.0, foundEndNearTheEnd, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        auto& deck = rig.deck (0);
        auto tone = constantTone (0.0f, 0.0f, c.frames);
        tone.kind = TestTone::Kind::ramp;
        tone.givesOutAtFrame = c.givesOutAt;
        ASSERT_TRUE (
            loadAndDecode (deck, writeTone ("file", tone), {}, BeatGrid {120.0, c.startSeconds}, c.trackSeconds));

        EXPECT_EQ (deck.getLoadedMedia()->endFrame.load(), c.endFrame);
        EXPECT_DOUBLE_EQ (deck.duration(), (double) c.endFrame / (double) rate);
        EXPECT_EQ (deck.isCutShort(), c.cutShort);
        EXPECT_FALSE (deck.holdsNothingToPlay());
        EXPECT_EQ (storedFrame (deck, 0, c.endFrame - 1, 0), (juce::int16) ((c.endFrame - 1) % 16384));
        for (auto frame = c.endFrame; frame < c.frames; frame += 97)
            ASSERT_EQ (storedFrame (deck, 0, frame, 0), 0) << "frame " << frame;

        // Played from a second in (or from past its end): it stops on the frame where its audio ends.
        deck.setVolume (1.0f);
        deck.setKeyLock (false);
        rig.render();
        deck.seek (c.startSeconds > 0.0 ? c.startSeconds : 1.0);
        deck.play();
        float loudest = 0.0f;
        for (int block = 0; block < 400 && (block == 0 || deck.isPlaying()); ++block)
        {
            rig.render();
            loudest = juce::jmax (loudest, rig.device().lastOutput().getMagnitude (0, 512));
        }
        EXPECT_FALSE (deck.isPlaying());
        EXPECT_DOUBLE_EQ (deck.position(), (double) c.endFrame / (double) rate);
        EXPECT_LT (loudest, 0.6f) << "the ramp stays below 0.5; what the failed read left is 0.75";
    }

    // A file without a single frame holds nothing to play, and is no cut-short one.
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeTone ("none", constantTone (0.1f, 0.1f, 0)), {}, {}, 3.0));
    EXPECT_TRUE (deck.holdsNothingToPlay());
    EXPECT_FALSE (deck.isCutShort());
}

// Whenever a deck says its file is cut short, it names where the file ends. A decode started past that end (at a cue)
// finds the decoder giving out there first, before it has read the frames in front, where it gives out sooner.
TEST (DeckLoading, ADeckSaysItsFileIsCutShortOnlyOnceItKnowsWhereTheFileEnds)
{
    constexpr juce::int64 rate = 44100, whole = 3 * rate;
    constexpr juce::int64 givesOut = 50000, foundEnd = 32768 + 16 * 1024;
    struct Case
    {
        const char* what;
        juce::int64 frames, givesOutAt;
        double startSeconds;
        int readsBeforeTheHold;
        juce::int64 endFrame;
    };
    const Case cases[] = {
        // Two reads: the chunk at the start and its first piece, which both fail; the next chunk lies past that end.
        {"played from past where it gives out, held before it reads from the start", whole, givesOut, 2.0, 2, foundEnd},
        {"giving out early, held before the chunk it gives out in", whole, givesOut, 0.0, 1, foundEnd},
        {"a third as long, held at its second chunk", whole / 3, -1, 0.0, 1, whole / 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        auto& deck = rig.deck (0);
        auto tone = constantTone (0.1f, 0.1f, c.frames);
        tone.givesOutAtFrame = c.givesOutAt;
        const auto file = writeTone ("file", tone);
        const auto endSeconds = (double) c.endFrame / (double) rate;

        {
            const ScopedReadHold hold (c.readsBeforeTheHold);
            ASSERT_TRUE (deck.load (file, {}, BeatGrid {120.0, c.startSeconds}, 3.0));
            ASSERT_TRUE (ControlledAudioFormat::waitUntilAReadIsHeld (60000));
            if (deck.isCutShort())
                EXPECT_DOUBLE_EQ (deck.duration(), endSeconds) << "said while decoding";
        }

        ASSERT_TRUE (waitUntilDecoded (deck));
        EXPECT_TRUE (deck.isCutShort());
        EXPECT_DOUBLE_EQ (deck.duration(), endSeconds);
    }
}

TEST (DeckLoading, StemControlsSetTheSlotGains)
{
    struct Case
    {
        const char* name;
        std::function<void (Deck&)> change;
        std::array<float, 7> expected;
    };

    const std::vector<Case> cases {
        {"decoded stem 0 muted", [] (Deck& deck) { deck.setStemMuted (0, true); }, {0, 0, 1, 0.5f, 1, 0, 0}},
        {"solo of a muted stem silences all",
         [] (Deck& deck)
         {
             deck.setStemMuted (2, true);
             deck.setSoloStem (2);
         },
         {0, 0, 0, 0, 0, 0, 0}},
        {"solo of stem 3", [] (Deck& deck) { deck.setSoloStem (3); }, {0, 0, 0, 0, 1, 0, 0}},
    };

    EngineRig rig;
    auto& deck = rig.deck (0);
    std::vector<StemFile> stems;

    for (auto kind : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
        stems.push_back ({kind, writeTone (stemKey (kind), constantTone (0.1f, 0.1f))});

    for (const auto& stemCase : cases)
    {
        ASSERT_TRUE (deck.load (stems.front().file, stems));
        deck.setStemGains ({{Stem::bass, 0.5}});
        stemCase.change (deck);

        for (int slot = 0; slot < 7; ++slot)
            EXPECT_FLOAT_EQ (deck.slotGain (slot), stemCase.expected[(size_t) slot])
                << stemCase.name << ", slot " << slot;
    }

    // A load resets the controls.
    ASSERT_TRUE (deck.load (stems.front().file, stems));
    EXPECT_FLOAT_EQ (deck.slotGain (3), 1.0f);
    EXPECT_FLOAT_EQ (deck.stemGain (Stem::bass), 1.0f);
}

TEST (DeckLoading, WithoutStemsTheStemGainsShapeTheWholeFileByTheirMean)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (deck.load (writeTone ("main", constantTone (0.1f, 0.1f))));
    EXPECT_FLOAT_EQ (deck.slotGain (0), 1.0f);

    deck.setStemGains ({{Stem::vocals, 0.5}, {Stem::drums, 1.0}});
    EXPECT_FLOAT_EQ (deck.slotGain (0), 0.75f);
    deck.clearStemGains();
    EXPECT_FLOAT_EQ (deck.slotGain (0), 1.0f);
}

//==============================================================================
// Replacing media

TEST (DeckLoading, ASecondLoadFreesTheFirstMediaOnlyAfterTheAudioThreadReplacedIt)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("first.wav", 5.0, 0.3f, 0.3f)));
    deck.setVolume (1.0f);
    deck.play();
    rig.renderBlocks (2);
    std::weak_ptr<const DeckMedia> first = deck.getLoadedMedia();

    ASSERT_TRUE (deck.load (writeTone ("second", constantTone (0.1f, 0.1f, 5 * 44100))));
    EXPECT_EQ (deck.liveMediaCount(), 2u);
    ASSERT_TRUE (pumpUntil ([&] { return !deck.isLoadWaiting(); })); // queued once it can play
    ASSERT_TRUE (waitUntilDecoded (deck));
    ASSERT_TRUE (deck.seek (1.0)); // posting does not release it: the load is not applied yet
    EXPECT_FALSE (first.expired());

    rig.render(); // applies the load and the seek
    EXPECT_FALSE (first.expired()) << "released lazily, at the next post";

    ASSERT_TRUE (deck.play());
    EXPECT_TRUE (first.expired());
    EXPECT_EQ (deck.liveMediaCount(), 1u);

    rig.renderBlocks (2);
    EXPECT_NEAR (rig.output (0, 100), 0.1f, 1.0e-3f);
}

TEST (DeckLoading, ReplacedMediaIsFreedSoonAfterTheAudioThreadSwitchedEvenWhenNoCommandFollows)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("first.wav", 5.0, 0.3f, 0.3f)));
    deck.play();
    rig.renderBlocks (2);
    std::weak_ptr<const DeckMedia> first = deck.getLoadedMedia();

    ASSERT_TRUE (deck.load (writeTone ("second", constantTone (0.1f, 0.1f, 5 * 44100))));
    ASSERT_TRUE (pumpUntil ([&] { return !deck.isLoadWaiting(); }));
    ASSERT_TRUE (waitUntilDecoded (deck));
    rig.render(); // applies the load; nothing is posted after it

    EXPECT_TRUE (pumpUntil ([&] { return first.expired(); }));
    EXPECT_EQ (deck.liveMediaCount(), 1u);
}

TEST (DeckLoading, ASecondLoadStopsTheFirstDecodeOnceItIsReplaced)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    std::weak_ptr<const DeckMedia> first;

    {
        const ScopedReadHold firstChunkOnly (1); // the first decode stops at its second chunk until released
        const auto longTone = constantTone (0.1f, 0.1f, 10 * DeckMedia::decodeChunkFrames);
        ASSERT_TRUE (deck.load (writeTone ("first", longTone)));
        first = deck.getLoadedMedia();
        ASSERT_TRUE (pumpUntil ([&] { return deck.getLoadedMedia()->decodedFrames.load() > 0; }));
        ASSERT_TRUE (deck.load (writeTone ("second", constantTone (0.2f, 0.2f))));

        rig.render();
        deck.pause(); // the next post releases the first media and cancels its decode

        const auto media = first.lock();
        ASSERT_NE (media, nullptr) << "the decode job still holds it";
        EXPECT_TRUE (media->cancelled.load());
        EXPECT_EQ (media->decodedFrames.load(), DeckMedia::decodeChunkFrames);
    }

    EXPECT_TRUE (pumpUntil ([&] { return first.expired(); })) << "the job stopped and freed the media";
    EXPECT_EQ (deck.liveMediaCount(), 1u);
}

TEST (DeckLoading, ALoadCancelledWhileItsStemsOpenStopsWithoutOpeningOrSizingTheRest)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    const auto longTone = constantTone (0.1f, 0.1f, 60 * 44100);
    const std::array<Stem, 6> kinds {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other};
    std::vector<StemFile> stems;
    for (int index = 0; index < 6; ++index)
        stems.push_back ({kinds[(size_t) index], writeTone ("longStem" + juce::String (index), longTone)});

    std::shared_ptr<const DeckMedia> media;
    {
        const ScopedOpeningHold hold; // the decode waits in opening its first file
        ASSERT_TRUE (deck.load (writeTone ("longMain", longTone), stems));
        media = deck.getLoadedMedia();
        ASSERT_NE (media, nullptr);
        deck.cancelDecoding(); // as the engine does when it goes
    }

    ASSERT_TRUE (platform::waitForThreadsOfTheirOwn (60000)) << "the decode went on";
    EXPECT_FALSE (media->ready.load()) << "the decode went on to size its buffers";
    for (const auto& fileSamples : media->samples)
        EXPECT_TRUE (fileSamples.empty()) << "a stem's minute was zero-filled after the cancel";
}

TEST (DeckLoading, ALoadTheFullQueueRefusesKeepsTheCurrentMedia)
{
    EngineRig rig;
    auto& deck = rig.deck (0);
    ASSERT_TRUE (loadAndDecode (deck, writeConstantWav ("first.wav", 5.0, 0.3f, 0.3f)));
    deck.setVolume (1.0f);
    deck.setKeyLock (false); // the stored samples as they are
    rig.renderBlocks (2);
    const auto first = deck.getLoadedMedia();

    while (deck.seek (0.5)) // fill the queue; no callback drains it
    {
    }

    EXPECT_FALSE (deck.load (writeTone ("second", constantTone (0.1f, 0.1f))));
    EXPECT_EQ (deck.getLoadedMedia(), first);
    EXPECT_EQ (deck.liveMediaCount(), 1u);
    EXPECT_FALSE (first->cancelled.load());

    rig.renderBlocks (2);
    EXPECT_TRUE (deck.play()) << "posting again cannot free what the audio thread plays";
    rig.renderBlocks (2);
    EXPECT_NEAR (rig.output (0, 100), 0.3f, 1.0e-3f);
    EXPECT_EQ (deck.getLoadedMedia(), first);
}
//==============================================================================
// Drives that stop answering or read slowly

namespace
{
constexpr double driveTestRate = 44100.0;
constexpr int driveBlockFrames = 512;
constexpr int threadsEndMs = 60000;

/** A sine on one channel of a 16-bit stereo WAV, silence on the other, so that each deck is heard on its own side. */
juce::File writeOneSided (const juce::String& name, double seconds, int channel)
{
    auto audio = makeSine (440.0, seconds, driveTestRate);
    audio.clear (1 - channel, 0, audio.getNumSamples());
    const auto file = fixtureFolder().getChildFile (name);
    EXPECT_TRUE (writeAudioFile (file, audio, driveTestRate));
    return file;
}

/** A copy of `file` in a folder of its own, which stands for a drive. */
juce::File copyOnDrive (const juce::String& drive, const juce::File& file)
{
    const auto folder = fixtureFolder().getChildFile (drive);
    EXPECT_TRUE (folder.createDirectory());
    const auto copy = folder.getChildFile (file.getFileName());
    EXPECT_TRUE (file.copyFileTo (copy));
    return copy;
}

const char* driveOf (const juce::File& file)
{
    return file.getParentDirectory().getFullPathName().toRawUTF8();
}

/** Ends every drive fault before the rig goes, and waits for the decode threads they held to end. */
struct DriveFaults
{
    DriveFaults() = default;
    DriveFaults (const DriveFaults&) = delete;
    ~DriveFaults()
    {
        readfaults::clear();
        EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (threadsEndMs)) << "a decode thread outlived its fault";
    }
};

struct Heard
{
    double left = 0.0, right = 0.0;
};

Heard heardInLastBlock (EngineRig& rig)
{
    const auto& out = rig.device().lastOutput();
    return {rms (out, 0), rms (out, 1)};
}

constexpr double soundRms = 0.05; // a deck's sine through its strip
constexpr double silenceRms = 1.0e-4;

/** Renders block by block and checks each: a block over which the deck's clock moved was heard. A block's position is
    known once the next callback publishes it. */
struct ClockWatch
{
    ClockWatch (EngineRig& rigToUse, Deck& deckToWatch)
        : rig (rigToUse)
        , deck (deckToWatch)
        , previousPosition (deck.position())
    {
    }

    /** False when the block before ran the clock over silence. */
    [[nodiscard]] bool renderBlock()
    {
        rig.render();
        const auto position = deck.position(); // where the block before ended
        const auto moved = position > previousPosition;
        const auto ranOverSilence = previousHeard.has_value() && moved && *previousHeard < silenceRms;
        EXPECT_FALSE (ranOverSilence) << "the clock ran over silence from " << previousPosition << " s";
        if (previousHeard.has_value())
        {
            lastBlockHeld = !moved;
            blocksHeld += lastBlockHeld ? 1 : 0;
            EXPECT_TRUE (moved || *previousHeard < silenceRms) << "it sounded while its clock held";
        }
        previousPosition = position;
        previousHeard = heardInLastBlock (rig).left;
        return !ranOverSilence;
    }

    EngineRig& rig;
    Deck& deck;
    double previousPosition;
    std::optional<double> previousHeard;
    bool lastBlockHeld = false;
    int blocksHeld = 0;
};

/** Deck A playing a sine on the left at full volume, on the interpolation path. */
struct DeckPlayingLeft
{
    DeckPlayingLeft()
    {
        for (auto* deck : {&a, &b})
        {
            deck->setVolume (1.0f);
            deck->setKeyLock (false);
        }
        EXPECT_TRUE (loadAndDecode (a, writeOneSided ("left.wav", 60.0, 0)));
        a.play();
        rig.renderBlocks (2);
    }

    EngineRig rig;
    Deck& a = rig.deck (0);
    Deck& b = rig.deck (1);
};
} // namespace

// Two tracks from a stick that stopped answering, one stuck opening and one stuck partway, are the next try from the
// same stick: a healthy track loaded after them loads and plays, and the deck playing meanwhile is never touched.
TEST (DeckDrive, TwoLoadsFromADriveThatStoppedAnsweringHoldNeitherDeckAndAHealthyLoadPlays)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    DeckPlayingLeft decks;
    const auto right = writeOneSided ("right.wav", 5.0, 1);
    const auto stuckOpening = copyOnDrive ("share that stopped answering", right);
    const auto stuckPartway = copyOnDrive ("stick that stopped answering", right);
    const DriveFaults faults;
    readfaults::add (readfaults::Fault::hangOpens, driveOf (stuckOpening));
    readfaults::add (readfaults::Fault::hangReads, driveOf (stuckPartway), right.getSize() / 2);

    ASSERT_TRUE (decks.b.load (stuckOpening));
    ASSERT_TRUE (decks.b.load (stuckPartway));
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 2; })) << "both loads hold a read";

    ASSERT_TRUE (decks.b.load (right));
    ASSERT_TRUE (waitUntilDecoded (decks.b)) << "the healthy load waits behind the held ones";
    decks.b.play();
    decks.rig.renderBlocks (2);
    for (int block = 0; block < 40; ++block)
    {
        decks.rig.render();
        const auto heard = heardInLastBlock (decks.rig);
        ASSERT_GT (heard.left, soundRms) << "deck A fell silent at block " << block;
        ASSERT_GT (heard.right, soundRms) << "deck B is silent at block " << block;
    }
}

// A track loaded onto the deck that plays, from a drive that stopped answering, leaves the music playing while it
// waits; a healthy track loaded after it takes over once it can play, as any load does: stopped at its start.
TEST (DeckDrive, ALoadOntoAPlayingDeckFromADriveThatStoppedAnsweringLeavesItPlaying)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    DeckPlayingLeft decks;
    const auto stuck = copyOnDrive ("share that stopped answering", writeOneSided ("other.wav", 5.0, 0));
    const DriveFaults faults;
    readfaults::add (readfaults::Fault::hangOpens, driveOf (stuck));

    const auto positionBefore = decks.a.position();
    ASSERT_TRUE (decks.a.load (stuck));
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; }));
    for (int block = 0; block < 100; ++block)
    {
        decks.rig.render();
        ASSERT_GT (heardInLastBlock (decks.rig).left, soundRms) << "the music stopped at block " << block;
    }
    EXPECT_TRUE (decks.a.isPlaying());
    EXPECT_TRUE (decks.a.isLoadWaiting());
    EXPECT_GT (decks.a.position(), positionBefore + 1.0);
    EXPECT_TRUE (decks.a.getFilePath().endsWith ("left.wav")) << "the deck describes what it plays";

    const auto healthy = writeOneSided ("healthy.wav", 5.0, 0);
    ASSERT_TRUE (decks.a.load (healthy));
    ASSERT_TRUE (pumpUntil ([&] { return !decks.a.isLoadWaiting(); }));
    decks.rig.renderBlocks (2);
    EXPECT_FALSE (decks.a.isPlaying());
    EXPECT_EQ (decks.a.position(), 0.0);
    EXPECT_EQ (decks.a.getFilePath(), healthy.getFullPathName());
    EXPECT_TRUE (decks.a.isLoaded());
}

// A deck that reaches frames its drive hasn't brought (a drive that stopped answering partway) holds its clock there,
// silent, with play still lit, and says it waits; once the reads fail, it ends where they failed.
TEST (DeckDrive, ADeckWhoseDriveStopsAnsweringWhileItPlaysHoldsItsClockWhereItsFramesEnd)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    for (const auto keyLock : {false, true})
    {
        SCOPED_TRACE (keyLock ? "key lock" : "variable speed");
        EngineRig rig;
        auto& deck = rig.deck (0);
        deck.setVolume (1.0f);
        deck.setKeyLock (keyLock);
        const auto file = copyOnDrive ("drive that stops answering", writeOneSided ("song.wav", 10.0, 0));
        const DriveFaults faults;
        readfaults::add (readfaults::Fault::hangReads, driveOf (file), file.getSize() / 3); // about 3.3 s in
        ASSERT_TRUE (deck.load (file));
        ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; }));
        rig.render();
        deck.play();

        ClockWatch watch (rig, deck);
        for (int block = 0; block < 400; ++block) // 4.6 s
        {
            ASSERT_TRUE (watch.renderBlock());
            if (watch.lastBlockHeld)
            {
                EXPECT_TRUE (deck.isPlaying());
                EXPECT_TRUE (deck.waitsForFrames());
            }
        }
        EXPECT_GT (watch.blocksHeld, 100);
        EXPECT_LT (deck.position(), 10.0 / 3.0);

        // The drive answers again: the deck plays on from where it waited, or ends where a read failed meanwhile.
        readfaults::clear();
        ASSERT_TRUE (loadEnds (deck));
        for (int block = 0; block < 40; ++block)
            ASSERT_TRUE (watch.renderBlock());
        EXPECT_FALSE (deck.waitsForFrames());
        if (deck.readsFailed())
            EXPECT_FALSE (deck.isPlaying()) << "it ends where its reads failed";
        else
            EXPECT_FALSE (watch.lastBlockHeld) << "it doesn't play on";
    }
}

// A drive that brings a 16-bit WAV at 150 KB a second, slower than it plays: the deck plays what has come, holds its
// clock silent whenever it catches up with the drive, and plays on as more comes; it never runs its clock over silence.
TEST (DeckDrive, ADeckOnADriveSlowerThanItPlaysHoldsItsClockWhenItCatchesUpAndPlaysOnAsFramesCome)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    constexpr std::int64_t bytesASecond = 150 * 1000;
    constexpr auto bytesABlock = bytesASecond * driveBlockFrames / (std::int64_t) driveTestRate;
    EngineRig rig;
    auto& deck = rig.deck (0);
    deck.setVolume (1.0f);
    deck.setKeyLock (false);
    const auto file = copyOnDrive ("slow drive", writeOneSided ("song.wav", 30.0, 0));
    const DriveFaults faults;
    readfaults::add (readfaults::Fault::slowReads, driveOf (file)); // as the test lets bytes through
    readfaults::letThrough (readfaults::readAheadBytes); // its first read-ahead: the header and a few seconds
    ASSERT_TRUE (deck.load (file));
    ASSERT_TRUE (pumpUntil ([&] { return deck.isLoaded() && readfaults::bytesNotDeliveredYet() == 0; }));
    rig.render();
    deck.play();

    ClockWatch watch (rig, deck);
    for (int block = 0; block < 2000; ++block) // 23 s
    {
        readfaults::letThrough (bytesABlock);
        ASSERT_TRUE (watch.renderBlock());
    }
    EXPECT_GT (watch.blocksHeld, 0) << "the deck never caught up with the drive";
    EXPECT_TRUE (deck.isPlaying());

    readfaults::clear(); // the drive reads at full speed again
    ASSERT_TRUE (waitUntilDecoded (deck));
    for (int block = 0; block < 10; ++block)
        ASSERT_TRUE (watch.renderBlock());
    EXPECT_FALSE (watch.lastBlockHeld) << "it doesn't play on";
    EXPECT_FALSE (deck.waitsForFrames());
}
} // namespace tarnwick::test
