// A start-up marker when recording is off: the state the markers of every start are in unless
// someone asked for the recorder. The one-time look for the recorder happens before timing.
#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "perf/perf_marker.h"

namespace lmx::bench {

namespace {

void perfMarkerOff(benchmark::State& state) {
    // The first marker of the process looks for the recorder. With no plug-in home in the
    // registry there is no recorder library to load, and the state settles on off for good.
    static const bool settled = [] {
        setEnv("LMX_REGISTRY_DIR", makeFolder("marker/empty-registry"));
        unsetEnv("DEPLOY_PERF_ENABLED");
        PerfMarker(markers::kStartVmStartup);
        return true;
    }();
    (void)settled;
    const char* text = markers::kStartVmStartup;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        PerfMarker(text);
    }
}

}  // namespace

BENCHMARK(perfMarkerOff)->Unit(benchmark::kNanosecond);

}  // namespace lmx::bench
