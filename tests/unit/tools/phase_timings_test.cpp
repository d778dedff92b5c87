// Matching of START/END markers into nested phases, and the text the recorder shows.
#include "deploy/phase_timings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lmx::perf {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// These names leave out the "Native - JVM - " group: start() and end() put it in front and rows()
// cuts it off again, so one constant serves both the markers fed in and the rows expected back.
const std::string kInit = "Plug-in Java VM initialization phase";
const std::string kStartup = "Plug-in Java VM startup";
const std::string kPath = "adding Java home and current directory to PATH";
const std::string kLoad = "load Java VM library (jvm.dll)";
const std::string kCreate = "call JNI function JNI_CreateJavaVM";
const std::string kRegister = "register common JNI methods";

// END is padded with blanks so that its dash stands under the one of START; the parser also takes
// a single blank there.
std::string start(const std::string& phase) { return "START - Native - JVM - " + phase; }
std::string end(const std::string& phase) { return "END   - Native - JVM - " + phase; }

// Markers at times in microseconds, counted from an arbitrary clock origin.
void feed(PhaseTimings& timings, const std::vector<std::pair<long, std::string>>& markers) {
    // The added second keeps the first marker away from the clock's zero, so an expected start of
    // 0.0 proves that times are counted from that marker. A test that calls add() by hand after
    // feed() must add the same 1000000.
    for (const auto& [at, text] : markers) timings.add(microseconds(1000000 + at), text);
}

// getline drops the line end and yields no extra element after the last one, so the size of the
// result is the number of printed lines, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// A flat copy of an occurrence, in milliseconds, so that one matcher can check it.
struct Row {
    std::string phase;
    int depth;
    double startMs;
    double durationMs;  // < 0: not finished
};

std::vector<Row> rows(const PhaseTimings& timings) {
    std::vector<Row> result;
    for (const PhaseOccurrence& o : timings.occurrences()) {
        // The cut is a fixed 15 characters and does not look at what it removes. A phase outside
        // the "Native - JVM - " group would lose part of its name, and substr throws if the name
        // is shorter than that.
        const std::string shortName = o.phase.substr(std::string("Native - JVM - ").size());
        // Counts are nanoseconds: 100 us is 100000, which gives 0.1 ms. The end is read only when
        // it is set, so -1 covers both a START that is still open and an END that had no START.
        result.push_back({shortName, o.depth, o.start.count() / 1e6,
                          o.end ? (*o.end - o.start).count() / 1e6 : -1.0});
    }
    return result;
}

// The tolerance absorbs the rounding of the division in rows(). One nanosecond is 1e-6 ms, a
// thousand times more, so a time that is off by a single tick still fails.
MATCHER_P4(IsRow, phase, depth, startMs, durationMs, "") {
    return arg.phase == phase && arg.depth == depth && std::abs(arg.startMs - startMs) < 1e-9 &&
           std::abs(arg.durationMs - durationMs) < 1e-9;
}

TEST(PhaseMarker, ReadsStartAndEndAndNothingElse) {
    struct Case {
        const char* text;
        Marker::Kind kind;
        const char* phase;
    };
    // A marker is the exact word at the very start, then blanks, a dash, a blank and a name.
    // "START - " fails for want of a name, "END   -x" for want of the blank after the dash. The
    // name runs to the end of the line, so "a - b" stays whole while "\r\n" is dropped.
    const Case cases[] = {
        {"START - Native - JVM - load", Marker::Kind::start, "Native - JVM - load"},
        {"END   - Native - JVM - load", Marker::Kind::end, "Native - JVM - load"},
        {"END - Native - JVM - load", Marker::Kind::end, "Native - JVM - load"},
        {"START - Native - JVM - load\r\n", Marker::Kind::start, "Native - JVM - load"},
        {"START - a - b", Marker::Kind::start, "a - b"},
        {"", Marker::Kind::other, ""},
        {"START", Marker::Kind::other, ""},
        {"START - ", Marker::Kind::other, ""},
        {"START-x", Marker::Kind::other, ""},
        {"STARTING - x", Marker::Kind::other, ""},
        {"ENDED - x", Marker::Kind::other, ""},
        {"END   -x", Marker::Kind::other, ""},
        {" START - x", Marker::Kind::other, ""},
        {"java home is C:\\jre", Marker::Kind::other, ""},
    };
    for (const Case& c : cases) {
        const Marker marker = parseMarker(c.text);
        EXPECT_EQ(marker.kind, c.kind) << '"' << c.text << '"';
        EXPECT_EQ(marker.phase, c.phase) << '"' << c.text << '"';
    }
}

TEST(PhaseTimings, LiveLineCountsFromTheFirstMarker) {
    PhaseTimings timings;
    // The first call sets the zero, so 5000 ms on the clock is shown as 0.000. The number is
    // right-aligned in nine characters and pushes the text to the right when it needs more, as
    // 1234567.890 does below.
    EXPECT_EQ(timings.add(milliseconds(5000), start(kInit)),
              "[lmx perf]     0.000 ms  " + start(kInit) + "\n");
    // The text brings its own line end here, and the result must still hold just one.
    EXPECT_EQ(timings.add(milliseconds(5000) + microseconds(12345), start(kLoad) + "\n"),
              "[lmx perf]    12.345 ms  " + start(kLoad) + "\n");
    // Text that is no marker is shown all the same.
    EXPECT_EQ(timings.add(milliseconds(5000) + microseconds(1234567890), "hello"),
              "[lmx perf] 1234567.890 ms  hello\n");
}

// The start-up of the library: phases inside phases, each closed in turn.
TEST(PhaseTimings, NestedPhasesKeepTheirDepthAndDuration) {
    PhaseTimings timings;
    feed(timings, {{0, start(kInit)},
                   {100, start(kStartup)},
                   {200, start(kPath)},
                   {1200, end(kPath)},
                   {1300, start(kLoad)},
                   {41300, end(kLoad)},
                   {41400, start(kCreate)},
                   {141400, end(kCreate)},
                   {141500, start(kRegister)},
                   {142000, end(kRegister)},
                   {142100, end(kStartup)},
                   {150000, end(kInit)}});
    // Rows come in the order of the STARTs, so the outermost phase is first although it ends last.
    // kLoad runs from 1300 to 41300 us: start 1.3, duration 40.0.
    EXPECT_THAT(rows(timings), ElementsAre(IsRow(kInit, 0, 0.0, 150.0),
                                           IsRow(kStartup, 1, 0.1, 142.0),
                                           IsRow(kPath, 2, 0.2, 1.0),
                                           IsRow(kLoad, 2, 1.3, 40.0),
                                           IsRow(kCreate, 2, 41.4, 100.0),
                                           IsRow(kRegister, 2, 141.5, 0.5)));

    // The group shared by the phases moves into the heading and the rows keep the short names,
    // indented by two blanks per level. The start column is as wide as its widest number, while
    // the duration column has at least the 12 characters of "not finished", even when no row says
    // so.
    EXPECT_THAT(lines(timings.summary()),
                ElementsAre("[lmx perf] start-up phases of Native - JVM, in ms from the first marker:",
                            "[lmx perf]   start      duration  phase",
                            "[lmx perf]   0.000       150.000  " + kInit,
                            "[lmx perf]   0.100       142.000    " + kStartup,
                            "[lmx perf]   0.200         1.000      " + kPath,
                            "[lmx perf]   1.300        40.000      " + kLoad,
                            "[lmx perf]  41.400       100.000      " + kCreate,
                            "[lmx perf] 141.500         0.500      " + kRegister,
                            "[lmx perf] 12 markers over 150.000 ms"));
}

// What the recorder spends on a line falls between that marker and the next: it is left out
// of the next line's time and of every duration after it, and the table says how much.
TEST(PhaseTimings, RecorderTimeIsLeftOutOfLaterTimes) {
    PhaseTimings timings;
    timings.add(microseconds(1000), start(kInit));
    timings.addRecorderTime(microseconds(30));
    // 1130 - 1000 - 30 = 100 us, shown as 0.100 ms.
    EXPECT_EQ(timings.add(microseconds(1130), start(kPath)), "[lmx perf]     0.100 ms  " + start(kPath) + "\n");
    timings.addRecorderTime(microseconds(20));
    // Recorder times add up: 50 us have been spent by now, so this END counts as 2150 - 1000 - 50
    // = 1100 us, 1.0 ms after its START at 100 us.
    timings.add(microseconds(2150), end(kPath));
    timings.addRecorderTime(microseconds(50));
    timings.add(microseconds(3100), end(kInit));
    EXPECT_THAT(rows(timings), ElementsAre(IsRow(kInit, 0, 0.0, 2.0), IsRow(kPath, 1, 0.1, 1.0)));
    // With 100 us spent in total, the last marker lies at 3100 - 1000 - 100 = 2000 us. The closing
    // line about the recorder belongs to runs that reported such time; the nested run above
    // reported none and its table ends with the marker count.
    EXPECT_THAT(lines(timings.summary()),
                ElementsAre(HasSubstr("start-up phases"), HasSubstr("duration"), HasSubstr(kInit), HasSubstr(kPath),
                            "[lmx perf] 4 markers over 2.000 ms",
                            "[lmx perf] the recorder's own time, 0.100 ms, is left out of the times above"));
}

TEST(PhaseTimings, PhaseStartedAgainIsASecondOccurrence) {
    PhaseTimings timings;
    feed(timings, {{0, start(kStartup)},
                   {1000, start(kLoad)},
                   {3000, end(kLoad)},
                   {4000, end(kStartup)},
                   {10000, start(kStartup)},
                   {11000, start(kLoad)},
                   {11500, end(kLoad)},
                   {12000, end(kStartup)}});
    // The second round is back at depth 0 because the first kStartup had ended, and the durations
    // of the two rounds are not added together.
    EXPECT_THAT(rows(timings), ElementsAre(IsRow(kStartup, 0, 0.0, 4.0), IsRow(kLoad, 1, 1.0, 2.0),
                                           IsRow(kStartup, 0, 10.0, 2.0),
                                           IsRow(kLoad, 1, 11.0, 0.5)));
}

TEST(PhaseTimings, SamePhaseInsideItselfEndsInnermostFirst) {
    PhaseTimings timings;
    // The END at 2000 belongs to the START at 1000, which leaves the one at 5000 for the START at
    // 0. Pairing the oldest START first would give 2.0 and 4.0 instead of 5.0 and 1.0.
    feed(timings, {{0, start(kLoad)}, {1000, start(kLoad)}, {2000, end(kLoad)}, {5000, end(kLoad)}});
    EXPECT_THAT(rows(timings), ElementsAre(IsRow(kLoad, 0, 0.0, 5.0), IsRow(kLoad, 1, 1.0, 1.0)));
}

// A failed start-up: the inner phases never end, the outer ones may.
TEST(PhaseTimings, StartWithoutEndIsNotFinished) {
    PhaseTimings timings;
    // The END of kInit at 9000 has to reach past kCreate and kStartup, which are still open, to
    // find its START.
    feed(timings, {{0, start(kInit)},
                   {1000, start(kStartup)},
                   {2000, start(kCreate)},
                   {9000, end(kInit)},
                   {10000, start(kStartup)}});
    EXPECT_THAT(rows(timings), ElementsAre(IsRow(kInit, 0, 0.0, 9.0), IsRow(kStartup, 1, 1.0, -1),
                                           IsRow(kCreate, 2, 2.0, -1),
                                           // The outer END closed what was open inside it.
                                           IsRow(kStartup, 0, 10.0, -1)));
    const std::vector<std::string> summary = lines(timings.summary());
    // Two heading lines, four occurrences and the marker count. The check must stop the test when
    // it fails, because the lines below index into the vector.
    ASSERT_EQ(summary.size(), 7u);
    EXPECT_EQ(summary[3], "[lmx perf]  1.000  not finished    " + kStartup);
    EXPECT_EQ(summary[4], "[lmx perf]  2.000  not finished      " + kCreate);
    EXPECT_EQ(summary[5], "[lmx perf] 10.000  not finished  " + kStartup);

    // The occurrence given up when its parent ended stays unfinished; a later END belongs to
    // the one open now.
    timings.add(microseconds(1000000 + 12000), end(kStartup));
    // rows() builds a new vector on each call, so both checks see the state after the last END:
    // 12000 - 10000 us is 2.0 ms for the open occurrence, and the older one keeps its -1.
    EXPECT_THAT(rows(timings).back(), IsRow(kStartup, 0, 10.0, 2.0));
    EXPECT_THAT(rows(timings)[1], IsRow(kStartup, 1, 1.0, -1));
}

TEST(PhaseTimings, EndWithoutStartIsShownWhereItArrivedAndChangesNothing) {
    PhaseTimings timings;
    feed(timings, {{0, start(kStartup)}, {1000, end(kLoad)}, {2000, start(kCreate)},
                   {3000, end(kCreate)}, {4000, end(kStartup)}});
    // Two STARTs but three occurrences: the stray END gets an entry of its own.
    ASSERT_EQ(timings.occurrences().size(), 3u);
    // The flag is needed because the row's -1 alone cannot tell a stray END from a phase that
    // never ended.
    EXPECT_TRUE(timings.occurrences()[1].endWithoutStart);
    // The stray END takes the depth of the place where it arrived, inside kStartup, but opens
    // nothing: kCreate after it is at depth 1 too, not 2.
    EXPECT_THAT(rows(timings), ElementsAre(IsRow(kStartup, 0, 0.0, 4.0), IsRow(kLoad, 1, 1.0, -1),
                                           IsRow(kCreate, 1, 2.0, 1.0)));
    EXPECT_EQ(lines(timings.summary())[3],
              "[lmx perf] 1.000             -    " + kLoad + "  (END without START)");
    EXPECT_THAT(timings.summary(), Not(HasSubstr("not finished")));
}

TEST(PhaseTimings, OtherTextIsLeftOutOfTheTable) {
    PhaseTimings timings;
    feed(timings, {{0, "runtime home C:\\jre"}, {1000, "START-bad"}});
    EXPECT_TRUE(timings.occurrences().empty());
    // Without a phase there is no table at all, not even headings, although two lines have been
    // recorded.
    EXPECT_EQ(timings.summary(), "");

    feed(timings, {{2000, start(kLoad)}, {2500, "note"}, {3000, end(kLoad)}});
    const std::vector<std::string> summary = lines(timings.summary());
    ASSERT_EQ(summary.size(), 4u);
    // Times still count from the very first line.
    EXPECT_EQ(summary[2], "[lmx perf] 2.000         1.000  " + kLoad);
    // The count takes in each recorded line: two from the first feed and three from the second.
    // The two early texts and "note" are the three that are not phases.
    EXPECT_EQ(summary[3], "[lmx perf] 5 markers over 3.000 ms, 3 of them not phases");
}

TEST(PhaseTimings, PhasesOfDifferentKindsKeepTheirFullNames) {
    PhaseTimings timings;
    // "c" has no group in front, so the names share nothing that could go into the heading. rows()
    // is of no use here, since its fixed cut is longer than "c".
    feed(timings, {{0, "START - Native - JVM - a"}, {1000, "START - Native - Plugin - b"},
                   {2000, "END   - Native - Plugin - b"}, {3000, "START - c"}});
    const std::vector<std::string> summary = lines(timings.summary());
    ASSERT_EQ(summary.size(), 6u);
    EXPECT_EQ(summary[0], "[lmx perf] start-up phases, in ms from the first marker:");
    EXPECT_EQ(summary[2], "[lmx perf] 0.000  not finished  Native - JVM - a");
    // The first phase is still open, so this one and "c" are both indented as its children.
    EXPECT_EQ(summary[3], "[lmx perf] 1.000         1.000    Native - Plugin - b");
    EXPECT_EQ(summary[4], "[lmx perf] 3.000  not finished    c");
}

TEST(PhaseTimings, ColumnsWidenForLongTimes) {
    PhaseTimings timings;
    // A first marker at clock time zero must still fix the origin. If zero were taken for "not set
    // yet", the next marker would become the origin and its start would read 0.000.
    timings.add(nanoseconds(0), start(kInit));
    timings.add(milliseconds(123456789), start(kLoad));
    timings.add(milliseconds(123456789) + milliseconds(9876543210), end(kLoad));
    const std::vector<std::string> summary = lines(timings.summary());
    ASSERT_EQ(summary.size(), 5u);
    // 9876543210.000 has 14 characters, two more than the column's usual 12, so the title and "not
    // finished" move right with it.
    EXPECT_EQ(summary[1], "[lmx perf]         start        duration  phase");
    EXPECT_EQ(summary[2], "[lmx perf]         0.000    not finished  " + kInit);
    EXPECT_EQ(summary[3], "[lmx perf] 123456789.000  9876543210.000    " + kLoad);
}

}  // namespace
}  // namespace lmx::perf
