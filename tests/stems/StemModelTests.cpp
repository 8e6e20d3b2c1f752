/*
 * Runs the stem model class on generated networks whose outputs are known multiples of their
 * inputs. Loading is checked through the stem count or the message of the exception thrown. Runs
 * are checked with RunBuffers, which fills the inputs, passes all four buffers to the model and
 * counts the wrong output values. A request to terminate is a state of the model that lasts until
 * it is cleared, and it is tested both ahead of a run and from another thread. Near the end the
 * model serves as the network inside separateStems().
 */
#include "stems/SeparateStems.h"
#include "stems/StemModel.h"
#include "support/StemModelFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tarnwick::test;

namespace
{
const std::string notInstalled = "The stem separation model isn't installed.";
const std::string wrongExport = "The stem model file isn't the HTDemucs ONNX export Tarnwick expects.";

// Turns the outcome into text so that a table of cases can compare it in one line. Only
// std::runtime_error is caught; another type of exception would fail the test that called this.
std::string constructionError (const juce::File& file)
{
    try
    {
        StemModel model (file, false);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "loaded";
}

/** The four buffers of one run, inputs filled with distinct values, outputs with NaN. */
struct RunBuffers
{
    explicit RunBuffers (int stemCount)
        : mix (stemSignal::mixFloats)
        , spec (stemSignal::specFloats)
        , specOut (stemSignal::specOutFloats (stemCount), std::numeric_limits<float>::quiet_NaN())
        , waveOut (stemSignal::waveOutFloats (stemCount), std::numeric_limits<float>::quiet_NaN())
    {
        // The second half is raised by 2, which puts it between 1 and 3 while the first half stays
        // between -1 and 1. Swapped halves would therefore give wrong products.
        for (std::size_t i = 0; i < mix.size(); ++i)
            mix[i] = std::sin (0.001f * (float) i) + (i < mix.size() / 2 ? 0.0f : 2.0f);
        // The factor runs through 1 to 7 and starts again, so neighbouring values differ clearly
        // although the cosine changes slowly.
        for (std::size_t i = 0; i < spec.size(); ++i)
            spec[i] = std::cos (0.0003f * (float) i) * (float) (1 + i % 7);
    }

    void run (StemModel& model) { model.run (mix.data(), spec.data(), specOut.data(), waveOut.data()); }

    /** How many output values differ from the stand-in network's exact products. */
    std::size_t wrongOutputs (int stemCount) const
    {
        std::size_t wrong = 0;
        for (int stem = 0; stem < stemCount; ++stem)
        {
            // The factor grows with the stem, for example three times the weight for stem 2, so
            // stems written in the wrong order are noticed.
            const float specFactor = specWeight * (float) (stem + 1);
            const float waveFactor = waveWeight * (float) (stem + 1);
            // Compared exactly, with no tolerance. NaN differs from every number, so an output the
            // run never wrote counts as wrong too.
            for (std::size_t i = 0; i < spec.size(); ++i)
                wrong += specOut[(std::size_t) stem * spec.size() + i] != spec[i] * specFactor;
            for (std::size_t i = 0; i < mix.size(); ++i)
                wrong += waveOut[(std::size_t) stem * mix.size() + i] != mix[i] * waveFactor;
        }
        return wrong;
    }

    std::vector<float> mix, spec, specOut, waveOut;
};
} // namespace

TEST (StemModel, loadsFourAndSixStemModelsOnTheCpu)
{
    for (const auto& [fileName, stems] : {std::pair {"stems4.onnx", 4}, std::pair {"stems6.onnx", 6}})
    {
        for (bool accelerated : {false, true})
        {
            StemModel model (stemModelFile (fileName), accelerated);
            EXPECT_EQ (model.stemCount, stems) << fileName;
            EXPECT_EQ (model.device, "CPU");
            // The model keeps the flag as it was passed, while the device names what it really
            // runs on: CPU in both cases.
            EXPECT_EQ (model.accelerated, accelerated);
        }
    }
}

TEST (StemModel, aSecondOutputOfAnotherRankLoadsAsFourStems)
{
    // "wave_out" is declared [1, 12, 343980] here.
    StemModel model (stemModelFile ("rank3_wave_out.onnx"), false);
    EXPECT_EQ (model.stemCount, 4);
}

TEST (StemModel, refusesFilesThatAreNotTheExpectedExport)
{
    const auto data =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("stem-model-cases", "");
    ASSERT_TRUE (data.createDirectory());
    const auto notAModel = data.getChildFile ("garbage.onnx");
    ASSERT_TRUE (notAModel.replaceWithText ("this is not a model"));
    const auto folderNamedLikeAModel = data.getChildFile ("htdemucs.onnx");
    // This folder has the name of a real model, so a check that only asks whether the path exists
    // would accept it.
    ASSERT_TRUE (folderNamedLikeAModel.createDirectory());

    struct Case
    {
        const char* what;
        juce::File file;
        std::string message;
    };
    const Case cases[] = {
        {"an empty path", juce::File(), notInstalled},
        {"a missing file", data.getChildFile ("missing.onnx"), notInstalled},
        {"a folder", folderNamedLikeAModel, notInstalled},
        {"three inputs", stemModelFile ("three_inputs.onnx"), wrongExport},
        {"five stems", stemModelFile ("five_stems.onnx"), wrongExport},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ (constructionError (testCase.file), testCase.message) << testCase.what;

    const auto garbageError = constructionError (notAModel);
    const std::string loadPrefix = "Couldn't load the stem model: ";
    // rfind() with position 0 looks only at the start of the text, so a result of 0 means that the
    // message begins with the prefix. What follows is the runtime's own wording and isn't
    // compared.
    EXPECT_EQ (garbageError.rfind (loadPrefix, 0), 0u) << garbageError;
    EXPECT_GT (garbageError.size(), loadPrefix.size() + 5) << "the runtime's own reason follows";

    data.deleteRecursively();
}

TEST (StemModel, aRunWritesTheNetworksOutputsIntoTheCallersBuffers)
{
    // On the pool the program uses (physical cores but one) and on the single thread the other tests use.
    for (int threads : {0, 1})
    {
        for (const auto& [fileName, stems] : {std::pair {"stems4.onnx", 4}, std::pair {"stems6.onnx", 6}})
        {
            const auto file = stemModelFile (fileName);
            // Must come before the model is built, since ONNX Runtime fixes a session's thread
            // count when it creates the session.
            StemModel::setIntraOperationThreadsForTests (threads);
            StemModel model (file, false);
            RunBuffers buffers (stems);
            // run() gets pointers it could write through, so copies are needed to show that the
            // inputs weren't changed.
            const auto mixBefore = buffers.mix;
            const auto specBefore = buffers.spec;

            buffers.run (model);

            EXPECT_EQ (buffers.wrongOutputs (stems), 0u) << fileName << ", threads set " << threads;
            EXPECT_EQ (buffers.mix, mixBefore) << "inputs stay as they were";
            EXPECT_EQ (buffers.spec, specBefore);
        }
    }
}

TEST (StemModel, terminateFailsTheNextRunsUntilItIsCleared)
{
    StemModel model (stemModelFile ("stems4.onnx"), false);
    RunBuffers buffers (4);

    // Requested while nothing is running: the request isn't lost but stops the next run.
    model.requestTerminate();
    // Two attempts, because the first failed run must not use up the request.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        try
        {
            buffers.run (model);
            ADD_FAILURE() << "a terminated run must fail";
        }
        catch (const std::runtime_error& error)
        {
            const std::string message = error.what();
            const std::string prefix = "The stem model failed: ";
            EXPECT_EQ (message.rfind (prefix, 0), 0u) << message;
            EXPECT_GT (message.size(), prefix.size()) << "the runtime's own reason follows";
        }
    }
    // The outputs still hold the NaN they were filled with, each of which counts as wrong.
    EXPECT_GT (buffers.wrongOutputs (4), 0u) << "a terminated run leaves the outputs unwritten";

    // The same model must work again after this, without being loaded anew.
    model.clearTerminate();
    buffers.run (model);
    EXPECT_EQ (buffers.wrongOutputs (4), 0u);
}

TEST (StemModel, anotherThreadCanStopTheRuns)
{
    // The network never ends by itself: only the other thread's request can end the run.
    StemModel model (stemModelFile ("endless4.onnx"), false);
    RunBuffers buffers (4);
    std::atomic<bool> running {false};
    std::thread canceller (
        [&model, &running]
        {
            // Waits for the flag so that the request comes about when the run starts. Whether it
            // arrives just before run() or during it makes no difference, since a request stays
            // until it is cleared.
            while (!running.load())
                std::this_thread::yield();
            model.requestTerminate();
        });

    std::string failure;
    try
    {
        running = true;
        buffers.run (model);
    }
    catch (const std::runtime_error& error)
    {
        failure = error.what();
    }
    // Reached also when the run has thrown, because the exception was caught above. Destroying a
    // thread that hasn't been joined would end the whole program.
    canceller.join();

    EXPECT_EQ (failure.rfind ("The stem model failed: ", 0), 0u) << failure;
}

TEST (StemModel, aRunWhoseOutputsDoNotFitTheDeclaredStemsFails)
{
    // Read as four stems, but the network really produces twelve rows of audio.
    StemModel model (stemModelFile ("rank3_wave_out.onnx"), false);
    // The buffers have room for four stems only, so the run has to fail rather than write more
    // than that.
    RunBuffers buffers (model.stemCount);
    try
    {
        buffers.run (model);
        ADD_FAILURE() << "the run must fail";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ (std::string (error.what()).rfind ("The stem model failed: ", 0), 0u) << error.what();
    }
}

TEST (StemModel, theModelCanServeAsTheSignalPathsNetwork)
{
    StemModel model (stemModelFile ("stems6.onnx"), false);
    StereoTrack track;
    // Opposite signs give the two channels different content. The 1000 samples are far fewer than
    // the 343980 the network takes at once, so one pass is enough.
    track.left.assign (1000, 0.25f);
    track.right.assign (1000, -0.25f);
    int blocks = 0;

    const bool finished = separateStems (
        track,
        [&] (float* mix, float* spec, float* specOut, float* waveOut) { model.run (mix, spec, specOut, waveOut); },
        [&] (int, const float*, const float*, int count)
        {
            // The block has the track's own length, without the padding that fills up the
            // network's input. It is called once per stem, hence 6 blocks in the end.
            EXPECT_EQ (count, 1000);
            ++blocks;
        },
        {}, model.stemCount);

    EXPECT_TRUE (finished);
    EXPECT_EQ (blocks, 6);
}

TEST (StemModel, reportsTheRuntimesVersion)
{
    // Pins the exact version, so moving to another runtime means changing this text as well.
    EXPECT_EQ (onnxRuntimeVersion(), "1.23.2");
}
