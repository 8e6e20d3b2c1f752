/*
 * Builds timeline sources and audio for mix renders, then pulls the result out of a MixRenderer
 * and measures it. Tracks and stems are written below dataFolder(), so that folder has to be
 * settled before the writers run. A list from writeStems goes to ScopedStemLookup::add under its
 * track's file, and a static table then answers lookups by path. The two render helpers gather
 * blocks into one stereo buffer, which the tone and peak helpers read.
 */
#include "audio/support/MixRenderFixtures.h"

#include "audio/StemFileLookup.h"
#include "model/DataFolder.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick::test
{
namespace
{
// Static because the lookup is a plain function with no object to hold the entries;
// ScopedStemLookup fills and empties this same table. It has no lock, so entries should be in
// place before another thread looks stems up.
std::map<juce::String, std::vector<StemFile>>& lookupTable()
{
    static std::map<juce::String, std::vector<StemFile>> table;
    return table;
}

std::optional<std::vector<StemFile>> lookUpFromTable (const juce::File& audioFile)
{
    const auto& table = lookupTable();
    // The key is the exact full path. A path that was not added gives nullopt, which differs from
    // one added with an empty list.
    if (const auto found = table.find (audioFile.getFullPathName()); found != table.end())
        return found->second;
    return std::nullopt;
}
} // namespace

MixTimeline::Source mixSource (const std::string& key, double seconds, std::optional<double> bpm,
                               double firstBeatSeconds, std::optional<TransitionSpec> transition)
{
    MixTimeline::Source source;
    source.trackId = key;
    source.duration = seconds;
    source.bpm = bpm;
    source.firstBeat = firstBeatSeconds;
    source.transition = std::move (transition);
    return source;
}

TransitionSpec unityTransition (TransitionPreset preset, int bars)
{
    TransitionSpec spec (preset, bars);
    // The spec keeps the preset and bar count but loses its stem curves, so it is marked custom.
    spec.outgoing.clear();
    spec.incoming.clear();
    spec.isCustom = true;
    return spec;
}

GainCurve constantCurve (double value)
{
    return GainCurve ({{0.0, value}});
}

juce::AudioBuffer<float> makeImpulses (double seconds, double sampleRate, const std::vector<int>& frames,
                                       float amplitude)
{
    // Rounding keeps a product just below a whole number from losing a frame: 0.5 s at 44100 Hz
    // gives 22050 frames, and impulse positions must lie in 0 to 22049.
    juce::AudioBuffer<float> audio (2, (int) std::lround (seconds * sampleRate));
    audio.clear();
    for (const auto frame : frames)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, frame, amplitude);
    return audio;
}

juce::AudioBuffer<float> makeTones (const std::vector<double>& frequenciesHz, double seconds, double sampleRate,
                                    float amplitude)
{
    juce::AudioBuffer<float> audio (2, (int) std::lround (seconds * sampleRate));
    audio.clear();
    // Tones add up without scaling, so four at the default 0.25 can peak near 1.0.
    for (const auto frequency : frequenciesHz)
    {
        const auto tone = makeSine (frequency, seconds, sampleRate, 2, amplitude);
        for (int c = 0; c < 2; ++c)
            audio.addFrom (c, 0, tone, c, 0, std::min (audio.getNumSamples(), tone.getNumSamples()));
    }
    return audio;
}

juce::File writeTrack (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto folder = dataFolder().getChildFile ("Tracks");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".wav");
    // A failed write is recorded against the test but does not stop it, and the file is returned
    // regardless.
    EXPECT_TRUE (writeAudioFile (file, audio, sampleRate, FixtureFormat::wav, 24)) << name;
    return file;
}

std::vector<StemFile> writeStems (const juce::String& trackId,
                                  const std::vector<std::pair<Stem, juce::AudioBuffer<float>>>& stems,
                                  double sampleRate)
{
    const auto folder = dataFolder().getChildFile ("Stems").getChildFile (trackId);
    folder.createDirectory();
    std::vector<StemFile> files;
    for (const auto& [stem, audio] : stems)
    {
        const auto file = folder.getChildFile (stemKey (stem) + ".flac");
        EXPECT_TRUE (writeAudioFile (file, audio, sampleRate, FixtureFormat::flac, 24)) << stemKey (stem);
        files.push_back ({stem, file});
    }
    return files;
}

ScopedStemLookup::ScopedStemLookup()
{
    // Entries left from earlier use go before the lookup becomes reachable. Table and lookup are
    // global, so two overlapping instances would wipe each other's entries.
    lookupTable().clear();
    installStemFileLookup (&lookUpFromTable);
}

ScopedStemLookup::~ScopedStemLookup()
{
    // The lookup is removed first, so it can't be asked while the table is being emptied.
    installStemFileLookup (nullptr);
    lookupTable().clear();
}

void ScopedStemLookup::add (const juce::File& audioFile, std::vector<StemFile> stems)
{
    lookupTable()[audioFile.getFullPathName()] = std::move (stems);
}

RenderedMix renderToEnd (MixRenderer& renderer, int blockFrames, double maxSeconds)
{
    RenderedMix result;
    const auto sampleRate = renderer.getSampleRate();
    const auto maxFrames = (int) (maxSeconds * sampleRate);
    result.audio.setSize (2, maxFrames);
    result.audio.clear();
    juce::AudioBuffer<float> block (2, blockFrames);
    int total = 0;
    while (true)
    {
        block.clear();
        const int count = renderer.render (block, blockFrames);
        result.counts.push_back (count);
        // A block that would pass the limit is dropped whole, though its count is already
        // recorded. With a limit of 1000 frames and blocks of 512, the audio ends at 512 and
        // counts holds 512, 512. A last count of 0 therefore tells a finished mix from one cut
        // off.
        if (count == 0 || total + count > maxFrames)
            break;
        for (int c = 0; c < 2; ++c)
            result.audio.copyFrom (c, total, block, c, 0, count);
        total += count;
    }
    result.audio.setSize (2, total, true);
    return result;
}

juce::AudioBuffer<float> renderFrames (MixRenderer& renderer, int frames, int blockFrames)
{
    juce::AudioBuffer<float> audio (2, frames);
    audio.clear();
    juce::AudioBuffer<float> block (2, blockFrames);
    int total = 0;
    while (total < frames)
    {
        // The last request shrinks to fit: 10000 frames in blocks of 4096 are asked for as 4096,
        // 4096 and 1808.
        const int wanted = std::min (blockFrames, frames - total);
        const int count = renderer.render (block, wanted);
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, total, block, c, 0, count);
        total += count;
        if (count < wanted)
            break;
    }
    audio.setSize (2, total, true);
    return audio;
}

// Correlates the stretch with a cosine and a sine at one frequency, so the tone's phase doesn't
// matter. The Hann window damps leakage from other tones, but they need some distance: over 0.5 s
// its main lobe reaches 4 Hz to either side.
double toneAmplitude (const juce::AudioBuffer<float>& audio, int channel, double sampleRate, double fromSeconds,
                      double toSeconds, double frequencyHz)
{
    const auto first = std::max (0, (int) std::lround (fromSeconds * sampleRate));
    const auto last = std::min (audio.getNumSamples(), (int) std::lround (toSeconds * sampleRate));
    const auto count = last - first;
    if (count <= 1)
        return 0.0;
    const auto* samples = audio.getReadPointer (channel);
    double re = 0.0, im = 0.0, windowSum = 0.0;
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    for (int k = 0; k < count; ++k)
    {
        const auto window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / (count - 1));
        const auto x = (double) samples[first + k] * window;
        re += x * std::cos (w * (first + k));
        im -= x * std::sin (w * (first + k));
        windowSum += window;
    }
    // A sine of amplitude A correlates to about A / 2 times the window sum. For 0.25 over 44100
    // frames that is roughly 0.125 * 22050 = 2756, and doubling and dividing by 22050 gives 0.25
    // back.
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

float peakIn (const juce::AudioBuffer<float>& audio, int channel, int fromFrame, int toFrame)
{
    fromFrame = std::max (0, fromFrame);
    toFrame = std::min (audio.getNumSamples(), toFrame);
    return toFrame > fromFrame ? audio.getMagnitude (channel, fromFrame, toFrame - fromFrame) : 0.0f;
}

int peakFrame (const juce::AudioBuffer<float>& audio, int channel, int fromFrame, int toFrame)
{
    fromFrame = std::max (0, fromFrame);
    toFrame = std::min (audio.getNumSamples(), toFrame);
    // The strict comparison below keeps the earliest of equal peaks. Silence or an empty range
    // returns the clamped fromFrame, so peakIn is needed to tell whether there was a peak.
    int best = fromFrame;
    for (int k = fromFrame; k < toFrame; ++k)
        if (std::abs (audio.getSample (channel, k)) > std::abs (audio.getSample (channel, best)))
            best = k;
    return best;
}
} // namespace tarnwick::test
