// One read of "JavaHome" as the library makes it (open the product key, query the value,
// close) from a system.reg of 10 to 10,000 keys. The posix backend keeps nothing between
// opens outside a start: every open reads and parses the whole file, so a first open in a
// process and a repeated one do the same work, and one figure serves for both.
// Within a start (a read scope) the hive is parsed once: the second figure is the ten reads of
// a start in one scope, which should cost one parse and ten looks at the file.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>

#include "bench_fixtures.h"
#include "config/product_settings.h"
#include "config/registry_values.h"
#include "platform/registry.h"

namespace lmx::bench {

namespace {

constexpr char kJavaHome[] = "/opt/lumiox";

// The registry folder ("LMX_REGISTRY_DIR") whose system.reg holds that many keys.
const std::string& registryFolder(int keys) {
    static std::map<int, std::string> folders;
    auto found = folders.find(keys);
    if (found != folders.end()) return found->second;
    std::string folder = makeFolder("registry/keys-" + std::to_string(keys));
    writeFile(folder + "/system.reg", systemRegistryText(keys, kJavaHome));
    return folders.emplace(keys, folder).first->second;
}

void registryReadJavaHome(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    setEnv("LMX_REGISTRY_DIR", registryFolder(keys));
    char value[kRegistryTextSize];
    if (FAILED(ReadRegistryString(platform::Hive::LocalMachine, kProductRegistryKey, "JavaHome", value)) ||
        std::strcmp(value, kJavaHome) != 0) {
        state.SkipWithError("\"JavaHome\" was not read from the generated system.reg");
        return;
    }
    for (auto _ : state) {
        HRESULT result = ReadRegistryString(platform::Hive::LocalMachine, kProductRegistryKey, "JavaHome", value);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(value);
    }
    state.SetComplexityN(keys);
}

// About as many openings of the product key as a start with the tray icon makes.
constexpr int kReadsInAStart = 10;

void registryReadsInOneStart(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    setEnv("LMX_REGISTRY_DIR", registryFolder(keys));
    char value[kRegistryTextSize];
    for (auto _ : state) {
        platform::RegistryReadScope start;
        for (int read = 0; read < kReadsInAStart; ++read) {
            HRESULT result = ReadRegistryString(platform::Hive::LocalMachine, kProductRegistryKey, "JavaHome", value);
            benchmark::DoNotOptimize(result);
            benchmark::DoNotOptimize(value);
        }
    }
    if (std::strcmp(value, kJavaHome) != 0) state.SkipWithError("\"JavaHome\" was not read within the scope");
    state.SetComplexityN(keys);
}

}  // namespace

// 10, 100, 1,000 and 10,000 keys.
BENCHMARK(registryReadJavaHome)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oAuto);
BENCHMARK(registryReadsInOneStart)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oAuto);

}  // namespace lmx::bench
