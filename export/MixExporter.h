// Turns a built mix timeline into one audio file: renders it into a temporary float WAV while measuring its
// loudness, picks one gain from the loudness and the peak, and writes the target at 24 bits (WAV, AIFF,
// FLAC, or AAC in an M4A file). Also writes the CUE sheet and tracklist beside an export and knows the
// export formats. Blocking functions for the export dialog's and the background export's threads.
#pragma once

#include "export/TracklistItem.h"
#include "model/MixTimeline.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick
{
class ReadsUnderWay;
}

namespace tarnwick::MixExporter
{
/** What an export writes. */
struct Options
{
    int format = 0; // 0 WAV, 1 AIFF, 2 FLAC, 3 AAC in an M4A file
    double sampleRate = 44100.0;
    bool normalise = true;
    double targetLufs = -14.0;
    bool withSideFiles = false; // the CUE sheet and tracklist follow: the name must be one a CUE sheet can hold
};

/** What an export wrote. */
struct Result
{
    juce::File file;         // the target as it was passed in
    double seconds = 0;      // frames rendered ÷ sampleRate, the 2 s tail included
    double measuredLufs = 0; // before the gain; negative infinity when nothing could be measured
    double gainDb = 0;       // applied to every sample
};

inline constexpr double tailSeconds = 2.0;
inline constexpr int blockFrames = 32768;
inline constexpr int streamBufferBytes = 16384;
inline constexpr int aacKilobitsPerSecond = 192;

// --- Formats -------------------------------------------------------------------------------------------
/** {0, 1, 2, 3}, in menu order. */
const std::vector<int>& formats();
/** "WAV (24-bit)", "AIFF (24-bit)", "FLAC (24-bit)", "AAC (192 kbps)"; empty for any other number. */
juce::String formatLabel (int format);
/** "wav", "aiff", "flac", "m4a"; "wav" for any other number. */
juce::String extensionFor (int format);
/** Without leading dots and in any case: "aiff"/"aif" 1, "flac" 2, "m4a"/"aac"/"mp4" 3, anything else 0. */
int formatForExtension (juce::String extension);
/** The framework's writer format for the number (WAV for AAC's intermediate file); none outside 0..3. */
std::unique_ptr<juce::AudioFormat> createFormat (int format);
/** Deletes the file, opens it with a 16384-byte buffer and asks the format for a writer; none on failure. */
std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, const juce::File& file,
                                                       const juce::AudioFormatWriterOptions& options);

// --- The gain --------------------------------------------------------------------------------------------
/** The gain in dB: towards targetLufs when normalise is set and the loudness is finite, but never putting the
    sample peak above −1 dBFS. */
double exportGainDb (double measuredLufs, float peak, bool normalise, double targetLufs);

// --- Before rendering -------------------------------------------------------------------------------------
/** Why the target can't be written as asked, in one sentence, or empty: a name longer than a file system
    holds, a name a CUE sheet can't hold (with side files), a name held by a folder with files in it, or an
    AIFF past its 4 GiB limit. */
juce::String problemWithTarget (const juce::File& target, const Options& options, double lengthSeconds);
/** The first placement with no stems whose track file is missing, doesn't open, can't be read, or holds less than
    the mix plays of it, named; empty when every track can play. A missing file would render as silence and be
    reported as a success. A file whose header claims more than it holds, where the file can't tell, is found while
    rendering. `reads`, when given, is told each file before it is opened. */
juce::String problemWithTracks (const MixTimeline& timeline, const std::map<std::string, juce::File>& trackFiles,
                                ReadsUnderWay* reads = nullptr);
/** Deletes what exports of processes that no longer run left behind (killed mid-way): hidden partial files
    in the folder and in the folders their notes in the temporary folder name, and render files in the
    temporary folder. Files of running exports stay. Called before each export and once at start-up. */
void removeLeftovers (const juce::File& folder = {});

// --- Exporting -------------------------------------------------------------------------------------------
/** Renders the timeline (with a MixRenderer over trackFiles, keyed by mix entry id) and writes the target.
    progress gets 0..0.8 while rendering, up to 1.0 (0.88 before the AAC encoding) while writing, and 1.0 last;
    cancelled is polled between blocks. Either may be empty. On failure: empty, with one sentence in error.

    The tracks and the target are checked first (problemWithTracks, problemWithTarget), so those failures come
    before any rendering; a track that decodes to less than the mix plays of it, or to samples far beyond full
    scale, NaN or infinite, or whose reads the system fails, fails the export as the render meets it. The target
    is written into a hidden sibling, claimed exclusively, and replaces an existing file only once complete, so a
    failure or cancel leaves the old target as it was; the temporary render file goes to the temporary folder and
    is deleted once copied, whatever happens. `reads`, when given, is told each track file before it is opened or
    read, for whoever waits on the calling thread. */
std::optional<Result> run (const MixTimeline& timeline, const std::map<std::string, juce::File>& trackFiles,
                           const juce::File& target, const Options& options,
                           const std::function<void (double)>& progress, const std::function<bool()>& cancelled,
                           juce::String& error, ReadsUnderWay* reads = nullptr);

/** One rendered block: fills the buffer's two channels from frame 0 and returns the frames written, 0 at the
    end. After each call renderedSeconds says where the render stands, and problem (when given) why what was
    rendered so far can't stand for the mix (a track that gave less than it plays), empty while it can. */
struct RenderSource
{
    std::function<int (juce::AudioBuffer<float>&, int)> render;
    std::function<double()> renderedSeconds;
    std::function<juce::String()> problem;
};

/** run, with any render source in place of the mix renderer. Rendering stops at lengthSeconds + the tail +
    one block even when the source never reports its end. A source's problem, or a loudness no recording
    reaches, fails the export before anything is written. */
std::optional<Result> runWithSource (const RenderSource& source, double lengthSeconds, const juce::File& target,
                                     const Options& options, const std::function<void (double)>& progress,
                                     const std::function<bool()>& cancelled, juce::String& error);

/** Encodes a 24-bit stereo WAV into an M4A file through a hidden sibling of output, which replaces output only
    when complete. Progress gets the fraction encoded; false with one sentence in error on failure. */
bool encodeAac (const juce::File& input, const juce::File& output, juce::String& error,
                const std::function<void (double)>& progress, const std::function<bool()>& cancelled);

// --- Side files ------------------------------------------------------------------------------------------
/** Writes "<name>.cue" and then, only when that worked, "<name>.txt" beside the export, with CR LF line ends;
    each through a hidden sibling that replaces the old file. True when both were written; false without
    writing anything for an export whose name a CUE sheet can't hold. */
bool writeSideFiles (const juce::File& exportFile, const juce::String& mixName, const std::vector<TracklistItem>& items,
                     const std::vector<double>& startSeconds);

/** Writes text up to its first zero byte with every LF preceded by exactly one CR, through a hidden sibling
    that replaces the file; true when the file was replaced, false on any short write. */
bool writeTextWithCrLf (const juce::File& file, const std::string& text);
} // namespace tarnwick::MixExporter
