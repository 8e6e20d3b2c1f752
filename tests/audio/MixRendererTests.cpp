// The mix renderer on audio: lengths and the tail, placement starts to the frame, stems against whole files
// through a transition, sample-renderRate conversion, seeking, overlapping placements on one lane, and the steady
// render allocating nothing.
#include "audio/MixRenderer.h"
#include "audio/StemFileLookup.h"
#include "audio/support/MixRenderFixtures.h"
#include "audio/support/NonFiniteAudio.h"
#include "model/DataFolder.h"
#include "model/HostileAudioFiles.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr double renderRate = 44100.0;
constexpr double tempo = 120.0; // a bar lasts 2 s

int framesAt (double seconds, double sampleRate = renderRate)
{
    return (int) std::lround (seconds * sampleRate);
}

/** RMS of the left channel over a stretch after a fourth-order high-pass at cutoffHz. */
double rmsAbove (const juce::AudioBuffer<float>& audio, double cutoffHz, int first, int count)
{
    juce::AudioBuffer<float> filtered (1, audio.getNumSamples());
    filtered.copyFrom (0, 0, audio, 0, 0, audio.getNumSamples());
    for (int stage = 0; stage < 2; ++stage)
    {
        juce::IIRFilter highPass;
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (renderRate, cutoffHz));
        highPass.processSamples (filtered.getWritePointer (0), filtered.getNumSamples());
    }
    return rms (filtered, 0, first, count);
}

MixTimeline timelineOf (std::vector<MixTimeline::Source> sources, double masterBpm = tempo)
{
    return MixTimeline (sources, masterBpm, false);
}

/** Tone tracks A and B with a bass and an "other" tone each, for transitions measured by band. */
struct ToneTrack
{
    std::string key;
    double bassHz, otherHz;
};
constexpr float toneAmplitudeEach = 0.25f;
const ToneTrack trackA {"entry-a", 50.0, 700.0};
const ToneTrack trackB {"entry-b", 90.0, 1100.0};
} // namespace

// --- Lengths -------------------------------------------------------------------------------------------

TEST (MixRenderer, AOneTrackMixRendersItsLengthAndTheTailEndingOnAChunkBoundaryThenNothing)
{
    const auto file = writeTrack ("tone", makeTones ({1000.0}, 4.0, renderRate), renderRate);
    struct Case
    {
        double tailSeconds;
        int blockFrames;
        int expectedFrames; // the first chunk boundary at or after 4 s + tail
        int lastCount;
    };
    for (const auto& c :
         {Case {3.0, 4096, 308736, 1536}, Case {2.0, 4096, 264704, 2560}, Case {3.0, 1000, 309000, 1000}})
    {
        SCOPED_TRACE (testing::Message() << "tail " << c.tailSeconds << ", blocks of " << c.blockFrames);
        MixRenderer renderer (timelineOf ({mixSource ("t", 4.0, tempo)}), {{"t", file}}, renderRate);
        renderer.tailSeconds = c.tailSeconds;
        const auto rendered = renderToEnd (renderer, c.blockFrames);

        EXPECT_EQ (rendered.audio.getNumSamples(), c.expectedFrames);
        ASSERT_GE (rendered.counts.size(), 2u);
        EXPECT_EQ (rendered.counts.back(), 0);
        EXPECT_EQ (rendered.counts[rendered.counts.size() - 2], c.lastCount);
        for (size_t k = 0; k + 2 < rendered.counts.size(); ++k)
            ASSERT_EQ (rendered.counts[k], c.blockFrames) << "call " << k;

        // Further calls keep returning 0 and leave the buffer alone.
        juce::AudioBuffer<float> untouched (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (untouched.getWritePointer (ch), 7.0f, 256);
        EXPECT_EQ (renderer.render (untouched, 256), 0);
        EXPECT_EQ (untouched.getSample (1, 255), 7.0f);

        // The track plays to its file's end; the chunk that holds the end is the last with sound.
        EXPECT_NEAR (toneAmplitude (rendered.audio, 0, renderRate, 0.5, 3.5, 1000.0), toneAmplitudeEach, 0.01);
        const int afterEndChunk = (framesAt (4.0) / 512 + 1) * 512;
        EXPECT_EQ (peakIn (rendered.audio, 0, afterEndChunk, rendered.audio.getNumSamples()), 0.0f);
    }
}

TEST (MixRenderer, AShortReturnLeavesTheFramesAfterItUntouched)
{
    const auto file = writeTrack ("tone", makeTones ({1000.0}, 1.0, renderRate), renderRate);
    MixRenderer renderer (timelineOf ({mixSource ("t", 1.0, tempo)}), {{"t", file}}, renderRate);
    renderer.tailSeconds = 0.0;
    juce::AudioBuffer<float> buffer (2, 65536);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 7.0f, buffer.getNumSamples());

    const int count = renderer.render (buffer, buffer.getNumSamples());
    EXPECT_EQ (count, 44544); // 87 chunks of 512 frames reach past 1 s
    EXPECT_EQ (buffer.getSample (0, count), 7.0f);
    EXPECT_EQ (buffer.getSample (1, buffer.getNumSamples() - 1), 7.0f);
    EXPECT_NE (buffer.getSample (0, count - 1), 7.0f);
}

TEST (MixRenderer, AnEmptyMixRendersOnlyItsTailOfSilence)
{
    MixRenderer renderer (MixTimeline {}, {}, renderRate);
    const auto rendered = renderToEnd (renderer, 4096);
    EXPECT_EQ (rendered.audio.getNumSamples(), 132608); // 3 s, rounded up to a whole chunk
    EXPECT_EQ (rendered.audio.getMagnitude (0, rendered.audio.getNumSamples()), 0.0f);
}

// --- Placement starts ---------------------------------------------------------------------------------

TEST (MixRenderer, EveryPlacementStartsOnTheFrameOfItsFileStartWhateverTheBlockSize)
{
    // Three impulse tracks whose first beats put their file starts between frames (B's rounds up, C's down).
    // Each file opens with an impulse, which the fade-in of the first chunk turns down to 1/512 but which
    // marks the first frame that sounds; another lies half a second in and comes out at full size.
    const int impulseFrame = framesAt (0.5);
    const auto impulses = makeImpulses (12.0, renderRate, {0, impulseFrame});
    std::map<std::string, juce::File> files;
    for (const auto* key : {"a", "b", "c"})
        files[key] = writeTrack (key, impulses, renderRate);
    const auto blend = unityTransition (TransitionPreset::blend, 2);
    const auto timeline =
        timelineOf ({mixSource ("a", 12.0, tempo, 0.0, blend), mixSource ("b", 12.0, tempo, 0.3001, blend),
                     mixSource ("c", 12.0, tempo, 0.1234)});

    for (const int blockFrames : {333, 4096})
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockFrames);
        MixRenderer renderer (timeline, files, renderRate);
        const auto& starts = renderer.getEventSeconds();
        ASSERT_EQ (starts.size(), 3u);
        EXPECT_NEAR (starts[1], timeline.barsToSeconds (timeline.placements[1].startBar), 1e-9);
        const auto audio = renderFrames (renderer, framesAt (26.0), blockFrames);

        for (size_t i = 0; i < starts.size(); ++i)
        {
            const auto startFrame = (int) std::llround (starts[i] * renderRate);
            int firstSound = std::max (0, startFrame - 2000);
            while (std::abs (audio.getSample (0, firstSound)) < 1.0e-4f)
                ++firstSound;
            EXPECT_EQ (firstSound, startFrame) << "placement " << i;
            EXPECT_LT (audio.getSample (0, startFrame), 0.05f) << "placement " << i; // faded in

            const auto expected = startFrame + impulseFrame;
            EXPECT_EQ (peakFrame (audio, 0, expected - 5000, expected + 5000), expected) << "placement " << i;
            EXPECT_NEAR (audio.getSample (0, expected), 0.8f, 0.02f) << "placement " << i;
            EXPECT_LT (peakIn (audio, 0, startFrame + 2000, expected - 2), 0.01f) << "placement " << i;
        }
    }
}

// --- Stems and whole files through a transition -------------------------------------------------------

namespace
{
struct BassSwapMix
{
    MixTimeline timeline;
    std::map<std::string, juce::File> files;
};

/** A and B of 32 s at 120 BPM with a bass swap of 8 bars from bar 8 to 16; its middle is bar 12 (24 s). The
    whole files hold the two tones plus a 3 kHz marker that the stems lack. */
BassSwapMix makeBassSwapMix()
{
    BassSwapMix mix;
    mix.timeline =
        timelineOf ({mixSource (trackA.key, 32.0, tempo, 0.0, TransitionSpec (TransitionPreset::bassSwap, 8)),
                     mixSource (trackB.key, 32.0, tempo)});
    for (const auto& track : {trackA, trackB})
        mix.files[track.key] =
            writeTrack (track.key, makeTones ({track.bassHz, track.otherHz}, 32.0, renderRate), renderRate);
    return mix;
}

void addToneStems (ScopedStemLookup& lookup, const ToneTrack& track, const juce::File& wholeFile)
{
    const auto silence = makeSilence (32.0, renderRate);
    lookup.add (wholeFile, writeStems (juce::String (track.key),
                                       {{Stem::vocals, silence},
                                        {Stem::drums, silence},
                                        {Stem::bass, makeTones ({track.bassHz}, 32.0, renderRate)},
                                        {Stem::other, makeTones ({track.otherHz}, 32.0, renderRate)}},
                                       renderRate));
}
} // namespace

TEST (MixRenderer, ABassSwapBetweenStemTracksSwapsTheBasslinesAtItsMiddle)
{
    TARNWICK_SKIP_IF_THREAD_SANITIZED (
        "minutes of audio rendered on one thread: the renderer has no thread of its own");
    auto mix = makeBassSwapMix();
    // The whole files carry a marker tone, so hearing it would show they were played instead of the stems.
    for (const auto& track : {trackA, trackB})
        mix.files[track.key] = writeTrack (
            track.key + "-marked", makeTones ({track.bassHz, track.otherHz, 3000.0}, 32.0, renderRate), renderRate);
    ScopedStemLookup lookup;
    addToneStems (lookup, trackA, mix.files[trackA.key]);
    addToneStems (lookup, trackB, mix.files[trackB.key]);

    MixRenderer renderer (mix.timeline, mix.files, renderRate);
    ASSERT_NE (renderer.stemsFor (trackA.key), nullptr);
    ASSERT_NE (renderer.stemsFor (trackB.key), nullptr);
    const auto audio = renderFrames (renderer, framesAt (28.0));
    const auto amplitude = [&] (double from, double to, double hz)
    { return toneAmplitude (audio, 0, renderRate, from, to, hz); };

    // Bars 10.5 to 11.75, before the middle: only A's bass. Bars 12.25 to 13.5, after it: only B's.
    EXPECT_NEAR (amplitude (21.0, 23.5, trackA.bassHz), toneAmplitudeEach, 0.01);
    EXPECT_LT (amplitude (21.0, 23.5, trackB.bassHz), 0.002);
    EXPECT_LT (amplitude (24.5, 27.0, trackA.bassHz), 0.002);
    EXPECT_NEAR (amplitude (24.5, 27.0, trackB.bassHz), toneAmplitudeEach, 0.01);

    // The other stems cross-fade along their curves: at bar 12.5 A's is at 0.4375 and B's at 0.5625.
    EXPECT_NEAR (amplitude (24.75, 25.25, trackA.otherHz), toneAmplitudeEach * 0.4375, 0.01);
    EXPECT_NEAR (amplitude (24.75, 25.25, trackB.otherHz), toneAmplitudeEach * 0.5625, 0.01);
    EXPECT_LT (amplitude (2.0, 27.0, 3000.0), 0.001);
}

TEST (MixRenderer, WholeFileTracksFollowTheAverageGainOfTheirStems)
{
    const auto mix = makeBassSwapMix();
    MixRenderer renderer (mix.timeline, mix.files, renderRate);
    EXPECT_EQ (renderer.stemsFor (trackA.key), nullptr);
    const auto audio = renderFrames (renderer, framesAt (28.0));

    // At bar 12.5 A's stems stand at vocals 0.4375, drums 0.875, bass 0, other 0.4375: on average 0.4375, and
    // the whole file, its bass included, plays at that.
    const double barMiddle = 12.5;
    EXPECT_DOUBLE_EQ (averageStemGain (mix.timeline, 0, barMiddle), 0.4375);
    for (const auto hz : {trackA.bassHz, trackA.otherHz})
        EXPECT_NEAR (toneAmplitude (audio, 0, renderRate, 24.75, 25.25, hz), toneAmplitudeEach * 0.4375, 0.01) << hz;
    // B: vocals 0 → 1 at the middle (stepped), drums 0.5625, bass 1, other 0.5625.
    const auto incoming = averageStemGain (mix.timeline, 1, barMiddle);
    EXPECT_DOUBLE_EQ (incoming, (1.0 + 0.5625 + 1.0 + 0.5625) / 4.0);
    EXPECT_NEAR (toneAmplitude (audio, 0, renderRate, 24.75, 25.25, trackB.otherHz), toneAmplitudeEach * incoming,
                 0.01);
}

TEST (MixRenderer, AverageStemGainTakesTheMeanOverTheStemsAsked)
{
    const auto timeline = makeBassSwapMix().timeline;
    struct Case
    {
        std::vector<Stem> stems;
        double expected;
    };
    for (const auto& c : {Case {{}, 0.4375}, Case {{Stem::bass}, 0.0}, Case {{Stem::drums, Stem::bass}, 0.4375},
                          Case {{Stem::vocals, Stem::drums, Stem::bass, Stem::other, Stem::guitar, Stem::piano},
                                (0.4375 + 0.875 + 0.0 + 0.4375 * 3) / 6.0}})
        EXPECT_DOUBLE_EQ (averageStemGain (timeline, 0, 12.5, c.stems), c.expected) << c.stems.size() << " stems";
}

TEST (MixRenderer, ATrackWithMoreThanSixStemsPlaysTheFirstSix)
{
    const auto file = writeTrack ("whole", makeTones ({3000.0}, 6.0, renderRate), renderRate);
    std::vector<std::pair<Stem, juce::AudioBuffer<float>>> stems;
    const std::vector<double> stemTones {200.0, 300.0, 400.0, 500.0, 600.0, 800.0, 1300.0};
    const std::vector<Stem> order {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar,
                                   Stem::piano,  Stem::other, Stem::other};
    for (size_t k = 0; k < stemTones.size(); ++k)
        stems.emplace_back (order[k], makeTones ({stemTones[k]}, 6.0, renderRate));
    ScopedStemLookup lookup;
    auto written = writeStems ("seven", {stems.begin(), stems.begin() + 6}, renderRate);
    const auto seventh = dataFolder().getChildFile ("seventh.flac");
    ASSERT_TRUE (writeAudioFile (seventh, stems[6].second, renderRate, FixtureFormat::flac, 24));
    written.push_back ({Stem::other, seventh});
    lookup.add (file, written);

    MixRenderer renderer (timelineOf ({mixSource ("t", 6.0, tempo)}), {{"t", file}}, renderRate);
    const auto audio = renderFrames (renderer, framesAt (5.0));
    for (size_t k = 0; k < 6; ++k)
        EXPECT_NEAR (toneAmplitude (audio, 0, renderRate, 1.0, 4.0, stemTones[k]), toneAmplitudeEach, 0.01)
            << stemTones[k];
    EXPECT_LT (toneAmplitude (audio, 0, renderRate, 1.0, 4.0, 1300.0), 0.001);
    EXPECT_LT (toneAmplitude (audio, 0, renderRate, 1.0, 4.0, 3000.0), 0.001);
}

TEST (MixRenderer, MissingFilesAndStemsPlayAsSilenceForTheirSpan)
{
    const auto present = writeTrack ("present", makeTones ({1000.0}, 4.0, renderRate), renderRate);
    ScopedStemLookup lookup;
    // One stem exists, one names a file that does not, one is a folder.
    auto stems = writeStems ("partial", {{Stem::bass, makeTones ({150.0}, 4.0, renderRate)}}, renderRate);
    stems.push_back ({Stem::other, dataFolder().getChildFile ("gone.flac")});
    stems.push_back ({Stem::vocals, dataFolder()});
    const auto stemmed = dataFolder().getChildFile ("stemmed.wav");
    lookup.add (stemmed, stems);

    const auto flat = unityTransition (TransitionPreset::blend, 1);
    const auto timeline =
        timelineOf ({mixSource ("missing", 4.0, tempo, 0.0, flat), mixSource ("present", 4.0, tempo, 0.0, flat),
                     mixSource ("stemmed", 4.0, tempo)});
    MixRenderer renderer (timeline, {{"present", present}, {"stemmed", stemmed}}, renderRate);
    const auto rendered = renderToEnd (renderer, 4096);

    const auto presentStart = renderer.getEventSeconds()[1];
    const auto stemmedStart = renderer.getEventSeconds()[2];
    EXPECT_LT (peakIn (rendered.audio, 0, 0, framesAt (presentStart)), 1e-6f);
    EXPECT_NEAR (toneAmplitude (rendered.audio, 0, renderRate, presentStart + 0.5, stemmedStart - 0.1, 1000.0),
                 toneAmplitudeEach, 0.01);
    EXPECT_NEAR (toneAmplitude (rendered.audio, 0, renderRate, presentStart + 4.5, stemmedStart + 3.5, 150.0),
                 toneAmplitudeEach, 0.01);
    EXPECT_GT (rendered.audio.getNumSamples(), framesAt (stemmedStart + 4.0 + 3.0) - 1);
}

// Samples no recording holds (far beyond full scale, NaN, infinite) are no sound: the file goes silent where they
// begin, nothing that isn't a number comes out, and the file is noted with the reason, for the export to fail on.
TEST (MixRenderer, AFloatFileGoingBadLateGoesSilentThereAndIsNotedWithTheReason)
{
    for (const auto& late : filesGoingBadLate (2.0, 4.0))
    {
        SCOPED_TRACE (late.bad.what);
        const auto file = dataFolder().getChildFile (late.fileName);
        ASSERT_TRUE (file.replaceWithData (late.bytes.getData(), late.bytes.getSize()));
        MixRenderer renderer (timelineOf ({mixSource ("s", 4.0, tempo)}), {{"s", file}}, renderRate);
        const auto rendered = renderToEnd (renderer, 4096);

        EXPECT_TRUE (allFinite (rendered.audio));
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_NEAR (toneAmplitude (rendered.audio, channel, renderRate, 0.5, 1.5, 440.0), 0.5, 0.02) << channel;
            EXPECT_EQ (rendered.audio.getMagnitude (channel, framesAt (2.5), framesAt (4.0) - framesAt (2.5)), 0.0f)
                << channel;
        }
        ASSERT_EQ (renderer.shortReads().size(), 1u);
        EXPECT_EQ (renderer.shortReads().front().file, file);
        EXPECT_EQ (renderer.shortReads().front().problem, juce::String (late.bad.reason));
    }
}

TEST (MixRenderer, AMonoFilePlaysTheSameOnBothChannels)
{
    auto mono = makeSine (440.0, 3.0, renderRate, 1);
    const auto file = dataFolder().getChildFile ("mono.wav");
    ASSERT_TRUE (writeAudioFile (file, mono, renderRate));
    MixRenderer renderer (timelineOf ({mixSource ("m", 3.0, tempo)}), {{"m", file}}, renderRate);
    const auto audio = renderFrames (renderer, framesAt (2.5));
    EXPECT_NEAR (toneAmplitude (audio, 0, renderRate, 0.5, 2.0, 440.0), 0.5, 0.02);
    // The stretcher treats the two channels alike, up to rounding.
    for (int k = 0; k < audio.getNumSamples(); ++k)
        ASSERT_NEAR (audio.getSample (0, k), audio.getSample (1, k), 1e-6f) << k;
}

// --- Sample rates -------------------------------------------------------------------------------------

TEST (MixRenderer, AFileAt48kHzRenderedAt44100KeepsItsPitchAndItsBeats)
{
    const double fileRate = 48000.0;
    const double firstBeat = 0.25;
    auto audio = makeClicks (tempo, 10.0, fileRate, firstBeat);
    const auto tone = makeSine (1000.0, 10.0, fileRate, 2, 0.25f);
    const auto toneFile = writeTrack ("tone48", tone, fileRate);
    const auto clickFile = writeTrack ("clicks48", audio, fileRate);

    {
        MixRenderer renderer (timelineOf ({mixSource ("t", 10.0, tempo)}), {{"t", toneFile}}, renderRate);
        const auto rendered = renderFrames (renderer, framesAt (9.0));
        EXPECT_NEAR (peakFrequencyHz (rendered, renderRate, 0, framesAt (1.0), framesAt (6.0)), 1000.0, 1.0);
    }
    {
        MixRenderer renderer (timelineOf ({mixSource ("t", 10.0, tempo, firstBeat)}), {{"t", clickFile}}, renderRate);
        const auto fileStart = renderer.getEventSeconds()[0];
        const auto rendered = renderFrames (renderer, framesAt (fileStart + 9.5));
        for (int beat = 0; beat < 18; ++beat)
        {
            // The click's onset: the first frame that rises above a third of its peak.
            const auto expected = framesAt (fileStart + firstBeat + beat * 0.5);
            const auto from = expected - framesAt (0.1);
            const auto peak = peakIn (rendered, 0, from, expected + framesAt (0.1));
            int onset = from;
            while (std::abs (rendered.getSample (0, onset)) < peak / 3.0f)
                ++onset;
            EXPECT_NEAR (onset, expected, framesAt (0.002)) << "beat " << beat;
        }
    }
}

TEST (MixRenderer, ATrackAtAnotherTempoPlaysItsBeatsOnTheMastersGrid)
{
    const double trackBpm = 100.0;
    const auto file = writeTrack ("clicks100", makeClicks (trackBpm, 12.0, renderRate), renderRate);
    MixRenderer renderer (timelineOf ({mixSource ("t", 12.0, trackBpm)}, tempo), {{"t", file}}, renderRate);
    const auto audio = renderFrames (renderer, framesAt (9.0));
    // At 120 BPM the beats come every 0.5 s instead of every 0.6 s.
    for (int beat = 1; beat < 16; ++beat)
    {
        const auto expected = framesAt (beat * 0.5);
        const auto found = peakFrame (audio, 0, expected - framesAt (0.1), expected + framesAt (0.1));
        EXPECT_NEAR (found, expected, framesAt (0.005)) << "beat " << beat;
    }
}

// --- Seeking --------------------------------------------------------------------------------------------

TEST (MixRenderer, SeekingIntoAPlacementFadesItInOverTheFirstChunk)
{
    const auto file = writeTrack ("sine", makeTones ({441.0}, 10.0, renderRate), renderRate);
    MixRenderer renderer (timelineOf ({mixSource ("t", 10.0, tempo)}), {{"t", file}}, renderRate);
    renderFrames (renderer, framesAt (1.0));
    renderer.seek (5.0);
    EXPECT_DOUBLE_EQ (renderer.playheadSeconds, 5.0);
    const auto audio = renderFrames (renderer, 2048, 512);

    const double level = toneAmplitudeEach / std::sqrt (2.0);
    // The envelope rises through the first chunk and the tone is whole from the second one on.
    double previous = 0.0;
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        const double quarterLevel = rms (audio, 0, quarter * 128, 128);
        EXPECT_GT (quarterLevel, previous) << "quarter " << quarter;
        previous = quarterLevel;
    }
    EXPECT_LT (rms (audio, 0, 0, 64), 0.15 * level);
    EXPECT_NEAR (rms (audio, 0, 512, 1536), level, 0.03 * level);
}

TEST (MixRenderer, SeekingPlaysFromTheBarUnderTheNewPlayhead)
{
    // An impulse every half second; after a seek to 5.1 s the next one, from 5.5 s, comes 0.4 s later.
    std::vector<int> frames;
    for (int k = 0; k < 20; ++k)
        frames.push_back (framesAt (0.5 * k));
    const auto file = writeTrack ("pulses", makeImpulses (10.0, renderRate, frames), renderRate);
    MixRenderer renderer (timelineOf ({mixSource ("t", 10.0, tempo)}), {{"t", file}}, renderRate);
    renderFrames (renderer, framesAt (2.0));
    renderer.seek (5.1);
    const auto audio = renderFrames (renderer, framesAt (1.0));
    EXPECT_EQ (peakFrame (audio, 0, 0, framesAt (0.9)), framesAt (0.4));
    EXPECT_EQ (peakFrame (audio, 0, framesAt (0.45), framesAt (0.95)), framesAt (0.9));
}

TEST (MixRenderer, SeekingSilencesARingingEcho)
{
    const auto file = writeTrack ("pulse", makeImpulses (4.0, renderRate, {framesAt (3.5)}), renderRate);
    auto source = mixSource ("t", 4.0, tempo);
    source.automation[AutomationLane::echo] = constantCurve (1.0);
    const auto timeline = timelineOf ({source});

    MixRenderer ringing (timeline, {{"t", file}}, renderRate);
    const auto unbroken = renderFrames (ringing, framesAt (6.0));
    EXPECT_GT (peakIn (unbroken, 0, framesAt (4.5), framesAt (6.0)), 0.01f);

    MixRenderer sought (timeline, {{"t", file}}, renderRate);
    renderFrames (sought, framesAt (4.1));
    sought.seek (4.5);
    const auto afterSeek = renderFrames (sought, framesAt (1.5));
    EXPECT_EQ (afterSeek.getMagnitude (0, afterSeek.getNumSamples()), 0.0f);
}

TEST (MixRenderer, SeekingBackAfterTheEndRendersAgain)
{
    const auto file = writeTrack ("tone", makeTones ({1000.0}, 2.0, renderRate), renderRate);
    MixRenderer renderer (timelineOf ({mixSource ("t", 2.0, tempo)}), {{"t", file}}, renderRate);
    renderToEnd (renderer, 8192);
    juce::AudioBuffer<float> block (2, 4096);
    EXPECT_EQ (renderer.render (block, 4096), 0);
    renderer.seek (-3.0);
    EXPECT_EQ (renderer.playheadSeconds, 0.0);
    const auto audio = renderFrames (renderer, framesAt (1.5));
    EXPECT_NEAR (toneAmplitude (audio, 0, renderRate, 0.2, 1.4, 1000.0), toneAmplitudeEach, 0.01);
}

// --- Overlapping placements on one lane ---------------------------------------------------------------

TEST (MixRenderer, AShortMiddleTrackLetsTheNextTrackStartOnItsLaneWithoutReloadingEitherVoice)
{
    // A (32 s) fades out over bars 12 to 16; B lasts only 2 bars, so C enters at bar 13, on A's lane, while A's
    // file still runs to bar 16.
    const ToneTrack c {"entry-c", 0.0, 440.0};
    const auto blend = TransitionSpec (TransitionPreset::blend, 4);
    const auto timeline = timelineOf ({mixSource (trackA.key, 32.0, tempo, 0.0, blend),
                                       mixSource (trackB.key, 4.0, tempo, 0.0, blend), mixSource (c.key, 20.0, tempo)});
    ASSERT_EQ (timeline.placements[2].lane, timeline.placements[0].lane);
    ASSERT_DOUBLE_EQ (timeline.placements[2].startBar, 13.0);
    ASSERT_GT (timeline.placements[0].startBar + timeline.placements[0].lengthBars, 13.0);

    const std::map<std::string, juce::File> files {
        {trackA.key, writeTrack ("a", makeTones ({trackA.otherHz}, 32.0, renderRate), renderRate)},
        {trackB.key, writeTrack ("b", makeTones ({trackB.otherHz}, 4.0, renderRate), renderRate)},
        {c.key, writeTrack ("c", makeTones ({c.otherHz}, 20.0, renderRate), renderRate)}};
    MixRenderer renderer (timeline, files, renderRate);
    renderFrames (renderer, framesAt (24.0));
    const auto overlap = renderFrames (renderer, framesAt (9.0));

    // Each placement was loaded once, and A and C play side by side on their lane's two voices.
    EXPECT_EQ (renderer.voiceLoadCount(), 3);
    EXPECT_EQ (renderer.voicePlacement (0), -1);
    EXPECT_EQ (renderer.voicePlacement (2), 2);
    EXPECT_EQ (renderer.voicePlacement (1), -1);

    // A goes on fading along its curve past C's entry at 26 s, and C sounds clean from its start on.
    const auto amplitude = [&] (double from, double to, double hz)
    { return toneAmplitude (overlap, 0, renderRate, from - 24.0, to - 24.0, hz); };
    for (const auto& [from, to] : {std::pair {25.5, 26.0}, std::pair {26.5, 27.0}, std::pair {29.0, 29.5}})
    {
        const auto expectedA = averageStemGain (timeline, 0, timeline.secondsToBars ((from + to) / 2.0));
        EXPECT_NEAR (amplitude (from, to, trackA.otherHz), toneAmplitudeEach * expectedA, 0.01) << from;
    }
    for (const auto& [from, to] : {std::pair {26.5, 27.0}, std::pair {29.0, 29.5}, std::pair {31.0, 31.5}})
    {
        const auto expectedC = averageStemGain (timeline, 2, timeline.secondsToBars ((from + to) / 2.0));
        EXPECT_NEAR (amplitude (from, to, c.otherHz), toneAmplitudeEach * expectedC, 0.01) << from;
    }

    // Nothing but the tones, all below 1.2 kHz: a voice re-primed every chunk would add broadband clicks (some
    // 4 % of the level above 6 kHz).
    const int first = framesAt (26.0 - 24.0), count = framesAt (6.0);
    EXPECT_LT (rmsAbove (overlap, 6000.0, first, count), 0.002 * rms (overlap, 0, first, count));
}

TEST (MixRenderer, ASeekIntoAnOverlapGivesTheLanesVoicesAsPlayingThroughWould)
{
    const auto blend = TransitionSpec (TransitionPreset::blend, 4);
    const auto timeline = timelineOf ({mixSource ("a", 32.0, tempo, 0.0, blend),
                                       mixSource ("b", 4.0, tempo, 0.0, blend), mixSource ("c", 20.0, tempo)});
    MixRenderer renderer (timeline, {}, renderRate);
    renderer.seek (27.0);
    renderFrames (renderer, 1024);
    EXPECT_EQ (renderer.voicePlacement (0), 0);
    EXPECT_EQ (renderer.voicePlacement (2), 2);
    EXPECT_EQ (renderer.voiceLoadCount(), 3);
}

// --- Steady rendering ---------------------------------------------------------------------------------

TEST (MixRenderer, RenderingWithinLoadedPlacementsAllocatesNothing)
{
    const auto file = writeTrack ("tone", makeTones ({440.0, 2000.0}, 8.0, renderRate), renderRate);
    auto source = mixSource ("t", 8.0, tempo);
    source.automation[AutomationLane::reverb] = constantCurve (0.5);
    source.automation[AutomationLane::echo] = constantCurve (0.5);
    source.automation[AutomationLane::filter] = constantCurve (0.2);
    source.automation[AutomationLane::crush] = constantCurve (0.3);
    source.automation[AutomationLane::pan] = GainCurve ({{0.0, 0.2}, {4.0, 0.8}});
    MixRenderer renderer (timelineOf ({source}), {{"t", file}}, renderRate);
    juce::AudioBuffer<float> block (2, 2048);
    renderer.render (block, 2048); // loads the voice

    ScopedAllocationCounter counter;
    for (int k = 0; k < 100; ++k)
        renderer.render (block, 2048);
    EXPECT_EQ (counter.allocations(), 0);
}

// --- Half and double time -------------------------------------------------------------------------------

// A mix as the editor builds one from a library with tracks far from the master tempo: at 100 BPM a 174 BPM
// track plays at double time and a 60 BPM one at half time. Every bar of every block sounds (above −60 dBFS),
// and outside the transitions each block plays its own track.
TEST (MixRenderer, HalfAndDoubleTimeTracksSoundThroughEveryBarOfTheirBlocks)
{
    TARNWICK_SKIP_IF_THREAD_SANITIZED (
        "minutes of audio rendered on one thread: the renderer has no thread of its own");
    struct Entry
    {
        std::string key;
        double bpm, toneHz;
    };
    const std::vector<Entry> entries {
        {"a", 100.0, 300.0}, {"b", 174.0, 500.0}, {"c", 128.0, 700.0}, {"d", 60.0, 900.0}, {"e", 100.0, 1100.0}};
    constexpr double trackSeconds = 60.0;
    constexpr float amplitude = 0.1f;

    std::vector<MixTimeline::Source> sources;
    std::map<std::string, juce::File> files;
    for (const auto& entry : entries)
    {
        sources.push_back (
            mixSource (entry.key, trackSeconds, entry.bpm, 0.0, TransitionSpec (TransitionPreset::blend, 4)));
        files[entry.key] = writeTrack (juce::String (entry.key),
                                       makeTones ({entry.toneHz}, trackSeconds, renderRate, amplitude), renderRate);
    }
    const auto timeline = timelineOf (sources, 100.0);
    MixRenderer renderer (timeline, files, renderRate);
    const auto audio = renderToEnd (renderer, 4096, 400.0).audio;
    const auto frameAtBar = [&] (double bar) { return framesAt (timeline.barsToSeconds (bar)); };

    for (size_t i = 0; i < timeline.placements.size(); ++i)
    {
        const auto& placement = timeline.placements[i];
        SCOPED_TRACE (entries[i].key);
        const auto endBar = placement.startBar + placement.lengthBars;
        for (auto bar = std::ceil (placement.startBar); bar + 1.0 <= std::floor (endBar); bar += 1.0)
        {
            const auto first = frameAtBar (bar);
            const auto level = rms (audio, 0, first, frameAtBar (bar + 1.0) - first);
            EXPECT_GT (juce::Decibels::gainToDecibels (level, -200.0), -60.0) << "bar " << bar;
        }

        // Between the transitions into and out of it, the block plays its own track at full level.
        const auto soloFrom =
            i > 0 ? timeline.transitions[i - 1].startBar + timeline.transitions[i - 1].bars : placement.entryBar;
        const auto soloTo = i < timeline.transitions.size() ? timeline.transitions[i].startBar : endBar - 1.0;
        ASSERT_GT (soloTo - soloFrom, 2.0);
        for (const auto bar : {soloFrom + 0.5, (soloFrom + soloTo) / 2.0, soloTo - 1.0})
        {
            const auto from = timeline.barsToSeconds (bar);
            EXPECT_NEAR (toneAmplitude (audio, 0, renderRate, from, from + 0.5, entries[i].toneHz), amplitude, 0.02)
                << "bar " << bar;
        }
    }
}
