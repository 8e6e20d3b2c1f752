/*
 * Makes test signals in memory, writes them to audio files, converts and reads such files back,
 * and measures what they hold. The generators work out each sample from its index or from a seeded
 * random generator, so the same arguments give the same signal. writeTrackFixture joins a
 * generator to writeAudioFile, and the measurements take any buffer, whether generated or read
 * from a file.
 */
#include "support/AudioFixtures.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace tarnwick::test
{
namespace
{
int frameCount (double seconds, double sampleRate) { return juce::roundToInt (seconds * sampleRate); }
} // namespace

juce::AudioBuffer<float> makeSine (double frequencyHz, double seconds, double sampleRate, int channels, float amplitude)
{
    juce::AudioBuffer<float> audio (channels, frameCount (seconds, sampleRate));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        // The phase comes from the sample's index, not from a running sum, so rounding errors do
        // not build up over a long signal.
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, value);
    }
    return audio;
}

juce::AudioBuffer<float> makeSweep (double startHz, double endHz, double seconds, double sampleRate, int channels, float amplitude)
{
    juce::AudioBuffer<float> audio (channels, frameCount (seconds, sampleRate));
    // The log of the frequency ratio divides the phase below, so both frequencies must be positive
    // and must differ.
    const double k = std::log (endHz / startHz);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / sampleRate;
        // This is the integral of a frequency that grows as startHz * exp (k * t / seconds). A
        // sweep from 100 Hz to 10 kHz over 2 seconds passes 1 kHz after 1 second. Putting the
        // momentary frequency straight into the sine would sweep at the wrong rate.
        const double phase = juce::MathConstants<double>::twoPi * startHz * seconds / k * (std::exp (t / seconds * k) - 1.0);
        const auto value = amplitude * (float) std::sin (phase);
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, value);
    }
    return audio;
}

juce::AudioBuffer<float> makeClicks (double bpm, double seconds, double sampleRate, double firstBeatSeconds, int channels, float amplitude)
{
    juce::AudioBuffer<float> audio (channels, frameCount (seconds, sampleRate));
    // A new AudioBuffer's samples are not initialised, and the loop below writes only the clicks,
    // so the gaps between them need clearing first.
    audio.clear();
    const double beatSeconds = 60.0 / bpm;
    // A click lasts 10 ms, 441 samples at 44.1 kHz, by which time the 2 ms decay has brought it
    // down to about e^-5, under 1 % of its start. One that reaches past the buffer's end is cut
    // off there.
    const int clickLength = juce::roundToInt (0.01 * sampleRate);
    for (double t = firstBeatSeconds; t < seconds; t += beatSeconds)
    {
        const int start = juce::roundToInt (t * sampleRate);
        for (int i = 0; i < clickLength && start + i < audio.getNumSamples(); ++i)
        {
            // A decaying 1 kHz burst: broadband enough at its onset to mark the beat exactly.
            const auto env = (float) std::exp (-i / (0.002 * sampleRate));
            // The phase offset of 0.5 makes the very first sample sin (0.5), about 0.48 of the
            // amplitude, instead of 0, so the sound starts on the beat's own sample.
            const auto value = amplitude * env * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate + 0.5);
            for (int c = 0; c < channels; ++c)
                audio.setSample (c, start + i, value);
        }
    }
    return audio;
}

juce::AudioBuffer<float> makeSilence (double seconds, double sampleRate, int channels)
{
    juce::AudioBuffer<float> audio (channels, frameCount (seconds, sampleRate));
    audio.clear();
    return audio;
}

juce::AudioBuffer<float> makeNoise (double seconds, double sampleRate, int channels, float amplitude, juce::int64 seed)
{
    juce::AudioBuffer<float> audio (channels, frameCount (seconds, sampleRate));
    juce::Random random (seed);
    // One generator fills the channels one after another, so they differ from each other, unlike
    // in the other signals here.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                     FixtureFormat format, int bitsPerSample, const std::unordered_map<juce::String, juce::String>& metadata)
{
    std::unique_ptr<juce::AudioFormat> audioFormat;
    int quality = 0;
    switch (format)
    {
        case FixtureFormat::wav: audioFormat = std::make_unique<juce::WavAudioFormat>(); break;
        case FixtureFormat::aiff: audioFormat = std::make_unique<juce::AiffAudioFormat>(); break;
        case FixtureFormat::flac: audioFormat = std::make_unique<juce::FlacAudioFormat>(); break;
        // Ogg Vorbis overrides the caller's bitsPerSample and picks an entry of the format's
        // quality options; the other formats keep index 0.
        case FixtureFormat::ogg:
            audioFormat = std::make_unique<juce::OggVorbisAudioFormat>();
            bitsPerSample = 16;
            quality = 5;
            break;
    }
    // A FileOutputStream opens an existing file at its end, so an old fixture has to go first or
    // the new audio would be appended to it.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    // Held as the base type because createWriterFor takes a reference to such a pointer and takes
    // the stream over when it succeeds.
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    if (static_cast<juce::FileOutputStream*> (stream.get())->failedToOpen())
        return false;

    const auto options = juce::AudioFormatWriterOptions()
                             .withSampleRate (sampleRate)
                             .withNumChannels (audio.getNumChannels())
                             .withBitsPerSample (bitsPerSample)
                             .withQualityOptionIndex (quality)
                             .withMetadataValues (metadata);
    auto writer = audioFormat->createWriterFor (stream, options);
    if (writer == nullptr)
        return false;
    const bool written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset(); // finishes the file's headers
    return written;
}

bool writeTrackFixture (const juce::File& file, std::optional<double> bpm, double seconds, double sampleRate,
                        double firstBeatSeconds)
{
    constexpr double longTrackSeconds = 60.0;
    constexpr double longTrackSampleRate = 8000.0;
    // Exactly 60 seconds still counts as short. In 16-bit samples, 5 minutes take about 4.8 MB
    // this way instead of about 53 MB in 44.1 kHz stereo. The caller's sampleRate is ignored for
    // long tracks.
    const auto isLong = seconds > longTrackSeconds;
    const auto rate = isLong ? longTrackSampleRate : sampleRate;
    const auto channels = isLong ? 1 : 2;
    const auto audio = bpm.has_value() ? makeClicks (*bpm, seconds, rate, firstBeatSeconds, channels)
                                       : makeSine (440.0, seconds, rate, channels, 0.1f);
    return writeAudioFile (file, audio, rate);
}

bool convertWithFfmpeg (const juce::File& source, const juce::File& destination, const juce::StringArray& extraArguments)
{
    // With any earlier output removed, the file's existence at the end shows that this run wrote
    // it.
    destination.deleteFile();
    juce::StringArray args { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source.getFullPathName() };
    args.addArray (extraArguments);
    args.add (destination.getFullPathName());
    juce::ChildProcess process;
    if (! process.start (args))
        return false;
    // Reads until ffmpeg closes its output, which waits for its work and keeps it from stalling on
    // a full pipe.
    process.readAllProcessOutput();
    return process.getExitCode() == 0 && destination.existsAsFile();
}

std::optional<juce::AudioBuffer<float>> readAudioFile (const juce::File& file, double* sampleRateOut)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;
    // The whole file is held in memory, and its length must fit an int. sampleRateOut is written
    // only when the file could be opened.
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (sampleRateOut != nullptr)
        *sampleRateOut = reader->sampleRate;
    return audio;
}

double peakFrequencyHz (const juce::AudioBuffer<float>& audio, double sampleRate, int channel, int startSample, int numSamples)
{
    if (numSamples < 0)
        numSamples = audio.getNumSamples() - startSample;
    // Finds the largest power of two within numSamples, at most 2^20: 44100 samples give order 15,
    // so only the first 32768 are analysed. At least 2 samples are needed.
    int order = 1;
    while ((1 << (order + 1)) <= numSamples && order < 20)
        ++order;
    const int size = 1 << order;
    // The transform works in place and needs room for twice its size.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        // A Hann window fades both ends to zero, so a tone that does not fit a whole number of
        // cycles leaks less into distant bins.
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (size - 1));
        data[(size_t) i] = (float) (audio.getSample (channel, startSample + i) * window);
    }
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    int best = 1;
    // Bin 0, the constant offset, is left out, and the range stops early enough that the best bin
    // has a neighbour on both sides.
    for (int k = 1; k < size / 2 - 1; ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;
    // Fits a parabola through the logs of the peak and its neighbours. Logs of 1, 2 and 1.5 give
    // an offset of 0.5 * -0.5 / -1.5, about 0.17 of a bin towards the higher neighbour. The floor
    // of 1e-12 keeps the log finite; in silence all three are equal, so the offset is 0 and the
    // result is bin 1's frequency.
    const double a = std::log (std::max (1e-12f, data[(size_t) best - 1]));
    const double b = std::log (std::max (1e-12f, data[(size_t) best]));
    const double c = std::log (std::max (1e-12f, data[(size_t) best + 1]));
    const double denominator = a - 2.0 * b + c;
    const double offset = std::abs (denominator) < 1e-12 ? 0.0 : 0.5 * (a - c) / denominator;
    return (best + offset) * sampleRate / size;
}

double rms (const juce::AudioBuffer<float>& audio, int channel, int startSample, int numSamples)
{
    // A negative count means everything from startSample to the end of the buffer.
    if (numSamples < 0)
        numSamples = audio.getNumSamples() - startSample;
    // An empty range counts as silence, which also avoids dividing by zero below.
    if (numSamples <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double s = audio.getSample (channel, startSample + i);
        sum += s * s;
    }
    return std::sqrt (sum / numSamples);
}
} // namespace tarnwick::test
