// Writes one stem as a 44.1 kHz, 24-bit stereo FLAC file and tells whether every byte reached the
// disk, including the encoder's last frames and header written when the file is closed. Stem worker.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

class StemFileWriter final
{
public:
    /** Creates the file and its encoder; isOpen() tells whether that worked. */
    explicit StemFileWriter (const juce::File& file);
    /** Closes the file if still open; the outcome is lost, so call close() first. */
    ~StemFileWriter();

    bool isOpen() const noexcept { return writer != nullptr; }

    /** Appends `count` samples per channel; false when the encoder or the disk refused them. */
    bool write (const float* left, const float* right, int count);

    /** Finishes the file; true when every write, seek and flush since opening succeeded. */
    bool close();

private:
    struct StreamState;
    class CheckedStream;

    std::shared_ptr<StreamState> streamState;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE (StemFileWriter)
};
