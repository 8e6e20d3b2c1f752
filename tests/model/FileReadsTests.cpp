// Reading a file's bytes: the system reads ahead of a reader that goes through a file from its start, as it does
// for any program that reads it plainly.
#include "model/FileReads.h"
#include "support/TestDataFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace
{
constexpr std::int64_t fileBytes = 8 << 20;
constexpr int bytesRead = 64 * 1024;

/** The bytes of the file in the system's cache (a page counts whole); -1 when the system wouldn't say. */
std::int64_t cachedBytes (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    std::int64_t cached = -1;
    if (void* mapped = mmap (nullptr, (size_t) fileBytes, PROT_READ, MAP_SHARED, descriptor, 0); mapped != MAP_FAILED)
    {
        const auto pageBytes = (size_t) sysconf (_SC_PAGESIZE);
        std::vector<unsigned char> resident ((size_t) fileBytes / pageBytes);
        if (mincore (mapped, (size_t) fileBytes, resident.data()) == 0)
            cached = (std::int64_t) pageBytes *
                     std::count_if (resident.begin(), resident.end(), [] (auto page) { return (page & 1) != 0; });
        munmap (mapped, (size_t) fileBytes);
    }
    ::close (descriptor);
    return cached;
}

/** A file of 8 MB on the drive, and not in the system's cache; an empty file when the system keeps it there (a file
    system in memory). */
juce::File uncachedFile (const juce::File& folder, const char* name)
{
    const auto file = folder.getChildFile (name);
    {
        juce::FileOutputStream out (file);
        const std::vector<char> block (1 << 20, 'x');
        for (std::int64_t written = 0; written < fileBytes; written += (std::int64_t) block.size())
            out.write (block.data(), block.size());
    }
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    (void) fdatasync (descriptor);
    (void) posix_fadvise (descriptor, 0, 0, POSIX_FADV_DONTNEED);
    ::close (descriptor);
    return cachedBytes (file) == 0 ? file : juce::File();
}
} // namespace

TEST (FileReads, ASystemThatReadsAheadOfAPlainReaderReadsAheadOfAFilesStreamAsFar)
{
    const TestDataFolder data;
    const auto plain = uncachedFile (data.folder(), "plain.bin");
    const auto streamed = uncachedFile (data.folder(), "streamed.bin");
    if (plain == juce::File() || streamed == juce::File())
        GTEST_SKIP() << "the system keeps these files in its cache";

    // A decoder's first block from the file's start: a plain read, and the same through the stream.
    std::vector<char> bytes (bytesRead);
    const int descriptor = ::open (plain.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ (::read (descriptor, bytes.data(), bytes.size()), bytesRead);
    ::close (descriptor);
    const auto input = openFileToRead (streamed);
    ASSERT_NE (input, nullptr);
    ASSERT_EQ (input->read (bytes.data(), bytesRead), bytesRead);

    const auto aheadOfThePlainRead = cachedBytes (plain) - bytesRead;
    if (aheadOfThePlainRead <= 0)
        GTEST_SKIP() << "the system reads nothing ahead on this drive";
    EXPECT_GE (cachedBytes (streamed) - bytesRead, aheadOfThePlainRead);
}
