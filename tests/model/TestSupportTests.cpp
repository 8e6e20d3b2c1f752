// Checks of the shared test support itself, so that a broken fixture can't pass a test silently.
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/read_faults/HeldReads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick::test;

TEST (TestSupport, EachTestHasItsOwnEmptyDataFolder)
{
    const char* data = std::getenv ("TARNWICK_DATA");
    // getenv returns null for an unset variable, so this ends the test before the pointer is used
    // as a path.
    ASSERT_NE (data, nullptr);
    const juce::File folder (data);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (TestSupport, AllocationCounterSeesHeapAllocationsOnThisThreadOnly)
{
    ScopedAllocationCounter counter;
    // Zero right after construction: setting up the counter must not count itself.
    EXPECT_EQ (counter.allocations(), 0);
    auto value = std::make_unique<int> (3);
    std::vector<float> values (100);
    // One for the int and one for the vector's storage. The passing check in between adds none, so
    // checks can stand inside a counted stretch.
    EXPECT_EQ (counter.allocations(), 2);
}

TEST (TestSupport, AllocationCounterSeesTheMallocFamilyOnlyWhenAskedForAllAllocations)
{
    if (!ScopedAllocationCounter::seesMallocFamily())
        GTEST_SKIP() << "sanitizer builds leave malloc to their runtimes";

    // Called through volatile pointers: the compiler drops a malloc whose block is freed unused.
    void* (*volatile allocate) (std::size_t) = std::malloc;
    void* (*volatile reallocate) (void*, std::size_t) = std::realloc;
    void* (*volatile allocateZeroed) (std::size_t, std::size_t) = std::calloc;
    void* (*volatile allocateAligned) (std::size_t, std::size_t) = std::aligned_alloc;
    int (*volatile allocatePosixAligned) (void**, std::size_t, std::size_t) = posix_memalign;

    // Created after the pointers are set up, so only the calls below are counted.
    ScopedAllocationCounter counter;
    void* block = allocate (64);
    block = reallocate (block, 4096);
    std::free (block);
    std::free (allocateZeroed (4, 16));
    void* aligned = nullptr;
    // posix_memalign returns its error code and gives the block through its first argument, so
    // success is 0 here and not a pointer.
    ASSERT_EQ (allocatePosixAligned (&aligned, 64, 256), 0);
    std::free (aligned);
    // The size is a multiple of the alignment, as aligned_alloc requires in C11.
    std::free (allocateAligned (64, 256));
    juce::HeapBlock<float> heap (128); // JUCE's buffers allocate through malloc
    heap[0] = 1.0f;
    EXPECT_EQ (counter.allocations(), 0);
    // One each for malloc, realloc, calloc, posix_memalign, aligned_alloc and the HeapBlock. The
    // free calls count for nothing, and none of the six shows in allocations(), which counts
    // operator new.
    EXPECT_EQ (counter.allAllocations(), 6);

    auto value = std::make_unique<int> (3); // operator new counts once, not again as its malloc
    EXPECT_EQ (counter.allocations(), 1);
    EXPECT_EQ (counter.allAllocations(), 7);
}

TEST (TestSupport, WrittenSineReadsBackAtItsFrequencyInEveryFormat)
{
    const auto folder = juce::File (std::getenv ("TARNWICK_DATA"));
    const auto sine = makeSine (440.0, 1.0, 44100.0);
    struct Case
    {
        FixtureFormat format;
        const char* name;
    };
    for (const auto& c : {Case {FixtureFormat::wav, "a.wav"}, Case {FixtureFormat::aiff, "a.aiff"},
                          Case {FixtureFormat::flac, "a.flac"}, Case {FixtureFormat::ogg, "a.ogg"}})
    {
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (writeAudioFile (file, sine, 44100.0, c.format)) << c.name;
        // Starts at 0 so that a reader which leaves the rate unset fails the check below.
        double rate = 0;
        const auto audio = readAudioFile (file, &rate);
        ASSERT_TRUE (audio.has_value()) << c.name;
        EXPECT_EQ (rate, 44100.0);
        // Compares the strongest frequency and not the samples, because Ogg Vorbis is lossy and
        // doesn't give the same samples back.
        EXPECT_NEAR (peakFrequencyHz (*audio, rate), 440.0, 1.0) << c.name;
    }
}

TEST (TestSupport, FfmpegMakesMp3Fixtures)
{
    const auto folder = juce::File (std::getenv ("TARNWICK_DATA"));
    const auto wav = folder.getChildFile ("b.wav");
    ASSERT_TRUE (writeAudioFile (wav, makeSine (1000.0, 1.0, 44100.0), 44100.0));
    const auto mp3 = folder.getChildFile ("b.mp3");
    ASSERT_TRUE (convertWithFfmpeg (wav, mp3, {"-b:a", "192k"}));
    const auto audio = readAudioFile (mp3);
    ASSERT_TRUE (audio.has_value());
    EXPECT_NEAR (peakFrequencyHz (*audio, 44100.0, 0, 4096), 1000.0, 2.0);
}

// A mount that stopped answering holds every look at a name under it, by each call the system, the standard library and
// the framework look with, until the faults end; the look then fails. A file the system won't open is still looked at.
TEST (TestSupport, ReadFaultsHoldEveryLookAtANameOnAMountThatStoppedAnswering)
{
    namespace readfaults = tarnwick::test::readfaults;
    // Without the faults in place the looks would simply succeed, so the test is skipped and not
    // failed.
    if (!readfaults::available())
        GTEST_SKIP() << "the sanitizer owns the reads";
    const auto share = juce::File (std::getenv ("TARNWICK_DATA")).getChildFile ("share");
    const auto file = share.getChildFile ("music/track.wav");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // Five bytes, the size that the framework's size look expects below.
    ASSERT_TRUE (file.replaceWithText ("bytes"));
    const auto path = file.getFullPathName().toStdString();
    const auto folder = file.getParentDirectory().getFullPathName().toStdString();
    // Lifts the faults on every way out, including a failed ASSERT in the loop, so they can't
    // reach into the next test.
    const auto endTheFault = juce::ScopeGuard {[] { readfaults::clear(); }};

    // One way of looking at the file or its folder. The functions hold references to the paths
    // above, so they can't outlive this test.
    struct Look
    {
        const char* name;
        // True only if the name was found. It runs on a second thread below, where an exception
        // that escaped would end the whole process, so failure has to come back as false.
        std::function<bool()> findsIt;
        bool isAnOpen; // refused as an open is
    };
    const Look looks[] = {
        {"stat",
         [&]
         {
             // The word struct is needed, since the function of the same name hides the type.
             struct stat info;
             return ::stat (path.c_str(), &info) == 0;
         },
         false},
        {"stat64",
         [&]
         {
             struct stat64 info;
             return ::stat64 (path.c_str(), &info) == 0;
         },
         false},
        {"lstat",
         [&]
         {
             struct stat info;
             return ::lstat (path.c_str(), &info) == 0;
         },
         false},
        {"lstat64",
         [&]
         {
             struct stat64 info;
             return ::lstat64 (path.c_str(), &info) == 0;
         },
         false},
        {"fstatat",
         [&]
         {
             struct stat info;
             return ::fstatat (AT_FDCWD, path.c_str(), &info, 0) == 0;
         },
         false},
        {"fstatat64",
         [&]
         {
             struct stat64 info;
             return ::fstatat64 (AT_FDCWD, path.c_str(), &info, 0) == 0;
         },
         false},
        {"statx",
         [&]
         {
             struct statx info;
             return ::statx (AT_FDCWD, path.c_str(), 0, STATX_SIZE, &info) == 0;
         },
         false},
        {"access", [&] { return ::access (path.c_str(), F_OK) == 0; }, false},
        {"the standard library's status",
         [&]
         {
             // With an error code the call returns false on failure instead of throwing.
             std::error_code error;
             return std::filesystem::is_regular_file (path, error);
         },
         false},
        {"the framework's size", [&] { return file.getSize() == 5; }, false},
        {"the framework's exists", [&] { return file.existsAsFile(); }, false},
        {"opendir",
         [&]
         {
             auto* listing = ::opendir (folder.c_str());
             // A listing that opened must be closed again, or each pass would keep a descriptor.
             return listing != nullptr && ::closedir (listing) == 0;
         },
         true},
        {"the framework's listing",
         [&] { return file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles) == 1; }, true},
    };
    for (const auto& look : looks)
    {
        SCOPED_TRACE (look.name);
        // The look has to succeed without a fault first, otherwise its failure under one would
        // prove nothing.
        ASSERT_TRUE (look.findsIt());

        // The fault is set on the folder two levels above the file, so it has to apply to
        // everything below that path.
        readfaults::add (readfaults::Fault::refuseOpen, share.getFullPathName().toRawUTF8());
        // Only opendir and the framework's listing open something, so they alone fail here; the
        // other looks must still find the file.
        EXPECT_EQ (look.findsIt(), !look.isAnOpen);
        readfaults::clear();

        readfaults::add (readfaults::Fault::hangOpens, share.getFullPathName().toRawUTF8());
        // -1 while the look is still out, then 0 for not found or 1 for found.
        std::atomic<int> found {-1};
        std::thread looker ([&] { found = look.findsIt() ? 1 : 0; });
        // Ends when a look is held, when it returned without being held, or when the guard time is
        // over. The difference is taken in unsigned arithmetic, so it stays right when the
        // millisecond counter wraps round to 0.
        for (const auto start = juce::Time::getMillisecondCounter();
             readfaults::readsHeld() == 0 && found.load() < 0 &&
             juce::Time::getMillisecondCounter() - start < (juce::uint32) readfaults::heldReadGuardMs;)
            juce::Thread::sleep (1);
        // Must stay an EXPECT: leaving the test here would destroy a thread that hasn't been
        // joined, which terminates the process.
        EXPECT_EQ (readfaults::readsHeld(), 1) << "the look went through";
        // Has to come before the join, as the held look returns only once the faults end.
        readfaults::clear();
        looker.join();
        EXPECT_EQ (found.load(), 0) << "a held look fails once the faults end";
    }
}
