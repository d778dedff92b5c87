// Matching START/END marker lines into nested phases, and the text shown for them.
#include "phase_timings.h"

#include <algorithm>
#include <cstdio>

namespace lmx::perf {

namespace {

constexpr std::string_view kLinePrefix = "[lmx perf]";
constexpr std::string_view kSeparator = " - ";

// The result is a view into the caller's characters, not a copy, so it is good only as long as
// they are. Text made of blanks alone comes back empty.
std::string_view trimEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string milliseconds(std::chrono::nanoseconds time) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(time.count()) / 1e6);
    return buffer;
}

// Text already as wide as the column or wider comes back whole, so the subtraction cannot wrap
// below zero and a long value is never cut.
std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The longest start shared by every phase name that ends just after a " - ", so that
// "Native - JVM - " is said once in the heading rather than on every line. Each name keeps
// something after it.
std::string commonCategory(const std::vector<PhaseOccurrence>& occurrences) {
    if (occurrences.empty()) return {};
    const std::string& first = occurrences.front().phase;
    std::size_t length = 0;
    // The candidates grow from left to right: for "Native - JVM - load" they are 9 and then 15
    // characters. A longer start contains the shorter one, so the first candidate that some phase
    // lacks ends the search.
    for (std::size_t at = first.find(kSeparator); at != std::string::npos;
         at = first.find(kSeparator, at + 1)) {
        const std::size_t candidate = at + kSeparator.size();
        const std::string_view prefix(first.data(), candidate);
        const bool shared = std::all_of(occurrences.begin(), occurrences.end(),
                                        [&](const PhaseOccurrence& o) {
                                            return o.phase.size() > candidate &&
                                                   std::string_view(o.phase).substr(0, candidate) ==
                                                       prefix;
                                        });
        if (!shared) break;
        length = candidate;
    }
    return first.substr(0, length);
}

}  // namespace

// The kind is set only once the whole form has matched; each early return leaves it at other with
// an empty phase.
Marker parseMarker(std::string_view text) {
    text = trimEnd(text);
    Marker marker;
    Marker::Kind kind;
    if (text.substr(0, 5) == "START") {
        kind = Marker::Kind::start;
        text.remove_prefix(5);
    } else if (text.substr(0, 3) == "END") {
        kind = Marker::Kind::end;
        text.remove_prefix(3);
    } else {
        return marker;
    }
    // The word is padded to a common width: "START - ", "END   - ".
    const std::size_t blanks = text.find_first_not_of(' ');
    // At least one blank must follow the word, so "STARTUP - x" is no marker; npos means that
    // nothing followed the word.
    if (blanks == 0 || blanks == std::string_view::npos) return marker;
    text.remove_prefix(blanks);
    if (text.substr(0, 2) != "- ") return marker;
    text.remove_prefix(2);
    if (text.empty()) return marker;
    marker.kind = kind;
    marker.phase = std::string(text);
    return marker;
}

std::string PhaseTimings::add(std::chrono::nanoseconds at, std::string_view text) {
    if (!origin_) origin_ = at;
    // With the first marker at 100 ms and 2 ms of recorder time told since, a marker at 150 ms is
    // shown at 48 ms. The cost of the present line is not known yet; it arrives through
    // addRecorderTime after this call.
    const std::chrono::nanoseconds since = at - *origin_ - recorderTime_;
    last_ = since;
    ++lines_;

    const Marker marker = parseMarker(text);
    switch (marker.kind) {
        case Marker::Kind::start: {
            PhaseOccurrence occurrence;
            occurrence.phase = marker.phase;
            // Taken before this phase joins open_, so an outermost phase has depth 0.
            occurrence.depth = static_cast<int>(open_.size());
            occurrence.start = since;
            occurrences_.push_back(std::move(occurrence));
            // An index stays valid when occurrences_ grows and moves its elements; a pointer would
            // not.
            open_.push_back(occurrences_.size() - 1);
            break;
        }
        case Marker::Kind::end: {
            // The innermost open occurrence of that phase ends; phases opened inside it and
            // still open stay unfinished.
            auto match = std::find_if(open_.rbegin(), open_.rend(), [&](std::size_t index) {
                return occurrences_[index].phase == marker.phase;
            });
            if (match != open_.rend()) {
                occurrences_[*match].end = since;
                // The base of a reverse iterator lies one past its element, so the step by one
                // makes the erase begin at the match itself. With 0, 1 and 2 open, an END for 1
                // leaves only 0 open, and 2 keeps an empty end. The end time is stored first
                // because the erase invalidates match.
                open_.erase(std::next(match).base(), open_.end());
            } else {
                // A stray END is listed but not put into open_, so it neither indents later phases
                // nor can be matched by a later END.
                PhaseOccurrence stray;
                stray.phase = marker.phase;
                stray.depth = static_cast<int>(open_.size());
                stray.start = since;
                stray.endWithoutStart = true;
                occurrences_.push_back(std::move(stray));
            }
            break;
        }
        case Marker::Kind::other:
            ++otherLines_;
            break;
    }

    std::string line(kLinePrefix);
    line += ' ';
    line += padLeft(milliseconds(since), 9);
    line += " ms  ";
    // The marker's own line end is trimmed and one is added below, so the result ends in exactly
    // one whether or not the text had any.
    line += trimEnd(text);
    line += '\n';
    return line;
}

std::string PhaseTimings::summary() const {
    if (occurrences_.empty()) return {};

    const std::string category = commonCategory(occurrences_);
    std::vector<std::string> starts;
    std::vector<std::string> durations;
    std::size_t startWidth = std::string_view("start").size();
    // "not finished" is longer than the heading "duration", so this least width fits both.
    std::size_t durationWidth = std::string_view("not finished").size();
    for (const PhaseOccurrence& o : occurrences_) {
        starts.push_back(milliseconds(o.start));
        if (o.endWithoutStart) {
            durations.push_back("-");
        } else if (o.end) {
            // Both times already have the recorder's time taken off, so writing the START line
            // does not lengthen the phase.
            durations.push_back(milliseconds(*o.end - o.start));
        } else {
            durations.push_back("not finished");
        }
        startWidth = std::max(startWidth, starts.back().size());
        durationWidth = std::max(durationWidth, durations.back().size());
    }

    const std::string lead = std::string(kLinePrefix) + ' ';
    std::string text = lead + "start-up phases";
    if (!category.empty()) {
        text += " of ";
        // The category ends with the separator, which is dropped here: "Native - JVM - " is shown
        // as "Native - JVM".
        text += category.substr(0, category.size() - kSeparator.size());
    }
    text += ", in ms from the first marker:\n";
    text += lead + padLeft("start", startWidth) + "  " + padLeft("duration", durationWidth) +
            "  phase\n";
    for (std::size_t i = 0; i < occurrences_.size(); ++i) {
        const PhaseOccurrence& o = occurrences_[i];
        // commonCategory accepts only a start shorter than each phase name, so the cut below stays
        // in range and leaves some text to show.
        text += lead + padLeft(starts[i], startWidth) + "  " + padLeft(durations[i], durationWidth) +
                "  " + std::string(2 * static_cast<std::size_t>(o.depth), ' ') +
                o.phase.substr(category.size());
        if (o.endWithoutStart) text += "  (END without START)";
        text += '\n';
    }
    // The span runs to the last line taken, even if that line was not a phase marker.
    text += lead + std::to_string(lines_) + (lines_ == 1 ? " marker" : " markers") + " over " +
            milliseconds(last_) + " ms";
    if (otherLines_ > 0) {
        text += ", " + std::to_string(otherLines_) +
                (otherLines_ == 1 ? " of them not a phase" : " of them not phases");
    }
    text += '\n';
    if (recorderTime_.count() > 0) {
        text += lead + "the recorder's own time, " + milliseconds(recorderTime_) +
                " ms, is left out of the times above\n";
    }
    return text;
}

}  // namespace lmx::perf
