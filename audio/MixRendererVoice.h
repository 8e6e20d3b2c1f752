// One stretching player of the mix renderer: the open readers of the placement it plays (a whole file or up
// to six stems), the time-stretcher that takes them to the timeline's tempo, and its lane effects. The
// renderer owns two and decides what each plays.
#pragma once

#include "audio/MixLaneEffects.h"
#include "audio/MixRenderer.h"
#include "audio/dsp/TimeStretcher.h"
#include "model/AudioFileGate.h"
#include "model/Track.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnwick
{
/** Readers stay open while the voice is idle, so a later placement of the same file, or of the same stem set,
    reuses them. Only openFile, openStems and setChannelCount allocate (and readSource when a read is longer
    than any before); the renderer calls them when it loads the voice. Used by one thread at a time. */
class MixRenderer::Voice final
{
public:
    static constexpr int initialInputFrames = 8192;

    /** Notes in `shortReads` the first open or read of each file that failed to give its frames, and tells `reads`
        (when given) each file before it opens or reads it. */
    Voice (double outputSampleRate, std::vector<MixRenderer::ShortRead>& shortReads, ReadsUnderWay* reads);
    ~Voice();

    /** Whole-file mode: keeps the reader when the path is the one already open, else opens the file through
        the shared format manager (no reader for an empty path, a missing file or a folder, or a file no
        format reads; noted as a short read). Sets the source rate. */
    void openFile (const juce::File& file);

    /** Stem mode: keeps the readers when the list equals the one being played and its first reader is open,
        else opens a reader for each of the first six stems (an unreadable stem leaves its slot empty). Sets
        the source rate from the first stem, and every stem gain to 0 so that each fades in. */
    void openStems (const std::vector<StemFile>& stemList);

    /** Reconfigures the stretcher when the channel count differs from the one it runs with. */
    void setChannelCount (int channelCount);

    /** Reads `frames` source frames at sourcePosition into input (stem s in channels 2s and 2s + 1) and moves
        sourcePosition on. A mono file gives its signal on both channels; frames before a file's start, after
        its end, or of a missing reader read as silence, as do those of a read the reader fails or the system
        fails under it, and those past what the file's bytes hold now, when it was cut short since it opened (each
        noted as a short read of its file). */
    void readSource (int frames);

    int stemCount() const noexcept { return (int) stemFiles.size(); }

    // --- What it plays ----------------------------------------------------------------------------------
    int placement = -1; // index into the timeline's placements; −1 = idle
    juce::String filePath;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::InputStream* readerStream = nullptr; // what reader reads, owned by it
    bool hasStems = false;
    std::vector<StemFile> stemFiles;
    std::array<std::unique_ptr<juce::AudioFormatReader>, MixRenderer::maxStems> stemReaders;
    std::array<juce::InputStream*, MixRenderer::maxStems> stemStreams {}; // what each stem reader reads
    std::array<float, MixRenderer::maxStems> stemGains {};                // at the end of the last chunk
    juce::AudioBuffer<float> stemOutput;                                  // two channels per stem

    // --- Where it reads -----------------------------------------------------------------------------------
    int channels = 2;
    double sourceRate = 44100.0;
    std::int64_t sourcePosition = 0;
    double carry = 0.0; // fraction of a source frame left from the last chunk
    float level = 0.0f; // whole-file gain at the end of the last chunk
    juce::AudioBuffer<float> input;
    TimeStretcher stretcher;

    MixLaneEffects effects;

private:
    /** A reader through the gate, with the stream it reads; a file that doesn't open, or whose open the system failed
        a read of, is noted as a short read from its start. */
    OpenedAudioFile openReader (const juce::File& file);
    void noteShortRead (const juce::File& file, double fromSeconds, const juce::String& problem, bool readFailed);

    double outputRate;
    std::vector<MixRenderer::ShortRead>& shortReads;
    ReadsUnderWay* const readsUnderWay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Voice)
};
} // namespace tarnwick
