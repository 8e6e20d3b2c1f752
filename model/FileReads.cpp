#include "model/FileReads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick
{
namespace
{
// The innermost watch of each thread; each links to the one it was made inside.
thread_local FileReadWatch* innermostWatch = nullptr;

// Reads of less than the smallest straight read are served from a slice kept, read this large.
constexpr int sliceBytes = 64 * 1024;
constexpr int smallestStraightRead = 16 * 1024;

/** A file's bytes, each system read told to the reading thread's watches as it comes back. A read of 16 KB or more
    goes to the system whole, smaller ones are served from the last slice read; the system reads ahead of it as of any
    reader. */
class SlicedFileStream final : public juce::InputStream
{
public:
    explicit SlicedFileStream (int openDescriptor)
        : descriptor (openDescriptor)
        , slice ((size_t) sliceBytes)
    {
    }

    ~SlicedFileStream() override { (void) ::close (descriptor); }

    juce::int64 getTotalLength() override
    {
        struct stat info;
        return fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : 0;
    }

    // A decoder reads on until its stream is exhausted: after a read that failed it would wait for bytes for ever.
    bool isExhausted() override { return failureTold || position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = std::max<juce::int64> (0, newPosition);
        return true;
    }

    int read (void* destination, int bytes) override
    {
        auto* into = static_cast<char*> (destination);
        int done = 0;
        // After a system read that came back short (the end, or a failure) the reader gets what there was: a failure
        // is met and told by its next read, so that the bytes before it are not taken for failed ones.
        for (bool cameShort = false; done < bytes;)
        {
            if (position >= sliceStart && position < sliceStart + sliceHeld)
            {
                const auto count = (int) std::min<juce::int64> (bytes - done, sliceStart + sliceHeld - position);
                std::memcpy (into + done, slice.data() + (position - sliceStart), (size_t) count);
                done += count;
                position += count;
                continue;
            }
            if (cameShort)
                break;
            if (const auto wanted = bytes - done; wanted >= smallestStraightRead)
            {
                const auto got = readFromTheSystem (into + done, wanted);
                done += got;
                position += got;
                cameShort = got < wanted;
                continue;
            }
            sliceStart = position;
            sliceHeld = readFromTheSystem (slice.data(), sliceBytes);
            cameShort = sliceHeld < sliceBytes;
        }
        return done;
    }

private:
    /** Up to `bytes` from where the stream stands, fewer only at the end or on a failure. */
    int readFromTheSystem (char* into, int bytes)
    {
        if (systemPosition != position)
        {
            if (lseek (descriptor, (off_t) position, SEEK_SET) < 0)
                return 0;
            systemPosition = position;
        }
        int got = 0;
        while (got < bytes)
        {
            const auto result = ::read (descriptor, into + got, (size_t) (bytes - got));
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0 && got > 0)
                break; // the bytes before the failure first
            // The stream keeps the first failure it met, and is exhausted from there.
            FileReadWatch::noteRead (result < 0 && !std::exchange (failureTold, true));
            if (result <= 0)
                break;
            got += (int) result;
            systemPosition += result;
        }
        return got;
    }

    const int descriptor;
    juce::int64 position = 0;       // where the reader stands
    juce::int64 systemPosition = 0; // where the next system read begins
    std::vector<char> slice;        // the last slice read for smaller reads, from sliceStart
    juce::int64 sliceStart = 0;
    int sliceHeld = 0;
    bool failureTold = false;
};
} // namespace

std::unique_ptr<juce::InputStream> openFileToRead (const juce::File& file)
{
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        noteReadRefused();
        return nullptr;
    }
    return std::make_unique<SlicedFileStream> (descriptor);
}

void noteReadRefused()
{
    FileReadWatch::noteRead (true);
}

FileReadWatch::FileReadWatch()
    : FileReadWatch (std::function<void()> {})
{
}

FileReadWatch::FileReadWatch (std::function<void()> onReadReturned)
    : outer (innermostWatch)
    , onReturned (std::move (onReadReturned))
{
    innermostWatch = this;
}

FileReadWatch::FileReadWatch (std::atomic<std::uint64_t>& readsReturned)
    : FileReadWatch ([&readsReturned] { readsReturned.fetch_add (1, std::memory_order_relaxed); })
{
}

FileReadWatch::~FileReadWatch()
{
    innermostWatch = outer;
}

void FileReadWatch::noteRead (bool failed)
{
    for (auto* watch = innermostWatch; watch != nullptr; watch = watch->outer)
    {
        watch->refused = watch->refused || failed;
        if (watch->onReturned)
            watch->onReturned();
    }
}
} // namespace tarnwick
