// bench-links: tarnwick_export
// Not a timing benchmark but a check program: prints, for pink and white noise and 997 Hz and 1.5 kHz tones at
// 44.1 and 48 kHz, ffmpeg's ebur128 integrated loudness minus our LoudnessMeter's reading. Our meter designs its
// K-weighting with the same biquad forms at every rate, so it reads a little lower than the standard's filter
// (about 0.26 dB at 997 Hz and 0.5 dB at 1.5 kHz); the differences show by how much per signal.
#include "export/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
constexpr double seconds = 10.0;

juce::AudioBuffer<float> makeSignal (const std::function<float (int frame, int channel)>& sample, double rate)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, sample (i, c));
    return audio;
}

juce::AudioBuffer<float> whiteNoise (double rate)
{
    juce::Random random (7);
    return makeSignal ([&] (int, int) { return (random.nextFloat() * 2.0f - 1.0f) * 0.25f; }, rate);
}

/** White noise through Paul Kellet's pink filter, independent per channel. */
juce::AudioBuffer<float> pinkNoise (double rate)
{
    juce::Random random (11);
    double b[2][7] {};
    return makeSignal (
        [&] (int, int c)
        {
            const double white = random.nextFloat() * 2.0f - 1.0f;
            auto& s = b[c];
            s[0] = 0.99886 * s[0] + white * 0.0555179;
            s[1] = 0.99332 * s[1] + white * 0.0750759;
            s[2] = 0.96900 * s[2] + white * 0.1538520;
            s[3] = 0.86650 * s[3] + white * 0.3104856;
            s[4] = 0.55000 * s[4] + white * 0.5329522;
            s[5] = -0.7616 * s[5] - white * 0.0168980;
            const double pink = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + white * 0.5362;
            s[6] = white * 0.115926;
            return (float) (pink * 0.05);
        },
        rate);
}

juce::AudioBuffer<float> tone (double hz, double rate)
{
    return makeSignal ([&] (int i, int)
                       { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); },
                       rate);
}

double ourReading (const juce::AudioBuffer<float>& audio, double rate)
{
    tarnwick::LoudnessMeter meter (rate);
    meter.process (audio.getArrayOfReadPointers(), audio.getNumSamples());
    return meter.integratedLoudness();
}

/** ffmpeg's integrated loudness at the last frame, to three decimals; NaN when it can't be read. */
double ffmpegReading (const juce::AudioBuffer<float>& audio, double rate, const juce::File& folder)
{
    const auto wavFile = folder.getChildFile ("signal.wav");
    const auto logFile = folder.getChildFile ("ebur128.txt");
    wavFile.deleteFile();
    logFile.deleteFile();
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (wavFile);
        auto writer = wav.createWriterFor (
            stream, juce::AudioFormatWriterOptions {}
                        .withSampleRate (rate)
                        .withNumChannels (2)
                        .withBitsPerSample (32)
                        .withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::ChildProcess ffmpeg;
    const juce::StringArray command {
        "ffmpeg", "-nostdin",
        "-v",     "error",
        "-i",     wavFile.getFullPathName(),
        "-af",    "ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=" + logFile.getFullPathName(),
        "-f",     "null",
        "-"};
    if (!ffmpeg.start (command))
        return std::nan ("");
    ffmpeg.readAllProcessOutput();

    double reading = std::nan ("");
    for (const auto& line : juce::StringArray::fromLines (logFile.loadFileAsString()))
        if (line.startsWith ("lavfi.r128.I="))
            reading = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
    return reading;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarnwick-loudness-check");
    folder.createDirectory();

    struct Signal
    {
        const char* name;
        std::function<juce::AudioBuffer<float> (double)> make;
    };
    const Signal signals[] {{"pink noise", pinkNoise},
                            {"white noise", whiteNoise},
                            {"997 Hz tone", [] (double rate) { return tone (997.0, rate); }},
                            {"1.5 kHz tone", [] (double rate) { return tone (1500.0, rate); }}};

    std::printf ("%-14s %9s %12s %12s %16s\n", "signal", "rate", "ffmpeg LUFS", "ours LUFS", "ffmpeg - ours");
    for (const auto& signal : signals)
        for (const double rate : {44100.0, 48000.0})
        {
            const auto audio = signal.make (rate);
            const double ours = ourReading (audio, rate);
            const double theirs = ffmpegReading (audio, rate, folder);
            std::printf ("%-14s %9.0f %12.3f %12.3f %+16.3f\n", signal.name, rate, theirs, ours, theirs - ours);
        }

    folder.deleteRecursively();
    return 0;
}
