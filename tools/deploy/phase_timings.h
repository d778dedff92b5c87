// Start-up phase timings from marker lines, for the performance recorder (deploy.dll,
// libdeploy.so). The library marks each phase with two lines,
//     "START - Native - JVM - load Java VM library (jvm.dll)"
//     "END   - Native - JVM - load Java VM library (jvm.dll)"
// and phases nest. This part only matches and formats: it is fed (time, text) pairs and
// answers the text to show; the recorder supplies the clock and prints.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lmx::perf {

// One START of a phase, with its END if one came; or an END that had no open START.
struct PhaseOccurrence {
    std::string phase;               // text after "START - " / "END   - "
    int depth = 0;                   // open phases around it when it started
    std::chrono::nanoseconds start;  // since the first marker
    std::optional<std::chrono::nanoseconds> end;
    bool endWithoutStart = false;    // then start is the END's time and end is empty
};

// How a marker line reads.
struct Marker {
    enum class Kind { start, end, other };
    Kind kind = Kind::other;
    std::string phase;  // for start and end
};
Marker parseMarker(std::string_view text);

class PhaseTimings {
public:
    // Takes one marker line; `at` is on any fixed clock. Answers the line to show for it now:
    // "[lmx perf]    12.345 ms  <text>\n", the time counted from the first line taken, less
    // the recorder's own time told so far.
    std::string add(std::chrono::nanoseconds at, std::string_view text);

    // The recorder spent `spent` on the line just taken (formatting and writing it): left out
    // of every later time, so that the phases measure the library and the VM alone.
    void addRecorderTime(std::chrono::nanoseconds spent) { recorderTime_ += spent; }

    // The `at` of the first line taken, on the clock it came on; empty before the first.
    std::optional<std::chrono::nanoseconds> origin() const { return origin_; }

    // All phases in the order they started, unmatched ENDs where they arrived.
    const std::vector<PhaseOccurrence>& occurrences() const { return occurrences_; }

    // The table to show at the end, one line per occurrence, nested phases indented;
    // empty when no phase was marked.
    std::string summary() const;

private:
    std::optional<std::chrono::nanoseconds> origin_;
    std::chrono::nanoseconds last_{0};
    std::chrono::nanoseconds recorderTime_{0};
    std::vector<PhaseOccurrence> occurrences_;
    std::vector<std::size_t> open_;  // indexes into occurrences_, innermost last
    std::size_t lines_ = 0;
    std::size_t otherLines_ = 0;
};

}  // namespace lmx::perf
