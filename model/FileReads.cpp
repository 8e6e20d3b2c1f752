#include "model/FileReads.h"

namespace tarnwick
{
namespace
{
// The innermost watch of each thread; each links to the one it was made inside.
thread_local FileReadWatch* innermostWatch = nullptr;

/** A file's bytes as the framework reads them, telling this thread's watches what became of each read. */
class WatchedFileStream final : public juce::InputStream
{
public:
    explicit WatchedFileStream (std::unique_ptr<juce::FileInputStream> fileToRead)
        : file (std::move (fileToRead))
    {
    }

    juce::int64 getTotalLength() override { return file->getTotalLength(); }
    // A decoder reads on until its stream is exhausted: after a read that failed it would wait for bytes for ever.
    bool isExhausted() override { return failureTold || file->isExhausted(); }
    juce::int64 getPosition() override { return file->getPosition(); }
    bool setPosition (juce::int64 position) override { return file->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto got = file->read (destination, bytes);
        // The stream keeps the first failure it met, and is exhausted from there.
        FileReadWatch::noteRead (file->getStatus().failed() && !std::exchange (failureTold, true));
        return got;
    }

private:
    std::unique_ptr<juce::FileInputStream> file;
    bool failureTold = false;
};
} // namespace

std::unique_ptr<juce::InputStream> openFileToRead (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
    {
        noteReadRefused();
        return nullptr;
    }
    return std::make_unique<WatchedFileStream> (std::move (stream));
}

void noteReadRefused()
{
    FileReadWatch::noteRead (true);
}

FileReadWatch::FileReadWatch()
    : outer (innermostWatch)
    , returned (nullptr)
{
    innermostWatch = this;
}

FileReadWatch::FileReadWatch (std::atomic<std::uint64_t>& readsReturned)
    : outer (innermostWatch)
    , returned (&readsReturned)
{
    innermostWatch = this;
}

FileReadWatch::~FileReadWatch()
{
    innermostWatch = outer;
}

void FileReadWatch::noteRead (bool failed) noexcept
{
    for (auto* watch = innermostWatch; watch != nullptr; watch = watch->outer)
    {
        watch->refused = watch->refused || failed;
        if (watch->returned != nullptr)
            watch->returned->fetch_add (1, std::memory_order_relaxed);
    }
}
} // namespace tarnwick
