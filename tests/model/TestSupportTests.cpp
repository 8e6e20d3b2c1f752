// Checks of the shared test support itself, so that a broken fixture can't pass a test silently.
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnwick::test;

TEST (TestSupport, EachTestHasItsOwnEmptyDataFolder)
{
    const char* data = std::getenv ("TARNWICK_DATA");
    ASSERT_NE (data, nullptr);
    const juce::File folder (data);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (TestSupport, AllocationCounterSeesHeapAllocationsOnThisThreadOnly)
{
    ScopedAllocationCounter counter;
    EXPECT_EQ (counter.allocations(), 0);
    auto value = std::make_unique<int> (3);
    std::vector<float> values (100);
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

    ScopedAllocationCounter counter;
    void* block = allocate (64);
    block = reallocate (block, 4096);
    std::free (block);
    std::free (allocateZeroed (4, 16));
    void* aligned = nullptr;
    ASSERT_EQ (allocatePosixAligned (&aligned, 64, 256), 0);
    std::free (aligned);
    std::free (allocateAligned (64, 256));
    juce::HeapBlock<float> heap (128); // JUCE's buffers allocate through malloc
    heap[0] = 1.0f;
    EXPECT_EQ (counter.allocations(), 0);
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
        double rate = 0;
        const auto audio = readAudioFile (file, &rate);
        ASSERT_TRUE (audio.has_value()) << c.name;
        EXPECT_EQ (rate, 44100.0);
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
