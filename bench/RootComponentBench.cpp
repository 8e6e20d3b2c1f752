// bench-links: tarnwick_app_shell tarnwick_virtual_audio
// The main window's content on the message thread: rendering the backdrop with the panels' shadows (done
// only after a resize, a scale change or a panel move) at 1440 × 900 and 4000 × 3000, scale 1 and 2, with
// the image's size; a plain repaint of the root with its cache warm (the panel walk and one image draw);
// and a drop of a folder of 2,000 audio files on the window, which the library imports on the message
// thread. The root shows the library's empty panel or the live decks. Each is timed by the thread's own CPU
// clock.
#include "BenchDataFolder.h"
#include "BenchStatistics.h"
#include "app/shell/RootComponent.h"
#include "platform/virtual/VirtualAudioDevice.h"

#include <memory>

namespace
{
using namespace tarnwick::bench;

constexpr int droppedFileCount = 2000;

juce::File rootBenchFolder()
{
    static const juce::File folder = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarnwick-root-bench");
        dir.deleteRecursively();
        dir.createDirectory();
        // Library and settings live in the data folder: never the user's own.
        ::setenv ("TARNWICK_DATA", dir.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        return dir;
    }();
    return folder;
}

std::unique_ptr<RootComponent> makeRoot (int width, int height, int screen = AppState::libraryScreen)
{
    rootBenchFolder();
    auto root = std::make_unique<RootComponent> (std::make_unique<tarnwick::VirtualAudioDeviceType>());
    root->getAppState().screen = screen;
    root->updateScreen();
    root->setSize (width, height);
    // Two paints register the panels, as the first frames of a window do.
    for (int paint = 0; paint < 2; ++paint)
        (void) root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f);
    return root;
}

void BM_BackdropRender (benchmark::State& state)
{
    const int width = (int) state.range (0), height = (int) state.range (1);
    const float scale = (float) state.range (2);
    // The last argument: 0 the backdrop alone, 1 the library's empty panel, 2 the live decks' panels.
    const auto root =
        makeRoot (width, height, state.range (3) == 2 ? AppState::liveDecksScreen : AppState::libraryScreen);
    const auto panels = state.range (3) != 0 ? Theme::collectPanels (*root) : std::vector<Theme::PanelRect> {};

    std::vector<double> seconds;
    size_t imageBytes = 0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        const auto image = RootComponent::renderBackdrop (width, height, scale, panels);
        seconds.push_back (threadCpuSeconds() - start);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        imageBytes = (size_t) pixels.lineStride * (size_t) image.getHeight();
    }
    reportMicroseconds (state, seconds);
    state.counters["image_MB"] = (double) imageBytes / (1024.0 * 1024.0);
    state.counters["panels"] = (double) panels.size();
}
BENCHMARK (BM_BackdropRender)
    ->Args ({1440, 900, 1, 1})
    ->Args ({1440, 900, 2, 1})
    ->Args ({4000, 3000, 1, 1})
    ->Args ({4000, 3000, 2, 1})
    ->Args ({1440, 900, 1, 2})
    ->Args ({1440, 900, 2, 2})
    ->Args ({4000, 3000, 1, 2})
    ->Args ({4000, 3000, 2, 2})
    ->Args ({1440, 900, 1, 0})
    ->Args ({4000, 3000, 2, 0})
    ->Unit (benchmark::kMillisecond)
    ->Iterations (20);

void BM_PlainRootRepaint (benchmark::State& state)
{
    const auto root = makeRoot (1440, 900, AppState::liveDecksScreen);
    juce::Image target (juce::Image::RGB, 1440, 900, false);
    juce::Graphics g (target);
    const int rendersBefore = root->backdropRenderCount();

    std::vector<double> seconds;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        root->paint (g);
        seconds.push_back (threadCpuSeconds() - start);
    }
    reportMicroseconds (state, seconds);
    state.counters["renders"] = (double) (root->backdropRenderCount() - rendersBefore);
}
BENCHMARK (BM_PlainRootRepaint)->Unit (benchmark::kMillisecond)->Iterations (200);

juce::File droppedFolder()
{
    static const juce::File folder = []
    {
        auto dir = rootBenchFolder().getChildFile ("dropped");
        dir.createDirectory();
        // Short silent WAV files: the import reads each file's header and tags on the message thread.
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> silence (2, 4410);
        silence.clear();
        for (int index = 0; index < droppedFileCount; ++index)
        {
            const auto file = dir.getChildFile ("track " + juce::String (index).paddedLeft ('0', 4) + ".wav");
            writeBenchAudio (wav, file, silence, 44100.0, 16);
        }
        return dir;
    }();
    return folder;
}

void BM_DropFolderOf2000Files (benchmark::State& state)
{
    const auto folder = droppedFolder();
    std::vector<double> seconds;
    for (auto _ : state)
    {
        state.PauseTiming();
        rootBenchFolder().getChildFile ("data").deleteRecursively();
        auto root = makeRoot (1440, 900);
        state.ResumeTiming();

        const double start = threadCpuSeconds();
        root->filesDropped ({folder.getFullPathName()}, 700, 400);
        seconds.push_back (threadCpuSeconds() - start);

        state.PauseTiming();
        if (root->getAppState().library.tracks.size() != (size_t) droppedFileCount)
            state.SkipWithError ("not every file was imported");
        root.reset();
        state.ResumeTiming();
    }
    reportMicroseconds (state, seconds);
}
BENCHMARK (BM_DropFolderOf2000Files)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace

int main (int argc, char** argv)
{
    return runBenchmarksWithJuce (argc, argv, [] { rootBenchFolder().deleteRecursively(); });
}
