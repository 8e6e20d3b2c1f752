// The library preview: toggling by key, jumping by fraction, files that cannot be read, playing to the end, a
// file at another rate, routing to the headphones, and an audio thread that neither waits nor allocates.
#include "audio/PreviewPlayer.h"
#include "audio/support/EngineRig.h"
#include "audio/support/NonFiniteAudio.h"
#include "model/FileReads.h"
#include "model/HostileAudioFiles.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/HeldPreviewOpenings.h"
#include "support/SteppedClock.h"
#include "support/read_faults/ReadFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>

namespace tarnwick::test
{
namespace
{
constexpr double deviceRate = 44100.0;
constexpr int previewBlockFrames = 512;
constexpr int fadeFrames = PreviewTransport::fadeFrames;

juce::File writeFixture (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = deviceRate)
{
    const auto file = fixtureFolder().getChildFile (name);
    EXPECT_TRUE (writeAudioFile (file, audio, rate));
    return file;
}

/** The samples as any reader of the file sees them (16-bit steps included). */
juce::AudioBuffer<float> contentOf (const juce::File& file)
{
    auto content = readAudioFile (file);
    EXPECT_TRUE (content.has_value());
    return content.has_value() ? *content : juce::AudioBuffer<float> {};
}

/** Waits until the read-ahead holds what the next `frames` frames need, or reads no more (the ring holds the rest
    of the file, or what came before the file gave out); false when it did neither in the guard time. */
[[nodiscard]] bool waitForReadAhead (const PreviewPlayer& player, int frames = 16384)
{
    const auto& transport = *player.transport;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    while (transport.bufferedFrames() < frames && !transport.hasReadAll())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

/** Renders `frames` frames in 512-frame callbacks and returns the device outputs they produced. */
juce::AudioBuffer<float> capture (EngineRig& rig, int frames, int outputs = 2)
{
    juce::AudioBuffer<float> captured (outputs, frames);

    for (int done = 0; done < frames; done += previewBlockFrames)
    {
        const auto count = juce::jmin (previewBlockFrames, frames - done);
        rig.render (count);

        for (int channel = 0; channel < outputs; ++channel)
            captured.copyFrom (channel, done, rig.device().lastOutput(), channel, 0, count);
    }

    return captured;
}

/** As capture, each callback once the read-ahead holds what it needs, as at real-time pace; nothing when the
    read-ahead stalls. */
std::optional<juce::AudioBuffer<float>> captureAtReadAheadPace (EngineRig& rig, const PreviewPlayer& player, int frames)
{
    juce::AudioBuffer<float> captured (2, frames);

    for (int done = 0; done < frames; done += previewBlockFrames)
    {
        if (!waitForReadAhead (player, 2 * previewBlockFrames))
            return std::nullopt;

        const auto block = capture (rig, juce::jmin (previewBlockFrames, frames - done));

        for (int channel = 0; channel < 2; ++channel)
            captured.copyFrom (channel, done, block, channel, 0, block.getNumSamples());
    }

    return captured;
}

/** Checks that output channels 0 and 1 hold the file's frames from `fileFrame` on, past the fade-in. */
void expectFileFrames (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& file, int fileFrame,
                       int firstOutputChannel = 0)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int frame = fadeFrames; frame < output.getNumSamples(); ++frame)
            ASSERT_EQ (output.getSample (firstOutputChannel + channel, frame),
                       file.getSample (channel, fileFrame + frame))
                << "channel " << channel << ", frame " << frame;
}

bool isSilent (const juce::AudioBuffer<float>& output)
{
    return output.getMagnitude (0, output.getNumSamples()) == 0.0f;
}

juce::BigInteger firstOutputs (int count)
{
    juce::BigInteger outputs;
    outputs.setRange (0, count, true);
    return outputs;
}

struct PreviewRig
{
    PreviewRig()
    {
        player.onChange = [this] { ++changes; };
    }

    /** A play or toggle as a click asks for it, once its file is open: every file opens on the player's threads,
        which notifies once more when it is. */
    void play (const juce::String& key, const juce::File& file, double fraction)
    {
        player.play (key, file, fraction);
        EXPECT_TRUE (settlePreviewOpenings (player));
    }
    void toggle (const juce::String& key, const juce::File& file)
    {
        player.toggle (key, file);
        EXPECT_TRUE (settlePreviewOpenings (player));
    }

    EngineRig rig;
    PreviewPlayer player {rig.engine()};
    int changes = 0;
};
} // namespace

TEST (PreviewPlayer, RegistersItsTransportWithTheEngineAndRemovesItWhenDestroyed)
{
    EngineRig rig;
    {
        PreviewPlayer player (rig.engine());
        EXPECT_EQ (rig.engine().auxSourceCount(), 1);
        EXPECT_FALSE (player.hasSource());
        EXPECT_TRUE (player.currentKey().isEmpty());
        EXPECT_EQ (player.lengthSeconds(), 0.0);
    }
    EXPECT_EQ (rig.engine().auxSourceCount(), 0);
}

TEST (PreviewPlayer, PlaysTheFilesOwnSamplesAtTheDeviceRateAfterAShortFadeIn)
{
    PreviewRig preview;
    const auto file = writeFixture ("noise.wav", makeNoise (1.0, deviceRate, 2, 0.4f));
    const auto content = contentOf (file);

    preview.play ("track-1", file, 0.0);
    ASSERT_TRUE (waitForReadAhead (preview.player));
    const auto output = capture (preview.rig, 4096);

    EXPECT_TRUE (preview.player.isPlaying());
    EXPECT_EQ (preview.player.currentKey(), "track-1");
    EXPECT_EQ (preview.changes, 2); // asked for, and open
    EXPECT_NEAR (preview.player.lengthSeconds(), 1.0, 1.0e-9);
    EXPECT_EQ (preview.player.transport->getPositionFrames(), 4096);
    expectFileFrames (output, content, 0);

    for (int frame = 0; frame < fadeFrames; ++frame)
        ASSERT_LE (std::abs (output.getSample (0, frame)), std::abs (content.getSample (0, frame)));
}

// A float file whose samples go bad after its first frames plays up to the read that met them and stops there:
// nothing of them sounds, nothing that isn't a number reaches the device, and the player says it couldn't read it.
TEST (PreviewPlayer, AFloatFileGoingBadLatePlaysItsSoundUpToThereAndThenSilence)
{
    const auto turnFrame = (int) (1.5 * deviceRate);
    for (const auto& late : filesGoingBadLate (1.5, 3.0))
    {
        SCOPED_TRACE (late.bad.what);
        PreviewRig preview;
        const auto file = fixtureFolder().getChildFile (late.fileName);
        ASSERT_TRUE (file.replaceWithData (late.bytes.getData(), late.bytes.getSize()));
        const auto content = toneGoingBadFrom (1.5, late.bad.level);

        preview.play ("track-1", file, 0.0);
        const auto output = captureAtReadAheadPace (preview.rig, preview.player, turnFrame + 40 * previewBlockFrames);
        ASSERT_TRUE (output.has_value()) << "the read-ahead stalled";

        EXPECT_TRUE (allFinite (*output));
        juce::AudioBuffer<float> before (2, turnFrame - PreviewTransport::readChunkFrames);
        for (int channel = 0; channel < 2; ++channel)
            before.copyFrom (channel, 0, *output, channel, 0, before.getNumSamples());
        expectFileFrames (before, content, 0);
        EXPECT_EQ (output->getMagnitude (turnFrame, output->getNumSamples() - turnFrame), 0.0f);

        // It stops there and says it can't read the file, as a deck does, instead of playing on silent.
        EXPECT_FALSE (preview.player.isPlaying());
        EXPECT_TRUE (preview.player.couldNotRead());
        EXPECT_EQ (preview.player.whyCouldNotRead(), "stopped decoding as audio partway");
        EXPECT_EQ (preview.player.currentKey(), "track-1");
        EXPECT_LE (preview.player.transport->getPositionFrames(), turnFrame);
        preview.player.resume();
        EXPECT_FALSE (preview.player.isPlaying()) << "nothing more of it plays";

        // Asked again, it opens afresh and plays from its start.
        preview.toggle ("track-1", file);
        EXPECT_TRUE (preview.player.isPlaying());
        EXPECT_FALSE (preview.player.couldNotRead());
        EXPECT_EQ (preview.player.transport->getPositionFrames(), 0);
    }
}

// A file whose reads start failing while it plays (a drive giving I/O errors) stops where they failed and says that
// the system reported an error, instead of playing on the silence its reader fills a failed read with.
TEST (PreviewPlayer, AFileWhoseReadsFailWhileItPlaysStopsThereAndSaysItCouldntBeReadFurther)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    PreviewRig preview;
    const auto folder = fixtureFolder().getChildFile ("failing drive");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (writeAudioFile (file, makeNoise (3.0, deviceRate, 2, 0.4f), deviceRate));
    // Its reads fail from 0.3 s of audio on, well within what the read-ahead reads before anything plays.
    readfaults::add (readfaults::Fault::failReads, folder.getFullPathName().toRawUTF8(),
                     44 + (int) (0.3 * deviceRate) * 4);
    preview.play ("failing", file, 0.0);
    const auto settled = pumpUntil (
        [&preview]
        {
            return preview.player.couldNotRead() ||
                   preview.player.transport->bufferedFrames() >=
                       PreviewTransport::readAheadFrames - PreviewTransport::readChunkFrames;
        });
    readfaults::clear();
    ASSERT_TRUE (settled) << "the read-ahead neither filled nor gave out";

    EXPECT_TRUE (preview.player.couldNotRead());
    EXPECT_EQ (preview.player.whyCouldNotRead(),
               "couldn't be read further, as the system reported an error while reading it");
    capture (preview.rig, 40 * previewBlockFrames);
    EXPECT_FALSE (preview.player.isPlaying()) << "it played on";
    EXPECT_LE (preview.player.positionSeconds(), 0.3);
}

// Quiet and full-scale float audio is what recordings hold: it plays as it is.
TEST (PreviewPlayer, FloatAudioAtTheEdgesOfRecordingsPlaysAsItIs)
{
    for (const auto& ordinary : ordinaryFloatAudio (1.0, deviceRate))
    {
        SCOPED_TRACE (ordinary.what);
        PreviewRig preview;
        const auto file = fixtureFolder().getChildFile ("ordinary.wav");
        const auto bytes = floatWav (ordinary.audio, deviceRate);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        preview.play ("track-1", file, 0.0);
        ASSERT_TRUE (preview.player.isPlaying());
        const auto output = captureAtReadAheadPace (preview.rig, preview.player, 80 * previewBlockFrames);
        ASSERT_TRUE (output.has_value()) << "the read-ahead stalled";
        expectFileFrames (*output, ordinary.audio, 0);
    }
}

TEST (PreviewPlayer, ToggleOfThePlayingKeyPausesAndToggleAgainResumesWhereItPaused)
{
    PreviewRig preview;
    const auto file = writeFixture ("noise.wav", makeNoise (2.0, deviceRate, 2, 0.4f));
    const auto content = contentOf (file);

    preview.toggle ("a", file);
    ASSERT_TRUE (waitForReadAhead (preview.player));
    capture (preview.rig, 5000);

    preview.player.toggle ("a", file);
    EXPECT_FALSE (preview.player.isPlaying());
    capture (preview.rig, previewBlockFrames); // the fade-out
    const auto pausedAt = preview.player.transport->getPositionFrames();
    EXPECT_TRUE (isSilent (capture (preview.rig, 3000)));
    EXPECT_EQ (preview.player.transport->getPositionFrames(), pausedAt);
    EXPECT_EQ (preview.player.currentKey(), "a");

    preview.player.toggle ("a", file);
    ASSERT_TRUE (waitForReadAhead (preview.player));
    EXPECT_TRUE (preview.player.isPlaying());
    expectFileFrames (capture (preview.rig, 2048), content, (int) pausedAt);
    EXPECT_EQ (preview.changes, 4); // asked for, open, paused, resumed
}

TEST (PreviewPlayer, ToggleOfAnotherKeyClosesTheFirstFileAndStartsTheSecondFromItsStart)
{
    PreviewRig preview;
    const auto first = writeFixture ("first.wav", makeNoise (2.0, deviceRate, 2, 0.4f, 1));
    const auto second = writeFixture ("second.wav", makeNoise (1.5, deviceRate, 2, 0.4f, 2));

    preview.toggle ("a", first);
    ASSERT_TRUE (waitForReadAhead (preview.player));
    capture (preview.rig, 3000);

    preview.toggle ("b", second);
    ASSERT_TRUE (waitForReadAhead (preview.player));

    EXPECT_EQ (preview.player.currentKey(), "b");
    EXPECT_TRUE (preview.player.isPlaying());
    EXPECT_EQ (preview.player.transport->getPositionFrames(), 0);
    EXPECT_NEAR (preview.player.lengthSeconds(), 1.5, 1.0e-9);
    expectFileFrames (capture (preview.rig, 2048), contentOf (second), 0);
    EXPECT_EQ (preview.changes, 4); // each asked for, and open
}

TEST (PreviewPlayer, PlayWithTheCurrentKeyJumpsToTheFractionWithoutReopeningTheFile)
{
    PreviewRig preview;
    auto file = writeFixture ("noise.wav", makeNoise (2.0, deviceRate, 2, 0.4f));
    const auto content = contentOf (file);
    preview.play ("a", file, 0.0);
    ASSERT_TRUE (file.deleteFile()); // reopening would fail now

    preview.player.play ("a", file, 0.3);
    ASSERT_TRUE (waitForReadAhead (preview.player));

    const auto expectedFrame = (int) std::llround (0.3 * 2.0 * deviceRate);
    EXPECT_TRUE (preview.player.hasSource());
    EXPECT_TRUE (preview.player.isPlaying());
    EXPECT_EQ (preview.player.transport->getPositionFrames(), expectedFrame);
    EXPECT_NEAR (preview.player.positionSeconds(), 0.6, 1.0e-9);
    expectFileFrames (capture (preview.rig, 2048), content, expectedFrame);
    EXPECT_EQ (preview.changes, 3); // asked for, open, and moved
}

// A preview of a file that can't be read plays nothing and says so, and why: its key stays, so that the screens show
// which file it was.
TEST (PreviewPlayer, AFileThatCannotBeReadAfterAPlayingPreviewLeavesNothingPlayingAndSaysWhy)
{
    const auto textFile = fixtureFolder().getChildFile ("notes.wav");
    ASSERT_TRUE (textFile.replaceWithText ("not audio at all"));
    struct Case
    {
        const char* what;
        juce::File file;
        juce::String why;
    };
    const std::vector<Case> unreadable {
        {"text with an audio extension", textFile, "isn't a WAV file"},
        {"missing file", fixtureFolder().getChildFile ("missing.wav"), "is missing"},
        {"folder", fixtureFolder(), "is a folder"},
        {"no file", juce::File {}, "is missing"},
        // Its code decodes to samples far beyond full scale: no sound at all.
        {"a copy of ls named .mp3", systemProgramNamedMp3 (fixtureFolder()),
         "decodes to samples far beyond full scale"},
        // NaN and infinite samples among the first frames of a tone.
        {"a float WAV holding NaN and infinite samples",
         writeNonFiniteWav (fixtureFolder().getChildFile ("spoiled.wav"), 1.0, deviceRate),
         "decodes to NaN or infinite samples"},
    };
    const auto good = writeFixture ("good.wav", makeNoise (1.0, deviceRate));

    for (const auto& c : unreadable)
    {
        SCOPED_TRACE (c.what);
        PreviewRig preview;
        preview.play ("good", good, 0.0);
        ASSERT_TRUE (waitForReadAhead (preview.player));
        capture (preview.rig, 1024);
        preview.changes = 0;

        preview.play ("bad", c.file, 0.0);
        EXPECT_FALSE (preview.player.isPlaying());
        EXPECT_FALSE (preview.player.isAskedToPlay());
        EXPECT_FALSE (preview.player.hasSource());
        EXPECT_EQ (preview.player.currentKey(), "bad");
        EXPECT_TRUE (preview.player.couldNotRead());
        EXPECT_EQ (preview.player.whyCouldNotRead(), c.why);
        EXPECT_EQ (preview.player.lengthSeconds(), 0.0);
        EXPECT_EQ (preview.changes, 2); // asked for, and found unreadable
        capture (preview.rig, previewBlockFrames);
        EXPECT_TRUE (isSilent (capture (preview.rig, 2048)));

        preview.toggle ("bad", c.file); // tried again: still nothing, and said again
        EXPECT_FALSE (preview.player.isPlaying());
        EXPECT_EQ (preview.player.whyCouldNotRead(), c.why);
        EXPECT_EQ (preview.changes, 4);

        preview.player.stop();
        EXPECT_TRUE (preview.player.currentKey().isEmpty());
        EXPECT_FALSE (preview.player.couldNotRead());
    }
}

TEST (PreviewPlayer, SeekFractionIsLimitedToTheFileAndLeavesPlaybackAsItWas)
{
    struct Case
    {
        double fraction;
        juce::int64 expectedFrame;
    };

    const auto lengthFrames = (juce::int64) (2.0 * deviceRate);
    const std::vector<Case> cases {
        {1.5, lengthFrames}, {-1.0, 0}, {0.25, lengthFrames / 4}, {1.0, lengthFrames}, {0.0, 0}};
    PreviewRig preview;
    const auto file = writeFixture ("noise.wav", makeNoise (2.0, deviceRate));
    preview.play ("a", file, 0.0);
    preview.player.pause();
    preview.changes = 0;

    for (const auto& [fraction, expectedFrame] : cases)
    {
        preview.player.seekFraction (fraction);
        EXPECT_EQ (preview.player.transport->getPositionFrames(), expectedFrame) << fraction;
        EXPECT_FALSE (preview.player.isPlaying()) << fraction;
    }

    preview.player.resume();
    preview.player.seekFraction (0.5);
    EXPECT_TRUE (preview.player.isPlaying());
    EXPECT_EQ (preview.changes, 0);
}

TEST (PreviewPlayer, SeekingWithNothingOpenDoesNothing)
{
    PreviewRig preview;
    preview.player.seekFraction (0.5);
    preview.player.resume();

    EXPECT_FALSE (preview.player.isPlaying());
    EXPECT_EQ (preview.player.positionSeconds(), 0.0);
}

TEST (PreviewPlayer, StopClosesThePreviewForgetsTheKeyAndIsHarmlessWhenNothingPlays)
{
    PreviewRig preview;
    preview.player.stop();
    EXPECT_EQ (preview.changes, 1);

    preview.player.play ("a", writeFixture ("noise.wav", makeNoise (1.0, deviceRate)), 0.5);
    preview.player.stop();

    EXPECT_FALSE (preview.player.isPlaying());
    EXPECT_FALSE (preview.player.hasSource());
    EXPECT_TRUE (preview.player.currentKey().isEmpty());
    EXPECT_EQ (preview.player.lengthSeconds(), 0.0);
    EXPECT_EQ (preview.player.positionSeconds(), 0.0);
    EXPECT_EQ (preview.changes, 3);
}

TEST (PreviewPlayer, AFileThatPlaysToItsEndStopsByItselfKeepingItsKeyAndToggleStartsItAgain)
{
    PreviewRig preview;
    const auto file = writeFixture ("short.wav", makeNoise (0.25, deviceRate));
    const auto content = contentOf (file);
    preview.play ("a", file, 0.0);
    ASSERT_TRUE (waitForReadAhead (preview.player));

    const auto output = capture (preview.rig, 25 * previewBlockFrames);

    EXPECT_FALSE (preview.player.isPlaying());
    EXPECT_TRUE (preview.player.hasSource());
    EXPECT_EQ (preview.player.currentKey(), "a");
    EXPECT_EQ (preview.player.transport->getPositionFrames(), content.getNumSamples());
    EXPECT_EQ (output.getSample (0, content.getNumSamples() - 1), content.getSample (0, content.getNumSamples() - 1));
    EXPECT_EQ (output.getMagnitude (content.getNumSamples(), output.getNumSamples() - content.getNumSamples()), 0.0f);

    preview.toggle ("a", file);
    ASSERT_TRUE (waitForReadAhead (preview.player));
    EXPECT_TRUE (preview.player.isPlaying());
    expectFileFrames (capture (preview.rig, 2048), content, 0);
}

TEST (PreviewPlayer, AFileAtAnotherRateKeepsItsPitchAndItsDuration)
{
    PreviewRig preview;
    const auto fileRate = 48000.0;
    const auto file = writeFixture ("sine48k.wav", makeSine (1000.0, 2.0, fileRate), fileRate);
    preview.play ("a", file, 0.0);
    ASSERT_TRUE (waitForReadAhead (preview.player));

    const auto outputFrames = 32768;
    const auto output = captureAtReadAheadPace (preview.rig, preview.player, outputFrames);
    ASSERT_TRUE (output.has_value()) << "the read-ahead stalled";

    EXPECT_NEAR (peakFrequencyHz (*output, deviceRate, 0, 4096, 16384), 1000.0, 1.0);
    EXPECT_NEAR (rms (*output, 1, 4096, 16384), 0.5 / std::sqrt (2.0), 0.01);
    EXPECT_NEAR ((double) preview.player.transport->getPositionFrames(), outputFrames * fileRate / deviceRate, 2.0);
    EXPECT_NEAR (preview.player.lengthSeconds(), 2.0, 1.0e-9);
}

TEST (PreviewPlayer, APreviewRoutedToTheHeadphonesIsHeardThereOnlyAndBackInTheMasterWhenRoutedBack)
{
    PreviewRig preview;
    auto& engine = preview.rig.engine();
    preview.rig.openDevice (4, firstOutputs (4));
    engine.setHeadphonePair (2);
    engine.setHeadphoneLevel (1.0f);
    engine.setCueMix (0.0f); // headphones hear the cue bus only
    const auto file = writeFixture ("noise.wav", makeNoise (2.0, deviceRate));
    const auto content = contentOf (file);

    preview.player.setInHeadphonesOnly (true);
    preview.play ("a", file, 0.0);
    ASSERT_TRUE (waitForReadAhead (preview.player));
    auto output = capture (preview.rig, 2048, 4);

    EXPECT_EQ (output.getMagnitude (0, 0, 2048), 0.0f);
    EXPECT_EQ (output.getMagnitude (1, 0, 2048), 0.0f);
    expectFileFrames (output, content, 0, 2);

    preview.player.setInHeadphonesOnly (false);
    output = capture (preview.rig, 2048, 4);

    expectFileFrames (output, content, 2048, 0);
    EXPECT_EQ (output.getMagnitude (2, 0, 2048), 0.0f);
    EXPECT_EQ (output.getMagnitude (3, 0, 2048), 0.0f);
}

TEST (PreviewPlayer, TheAudioThreadAllocatesNothingWhilePlayingPausingAndJumping)
{
    PreviewRig preview;
    const auto file = writeFixture ("sine48k.wav", makeSine (440.0, 3.0, 48000.0), 48000.0);
    preview.play ("a", file, 0.0);
    preview.rig.render(); // the device manager sizes a buffer of its own on its first callback
    std::int64_t allocations = 0;

    const auto renderCounted = [&] (int blocks)
    {
        if (!waitForReadAhead (preview.player))
            return false;

        for (int block = 0; block < blocks; ++block)
        {
            const ScopedAllocationCounter counter;
            preview.rig.render();
            allocations += counter.allocations();
        }
        return true;
    };

    ASSERT_TRUE (renderCounted (20));
    preview.player.pause();
    ASSERT_TRUE (renderCounted (5));
    preview.player.seekFraction (0.6);
    preview.player.resume();
    ASSERT_TRUE (renderCounted (20));

    EXPECT_EQ (allocations, 0);
}

TEST (PreviewPlayer, KeepsPlayingSafelyWhileTheCallbackRunsOnAnotherThread)
{
    PreviewRig preview;
    const std::array files {writeFixture ("a.wav", makeNoise (1.0, deviceRate, 2, 0.3f, 1)),
                            writeFixture ("b.wav", makeSine (500.0, 1.0, 48000.0), 48000.0)};
    auto& device = preview.rig.device();
    std::atomic<bool> keepRendering {true};
    std::thread audio (
        [&]
        {
            while (keepRendering.load())
                device.renderBlock (256);
        });

    juce::Random random (5);

    for (int step = 0; step < 300; ++step)
    {
        const auto which = random.nextInt (2);

        switch (random.nextInt (5))
        {
            case 0:
                preview.player.toggle (juce::String (which), files[(size_t) which]);
                break;
            case 1:
                preview.player.play (juce::String (which), files[(size_t) which], random.nextDouble());
                break;
            case 2:
                preview.player.seekFraction (random.nextDouble() * 1.4 - 0.2);
                break;
            case 3:
                preview.player.stop();
                break;
            default:
                preview.player.pause();
                break;
        }

        // What the openings opened meanwhile arrives as it would between clicks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    keepRendering.store (false);
    audio.join();
    EXPECT_LE (preview.player.transport->getPositionFrames(), preview.player.transport->getLengthFrames());
}
} // namespace tarnwick::test

namespace tarnwick::test
{
namespace
{
/** An MP3 of noise the program has not opened before (a new file each time). */
juce::File writeNewMp3 (const juce::String& name, double seconds)
{
    const auto wav = writeFixture (name + ".wav", makeNoise (seconds, deviceRate, 2, 0.3f));
    const auto mp3 = fixtureFolder().getNonexistentChildFile (name, ".mp3");
    EXPECT_TRUE (convertWithFfmpeg (wav, mp3, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    return mp3;
}
} // namespace

// A file opens on the player's own threads, never on the message thread (walking an MP3's frames takes as long as
// reading the whole file, and a drive that stopped answering holds a read for good): a click returns at once, and the
// preview plays once it is open, from where it was asked to, an MP3 the program has opened before and a WAV alike.
TEST (PreviewPlayer, AFileOpensOffTheMessageThreadAndThenPlaysFromItsFraction)
{
    const auto mp3 = writeNewMp3 ("first time", 2.0);
    const std::vector<std::pair<const char*, juce::File>> files {
        {"an MP3 the program hasn't opened", mp3},
        {"the same MP3 again", mp3},
        {"a WAV", writeFixture ("opens.wav", makeNoise (2.0, deviceRate))}};
    for (const auto& [what, file] : files)
    {
        SCOPED_TRACE (what);
        PreviewRig preview;
        preview.player.play ("key", file, 0.5);

        EXPECT_FALSE (preview.player.hasSource()) << "opened on the message thread";
        EXPECT_TRUE (preview.player.isOpening());
        EXPECT_FALSE (preview.player.isPlaying()) << "nothing sounds before the file is open";
        EXPECT_TRUE (preview.player.isAskedToPlay());
        EXPECT_EQ (preview.player.currentKey(), "key") << "the preview asked for";
        EXPECT_EQ (preview.changes, 1);

        ASSERT_TRUE (settlePreviewOpenings (preview.player));
        ASSERT_TRUE (preview.player.isPlaying()) << preview.player.whyCouldNotRead();
        EXPECT_EQ (preview.player.currentKey(), "key");
        EXPECT_EQ (preview.changes, 2);
        EXPECT_NEAR (preview.player.positionSeconds(), preview.player.lengthSeconds() / 2.0, 0.01);
    }
}

// A stop, or a play of another file, while an MP3 is being opened: the opening plays no more.
TEST (PreviewPlayer, AStopOrAnotherPlayWhileAnMp3OpensLeavesItUnplayed)
{
    for (const bool stopFirst : {true, false})
    {
        SCOPED_TRACE (stopFirst ? "stopped" : "another played");
        PreviewRig preview;
        preview.player.play ("first", writeNewMp3 ("first", 1.0), 0.0);
        if (stopFirst)
            preview.player.stop();
        preview.player.play ("second", writeNewMp3 ("second", 1.0), 0.0);

        // Whichever opening ends first, the one asked for last is the one that plays.
        ASSERT_TRUE (settlePreviewOpenings (preview.player));
        ASSERT_TRUE (preview.player.isPlaying());
        EXPECT_EQ (preview.player.currentKey(), "second");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (preview.player.currentKey(), "second");
    }
}

// A read that never returns holds the thread that opens its file for good: the preview asked for next opens all the
// same, and sounds; the held one, once its read returns at last, plays no more.
TEST (PreviewPlayer, AnOpeningWhoseReadsNeverReturnHoldsNoLaterPreviewBack)
{
    PreviewRig preview;
    const auto hanging = writeNewMp3 ("hanging", 1.0);
    const auto healthy = writeNewMp3 ("healthy", 1.0);
    // The first opening waits as a read that never returns does, until the test lets it go.
    struct Hang
    {
        std::atomic<bool> first {true};
        juce::WaitableEvent entered {true}, released {true};
    };
    const auto hang = std::make_shared<Hang>();
    preview.player.openingHold = [hang]
    {
        if (!hang->first.exchange (false))
            return;
        hang->entered.signal();
        hang->released.wait (-1);
    };

    preview.player.play ("hanging", hanging, 0.0);
    ASSERT_TRUE (hang->entered.wait (60000)) << "its opening never began";
    preview.player.play ("healthy", healthy, 0.0);

    // Its opening ends, however it ends, while the other still waits on its read.
    const auto opened = settlePreviewOpenings (preview.player);
    const auto sounded = preview.player.isPlaying();
    hang->released.signal();
    ASSERT_TRUE (opened) << "the healthy preview waited for the one whose reads never return";
    ASSERT_TRUE (sounded) << preview.player.whyCouldNotRead();
    EXPECT_EQ (preview.player.currentKey(), "healthy");
    const auto output = captureAtReadAheadPace (preview.rig, preview.player, 16 * previewBlockFrames);
    ASSERT_TRUE (output.has_value()) << "the read-ahead stalled";
    EXPECT_GT (rms (*output, 0, 4096, 4096), 0.05);

    pumpPending(); // what the held opening might post, once its read returned
    EXPECT_EQ (preview.player.currentKey(), "healthy");
    EXPECT_TRUE (preview.player.isPlaying());
}
} // namespace tarnwick::test

namespace tarnwick::test
{
namespace
{
/** One step a DJ takes on the preview: a play from the start, a toggle, a stop, a pause, a resume or a seek. */
struct PreviewStep
{
    enum class Kind
    {
        play,
        toggle,
        stop,
        pause,
        resume,
        seek
    };
    Kind kind;
    juce::String key = {};
    double fraction = 0.0;
};

PreviewStep playStep (const juce::String& key)
{
    return {PreviewStep::Kind::play, key};
}
PreviewStep toggleStep (const juce::String& key)
{
    return {PreviewStep::Kind::toggle, key};
}
PreviewStep seekStep (double fraction)
{
    return {PreviewStep::Kind::seek, {}, fraction};
}
const PreviewStep stopStep {PreviewStep::Kind::stop};
const PreviewStep pauseStep {PreviewStep::Kind::pause};
const PreviewStep resumeStep {PreviewStep::Kind::resume};

/** Two MP3 tones the player tells apart by ear: "a" at 440 Hz, "b" at 1250 Hz, 2 s each. */
struct TwoTones
{
    TwoTones()
    {
        for (const auto& [key, hz] : {std::pair {juce::String ("a"), 440.0}, std::pair {juce::String ("b"), 1250.0}})
        {
            const auto wav = writeFixture ("tone " + key + ".wav", makeSine (hz, 2.0, deviceRate, 2, 0.4f));
            const auto mp3 = fixtureFolder().getChildFile ("tone " + key + ".mp3");
            EXPECT_TRUE (convertWithFfmpeg (wav, mp3, {"-c:a", "libmp3lame", "-b:a", "128k"}));
            encoded[key] = mp3;
            frequencies[key] = hz;
        }
    }

    /** Copies of the tones under names the program has not opened before: each opens on the player's thread. */
    std::map<juce::String, juce::File> newCopies()
    {
        std::map<juce::String, juce::File> copies;
        for (const auto& [key, file] : encoded)
        {
            const auto copy = fixtureFolder().getNonexistentChildFile ("copy of " + key, ".mp3");
            EXPECT_TRUE (file.copyFileTo (copy));
            copies[key] = copy;
        }
        return copies;
    }

    std::map<juce::String, juce::File> encoded;
    std::map<juce::String, double> frequencies;
};

void take (PreviewPlayer& player, const PreviewStep& step, const std::map<juce::String, juce::File>& files)
{
    const auto file = step.key.isEmpty() ? juce::File() : files.at (step.key);
    switch (step.kind)
    {
        case PreviewStep::Kind::play:
            player.play (step.key, file, 0.0);
            break;
        case PreviewStep::Kind::toggle:
            player.toggle (step.key, file);
            break;
        case PreviewStep::Kind::stop:
            player.stop();
            break;
        case PreviewStep::Kind::pause:
            player.pause();
            break;
        case PreviewStep::Kind::resume:
            player.resume();
            break;
        case PreviewStep::Kind::seek:
            player.seekFraction (step.fraction);
            break;
    }
}
} // namespace

// Quick clicks while a preview's file is still opening act on it as on an open one, whatever comes first: the
// last click decides. A stop, a toggle or a pause means nothing of it ever sounds; a play of another key means that
// one alone; and the preview asked for is the player's key from the click on, so the screens show it at once.
TEST (PreviewPlayer, ClicksWhileAFileOpensDecideWhatSoundsOnceItIsOpen)
{
    struct Case
    {
        const char* what;
        std::vector<PreviewStep> steps;
        juce::String keyWhileOpening; // what the screens show before the file is open
        juce::String sounding;        // empty: nothing sounds once everything is open
        double startFraction = 0.0;
    };
    const std::vector<Case> cases {
        {"a toggled twice", {toggleStep ("a"), toggleStep ("a")}, "a", {}},
        {"a played, then toggled", {playStep ("a"), toggleStep ("a")}, "a", {}},
        {"a, then stopped", {toggleStep ("a"), stopStep}, {}, {}},
        {"a, then paused (mix playback starts)", {toggleStep ("a"), pauseStep}, "a", {}},
        {"a, b, and b toggled again", {toggleStep ("a"), toggleStep ("b"), toggleStep ("b")}, "b", {}},
        {"a, b, then stopped", {toggleStep ("a"), toggleStep ("b"), stopStep}, {}, {}},
        {"a, b, then a again", {toggleStep ("a"), toggleStep ("b"), toggleStep ("a")}, "a", "a"},
        {"a, b, a, b", {toggleStep ("a"), toggleStep ("b"), toggleStep ("a"), toggleStep ("b")}, "b", "b"},
        {"a toggled three times", {toggleStep ("a"), toggleStep ("a"), toggleStep ("a")}, "a", "a"},
        {"a paused and resumed", {toggleStep ("a"), pauseStep, resumeStep}, "a", "a"},
        {"a toggled twice, then played", {toggleStep ("a"), toggleStep ("a"), playStep ("a")}, "a", "a"},
        {"a, then a seek to its middle", {toggleStep ("a"), seekStep (0.5)}, "a", "a", 0.5},
    };

    TwoTones tones;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PreviewRig preview;
        HeldPreviewOpenings held (preview.player);
        const auto files = tones.newCopies();

        for (const auto& step : c.steps)
            take (preview.player, step, files);
        EXPECT_EQ (preview.player.currentKey(), c.keyWhileOpening) << "while the file opens";
        EXPECT_EQ (preview.player.isAskedToPlay(), c.sounding.isNotEmpty()) << "the play button while the file opens";
        EXPECT_FALSE (preview.player.isPlaying()) << "nothing sounds before the file is open";

        ASSERT_TRUE (held.releaseAndSettle());
        EXPECT_EQ (preview.player.isPlaying(), c.sounding.isNotEmpty());
        if (c.sounding.isEmpty())
        {
            capture (preview.rig, previewBlockFrames); // a fade-out, had it been playing
            EXPECT_TRUE (isSilent (capture (preview.rig, 8 * previewBlockFrames)));
            continue;
        }

        EXPECT_EQ (preview.player.currentKey(), c.sounding);
        EXPECT_NEAR (preview.player.positionSeconds(), c.startFraction * preview.player.lengthSeconds(), 0.01);
        const auto output = captureAtReadAheadPace (preview.rig, preview.player, 32 * previewBlockFrames);
        ASSERT_TRUE (output.has_value()) << "the read-ahead stalled";
        EXPECT_NEAR (peakFrequencyHz (*output, deviceRate, 0, 4096, 8192), tones.frequencies[c.sounding], 5.0);
    }
}
} // namespace tarnwick::test

namespace tarnwick::test
{
namespace
{
/** A folder under the fixtures whose files the read faults act on, made afresh. */
juce::File faultyFolder (const juce::String& name)
{
    const auto folder = fixtureFolder().getChildFile (name);
    folder.deleteRecursively();
    EXPECT_TRUE (folder.createDirectory());
    return folder;
}

/** Bytes of a 16-bit stereo WAV before its first `seconds` of audio end. */
std::int64_t wavBytesBefore (double seconds)
{
    return 44 + (std::int64_t) (seconds * deviceRate) * 4;
}

/** Ends the faults, which lets every held read return (failing), and waits until the threads they held have ended. */
void endTheFaults()
{
    readfaults::clear();
    EXPECT_TRUE (platform::waitForThreadsOfTheirOwn (60000)) << "a thread of the player's own never ended";
}

/** Declared after the player: a failed assertion ends the faults before the player goes, so that a player that waits
    for its held reads ends all the same. */
struct FaultsEndFirst
{
    ~FaultsEndFirst() { readfaults::clear(); }
};

/** Makes `call` while a read is held and tells whether it returned with the read still held. A player that waited
    for the read would never return: a guard lets the held reads go (failing) once far more than any call here takes
    has passed, and the call is then found to have returned only after them. */
bool returnsWhileTheReadIsHeld (const std::function<void()>& call)
{
    juce::WaitableEvent returned;
    std::thread guard (
        [&returned]
        {
            if (!returned.wait (platform::workerPatienceMs + driveAnswerPatienceMs))
                readfaults::clear();
        });
    call();
    const auto held = readfaults::readsHeld() == 1;
    returned.signal();
    guard.join();
    return held;
}
} // namespace

// A file whose reads stop returning after it opened (a WAV whose data hangs, a drive that dies while it plays) holds
// its own thread and nothing else: the next preview, a stop, a seek, a pause and the player's end return at once,
// and the next preview sounds.
TEST (PreviewPlayer, AReadThatNeverReturnsAfterTheFileOpenedHoldsNoCallBack)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    const auto healthy = writeFixture ("healthy.wav", makeSine (1000.0, 2.0, deviceRate, 2, 0.4f));
    struct Case
    {
        const char* what;
        std::function<void (PreviewRig&)> call;
        std::function<void (PreviewRig&)> check;
    };
    const std::vector<Case> cases {
        {"another preview", [&healthy] (PreviewRig& p) { p.player.play ("healthy", healthy, 0.0); },
         [] (PreviewRig& p)
         {
             ASSERT_TRUE (settlePreviewOpenings (p.player));
             ASSERT_TRUE (p.player.isPlaying()) << p.player.whyCouldNotRead();
             const auto output = captureAtReadAheadPace (p.rig, p.player, 16 * previewBlockFrames);
             ASSERT_TRUE (output.has_value()) << "the read-ahead stalled";
             EXPECT_NEAR (peakFrequencyHz (*output, deviceRate, 0, 2048, 4096), 1000.0, 5.0);
         }},
        {"a stop", [] (PreviewRig& p) { p.player.stop(); },
         [] (PreviewRig& p)
         {
             EXPECT_TRUE (p.player.currentKey().isEmpty());
             EXPECT_FALSE (p.player.hasSource());
             capture (p.rig, previewBlockFrames);
             EXPECT_TRUE (isSilent (capture (p.rig, 8 * previewBlockFrames)));
         }},
        {"a seek", [] (PreviewRig& p) { p.player.seekFraction (0.75); },
         [] (PreviewRig& p) { EXPECT_NEAR (p.player.positionSeconds(), 0.75 * 3.0, 0.01); }},
        {"a pause", [] (PreviewRig& p) { p.player.pause(); },
         [] (PreviewRig& p)
         {
             EXPECT_FALSE (p.player.isPlaying());
             capture (p.rig, previewBlockFrames);
             EXPECT_FALSE (p.player.transport->isAudible()) << "a ring run dry has nothing left to fade out";
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = faultyFolder ("data hangs");
        const auto file = folder.getChildFile ("hangs.wav");
        ASSERT_TRUE (writeAudioFile (file, makeNoise (3.0, deviceRate, 2, 0.4f), deviceRate));
        readfaults::add (readfaults::Fault::hangReads, folder.getFullPathName().toRawUTF8(), wavBytesBefore (0.5));
        {
            PreviewRig preview;
            const FaultsEndFirst faultsEnd;
            preview.play ("hangs", file, 0.0);
            ASSERT_TRUE (preview.player.isPlaying()) << "it didn't open: " << preview.player.whyCouldNotRead();
            ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; })) << "its read-ahead never hung";
            capture (preview.rig, 50 * previewBlockFrames); // it sounds up to where its reads hang, then runs dry

            EXPECT_TRUE (returnsWhileTheReadIsHeld ([&] { c.call (preview); })) << "it waited for the held read";
            c.check (preview);
        }
        endTheFaults();
    }

    // The player's end leaves the held thread to itself.
    const auto folder = faultyFolder ("data hangs at the end");
    const auto file = folder.getChildFile ("hangs.wav");
    ASSERT_TRUE (writeAudioFile (file, makeNoise (3.0, deviceRate, 2, 0.4f), deviceRate));
    readfaults::add (readfaults::Fault::hangReads, folder.getFullPathName().toRawUTF8(), wavBytesBefore (0.5));
    {
        auto preview = std::make_unique<PreviewRig>();
        const FaultsEndFirst faultsEnd;
        preview->play ("hangs", file, 0.0);
        ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; })) << "its read-ahead never hung";
        EXPECT_TRUE (returnsWhileTheReadIsHeld ([&] { preview.reset(); })) << "the player's end waited for the read";
    }
    endTheFaults();
}

// However many previews' files hang before they open (each holds a thread of its own for good), a healthy preview
// asked for next opens and sounds.
TEST (PreviewPlayer, SixPreviewsWhoseReadsHangHoldNoHealthyPreviewBack)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    const auto folder = faultyFolder ("dead drive");
    readfaults::add (readfaults::Fault::hangReads, folder.getFullPathName().toRawUTF8());
    {
        PreviewRig preview;
        const FaultsEndFirst faultsEnd;
        for (int i = 0; i < 6; ++i)
        {
            const auto file = folder.getChildFile ("hangs " + juce::String (i) + ".mp3");
            ASSERT_TRUE (file.replaceWithData ("ID3", 3));
            preview.player.play ("hangs " + juce::String (i), file, 0.0);
            ASSERT_TRUE (pumpUntil ([i] { return readfaults::readsHeld() == i + 1; })) << i << " opening never began";
        }

        const auto healthy = writeFixture ("healthy.wav", makeSine (1000.0, 2.0, deviceRate, 2, 0.4f));
        preview.play ("healthy", healthy, 0.0);
        ASSERT_TRUE (preview.player.isPlaying()) << preview.player.whyCouldNotRead();
        const auto output = captureAtReadAheadPace (preview.rig, preview.player, 16 * previewBlockFrames);
        ASSERT_TRUE (output.has_value()) << "the read-ahead stalled";
        EXPECT_NEAR (peakFrequencyHz (*output, deviceRate, 0, 2048, 4096), 1000.0, 5.0);
        EXPECT_EQ (readfaults::readsHeld(), 6);
    }
    endTheFaults();
}

// A preview asked for whose reads bring nothing for the drive's patience says that the drive doesn't answer, while
// it opens and while it plays, and says so no more once bytes come.
TEST (PreviewPlayer, APreviewWhoseReadsBringNothingForThePatienceSaysTheDriveDoesntAnswer)
{
    if (!readfaults::available())
        GTEST_SKIP() << "the read faults need the C library's calls, which a sanitizer owns";
    EngineRig rig;
    SteppedClock clock;
    PreviewPlayer player (rig.engine(), [&clock] { return clock.now(); });
    const FaultsEndFirst faultsEnd;
    int changes = 0;
    player.onChange = [&changes] { ++changes; };
    /** Steps the clock by the patience and looks at the reads, until the player says the drive doesn't answer. */
    const auto stepUntilTheDriveDoesntAnswer = [&]
    {
        return pumpUntil (
            [&]
            {
                clock.advance (driveAnswerPatienceMs);
                player.lookAtTheReads();
                return player.driveDoesntAnswer();
            });
    };

    // A slow drive that brings nothing while the file opens, then its bytes.
    const auto slow = faultyFolder ("stalled drive");
    const auto file = slow.getChildFile ("stalls.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (1000.0, 2.0, deviceRate, 2, 0.4f), deviceRate));
    readfaults::add (readfaults::Fault::slowReads, slow.getFullPathName().toRawUTF8());
    player.play ("stalls", file, 0.0);
    changes = 0;
    clock.advance (driveAnswerPatienceMs - 1.0);
    player.lookAtTheReads();
    EXPECT_FALSE (player.driveDoesntAnswer()) << "before the patience";
    ASSERT_TRUE (stepUntilTheDriveDoesntAnswer());
    EXPECT_TRUE (player.isOpening());
    EXPECT_EQ (changes, 1) << "the views were told";

    readfaults::letThrough (4 << 20);
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            player.lookAtTheReads();
            return !player.driveDoesntAnswer();
        }))
        << "bytes came, and it still says the drive doesn't answer";
    EXPECT_GE (changes, 2) << "the views were told"; // and, once open, of that too
    ASSERT_TRUE (settlePreviewOpenings (player));
    ASSERT_TRUE (player.isPlaying()) << player.whyCouldNotRead();
    readfaults::clear();

    // A drive that dies while the preview plays.
    const auto dying = faultyFolder ("dying drive");
    const auto dies = dying.getChildFile ("dies.wav");
    ASSERT_TRUE (writeAudioFile (dies, makeNoise (3.0, deviceRate, 2, 0.4f), deviceRate));
    readfaults::add (readfaults::Fault::hangReads, dying.getFullPathName().toRawUTF8(), wavBytesBefore (0.5));
    player.play ("dies", dies, 0.0);
    ASSERT_TRUE (settlePreviewOpenings (player));
    ASSERT_TRUE (pumpUntil ([] { return readfaults::readsHeld() == 1; })) << "its read-ahead never hung";
    ASSERT_TRUE (stepUntilTheDriveDoesntAnswer());
    EXPECT_TRUE (player.isAskedToPlay());
    EXPECT_FALSE (player.couldNotRead());
    player.stop();
    EXPECT_FALSE (player.driveDoesntAnswer()) << "nothing is asked for any more";
    endTheFaults();
}
} // namespace tarnwick::test
