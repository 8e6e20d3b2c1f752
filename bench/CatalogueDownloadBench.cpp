// bench-links: tarnwick_online tarnwick_test_support
// Download throughput over the loopback: a 64 MiB body streamed from the tests' local server into a file
// through its partial file, as an import does. The figure bounds what the client's read loop, the partial
// file's write buffer and the move cost per byte; a real catalogue is slower than the loopback.
#include "online/CatalogueDownload.h"
#include "online/CatalogueHosts.h"
#include "support/LocalHttpServer.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace
{
using namespace tarnwick;

void downloadOverLoopback (benchmark::State& state)
{
    constexpr size_t bodyBytes = 64 * 1024 * 1024;
    test::LocalHttpServer server;
    // Plain http is allowed on the loopback only while a catalogue points there.
    ::setenv (online::endpointVariable (online::Endpoint::archive).toRawUTF8(), server.baseUrl().toRawUTF8(), 1);

    test::LocalHttpServer::Response response;
    response.body.setSize (bodyBytes);
    juce::Random (1).fillBitsRandomly (response.body.getData(), response.body.getSize());
    server.setResponse ("/big.flac", response);

    juce::TemporaryFile target (".flac");
    for (auto _ : state)
        online::downloadToFile (server.url ("/big.flac"), target.getFile(), 0, {});

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bodyBytes);
    target.getFile().deleteFile();
}
BENCHMARK (downloadOverLoopback)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
} // namespace

BENCHMARK_MAIN();
