#include "stems/StemFileWriter.h"

#include <algorithm>

namespace
{
constexpr int fileBufferBytes = 16384;
constexpr double stemSampleRate = 44100.0;
constexpr int stemBitsPerSample = 24;
} // namespace

// Outlives the writer, which owns and deletes the stream, so the outcome can be read afterwards.
struct StemFileWriter::StreamState
{
    bool failed = false;
};

// The FLAC writer ignores the result of its last writes and of the header rewrite on close, and the
// file stream itself lets a short write go unnoticed when it flushes its buffer. This stream
// remembers every refused write and, once the file is closed, checks that the file holds every
// byte written to it.
class StemFileWriter::CheckedStream final : public juce::OutputStream
{
public:
    CheckedStream (std::unique_ptr<juce::FileOutputStream> fileToUse, std::shared_ptr<StreamState> stateToUse)
        : file (std::move (fileToUse))
        , state (std::move (stateToUse))
    {
    }

    ~CheckedStream() override
    {
        file->flush();
        note (file->getStatus().wasOk());
        const auto target = file->getFile();
        file.reset(); // closes it
        note (target.getSize() == endPosition);
    }

    void flush() override
    {
        file->flush();
        note (file->getStatus().wasOk());
    }

    bool setPosition (juce::int64 position) override { return note (file->setPosition (position)); }
    juce::int64 getPosition() override { return file->getPosition(); }
    bool write (const void* data, size_t numBytes) override
    {
        const bool ok = note (file->write (data, numBytes));
        endPosition = std::max (endPosition, file->getPosition());
        return ok;
    }

private:
    bool note (bool ok)
    {
        if (!ok)
            state->failed = true;
        return ok;
    }

    std::unique_ptr<juce::FileOutputStream> file;
    std::shared_ptr<StreamState> state;
    juce::int64 endPosition = 0; // the file's length once everything written has reached it
};

StemFileWriter::StemFileWriter (const juce::File& file)
    : streamState (std::make_shared<StreamState>())
{
    auto fileStream = std::make_unique<juce::FileOutputStream> (file, fileBufferBytes);
    if (!fileStream->openedOk())
        return;
    fileStream->truncate(); // an existing file is replaced, not appended to

    std::unique_ptr<juce::OutputStream> stream = std::make_unique<CheckedStream> (std::move (fileStream), streamState);
    juce::FlacAudioFormat flac;
    writer = flac.createWriterFor (stream, juce::AudioFormatWriterOptions()
                                               .withSampleRate (stemSampleRate)
                                               .withNumChannels (2)
                                               .withBitsPerSample (stemBitsPerSample)
                                               .withQualityOptionIndex (0));
}

StemFileWriter::~StemFileWriter() = default;

bool StemFileWriter::write (const float* left, const float* right, int count)
{
    if (writer == nullptr)
        return false;
    const float* channels[] = {left, right};
    return writer->writeFromFloatArrays (channels, 2, count) && !streamState->failed;
}

bool StemFileWriter::close()
{
    if (writer == nullptr)
        return false;
    writer.reset(); // finishes the encoder, rewrites the header, flushes and closes the file
    return !streamState->failed;
}
