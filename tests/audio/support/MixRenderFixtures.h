// Small mixes for the mix renderer's tests: timeline sources, tone and impulse tracks written
// to the test's data folder, stem folders with a lookup that finds them, whole renders and tone measurements.
#pragma once

#include "audio/MixRenderer.h"
#include "model/MixTimeline.h"
#include "model/Track.h"
#include "model/TransitionSpec.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test
{
// --- Timelines -----------------------------------------------------------------------------------------
/** A source keyed `key` of `seconds` at `bpm` (none: no tempo) with its first beat and its transition into the
    next source. */
MixTimeline::Source mixSource (const std::string& key, double seconds, std::optional<double> bpm,
                               double firstBeatSeconds = 0.0, std::optional<TransitionSpec> transition = {});

/** The preset's transition with every stem curve removed, so both tracks play at full level throughout. */
TransitionSpec unityTransition (TransitionPreset preset, int bars);

/** A lane or stem curve that holds one drawn value everywhere. */
GainCurve constantCurve (double value);

// --- Audio files ----------------------------------------------------------------------------------------
/** Silence with single-frame impulses of `amplitude` at the given frames. */
juce::AudioBuffer<float> makeImpulses (double seconds, double sampleRate, const std::vector<int>& frames,
                                       float amplitude = 0.8f);

/** The sum of sines of the given frequencies, each at `amplitude`, on both channels. */
juce::AudioBuffer<float> makeTones (const std::vector<double>& frequenciesHz, double seconds, double sampleRate,
                                    float amplitude = 0.25f);

/** Writes a 24-bit WAV named `name` into a "Tracks" folder of the data folder. */
juce::File writeTrack (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate);

/** Writes one 24-bit FLAC per stem into "Stems"/<id>/<stem>.flac of the data folder, the layout the stem
    service writes, and returns the list in the order given. */
std::vector<StemFile> writeStems (const juce::String& trackId,
                                  const std::vector<std::pair<Stem, juce::AudioBuffer<float>>>& stems,
                                  double sampleRate);

/** Installs a stem lookup that answers from its own table while it lives, and removes it afterwards. */
class ScopedStemLookup final
{
public:
    ScopedStemLookup();
    ~ScopedStemLookup();

    /** The lookup answers `stems` for this audio file. */
    void add (const juce::File& audioFile, std::vector<StemFile> stems);

    JUCE_DECLARE_NON_COPYABLE (ScopedStemLookup)
};

// --- Rendering and measuring -------------------------------------------------------------------------
/** What one render to the end gave: the audio and the count each call returned, the final 0 included. */
struct RenderedMix
{
    juce::AudioBuffer<float> audio;
    std::vector<int> counts;
};

/** Calls render with `blockFrames` until it returns 0 (at most maxSeconds of audio). */
RenderedMix renderToEnd (MixRenderer& renderer, int blockFrames, double maxSeconds = 120.0);

/** Renders exactly `frames` frames (or fewer at the end) in blocks of `blockFrames`. */
juce::AudioBuffer<float> renderFrames (MixRenderer& renderer, int frames, int blockFrames = 4096);

/** Amplitude of the sine at `frequencyHz` in a Hann-windowed stretch of one channel. */
double toneAmplitude (const juce::AudioBuffer<float>& audio, int channel, double sampleRate, double fromSeconds,
                      double toSeconds, double frequencyHz);

/** Largest magnitude of one channel over [fromFrame, toFrame). */
float peakIn (const juce::AudioBuffer<float>& audio, int channel, int fromFrame, int toFrame);

/** Frame of the largest magnitude of one channel over [fromFrame, toFrame). */
int peakFrame (const juce::AudioBuffer<float>& audio, int channel, int fromFrame, int toFrame);
} // namespace tarnwick::test
