#include "export/MixExporter.h"

#include "audio/MixRenderer.h"
#include "audio/ReadsUnderWay.h"
#include "audio/StemFileLookup.h"
#include "export/LoudnessMeter.h"
#include "export/SideFileTexts.h"
#include "model/AudioFileGate.h"
#include "model/AudioFileTypes.h"
#include "model/FileReads.h"
#include "model/Track.h"
#include "platform/AacEncoder.h"
#include "platform/FileClaims.h"
#include "platform/TemporaryFolder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tarnwick::MixExporter
{
namespace
{
constexpr int aacFormat = 3;
constexpr double renderProgressEnd = 0.8;
constexpr double aacCopyProgressEnd = 0.88;

/** A buffered file stream that remembers whether any write, seek or the final flush failed, in a flag that
    outlives it: format writers own their stream and report nothing when closing it fails. With syncOnClose the
    file is synced to disk when the stream closes, so a complete file is stored before it replaces anything. */
class CheckedFileStream final : public juce::OutputStream
{
public:
    CheckedFileStream (std::unique_ptr<platform::ClaimedFileStream> claimedFile, bool& failedFlag, bool syncOnClose)
        : inner (std::move (claimedFile)) // unbuffered: this stream buffers, so that it sees every write's result
        , failed (failedFlag)
        , sync (syncOnClose)
    {
        buffer.reserve (streamBufferBytes);
    }

    ~CheckedFileStream() override
    {
        writeBuffer();
        if (sync)
            inner->flush();
        noteStatus();
    }

    bool openedOk() const { return inner != nullptr && inner->claim() == platform::ClaimResult::created; }

    void flush() override
    {
        writeBuffer();
        inner->flush();
        noteStatus();
    }
    bool setPosition (juce::int64 position) override
    {
        if (!writeBuffer())
            return false;
        const bool ok = inner->setPosition (position);
        noteStatus();
        return ok;
    }
    juce::int64 getPosition() override { return inner->getPosition() + (juce::int64) buffer.size(); }
    bool write (const void* data, size_t numBytes) override
    {
        if (buffer.size() + numBytes > (size_t) streamBufferBytes && !writeBuffer())
            return false;
        if (numBytes >= (size_t) streamBufferBytes)
            return writeThrough (data, numBytes);
        const auto* bytes = static_cast<const char*> (data);
        buffer.insert (buffer.end(), bytes, bytes + numBytes);
        return true;
    }

private:
    bool writeThrough (const void* data, size_t numBytes)
    {
        const bool ok = inner->write (data, numBytes);
        failed = failed || !ok;
        noteStatus();
        return ok;
    }
    bool writeBuffer()
    {
        if (buffer.empty())
            return true;
        const bool ok = writeThrough (buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }
    void noteStatus()
    {
        if (inner->hasFailed())
            failed = true;
    }

    std::unique_ptr<platform::ClaimedFileStream> inner;
    bool& failed;
    bool sync;
    std::vector<char> buffer;
};

/** A new file of ours, created exclusively and held open, so that it is written where it was created (never
    opened again by a name that another process could have put a link at meanwhile); its name is deleted when it
    goes out of scope. Empty when the folder refused it. */
struct ClaimedFile
{
    juce::File file;
    std::unique_ptr<platform::ClaimedFileStream> stream; // taken by the writer that fills the file
    platform::FileIdentity identity;

    ~ClaimedFile()
    {
        stream.reset();
        file.deleteFile();
    }

    bool isEmpty() const { return file == juce::File(); }
    /** Whether the name still names the file created, to be checked before the name is read or moved. */
    bool stillNamesIt() const { return !isEmpty() && platform::nameIsFile (file, identity); }
};

/** A writer into the claimed file through its own handle. */
std::unique_ptr<juce::AudioFormatWriter> createCheckedWriter (juce::AudioFormat& format, ClaimedFile& claimed,
                                                              const juce::AudioFormatWriterOptions& options,
                                                              bool syncOnClose, bool& failed)
{
    if (claimed.stream == nullptr)
        return {};
    auto checked = std::make_unique<CheckedFileStream> (std::move (claimed.stream), failed, syncOnClose);
    if (!checked->openedOk())
        return {};
    std::unique_ptr<juce::OutputStream> stream = std::move (checked);
    return format.createWriterFor (stream, options);
}

// Files an export claims for its own length carry the process id, so that a later export can tell the
// leftovers of a killed one from the files of one still running.
const juce::String renderPrefix ("tarnwick-render-");
const juce::String aacPrefix ("tarnwick-aac-");
const juce::String partialPrefix (".tarnwick-export-");
// A note in the temporary folder naming the folder of a running export, so that a start after a kill finds the
// hidden partial file it left there.
const juce::String folderNotePrefix ("tarnwick-export-folder-");
constexpr juce::int64 largestFolderNoteBytes = 16384;
constexpr size_t fileSystemNameBytes = 255;
// Its chunk sizes are 32-bit, and the framework's writer refuses any write that would reach this many bytes of
// samples, a little short of what they could count.
constexpr juce::int64 aiffWriterSampleBytesLimit = 0xFFF00000LL;
constexpr int copyBytesPerFrame = 2 * 3; // stereo, 24 bits

/** A new empty file of ours in the folder; empty when the folder refuses it. */
ClaimedFile claimFreshFile (const juce::File& folder, const juce::String& prefix, const juce::String& extension)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto file = folder.getChildFile (prefix + juce::String (platform::currentProcessId()) + "-" +
                                               juce::Uuid().toString() + extension);
        auto stream = std::make_unique<platform::ClaimedFileStream> (file);
        switch (stream->claim())
        {
            case platform::ClaimResult::created:
            {
                const auto identity = stream->identity();
                return {file, std::move (stream), identity};
            }
            case platform::ClaimResult::taken:
                continue;
            case platform::ClaimResult::failed:
                return {};
        }
    }
    return {};
}

/** Renames the complete claimed file onto the target, but only while its name still names it: a link put in its
    place would otherwise become the target. */
bool moveIntoPlace (const ClaimedFile& claimed, const juce::File& target)
{
    return claimed.stillNamesIt() && claimed.file.moveFileTo (target);
}

ClaimedFile freshTemporaryFile (const juce::String& prefix)
{
    return claimFreshFile (platform::temporaryFolder(), prefix, ".wav");
}

/** Writes the export's folder into its note, which lives as long as the export runs. Without a note (a full
    temporary folder) the export still runs; only a kill would then leave its partial file until the next export
    into that folder. */
void writeFolderNote (ClaimedFile& note, const juce::File& folder)
{
    if (note.stream != nullptr)
        note.stream->writeText (folder.getFullPathName(), false, false, nullptr);
    note.stream.reset();
}

/** The process id in a claimed name after its prefix, or 0 when the name is no claim of that kind. */
int claimingProcess (const juce::String& name, const juce::String& prefix)
{
    if (!name.startsWith (prefix))
        return 0;
    const auto digits = name.substring (prefix.length()).upToFirstOccurrenceOf ("-", false, false);
    return digits.isNotEmpty() && digits.containsOnly ("0123456789") ? digits.getIntValue() : 0;
}

/** Files of ours in the folder whose claiming process no longer runs. Another user's, in a shared folder, may
    belong to a process on another machine. */
juce::Array<juce::File> leftoversIn (const juce::File& folder, const juce::String& prefix)
{
    juce::Array<juce::File> leftovers;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, prefix + "*"))
    {
        const auto owner = claimingProcess (file.getFileName(), prefix);
        if (owner > 0 && owner != platform::currentProcessId() && !platform::processIsRunning (owner) &&
            platform::isOwnFile (file))
            leftovers.add (file);
    }
    return leftovers;
}

void removeLeftoversIn (const juce::File& folder, const juce::String& prefix)
{
    for (const auto& file : leftoversIn (folder, prefix))
        file.deleteFile();
}

/** The export folder a note names, or none. The temporary folder is shared: only a note of this user counts. */
juce::File folderInNote (const juce::File& note)
{
    if (!platform::isOwnFile (note) || note.getSize() > largestFolderNoteBytes)
        return {};
    const auto path = note.loadFileAsString().trim();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// A mix of recordings, float ones a few dB past full scale included, measures far below this.
constexpr double loudestRecordedLufs = 60.0;

juce::String notAudioText (const juce::File& file, const juce::String& problem)
{
    return "The track file " + file.getFullPathName().quoted() + " doesn't open as audio (" + problem + ")";
}

/** A read the system failed is no fault of the file's bytes: its drive or share, or a permission. */
juce::String readFailedText (const juce::File& file)
{
    return "The track file " + file.getFullPathName().quoted() +
           " couldn't be read: the system failed a read of it (its drive or share, or a permission)";
}

/** Why the file can't give the placement all it plays, or empty. */
juce::String problemWithLength (const juce::File& file, double heldSeconds, const MixTimeline& timeline, int placement)
{
    const auto& laidOut = timeline.placements[(size_t) placement];
    const auto playedSeconds = timeline.fileSecondsAt (placement, laidOut.startBar + laidOut.lengthBars);
    if (heldSeconds + Track::durationToleranceSeconds >= playedSeconds)
        return {};
    return "The track file " + file.getFullPathName().quoted() + " holds " + juce::String (heldSeconds, 1) +
           " s of audio but the mix plays " + juce::String (playedSeconds, 1) +
           " s of it: analyse it again or replace it";
}

/** The audio is what the reader reports, but no more than the file's bytes can hold: a file cut short may keep a
    header that claims the whole length. */
double heldSeconds (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto frames = std::min<juce::int64> (reader.lengthInSamples, mostFramesIn (reader, file.getSize()));
    return reader.sampleRate > 0.0 ? (double) std::max<juce::int64> (frames, 0) / reader.sampleRate : 0.0;
}

/** Why the file can't give the placement all it plays, found before rendering, or empty. */
juce::String problemWithFile (const juce::File& file, const MixTimeline& timeline, int placement, ReadsUnderWay* reads)
{
    if (reads != nullptr)
        reads->reading (file);
    // A file in a folder the program may not enter is there, but can't be read; and what an MP3's frame walk read up
    // to a failed read is no length of the file's.
    const FileReadWatch watch;
    const auto opened = openAudioFile (file);
    if (watch.systemRefusedARead())
        return readFailedText (file);
    if (!opened)
        return opened.problem == "is missing" ? "The track file " + file.getFullPathName().quoted() + " is missing"
                                              : notAudioText (file, opened.problem);
    return problemWithLength (file, heldSeconds (*opened.reader, file), timeline, placement);
}

/** Why what the renderer read of the tracks can't stand for the mix, or empty: a file that decoded to samples no
    recording holds (far beyond full scale, NaN or infinite), or whose decoder gave out before the mix had played
    what it plays of it (a header that claims more than the file holds, where the file can't tell). */
juce::String problemWithWhatWasRead (const MixTimeline& timeline, const std::vector<MixRenderer::ShortRead>& shortReads)
{
    for (const auto& read : shortReads)
    {
        if (read.readFailed)
            return readFailedText (read.file);
        if (read.problem.isNotEmpty())
            return notAudioText (read.file, read.problem);
        if (read.placement >= 0 && read.placement < (int) timeline.placements.size())
            if (auto problem = problemWithLength (read.file, read.fromSeconds, timeline, read.placement);
                problem.isNotEmpty())
                return problem;
    }
    return {};
}

size_t utf8Bytes (const juce::String& text)
{
    return text.getNumBytesAsUTF8();
}

/** A CUE sheet names the file between double quotes, with no way to escape one. */
bool cueSheetCanName (const juce::String& fileName)
{
    for (const auto c : fileName)
        if (c == '"' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

juce::AudioFormatWriterOptions writerOptions (double sampleRate, int bitsPerSample)
{
    return juce::AudioFormatWriterOptions()
        .withSampleRate (sampleRate)
        .withNumChannels (2)
        .withBitsPerSample (bitsPerSample)
        .withQualityOptionIndex (0);
}

double usableRate (double sampleRate)
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
}
} // namespace

// --- Formats -------------------------------------------------------------------------------------------------
const std::vector<int>& formats()
{
    static const std::vector<int> list {0, 1, 2, 3};
    return list;
}

juce::String formatLabel (int format)
{
    switch (format)
    {
        case 0:
            return "WAV (24-bit)";
        case 1:
            return "AIFF (24-bit)";
        case 2:
            return "FLAC (24-bit)";
        case 3:
            return "AAC (" + juce::String (aacKilobitsPerSecond) + " kbps)";
        default:
            return {};
    }
}

juce::String extensionFor (int format)
{
    switch (format)
    {
        case 1:
            return "aiff";
        case 2:
            return "flac";
        case 3:
            return "m4a";
        default:
            return "wav";
    }
}

int formatForExtension (juce::String extension)
{
    extension = extension.trimCharactersAtStart (".").toLowerCase();
    if (extension == "aiff" || extension == "aif")
        return 1;
    if (extension == "flac")
        return 2;
    if (extension == "m4a" || extension == "aac" || extension == "mp4")
        return 3;
    return 0;
}

std::unique_ptr<juce::AudioFormat> createFormat (int format)
{
    switch (format)
    {
        case 0:
        case aacFormat:
            return std::make_unique<juce::WavAudioFormat>();
        case 1:
            return std::make_unique<juce::AiffAudioFormat>();
        case 2:
            return std::make_unique<juce::FlacAudioFormat>();
        default:
            return {};
    }
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, const juce::File& file,
                                                       const juce::AudioFormatWriterOptions& options)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);
    if (!static_cast<juce::FileOutputStream&> (*stream).openedOk())
        return {};
    return format.createWriterFor (stream, options);
}

// --- The gain --------------------------------------------------------------------------------------------------
double exportGainDb (double measuredLufs, float peak, bool normalise, double targetLufs)
{
    const double normGain = normalise && std::isfinite (measuredLufs) ? targetLufs - measuredLufs : 0.0;
    const double ceiling = -1.0 - 20.0 * std::log10 (std::max ((double) peak, 1e-9));
    return std::min (ceiling, normGain);
}

// --- Before rendering ----------------------------------------------------------------------------------------
juce::String problemWithTarget (const juce::File& target, const Options& options, double lengthSeconds)
{
    const auto name = target.getFileName();
    if (name.isEmpty())
        return "The export needs a file name";
    if (utf8Bytes (name) > fileSystemNameBytes)
        return "The name " + name.quoted() + " is too long for a file (" + juce::String ((int) utf8Bytes (name)) +
               " bytes; at most " + juce::String ((int) fileSystemNameBytes) + ")";
    if (options.withSideFiles && !cueSheetCanName (name))
        return "A CUE sheet can't name a file whose name holds a double quote or a control character: rename " +
               name.quoted();
    // The finished file replaces whatever has its name, but a folder only when it is empty.
    if (target.isDirectory() && target.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
        return "Couldn't write " + name + ": a folder with files in it has that name";

    if (options.format == 1)
    {
        const double seconds = (std::isfinite (lengthSeconds) ? std::max (lengthSeconds, 0.0) : 0.0) + tailSeconds;
        const auto frames = std::ceil (seconds * usableRate (options.sampleRate)) + blockFrames;
        const auto bytes = frames * copyBytesPerFrame;
        if (bytes >= (double) aiffWriterSampleBytesLimit)
            return "An AIFF file holds at most 4 GB and this mix needs " + juce::String (bytes / 1.0e9, 1) +
                   " GB: choose WAV or FLAC";
    }
    return {};
}

juce::String problemWithTracks (const MixTimeline& timeline, const std::map<std::string, juce::File>& trackFiles,
                                ReadsUnderWay* reads)
{
    const auto lookup = stemFileLookup();
    for (int index = 0; index < (int) timeline.placements.size(); ++index)
    {
        const auto& placement = timeline.placements[(size_t) index];
        const auto found = trackFiles.find (placement.trackId);
        const auto file = found != trackFiles.end() ? found->second : juce::File();
        // The stems play in place of the file, so each of them must give all the mix plays of the track.
        if (lookup != nullptr)
            if (const auto stems = lookup (file); stems.has_value() && !stems->empty())
            {
                for (const auto& stem : *stems)
                    if (auto problem = problemWithFile (stem.file, timeline, index, reads); problem.isNotEmpty())
                        return problem;
                continue;
            }

        if (file.getFullPathName().isEmpty())
            return "A track of the mix has no audio file";
        if (auto problem = problemWithFile (file, timeline, index, reads); problem.isNotEmpty())
            return problem;
    }
    return {};
}

void removeLeftovers (const juce::File& folder)
{
    if (folder.isDirectory())
        removeLeftoversIn (folder, partialPrefix);
    const auto temporary = platform::temporaryFolder();
    for (const auto& note : leftoversIn (temporary, folderNotePrefix))
    {
        if (const auto noted = folderInNote (note); noted.isDirectory())
            removeLeftoversIn (noted, partialPrefix);
        note.deleteFile();
    }
    removeLeftoversIn (temporary, renderPrefix);
    removeLeftoversIn (temporary, aacPrefix);
}

// --- Exporting -------------------------------------------------------------------------------------------------
std::optional<Result> run (const MixTimeline& timeline, const std::map<std::string, juce::File>& trackFiles,
                           const juce::File& target, const Options& options,
                           const std::function<void (double)>& progress, const std::function<bool()>& cancelled,
                           juce::String& error, ReadsUnderWay* reads)
{
    // A track that can't play would render as silence and pass for a finished export.
    if (const auto problem = problemWithTracks (timeline, trackFiles, reads); problem.isNotEmpty())
    {
        error = problem;
        return std::nullopt;
    }

    MixRenderer renderer (timeline, trackFiles, usableRate (options.sampleRate), reads);
    renderer.tailSeconds = tailSeconds; // playback's longer tail is for listening, not for the file
    const RenderSource source {
        [&renderer] (juce::AudioBuffer<float>& buffer, int frames) { return renderer.render (buffer, frames); },
        [&renderer] { return renderer.playheadSeconds; },
        [&renderer] { return problemWithWhatWasRead (renderer.getTimeline(), renderer.shortReads()); }};
    return runWithSource (source, timeline.lengthSeconds(), target, options, progress, cancelled, error);
}

std::optional<Result> runWithSource (const RenderSource& source, double lengthSeconds, const juce::File& target,
                                     const Options& options, const std::function<void (double)>& progress,
                                     const std::function<bool()>& cancelled, juce::String& error)
{
    const auto report = [&progress] (double value)
    {
        if (progress)
            progress (value);
    };
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    const auto fail = [&error] (const juce::String& text) -> std::optional<Result>
    {
        error = text;
        return std::nullopt;
    };

    // Refused before rendering what would only fail after it.
    if (const auto problem = problemWithTarget (target, options, lengthSeconds); problem.isNotEmpty())
        return fail (problem);
    removeLeftovers (target.getParentDirectory());

    const double sampleRate = usableRate (options.sampleRate);
    const double totalSeconds = (std::isfinite (lengthSeconds) ? std::max (lengthSeconds, 0.0) : 0.0) + tailSeconds;
    // A source that never reports its end still stops: one block past where the timeline and its tail end.
    const auto frameLimit = (juce::int64) std::ceil (totalSeconds * sampleRate) + blockFrames;

    // The hidden sibling that becomes the target, claimed before the render so that an unwritable folder fails
    // at once.
    const auto targetName = target.getFileName();
    target.getParentDirectory().createDirectory(); // a failure shows as the claim's failure below
    ClaimedFile targetSibling {claimFreshFile (target.getParentDirectory(), partialPrefix, ".part")};
    if (targetSibling.isEmpty())
        return fail ("Couldn't create " + targetName);
    ClaimedFile folderNote {claimFreshFile (platform::temporaryFolder(), folderNotePrefix, ".txt")};
    writeFolderNote (folderNote, target.getParentDirectory());

    // --- Render stage: into a float WAV while the meter listens ---
    ClaimedFile renderFile {freshTemporaryFile (renderPrefix)};
    if (renderFile.isEmpty())
        return fail ("Couldn't create a temporary file");
    juce::WavAudioFormat wav;
    bool renderWriteFailed = false;
    auto renderWriter = createCheckedWriter (
        wav, renderFile,
        writerOptions (sampleRate, 32).withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint),
        false, renderWriteFailed);
    if (renderWriter == nullptr)
        return fail ("Couldn't create a temporary file");

    LoudnessMeter meter (sampleRate);
    juce::AudioBuffer<float> buffer (2, blockFrames);
    for (juce::int64 renderedFrames = 0; renderedFrames < frameLimit;)
    {
        if (isCancelled())
            return fail ("Cancelled");

        const int wanted = (int) std::min<juce::int64> (blockFrames, frameLimit - renderedFrames);
        const int rendered = std::min (source.render (buffer, wanted), wanted);
        if (rendered <= 0)
            break;

        // What the tracks failed to give rendered as silence, which must not pass for the mix.
        if (source.problem)
            if (const auto problem = source.problem(); problem.isNotEmpty())
                return fail (problem);

        meter.process (buffer.getArrayOfReadPointers(), rendered);
        if (!renderWriter->writeFromAudioSampleBuffer (buffer, 0, rendered) || renderWriteFailed)
            return fail ("Couldn't write the temporary file (disk full?)");
        renderedFrames += rendered;

        const double playhead = source.renderedSeconds ? source.renderedSeconds() : 0.0;
        report (std::clamp (renderProgressEnd * playhead / totalSeconds, 0.0, renderProgressEnd));
    }
    renderWriter.reset(); // completes the header
    if (renderWriteFailed)
        return fail ("Couldn't write the temporary file (disk full?)");

    const double measured = meter.integratedLoudness();
    if (std::isfinite (measured) && measured > loudestRecordedLufs)
        return fail ("Couldn't export: the mix measures " + juce::String (measured, 1) +
                     " LUFS, louder than any recording");
    const double gainDb = exportGainDb (measured, meter.peak, options.normalise, options.targetLufs);
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);

    // Read back only while the name still names the file this export created. A read that fails gives silence.
    const FileReadWatch renderReads;
    auto reader = renderFile.stillNamesIt() ? openAudioFile (renderFile.file).reader : nullptr;
    if (reader == nullptr)
        return fail ("Couldn't read the rendered audio back");

    // --- Copy stage: 24 bits with the gain, into a sibling of the target or AAC's intermediate WAV ---
    const bool isAac = options.format == aacFormat;
    auto format = createFormat (options.format);

    ClaimedFile aacIntermediate {isAac ? freshTemporaryFile (aacPrefix) : ClaimedFile {}};
    if (isAac && aacIntermediate.isEmpty())
        return fail ("Couldn't create a temporary file");
    auto& copyTarget = isAac ? aacIntermediate : targetSibling;
    const double copyProgressEnd = isAac ? aacCopyProgressEnd : 1.0;

    bool copyWriteFailed = false;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (format != nullptr)
        writer = createCheckedWriter (*format, copyTarget, writerOptions (sampleRate, 24), !isAac, copyWriteFailed);
    if (writer == nullptr)
        return fail ("Couldn't create " + targetName);

    const auto totalFrames = std::max<juce::int64> (reader->lengthInSamples, 0);
    for (juce::int64 position = 0; position < totalFrames;)
    {
        if (isCancelled())
            return fail ("Cancelled");

        const int count = (int) std::min<juce::int64> (totalFrames - position, blockFrames);
        if (!reader->read (&buffer, 0, count, position, true, true) || renderReads.systemRefusedARead())
            return fail ("Couldn't read the rendered audio back");
        buffer.applyGain (0, count, gain);
        if (!writer->writeFromAudioSampleBuffer (buffer, 0, count) || copyWriteFailed)
            return fail ("Couldn't write " + targetName);

        position += count;
        report (renderProgressEnd + (copyProgressEnd - renderProgressEnd) * (double) position / (double) totalFrames);
    }
    writer.reset(); // completes the file
    if (copyWriteFailed)
        return fail ("Couldn't write " + targetName);

    // The render file is done with: it goes now, not after the encoding.
    reader.reset();
    renderFile.file.deleteFile();

    if (isAac)
    {
        const auto encodeProgress = [&report] (double x)
        { report ((1.0 - aacCopyProgressEnd) * x + aacCopyProgressEnd); };
        if (!aacIntermediate.stillNamesIt())
            return fail ("Couldn't read the rendered audio back");
        if (!platform::encodeAac (aacIntermediate.file, *targetSibling.stream, targetName, error, encodeProgress,
                                  cancelled))
            return std::nullopt;
        if (targetSibling.stream->hasFailed()) // the encoder's last flush reaches the disk only here
            return fail ("Couldn't write " + targetName);
        targetSibling.stream.reset();
    }
    if (!moveIntoPlace (targetSibling, target))
        return fail ("Couldn't write " + targetName);

    report (1.0);
    Result result;
    result.file = target;
    result.seconds = (double) totalFrames / sampleRate;
    result.measuredLufs = measured;
    result.gainDb = gainDb;
    return result;
}

bool encodeAac (const juce::File& input, const juce::File& output, juce::String& error,
                const std::function<void (double)>& progress, const std::function<bool()>& cancelled)
{
    output.getParentDirectory().createDirectory();
    ClaimedFile sibling {claimFreshFile (output.getParentDirectory(), partialPrefix, ".part")};
    if (sibling.isEmpty())
    {
        error = "Couldn't create " + output.getFileName();
        return false;
    }
    if (!platform::encodeAac (input, *sibling.stream, output.getFileName(), error, progress, cancelled))
        return false;
    if (sibling.stream->hasFailed())
    {
        error = "Couldn't write " + output.getFileName();
        return false;
    }
    sibling.stream.reset();
    if (!moveIntoPlace (sibling, output))
    {
        error = "Couldn't finish " + output.getFileName();
        return false;
    }
    return true;
}

// --- Side files --------------------------------------------------------------------------------------------------
bool writeTextWithCrLf (const juce::File& file, const std::string& text)
{
    ClaimedFile sibling {claimFreshFile (file.getParentDirectory(), partialPrefix, ".part")};
    if (sibling.isEmpty())
        return false;
    bool failed = false;
    {
        // The checked stream: a plain stream's flush drops a short write and reports nothing.
        CheckedFileStream stream (std::move (sibling.stream), failed, true);
        if (!stream.openedOk())
            return false;

        const auto length = std::strlen (text.c_str()); // the text ends at its first zero byte
        size_t runStart = 0;
        for (size_t i = 0; i < length && !failed; ++i)
        {
            if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r'))
                continue;
            failed = !stream.write (text.data() + runStart, i - runStart) || !stream.write ("\r", 1);
            runStart = i;
        }
        if (!failed)
            failed = !stream.write (text.data() + runStart, length - runStart);
        stream.flush();
    } // the stream notes a failure of its last write when it closes
    return !failed && moveIntoPlace (sibling, file);
}

bool writeSideFiles (const juce::File& exportFile, const juce::String& mixName, const std::vector<TracklistItem>& items,
                     const std::vector<double>& startSeconds)
{
    if (!cueSheetCanName (exportFile.getFileName()))
        return false;
    const auto name = exportFile.getFileName().toStdString();
    const auto cue = cueSheetText (mixName.toStdString(), name, items, startSeconds);
    if (!writeTextWithCrLf (exportFile.withFileExtension ("cue"), cue))
        return false;
    return writeTextWithCrLf (exportFile.withFileExtension ("txt"), tracklistText (items, startSeconds));
}
} // namespace tarnwick::MixExporter
