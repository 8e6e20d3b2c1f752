// Which files count as audio, and the shared format manager that opens them.
#include "model/AudioFileTypes.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarnwick;

// Checks how paths are judged to be audio files, and how the shared format manager behaves. The
// first test runs a table of paths through the extension check. The other three take the manager
// by reference and look at its identity, its formats, the reading of a freshly written WAV, and
// calls from eight threads at once.
TEST (AudioFileTypes, SupportedExtensionsAreRecognisedInAnyCase)
{
    struct Row
    {
        const char* path;
        bool supported;
    };
    // The whole extension has to match, so "mp", "mp33" and "mp3 " all fail. A dot in a folder
    // name doesn't count, whichever slash follows it.
    const Row rows[] = {
        {"/music/a.mp3", true},
        {"/music/a.m4a", true},
        {"/music/a.aac", true},
        {"/music/a.wav", true},
        {"/music/a.aif", true},
        {"/music/a.aiff", true},
        {"/music/a.flac", true},
        {"/music/a.caf", true},
        {"/music/a.alac", true},
        {"/music/a.ogg", true},
        {"/music/A.MP3", true},
        {"/music/a.FlAc", true},
        {"/music/a.txt.mp3", true},
        {"/music/x\\a.mp3", true},
        {"/music/.mp3", true},
        {"/music/a.wma", false},
        {"/music/a.opus", false},
        {"/music/a.mp3.txt", false},
        {"/music/a.mp33", false},
        {"/music/a.mp", false},
        {"/music/a.", false},
        {"/music/a", false},
        {"/music/folder.mp3/track", false},
        {"/music/folder.wav\\track", false},
        {"/music/a. mp3", false},
        {"/music/a.mp3 ", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ (isSupportedAudioFile (juce::File (row.path)), row.supported) << row.path;
}

TEST (AudioFileTypes, SharedFormatManagerIsOneInstanceWithTheBasicFormats)
{
    auto& manager = sharedFormatManager();
    EXPECT_EQ (&manager, &sharedFormatManager());
    for (const auto* extension : {".wav", ".aiff", ".flac", ".ogg", ".mp3"})
        EXPECT_NE (manager.findFormatForFileExtension (extension), nullptr) << extension;
}

TEST (AudioFileTypes, SharedFormatManagerOpensAWrittenFile)
{
    const auto file = juce::File (std::getenv ("TARNWICK_DATA")).getChildFile ("tone.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (440.0, 0.5, 44100.0), 44100.0));
    std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (file));
    // The reader is dereferenced below, so a null one has to end the test here.
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    // 0.5 s at 44100 Hz is 22050 samples.
    EXPECT_EQ (reader->lengthInSamples, 22050);
}

TEST (AudioFileTypes, SharedFormatManagerIsTheSameFromEveryThread)
{
    // Sized before any thread starts: each thread writes only its own element, so no lock is
    // needed and nothing reallocates.
    std::vector<juce::AudioFormatManager*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &sharedFormatManager(); });
    // Joining comes before the results are read, and a std::thread destroyed while still joinable
    // would terminate the program.
    for (auto& thread : threads)
        thread.join();
    for (auto* manager : seen)
        EXPECT_EQ (manager, &sharedFormatManager());
}
