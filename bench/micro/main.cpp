// lmx_micro_bench: runs the micro benchmarks (all Google Benchmark flags apply, e.g.
// --benchmark_filter=registry --benchmark_min_time=0.05), then prints the summary of the
// figures against their targets. Exits 1 only when a benchmark could not run; a missed
// target is reported, not failed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_fixtures.h"
#include "summary_reporter.h"

namespace {

using lmx::bench::Figure;

const std::vector<Figure> kFigures = {
    {"VM option assembly, 2047-char user options", "optionAssembly", 2047, 20e-6, "character", nullptr},
    {"Deployment properties read, 10,000 lines", "deploymentPropertiesRead", 10000, 2e-3, "line", nullptr},
    {"PerfMarker, recording off", "perfMarkerOff", -1, 2e-9, nullptr, nullptr},
    {"Registry read of JavaHome, 1,000 keys", "registryReadJavaHome", 1000, 0, "key",
     "no parsed copy is kept between opens: a first and a repeated open both parse system.reg"},
    {"Ten registry reads of one start, 1,000 keys", "registryReadsInOneStart", 1000, 0, "key",
     "one parse of system.reg, shared by the ten openings of the start's read scope"},
};

// The value of a "--name=value" flag, or fallback when it is not given.
std::string flagValue(int argc, char** argv, const char* name, const char* fallback) {
    size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') return argv[i] + length + 1;
    return fallback;
}

// The reporter Google Benchmark would have chosen itself for --benchmark_format and
// --benchmark_color.
std::unique_ptr<benchmark::BenchmarkReporter> displayReporter(const std::string& format, const std::string& color) {
    if (format == "json") return std::make_unique<benchmark::JSONReporter>();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // still what the flag selects
    if (format == "csv") return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
    bool colored = color == "true" || color == "yes" || color == "1" ||
                   (color == "auto" && ::isatty(STDOUT_FILENO) != 0);
    return std::make_unique<benchmark::ConsoleReporter>(
        colored ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string format = flagValue(argc, argv, "--benchmark_format", "console");
    const std::string color = flagValue(argc, argv, "--benchmark_color", "auto");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    int status = 0;
    lmx::bench::SummaryReporter results(displayReporter(format, color));
    try {
        // Nothing of the machine's own registry is read: until a benchmark names its own
        // folder, the hives are the empty ones of the scratch folder.
        lmx::bench::setEnv("LMX_REGISTRY_DIR", lmx::bench::makeFolder("no-registry"));
        benchmark::RunSpecifiedBenchmarks(&results);
    } catch (const std::exception& failure) {
        std::cerr << "lmx_micro_bench: " << failure.what() << '\n';
        status = 1;
    }
    benchmark::Shutdown();
    lmx::bench::removeScratchFolder();

    // Machine-readable output stays alone on standard output.
    if (results.anyRun()) lmx::bench::printSummary(format == "console" ? std::cout : std::cerr, results, kFigures);
    return status != 0 || results.anyError() ? 1 : 0;
}
