// Reading an audio file's bytes, and telling what the system did with those reads. "The system wouldn't let us read
// the file" (it couldn't be opened, or a read failed: another user's file, a drive giving I/O errors, a network mount
// gone) is another finding than "we read it, and it is no audio": the first is tried again later, the second is
// stored. The audio-file gate, the frame walk and the tag reader read files through openFileToRead; the library's
// analyses and length measures watch the reads they make with a FileReadWatch.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick
{
/** How long the reads of a file may bring nothing before the program takes its drive for one that doesn't answer:
    work that waits on them gives way to other work, and the DJ is told. */
constexpr int driveAnswerPatienceMs = 5000;

/** The file's bytes, as a stream that tells the watches of the thread reading it each read that comes back, and
    whether it failed: a slow drive shows bytes arriving, a dead one none. Null when the file can't be opened, which it
    tells them as a refusal. Any thread. */
std::unique_ptr<juce::InputStream> openFileToRead (const juce::File& file);

/** Tells the watches of the calling thread that the system wouldn't let it look at or read a file, where that is
    seen other than through a stream of openFileToRead (a look at the file that fails). */
void noteReadRefused();

/** What the system did with the file reads the thread that makes it makes while it lives: whether it refused one, and,
    for whoever follows the work from another thread, how many reads came back. A thread may hold several: each sees
    the reads made while it lives. */
class FileReadWatch final
{
public:
    FileReadWatch();
    /** The same, also calling `onReadReturned` on this thread as each read comes back, before the reader has what it
        brought: whoever follows the work tells work that waits on a read that brings nothing from work that goes on,
        however slowly. */
    explicit FileReadWatch (std::function<void()> onReadReturned);
    /** The same, counting each read that comes back in `readsReturned`, which another thread may look at. */
    explicit FileReadWatch (std::atomic<std::uint64_t>& readsReturned);
    ~FileReadWatch();

    /** True once the file couldn't be opened or looked at, or a read of it failed, since the watch began. */
    bool systemRefusedARead() const noexcept { return refused; }

    /** Tells the watches of the calling thread that a read came back, failed or not (the streams of openFileToRead,
        and noteReadRefused, do). */
    static void noteRead (bool failed);

private:
    FileReadWatch* const outer;
    const std::function<void()> onReturned;
    bool refused = false;

    JUCE_DECLARE_NON_COPYABLE (FileReadWatch)
};

/** Tells a drive that doesn't answer from a slow one, for whoever follows reading work from another thread: the count
    of the reads that came back (a FileReadWatch's), looked at now and then on the looker's steadily rising clock,
    stood still for driveAnswerPatienceMs. A slow drive moves it now and then. */
class DriveAnswerWatch final
{
public:
    /** Starts the patience again at `nowMs`, as for new work. */
    void restart (std::uint64_t readsReturned, double nowMs) noexcept
    {
        readsSeen = readsReturned;
        sinceMs = nowMs;
    }

    /** Looks at the count at `nowMs`: true once it stood still for the patience since it last moved, since the
        restart or since the first look. */
    bool doesntAnswer (std::uint64_t readsReturned, double nowMs) noexcept
    {
        if (!sinceMs.has_value() || readsReturned != readsSeen)
            restart (readsReturned, nowMs);
        return nowMs - *sinceMs >= driveAnswerPatienceMs;
    }

private:
    std::uint64_t readsSeen = 0;
    std::optional<double> sinceMs;
};
} // namespace tarnwick
