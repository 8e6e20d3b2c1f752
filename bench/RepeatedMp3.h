// Long MP3s for benchmarks, made quickly: one minute of pink noise encoded once by the ffmpeg command, its frames
// (Info frame and all) written again and again.
#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::bench
{
/** Writes `minutes` minutes at `sampleRate` and `bitRate` to `file`, the noise drawn from `seed`; the minute is
    encoded into `scratch`, which is deleted afterwards. False when ffmpeg (with libmp3lame) couldn't make it. */
inline bool writeRepeatedMp3 (const juce::File& file, const juce::File& scratch, int sampleRate, int channels,
                              const char* bitRate, int minutes, int seed = 0)
{
    (void) file.getParentDirectory().createDirectory();
    juce::ChildProcess ffmpeg;
    if (!ffmpeg.start (juce::StringArray {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "anoisesrc=d=60:c=pink:a=0.2:seed=" + juce::String (seed + 1) + ",volume=0.5",
                                          "-ar", juce::String (sampleRate), "-ac", juce::String (channels), "-c:a",
                                          "libmp3lame", "-b:a", bitRate, scratch.getFullPathName()}))
        return false;
    ffmpeg.readAllProcessOutput();
    juce::MemoryBlock bytes;
    const auto encoded = ffmpeg.getExitCode() == 0 && scratch.loadFileAsData (bytes);
    scratch.deleteFile();
    if (!encoded)
        return false;
    auto out = file.createOutputStream();
    if (out == nullptr)
        return false;
    for (int i = 0; i < minutes; ++i)
        out->write (bytes.getData(), bytes.getSize());
    out->flush();
    return out->getStatus().wasOk();
}
} // namespace tarnwick::bench
