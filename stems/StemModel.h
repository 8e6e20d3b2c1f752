// One loaded stem-separation network, opened as an ONNX Runtime session on the CPU. The stem
// service keeps one and runs it segment by segment over buffers it owns; another thread may tell
// a run to stop.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class StemModel final
{
public:
    /** Loads and checks the model file; throws std::runtime_error with a sentence for the user. */
    StemModel (const juce::File& modelFile, bool accelerated);
    ~StemModel();

    /** Runs the network on one segment (stem worker thread). The buffers hold 687960, 2752512,
        stemCount * 2752512 and stemCount * 687960 floats; the outputs are written in place.
        Throws std::runtime_error when the run fails or was told to stop. */
    void run (float* mix, float* spec, float* specOut, float* waveOut);

    /** Makes a run in progress stop early and every later run fail until clearTerminate; safe
        to call from another thread while a run is in progress. */
    void requestTerminate();
    void clearTerminate();

    /** Sizes the network's pool of models made from now on at `threads` instead of the physical cores but one;
        0 goes back to that. Test programs run many processes at once on a few cores, where a pool per process
        as large as the machine would only compete for them. */
    static void setIntraOperationThreadsForTests (int threads);

    /** The compute-device preference the model was created under; it always runs on the CPU. */
    const bool accelerated;
    /** 4 or 6, as the model's second output declares. */
    int stemCount = 4;
    /** Label of the compute device, "CPU". */
    juce::String device;

private:
    struct SessionHolder;
    std::unique_ptr<SessionHolder> holder;

    JUCE_DECLARE_NON_COPYABLE (StemModel)
};

/** The version text of the loaded ONNX Runtime, e.g. "1.23.2". */
juce::String onnxRuntimeVersion();
