// Generated audio for tests: signals with known content written to files in every format the
// program reads. Nothing large is committed; every fixture is made when a test runs.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace tarnwick::test
{
// --- Signals -------------------------------------------------------------------------------------
juce::AudioBuffer<float> makeSine (double frequencyHz, double seconds, double sampleRate,
                                   int channels = 2, float amplitude = 0.5f);

/** Exponential sine sweep from startHz to endHz. */
juce::AudioBuffer<float> makeSweep (double startHz, double endHz, double seconds, double sampleRate,
                                    int channels = 2, float amplitude = 0.5f);

/** Short decaying clicks on every beat at `bpm`, the first at `firstBeatSeconds`. */
juce::AudioBuffer<float> makeClicks (double bpm, double seconds, double sampleRate,
                                     double firstBeatSeconds = 0.0, int channels = 2, float amplitude = 0.8f);

juce::AudioBuffer<float> makeSilence (double seconds, double sampleRate, int channels = 2);

/** White noise from a fixed seed, so a test sees the same samples every run. */
juce::AudioBuffer<float> makeNoise (double seconds, double sampleRate, int channels = 2,
                                    float amplitude = 0.3f, juce::int64 seed = 1234);

// --- Files ---------------------------------------------------------------------------------------
enum class FixtureFormat { wav, aiff, flac, ogg };

/** Writes the buffer with JUCE's own writers; the extension of `file` should match the format. */
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                     FixtureFormat format = FixtureFormat::wav, int bitsPerSample = 16,
                     const std::unordered_map<juce::String, juce::String>& metadata = {});

/** A library track's WAV: clicks on the beats at `bpm` (a quiet sine without one), stereo at `sampleRate` up to a
    minute and mono at 8 kHz beyond, so that tracks of several minutes cost megabytes, not hundreds. */
bool writeTrackFixture (const juce::File& file, std::optional<double> bpm, double seconds, double sampleRate,
                        double firstBeatSeconds = 0.0);

/** Runs the ffmpeg command to convert `source` into `destination` (e.g. an .mp3 or .m4a), with
    extra arguments placed before the output name. Returns false when ffmpeg fails. */
bool convertWithFfmpeg (const juce::File& source, const juce::File& destination,
                        const juce::StringArray& extraArguments = {});

/** Reads a whole file through a plain JUCE format manager (for checking what code wrote). */
std::optional<juce::AudioBuffer<float>> readAudioFile (const juce::File& file, double* sampleRateOut = nullptr);

// --- Measurements --------------------------------------------------------------------------------
/** Frequency of the strongest spectral peak of one channel, refined by parabolic interpolation. */
double peakFrequencyHz (const juce::AudioBuffer<float>& audio, double sampleRate, int channel = 0,
                        int startSample = 0, int numSamples = -1);

double rms (const juce::AudioBuffer<float>& audio, int channel = 0, int startSample = 0, int numSamples = -1);
} // namespace tarnwick::test
