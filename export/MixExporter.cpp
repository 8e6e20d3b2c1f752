#include "export/MixExporter.h"

#include "audio/MixRenderer.h"
#include "export/LoudnessMeter.h"
#include "export/SideFileTexts.h"
#include "platform/AacEncoder.h"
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
    CheckedFileStream (const juce::File& file, bool& failedFlag, bool syncOnClose)
        : inner (file, 0) // unbuffered: this stream buffers, so that it sees every write's result
        , failed (failedFlag)
        , sync (syncOnClose)
    {
        buffer.reserve (streamBufferBytes);
    }

    ~CheckedFileStream() override
    {
        writeBuffer();
        if (sync)
            inner.flush();
        noteStatus();
    }

    bool openedOk() const { return inner.openedOk(); }

    void flush() override
    {
        writeBuffer();
        inner.flush();
        noteStatus();
    }
    bool setPosition (juce::int64 position) override
    {
        if (!writeBuffer())
            return false;
        const bool ok = inner.setPosition (position);
        noteStatus();
        return ok;
    }
    juce::int64 getPosition() override { return inner.getPosition() + (juce::int64) buffer.size(); }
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
        const bool ok = inner.write (data, numBytes);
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
        if (inner.getStatus().failed())
            failed = true;
    }

    juce::FileOutputStream inner;
    bool& failed;
    bool sync;
    std::vector<char> buffer;
};

std::unique_ptr<juce::AudioFormatWriter> createCheckedWriter (juce::AudioFormat& format, const juce::File& file,
                                                              const juce::AudioFormatWriterOptions& options,
                                                              bool syncOnClose, bool& failed)
{
    file.deleteFile();
    auto checked = std::make_unique<CheckedFileStream> (file, failed, syncOnClose);
    if (!checked->openedOk())
        return {};
    std::unique_ptr<juce::OutputStream> stream = std::move (checked);
    return format.createWriterFor (stream, options);
}

/** Deletes its file when it goes out of scope. */
struct ScopedFileDeletion
{
    juce::File file;
    ~ScopedFileDeletion() { file.deleteFile(); }
};

juce::File freshTemporaryFile (const juce::String& prefix)
{
    return platform::temporaryFolder().getChildFile (prefix + juce::Uuid().toString() + ".wav");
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

// --- Exporting -------------------------------------------------------------------------------------------------
std::optional<Result> run (const MixTimeline& timeline, const std::map<std::string, juce::File>& trackFiles,
                           const juce::File& target, const Options& options,
                           const std::function<void (double)>& progress, const std::function<bool()>& cancelled,
                           juce::String& error)
{
    MixRenderer renderer (timeline, trackFiles, usableRate (options.sampleRate));
    renderer.tailSeconds = tailSeconds; // playback's longer tail is for listening, not for the file
    const RenderSource source {[&renderer] (juce::AudioBuffer<float>& buffer, int frames)
                               { return renderer.render (buffer, frames); },
                               [&renderer] { return renderer.playheadSeconds; }};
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

    const double sampleRate = usableRate (options.sampleRate);
    const double totalSeconds = (std::isfinite (lengthSeconds) ? std::max (lengthSeconds, 0.0) : 0.0) + tailSeconds;
    // A source that never reports its end still stops: one block past where the timeline and its tail end.
    const auto frameLimit = (juce::int64) std::ceil (totalSeconds * sampleRate) + blockFrames;

    // --- Render stage: into a float WAV while the meter listens ---
    const ScopedFileDeletion renderFile {freshTemporaryFile ("tarnwick-render-")};
    juce::WavAudioFormat wav;
    bool renderWriteFailed = false;
    auto renderWriter = createCheckedWriter (
        wav, renderFile.file,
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
    const double gainDb = exportGainDb (measured, meter.peak, options.normalise, options.targetLufs);
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto stream = renderFile.file.createInputStream())
        reader.reset (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return fail ("Couldn't read the rendered audio back");

    // --- Copy stage: 24 bits with the gain, into a sibling of the target or AAC's intermediate WAV ---
    const bool isAac = options.format == aacFormat;
    const auto targetName = target.getFileName();
    auto format = createFormat (options.format);
    target.getParentDirectory().createDirectory(); // a failure shows as the writer's failure below

    const ScopedFileDeletion aacIntermediate {isAac ? freshTemporaryFile ("tarnwick-aac-") : juce::File()};
    const juce::TemporaryFile targetSibling (target, juce::TemporaryFile::useHiddenFile);
    const auto copyTarget = isAac ? aacIntermediate.file : targetSibling.getFile();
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
        if (!reader->read (&buffer, 0, count, position, true, true))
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

    if (isAac)
    {
        reader.reset();
        const auto encodeProgress = [&report] (double x)
        { report ((1.0 - aacCopyProgressEnd) * x + aacCopyProgressEnd); };
        if (!encodeAac (aacIntermediate.file, target, error, encodeProgress, cancelled))
            return std::nullopt;
    }
    else if (!targetSibling.overwriteTargetFileWithTemporary())
    {
        return fail ("Couldn't write " + targetName);
    }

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
    const juce::TemporaryFile sibling (output, juce::TemporaryFile::useHiddenFile);
    if (!platform::encodeAac (input, sibling.getFile(), error, progress, cancelled, output.getFileName()))
        return false;
    if (!sibling.overwriteTargetFileWithTemporary())
    {
        error = "Couldn't finish " + output.getFileName();
        return false;
    }
    return true;
}

// --- Side files --------------------------------------------------------------------------------------------------
bool writeTextWithCrLf (const juce::File& file, const std::string& text)
{
    const juce::TemporaryFile sibling (file, juce::TemporaryFile::useHiddenFile);
    bool failed = false;
    {
        juce::FileOutputStream stream (sibling.getFile(), streamBufferBytes);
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
        failed = failed || stream.getStatus().failed();
    }
    return !failed && sibling.overwriteTargetFileWithTemporary();
}

bool writeSideFiles (const juce::File& exportFile, const juce::String& mixName, const std::vector<TracklistItem>& items,
                     const std::vector<double>& startSeconds)
{
    const auto name = exportFile.getFileName().toStdString();
    const auto cue = cueSheetText (mixName.toStdString(), name, items, startSeconds);
    if (!writeTextWithCrLf (exportFile.withFileExtension ("cue"), cue))
        return false;
    return writeTextWithCrLf (exportFile.withFileExtension ("txt"), tracklistText (items, startSeconds));
}
} // namespace tarnwick::MixExporter
