#include "stems/StemModel.h"

#include "stems/SeparateStems.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>

namespace
{
const char* const notInstalledMessage = "The stem separation model isn't installed.";
const char* const wrongExportMessage = "The stem model file isn't the HTDemucs ONNX export Tarnwick expects.";

constexpr std::int64_t modelSegmentLength = stemSignal::segmentLength;

// One environment serves every session of the process; it is made on first use and kept until
// the process exits. A failed first attempt throws and is tried again by the next model.
Ort::Env& processEnvironment()
{
    static Ort::Env environment (ORT_LOGGING_LEVEL_ERROR, "Tarnwick");
    return environment;
}

std::atomic<int> threadsSetByTests {0};

// The network's own pool uses every physical core but one, so the program stays responsive.
int intraOperationThreadCount()
{
    if (const int threads = threadsSetByTests.load(); threads > 0)
        return threads;
    int cores = juce::SystemStats::getNumPhysicalCpus();
    if (cores <= 0)
        cores = juce::SystemStats::getNumCpus();
    return std::max (1, cores - 1);
}
} // namespace

struct StemModel::SessionHolder
{
    // Made before the model file is even looked at; a failure here is the runtime's own exception.
    Ort::RunOptions runOptions;
    Ort::MemoryInfo memoryInfo = Ort::MemoryInfo::CreateCpu (OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Session session {nullptr};
};

void StemModel::setIntraOperationThreadsForTests (int threads)
{
    threadsSetByTests.store (std::max (0, threads));
}

StemModel::StemModel (const juce::File& modelFile, bool acceleratedPreference)
    : accelerated (acceleratedPreference)
    , holder (std::make_unique<SessionHolder>())
{
    if (modelFile.getFullPathName().isEmpty() || !modelFile.existsAsFile())
        throw std::runtime_error (notInstalledMessage);

    try
    {
        Ort::SessionOptions options;
        options.SetGraphOptimizationLevel (ORT_ENABLE_ALL);
        options.SetIntraOpNumThreads (intraOperationThreadCount());
        device = "CPU";
        holder->session = Ort::Session (processEnvironment(), modelFile.getFullPathName().toRawUTF8(), options);
    }
    catch (const Ort::Exception& error)
    {
        throw std::runtime_error (std::string ("Couldn't load the stem model: ") + error.what());
    }

    if (holder->session.GetInputCount() != 2 || holder->session.GetOutputCount() != 2)
        throw std::runtime_error (wrongExportMessage);

    // The stem count is the second dimension of "wave_out"; a shape that cannot be read, has
    // another rank or is dynamic leaves the default of four.
    std::int64_t declaredStems = stemCount;
    try
    {
        const auto shape = holder->session.GetOutputTypeInfo (1).GetTensorTypeAndShapeInfo().GetShape();
        if (shape.size() == 4 && shape[1] > 0)
            declaredStems = shape[1];
    }
    catch (const Ort::Exception&)
    {
    }

    if (declaredStems != 4 && declaredStems != 6)
        throw std::runtime_error (wrongExportMessage);
    stemCount = static_cast<int> (declaredStems);
}

StemModel::~StemModel() = default;

void StemModel::run (float* mix, float* spec, float* specOut, float* waveOut)
{
    const std::int64_t stems = stemCount;
    const std::array<std::int64_t, 3> mixShape {1, 2, modelSegmentLength};
    const std::array<std::int64_t, 4> specShape {1, 4, 2048, 336};
    const std::array<std::int64_t, 5> specOutShape {1, stems, 4, 2048, 336};
    const std::array<std::int64_t, 4> waveOutShape {1, stems, 2, modelSegmentLength};

    static const char* const inputNames[] = {"mix", "spec"};
    static const char* const outputNames[] = {"spec_out", "wave_out"};

    try
    {
        // The tensors only wrap the caller's buffers; nothing is copied.
        const auto& memoryInfo = holder->memoryInfo;
        std::array<Ort::Value, 2> inputs {
            Ort::Value::CreateTensor<float> (memoryInfo, mix, stemSignal::mixFloats, mixShape.data(), mixShape.size()),
            Ort::Value::CreateTensor<float> (memoryInfo, spec, stemSignal::specFloats, specShape.data(),
                                             specShape.size()),
        };
        std::array<Ort::Value, 2> outputs {
            Ort::Value::CreateTensor<float> (memoryInfo, specOut, stemSignal::specOutFloats (stemCount),
                                             specOutShape.data(), specOutShape.size()),
            Ort::Value::CreateTensor<float> (memoryInfo, waveOut, stemSignal::waveOutFloats (stemCount),
                                             waveOutShape.data(), waveOutShape.size()),
        };

        holder->session.Run (holder->runOptions, inputNames, inputs.data(), inputs.size(), outputNames, outputs.data(),
                             outputs.size());
    }
    catch (const Ort::Exception& error)
    {
        throw std::runtime_error (std::string ("The stem model failed: ") + error.what());
    }
}

void StemModel::requestTerminate()
{
    holder->runOptions.SetTerminate();
}

void StemModel::clearTerminate()
{
    holder->runOptions.UnsetTerminate();
}

juce::String onnxRuntimeVersion()
{
    return juce::String (Ort::GetVersionString());
}
