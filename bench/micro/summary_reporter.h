// The run's results, collected while another reporter shows them as they come, and the short
// summary of the figures with their targets that the run ends with.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lmx::bench {

class SummaryReporter : public benchmark::BenchmarkReporter {
public:
    // Every call is passed on to display, which prints what it is given as usual.
    explicit SummaryReporter(std::unique_ptr<benchmark::BenchmarkReporter> display);

    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& reports) override;
    void Finalize() override;

    // How the time of a family grows with its input, as Google Benchmark fitted it.
    struct Growth {
        benchmark::BigO bigO = benchmark::oNone;
        double coefficientSeconds = 0;  // time = coefficient * f(N)
        double rms = 0;                 // the fit's relative error
    };

    bool anyRun() const { return !perIteration_.empty() || !errors_.empty(); }
    bool anyError() const { return !errors_.empty(); }
    // Wall-clock seconds per iteration of the family at that argument (-1: none), the median
    // over repetitions; empty when it was not run.
    std::optional<double> secondsPerIteration(const std::string& family, int64_t argument) const;
    // The arguments the family ran with, in increasing order.
    std::vector<int64_t> argumentsOf(const std::string& family) const;
    std::optional<Growth> growthOf(const std::string& family) const;
    // Why the family was skipped; empty when it was not.
    std::string errorOf(const std::string& family) const;

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    // family -> argument -> seconds per iteration of each repetition
    std::map<std::string, std::map<int64_t, std::vector<double>>> perIteration_;
    std::map<std::string, Growth> growth_;
    std::map<std::string, std::string> errors_;
};

// One figure of the summary: the family and argument that give it, and its target.
struct Figure {
    const char* title;
    const char* family;
    int64_t argument;       // -1 for a family without arguments
    double targetSeconds;   // 0: no target is set
    const char* inputName;  // singular name of what the argument counts; null: no growth line
    const char* note;       // a line printed below the figure; may be null
};

// The table: figure | measured | target | met?, each input-dependent figure followed by its
// times per input size and the fitted growth.
void printSummary(std::ostream& out, const SummaryReporter& results, const std::vector<Figure>& figures);

}  // namespace lmx::bench
