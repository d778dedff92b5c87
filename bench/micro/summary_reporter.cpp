/*
 * Passes the run's reports on to a wrapped display reporter and keeps what the summary needs in
 * three maps keyed by benchmark family: times per argument, fitted growth and error text. Google
 * Benchmark fills them through ReportRuns(); printSummary() reads them through the const getters,
 * so it belongs after the run. Times are held in seconds, and formatTime() picks a unit only when
 * text is made. A Figure's family must equal the registered function name, or its row reads "not
 * run".
 */
#include "summary_reporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace lmx::bench {

namespace {

// These are minimum widths: a longer text is not cut to its column but pushes the rest of its row
// to the right.
constexpr int kFigureWidth = 44;
constexpr int kMeasuredWidth = 12;
constexpr int kTargetWidth = 13;
constexpr char kRule[] =
    "-----------------------------------------------------------------------------------------";

// strtoll() stops at the first character that is no digit, so of arguments such as "1000/8" only
// the 1000 counts. A Figure without arguments looks up the same -1.
int64_t argumentOf(const benchmark::BenchmarkReporter::Run& run) {
    const std::string& args = run.run_name.args;
    return args.empty() ? -1 : std::strtoll(args.c_str(), nullptr, 10);
}

std::string formatTime(double seconds) {
    struct Unit {
        double limit;
        double scale;
        const char* name;
    };
    // Fit coefficients can be far below a nanosecond, and a slope between noisy sizes negative.
    static const Unit kUnits[] = {
        {1e-9, 1e12, "ps"}, {1e-6, 1e9, "ns"}, {1e-3, 1e6, "us"}, {1.0, 1e3, "ms"}, {1e300, 1.0, "s"}};
    // Unit and decimals are chosen by magnitude, while the printed value keeps its sign.
    const double magnitude = std::fabs(seconds);
    for (const Unit& unit : kUnits) {
        if (magnitude >= unit.limit) continue;
        double value = seconds * unit.scale;
        double shown = magnitude * unit.scale;
        char text[32];
        std::snprintf(text, sizeof text, shown < 10 ? "%.2f %s" : shown < 100 ? "%.1f %s" : "%.0f %s", value,
                      unit.name);
        return text;
    }
    return "?";
}

// 10000 as "10,000".
std::string groupedNumber(int64_t number) {
    // Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
    // 1234,567 and then 1,234,567.
    std::string digits = std::to_string(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// The term the coefficient multiplies, after "per" for O(N).
const char* bigOTerm(benchmark::BigO bigO) {
    switch (bigO) {
        case benchmark::o1: return "1";
        case benchmark::oN: return "N";
        case benchmark::oNSquared: return "N^2";
        case benchmark::oNCubed: return "N^3";
        case benchmark::oLogN: return "log N";
        case benchmark::oNLogN: return "N log N";
        default: return "f(N)";
    }
}

// The input name is a singular that gets an "s" where a plural is needed. O(N) with a coefficient
// of 2e-6, an rms of 0.05 and "key" reads "O(N): 2.00 us per key (fit error 5 %)".
std::string growthText(const SummaryReporter::Growth& growth, const char* inputName) {
    char text[160];
    if (growth.bigO == benchmark::oN) {
        std::snprintf(text, sizeof text, "O(N): %s per %s (fit error %.0f %%)",
                      formatTime(growth.coefficientSeconds).c_str(), inputName, growth.rms * 100);
    } else if (growth.bigO == benchmark::o1) {
        std::snprintf(text, sizeof text, "O(1): about %s whatever the %ss (fit error %.0f %%)",
                      formatTime(growth.coefficientSeconds).c_str(), inputName, growth.rms * 100);
    } else {
        std::snprintf(text, sizeof text, "O(%s): %s x %s, N in %ss (fit error %.0f %%)", bigOTerm(growth.bigO),
                      formatTime(growth.coefficientSeconds).c_str(), bigOTerm(growth.bigO), inputName,
                      growth.rms * 100);
    }
    return text;
}

void printRow(std::ostream& out, const std::string& figure, const std::string& measured, const std::string& target,
              const std::string& met) {
    char line[256];
    std::snprintf(line, sizeof line, " %-*s %*s   %-*s %s", kFigureWidth, figure.c_str(), kMeasuredWidth,
                  measured.c_str(), kTargetWidth, target.c_str(), met.c_str());
    out << line << '\n';
}

// Streams the text directly, since a list of sizes or a note can outgrow the fixed buffer that
// printRow() uses. Callers pad their labels to eight characters to line the texts up.
void printDetail(std::ostream& out, const char* label, const std::string& text) {
    out << "     " << label << "  " << text << '\n';
}

// The figure's time at each input size, the fitted growth, and the slope between the ends.
void printGrowth(std::ostream& out, const SummaryReporter& results, const Figure& figure) {
    const std::vector<int64_t> arguments = results.argumentsOf(figure.family);
    // The optional can be dereferenced unchecked because the arguments come from the same map,
    // where ReportRuns() adds a time with each entry it creates.
    auto timeAt = [&](int64_t argument) { return *results.secondsPerIteration(figure.family, argument); };
    std::string sizes;
    for (int64_t argument : arguments) {
        if (!sizes.empty()) sizes += " | ";
        sizes += groupedNumber(argument) + ": " + formatTime(timeAt(argument));
    }
    printDetail(out, "by size ", sizes + " (" + figure.inputName + "s)");
    if (std::optional<SummaryReporter::Growth> growth = results.growthOf(figure.family))
        printDetail(out, "growth  ", growthText(*growth, figure.inputName));
    // A single size has no slope: last - first would be zero in the division below.
    if (arguments.size() < 2) return;
    // A fixed cost makes the fit prefer a flatter curve; what each further unit of input adds
    // is read straight from the smallest and the largest input.
    const int64_t first = arguments.front();
    const int64_t last = arguments.back();
    // With 3 ms at 1,000 and 201 ms at 100,000, 198 ms over 99,000 added units gives 2.00 us each.
    // Front and back are the smallest and largest input because the map is sorted.
    const double added = (timeAt(last) - timeAt(first)) / static_cast<double>(last - first);
    printDetail(out, "slope   ", formatTime(added) + " per added " + figure.inputName + " (" + groupedNumber(first) +
                                     " to " + groupedNumber(last) + ")");
}

}  // namespace

// Takes ownership of display, which must not be null: the reporter calls use it without a check.
SummaryReporter::SummaryReporter(std::unique_ptr<benchmark::BenchmarkReporter> display)
    : display_(std::move(display)) {}

// The display gets this reporter's streams before it prints its first line. Its result is returned
// because Google Benchmark runs nothing when the context report gives false.
bool SummaryReporter::ReportContext(const Context& context) {
    display_->SetOutputStream(&GetOutputStream());
    display_->SetErrorStream(&GetErrorStream());
    return display_->ReportContext(context);
}

void SummaryReporter::ReportRuns(const std::vector<Run>& reports) {
    for (const Run& run : reports) {
        const std::string& family = run.run_name.function_name;
        if (run.error_occurred) {
            // One text is kept per family, the latest, so an error at one size makes
            // printSummary() show the family as FAILED even when other sizes were timed.
            errors_[family] = run.error_message;
            continue;
        }
        // Aggregates such as a mean over repetitions are left out here; secondsPerIteration()
        // takes its median from the single repetitions.
        if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
            perIteration_[family][argumentOf(run)].push_back(run.real_accumulated_time /
                                                             static_cast<double>(run.iterations));
        } else if (run.report_big_o) {
            // The fit's coefficient is kept in seconds, whatever the family's display unit.
            growth_[family].bigO = run.complexity;
            growth_[family].coefficientSeconds = run.real_accumulated_time;
        } else if (run.report_rms) {
            // Google Benchmark stores this relative error divided by the display unit's
            // multiplier, and the adjusted time multiplies it back. The fit and its error arrive
            // as separate runs that fill one Growth.
            growth_[family].rms = run.GetAdjustedRealTime();
        }
    }
    display_->ReportRuns(reports);
}

void SummaryReporter::Finalize() { display_->Finalize(); }

std::optional<double> SummaryReporter::secondsPerIteration(const std::string& family, int64_t argument) const {
    auto found = perIteration_.find(family);
    if (found == perIteration_.end()) return std::nullopt;
    auto times = found->second.find(argument);
    if (times == found->second.end() || times->second.empty()) return std::nullopt;
    std::vector<double> sorted = times->second;
    std::sort(sorted.begin(), sorted.end());
    // Sorting a copy leaves the stored order alone. Three times 3, 1, 2 give the middle one, 2; an
    // even count gives the mean of the middle two.
    size_t middle = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

std::vector<int64_t> SummaryReporter::argumentsOf(const std::string& family) const {
    std::vector<int64_t> arguments;
    auto found = perIteration_.find(family);
    if (found == perIteration_.end()) return arguments;
    for (const auto& entry : found->second) arguments.push_back(entry.first);
    return arguments;
}

std::optional<SummaryReporter::Growth> SummaryReporter::growthOf(const std::string& family) const {
    auto found = growth_.find(family);
    if (found == growth_.end()) return std::nullopt;
    return found->second;
}

std::string SummaryReporter::errorOf(const std::string& family) const {
    auto found = errors_.find(family);
    return found == errors_.end() ? std::string() : found->second;
}

void printSummary(std::ostream& out, const SummaryReporter& results, const std::vector<Figure>& figures) {
    out << '\n' << kRule << '\n';
    out << " lmx micro benchmarks: summary (wall-clock time per call; targets are goals, not checks)\n";
    out << kRule << '\n';
    printRow(out, "figure", "measured", "target", "met?");
    for (const Figure& figure : figures) {
        std::string target = figure.targetSeconds > 0 ? "< " + formatTime(figure.targetSeconds) : "no target";
        std::string error = results.errorOf(figure.family);
        std::optional<double> measured = results.secondsPerIteration(figure.family, figure.argument);
        // The error is tested before the time, since a family can have both.
        if (!error.empty()) {
            printRow(out, figure.title, "FAILED", target, "-");
            printDetail(out, "why     ", error);
            continue;
        }
        if (!measured) {
            printRow(out, figure.title, "not run", target, "-");
            continue;
        }
        // The target itself does not count as met: with 2e-3 set, a measured 2e-3 is "NO".
        std::string met = figure.targetSeconds <= 0 ? "-" : *measured < figure.targetSeconds ? "yes" : "NO";
        printRow(out, figure.title, formatTime(*measured), target, met);
        if (figure.inputName != nullptr) printGrowth(out, results, figure);
        if (figure.note != nullptr) printDetail(out, "note    ", figure.note);
    }
    out << kRule << '\n';
}

}  // namespace lmx::bench
