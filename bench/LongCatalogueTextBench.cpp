// bench-links: tarnwick_ui_findmusic tarnwick_virtual_audio
// A catalogue answer whose title or error message is a mebibyte long: the search thread's parse and clean-up of
// the answer, the clean-up of one printed "[find]" line, and on the message thread the paints that follow the
// answer (a result row with the title; the error message as the empty state's title and as the status line).
// Each figure must stay far below the 100 ms in which the window has to answer.
#include "FindMusicBenchView.h"
#include "online/CatalogueRequest.h"
#include "online/CatalogueSearch.h"
#include "online/OnlineText.h"
#include "ui/findmusic/FindMusicRules.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using namespace tarnwick;

const juce::String& mebibyteText()
{
    static const auto text = juce::String::repeatedString ("lorem ", (1 << 20) / 6);
    return text;
}

juce::String deezerAnswerWithTitle (const juce::String& title)
{
    return R"({"data":[{"type":"track","id":1,"title":")" + title +
           R"(","duration":30,"link":"https://www.deezer.com/track/1","preview":"https://example.org/1.mp3",)"
           R"("artist":{"name":"Artist"},"album":{"title":"Album"}}]})";
}

/** The catalogue's error as the view shows it: the message the search thread catches. */
juce::String deezerErrorMessage (const juce::String& text)
{
    try
    {
        online::parseDeezerSearch (R"({"error":{"type":"Exception","message":")" + text + "\"}}");
    }
    catch (const OnlineMusicError& error)
    {
        return error.message();
    }
    return {};
}

/** The view on the Deezer tab, painted whole into an image. */
struct BenchView : bench::FindMusicBenchView
{
    BenchView()
        : bench::FindMusicBenchView ("tarnwick-long-text-bench")
    {
        view->setSource (findmusic::deezerTab, false);
    }

    void paint()
    {
        juce::Graphics g (image);
        view->paintEntireComponent (g, true);
    }

    juce::Image image {juce::Image::ARGB, 1440, 900, true};
};

void BM_ParseAndCleanAnswerWithMebibyteTitle (benchmark::State& state)
{
    const auto answer = deezerAnswerWithTitle (mebibyteText());
    for (auto _ : state)
    {
        auto results = online::withDisplayableText (online::parseDeezerSearch (answer));
        benchmark::DoNotOptimize (results);
    }
}

BENCHMARK (BM_ParseAndCleanAnswerWithMebibyteTitle)->Unit (benchmark::kMillisecond);

void BM_PrintableLineOfAMebibyte (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto line = findmusic::printableLine (mebibyteText());
        benchmark::DoNotOptimize (line);
    }
}

BENCHMARK (BM_PrintableLineOfAMebibyte)->Unit (benchmark::kMillisecond);

void BM_PaintRowOfMebibyteTitle (benchmark::State& state)
{
    BenchView bench;
    bench.view->results =
        online::withDisplayableText (online::parseDeezerSearch (deezerAnswerWithTitle (mebibyteText())));
    bench.view->updatePanels();
    for (auto _ : state)
        bench.paint();
    state.SetLabel (std::to_string (bench.view->results.at (0).title.length()) + " characters shown");
}

BENCHMARK (BM_PaintRowOfMebibyteTitle)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_PaintMebibyteErrorMessage (benchmark::State& state)
{
    BenchView bench;
    const auto withResults = state.range (0) != 0; // the status line under the results, else the empty state
    if (withResults)
        bench.view->results = online::withDisplayableText (online::parseDeezerSearch (deezerAnswerWithTitle ("Song")));
    bench.view->message = deezerErrorMessage (mebibyteText());
    bench.view->updatePanels();
    bench.view->resized();
    for (auto _ : state)
        bench.paint();
    state.SetLabel (std::to_string (bench.view->message.length()) + " characters shown");
}

BENCHMARK (BM_PaintMebibyteErrorMessage)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
