// FFmpeg's libraries are loaded when a file first needs them: the program's start and every process that never
// reads an M4A or a tag is spared loading them and the hundred-odd libraries they bring in.
#include "model/AudioFileTypes.h"
#include "platform/FfmpegLibraries.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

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
