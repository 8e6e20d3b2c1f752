// FFmpeg's libraries are loaded when a file first needs them: the program's start and every process that never
// reads an M4A or a tag is spared loading them and the hundred-odd libraries they bring in.
#include "model/AudioFileTypes.h"
#include "platform/FfmpegLibraries.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarnwick;

namespace
{
bool isLoaded (const char* library)
{
    void* handle = dlopen (library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose (handle);
    return handle != nullptr;
}

const char* const formatLibrary = "libavformat.so." AV_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR);
const char* const codecLibrary = "libavcodec.so." AV_STRINGIFY (LIBAVCODEC_VERSION_MAJOR);
} // namespace

TEST (FfmpegLibraries, AreLoadedByTheFirstFileThatNeedsThemNotByStartingOrMakingTheFormatManager)
{
    const auto* run = ::testing::UnitTest::GetInstance();
    if (isLoaded (formatLibrary) && run->successful_test_count() + run->failed_test_count() > 0)
        GTEST_SKIP() << "an earlier test of this process has read a file through FFmpeg";
    ASSERT_FALSE (isLoaded (formatLibrary)) << "the process was started with FFmpeg linked in";
    ASSERT_FALSE (isLoaded (codecLibrary));

    auto& formats = sharedFormatManager();
    juce::AudioBuffer<float> tone (2, 4410);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (channel, i, 0.25f * std::sin (0.06f * (float) i));
    const auto folder = juce::File::createTempFile ("tarnwick-ffmpeg-load");
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (test::writeAudioFile (wav, tone, 44100.0));
    std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (wav));
    EXPECT_FALSE (isLoaded (formatLibrary)) << "a WAV is the framework's own format";

    const auto m4a = folder.getChildFile ("tone.m4a");
    ASSERT_TRUE (test::convertWithFfmpeg (wav, m4a, {"-c:a", "alac"}));
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (m4a));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, tone.getNumSamples());
    EXPECT_TRUE (isLoaded (formatLibrary));
    EXPECT_TRUE (isLoaded (codecLibrary));
    EXPECT_NE (platform::ffmpeg::load(), nullptr);
    folder.deleteRecursively();
}

// Every caller gets the one load, begun in the background or not, whichever thread asks first.
TEST (FfmpegLibraries, ALoadBegunInTheBackgroundIsTheOneLoadEveryCallerWaitsFor)
{
    platform::ffmpeg::loadInBackground();
    std::vector<const platform::ffmpeg::Functions*> seen (4, nullptr);
    std::vector<std::thread> callers;
    for (auto& answer : seen)
        callers.emplace_back ([&answer] { answer = platform::ffmpeg::load(); });
    const auto* own = platform::ffmpeg::load();
    for (auto& caller : callers)
        caller.join();
    ASSERT_NE (own, nullptr);
    for (const auto* answer : seen)
        EXPECT_EQ (answer, own);
}

// What the next test starts in a process of its own, where nothing has loaded the libraries yet: it begins the
// background load and ends the process at once.
TEST (FfmpegLibrariesEndingDuringTheLoad, Child)
{
    if (std::getenv ("TARNWICK_END_DURING_FFMPEG_LOAD") == nullptr)
        GTEST_SKIP() << "run by the test below in a process of its own";
    platform::ffmpeg::loadInBackground();
    std::exit (0); // the static objects' destructors and the libraries' own run while the thread loads
}

// A quit that comes while the libraries load in the background ends the process at once, without a crash.
TEST (FfmpegLibraries, AProcessThatEndsDuringTheBackgroundLoadEndsCleanly)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            setenv ("TARNWICK_END_DURING_FFMPEG_LOAD", "1", 1);
            execl ("/proc/self/exe", "tarnwick_platform_tests", "--gtest_filter=FfmpegLibrariesEndingDuringTheLoad.*",
                   nullptr);
            _exit (127);
        }
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        EXPECT_EQ (WEXITSTATUS (status), 0);
    }
}
