// Replaces the platform media framework's decoding of .m4a (AAC, ALAC), .aac (ADTS), .alac and .caf
// files with a reader-only audio format over FFmpeg. Registered in the shared format manager beside
// JUCE's own formats; a file it cannot open safely simply gives no reader.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwick
{
class FfmpegAudioFormat final : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();
    ~FfmpegAudioFormat() override;

    /** The name the format and its readers go by: what tells them apart from the framework's. */
    static constexpr const char* displayName = "MP4/ADTS/CAF audio file (FFmpeg)";

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** Opens the stream when it holds an MP4/M4A, ADTS or CAF container with an AAC, ALAC, MP3, FLAC
        or PCM stream that decodes. The reader gives 32-bit float samples, the exact length and
        sample-accurate reads at any position, and the container's tags as metadata (FFmpeg's names,
        plus "comments" and "year" for the tag merge). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** The tags of an MP3, WAV, AIFF, FLAC, Ogg, MP4, ADTS or CAF stream as FFmpeg's demuxers find them in
        its header and tag chunks, under the names the tag reader takes ("title", "artist", "album",
        "genre", "year", "comments", …); empty for anything else. Reads from the stream's position, which it
        leaves anywhere; decodes nothing. Any thread. */
    static juce::StringPairArray readContainerTags (juce::InputStream& input);

    /** Reading only: always nullptr. */
    std::unique_ptr<juce::AudioFormatWriter> createWriterFor (std::unique_ptr<juce::OutputStream>&,
                                                              const juce::AudioFormatWriterOptions&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegAudioFormat)
};
} // namespace tarnwick
