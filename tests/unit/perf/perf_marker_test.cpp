/*
 * Checks how performance markers reach a recorder handed out by a library below the Java home. The
 * first PerfMarker call reads the environment, looks for the library and asks its recorder; later
 * calls live with that outcome, whether it was good or bad. Home, library and variable must
 * therefore be in place before the first marker, and a test with a table calls SetUp again for
 * each row to begin afresh. The recorders belong to the tests, which read the marks and questions
 * collected in them. The last test covers PhaseMarker, which writes such markers from its
 * constructor and from succeeded.
 */
#include "perf/perf_marker.h"

#include <gtest/gtest.h>

#include <string>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

constexpr char kFirst[] = "START - Native - JVM - Plug-in Java VM initialization phase";
constexpr char kSecond[] = "START - Native - JVM - Plug-in Java VM startup";

class PerfMarkerTest : public PlatformTest {
protected:
    // Also called from inside the tests, once for each table row, because the outcome of the first
    // marker would otherwise carry over into the next row.
    void SetUp() override {
        PlatformTest::SetUp();
        home = defaultPluginHome();
        setJavaHome(home);
    }

    // Needs a library installed below home first: the lookup's result is dereferenced without a
    // check.
    fake::Module& library() { return *fake::module(home + platform::kDeployLibrarySuffix); }

    std::string home;
    RecordingRecorder recorder;
};

// The comparison ignores letter case but takes the whole word: "FaLsE" switches recording off,
// while "falsely" leaves it on.
TEST_F(PerfMarkerTest, OnlyTheWordFalseOrNoVariableSwitchesRecordingOff) {
    struct Case {
        const char* value;  // null: unset
        bool recording;
    };
    const Case cases[] = {
        {nullptr, false}, {"false", false}, {"FALSE", false}, {"FaLsE", false},
        {"", true},       {"0", true},      {"no", true},     {"true", true},
        {"falsely", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "<unset>" : c.value);
        SetUp();
        // A recorder for this row alone, since SetUp does not clear the fixture's recorder and its
        // marks would add up over the rows.
        RecordingRecorder fresh;
        installRecorder(home, &fresh);
        // Set after SetUp and before the first marker, which is when the variable is read.
        if (c.value != nullptr) fake::setEnv("DEPLOY_PERF_ENABLED", c.value);
        PerfMarker(kFirst);
        PerfMarker(kSecond);
        // The library is loaded and asked for its recorder in every case.
        EXPECT_EQ(getDeployPerfCalls, 1);
        EXPECT_EQ(library().loadCount, 1);
        EXPECT_EQ(fresh.marks.size(), c.recording ? 2u : 0u);
    }
}

TEST_F(PerfMarkerTest, WillingRecorderGetsEveryMarkerInOrderFromTheFirst) {
    installRecorder(home, &recorder);
    fake::setEnv("DEPLOY_PERF_ENABLED", "1");
    PerfMarker(kFirst);
    PerfMarker(kSecond);
    PerfMarker(kFirst);
    EXPECT_EQ(recorder.marks, std::vector<std::string>({kFirst, kSecond, kFirst}));
    // One question for three markers: the recorder's consent is asked for once and then kept.
    EXPECT_EQ(recorder.enabledQuestions, 1);
}

// The variable is unset at the first marker and set before the second. Even the second mark is
// missing, so the early answer stands.
TEST_F(PerfMarkerTest, TheVariableIsReadOnce) {
    installRecorder(home, &recorder);
    PerfMarker(kFirst);
    fake::setEnv("DEPLOY_PERF_ENABLED", "true");
    PerfMarker(kSecond);
    EXPECT_TRUE(recorder.marks.empty());
}

TEST_F(PerfMarkerTest, MissingHomeOrLibraryDropsMarkersWithoutLookingAgain) {
    struct Case {
        const char* name;
        bool javaHome;
        bool library;
    };
    const Case cases[] = {{"no JavaHome", false, true}, {"no performance library", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Clears the whole hive, so the library installed for this row exists but nothing leads to
        // it.
        if (!c.javaHome) fake::registry(platform::Hive::LocalMachine).clear();
        if (c.library) installRecorder(home, &recorder);
        fake::setEnv("DEPLOY_PERF_ENABLED", "true");
        PerfMarker(kFirst);
        // Taken after the first marker, which may search. The second marker must then add neither
        // a registry open nor a load attempt.
        const int opens = fake::registryOpenCount();
        const int loads = fake::loadAttempts();
        PerfMarker(kSecond);
        EXPECT_EQ(fake::registryOpenCount(), opens);
        EXPECT_EQ(fake::loadAttempts(), loads);
        EXPECT_EQ(getDeployPerfCalls, 0);
    }
}

// An empty home would load the recorder from below the root of the current drive, a relative
// one from below the host's current folder: no recorder is looked for at all, even though a
// library lies there (recording off or on alike).
TEST_F(PerfMarkerTest, EmptyOrRelativeJavaHomeLoadsNoRecorder) {
    for (const char* javaHome : {"", "lumiox"}) {
        SCOPED_TRACE(javaHome);
        SetUp();
        fake::registry(platform::Hive::LocalMachine)
            .setValue(kProductKey, "JavaHome", platform::RegistryValue::string(javaHome));
        // The library lies exactly where such a home would lead, so zero load attempts show that
        // the home was refused, not that the library was missing.
        installRecorder(javaHome, &recorder);
        PerfMarker(kFirst);
        PerfMarker(kSecond);
        EXPECT_EQ(fake::loadAttempts(), 0);
        EXPECT_EQ(getDeployPerfCalls, 0);
    }
}

TEST_F(PerfMarkerTest, LibraryWithoutTheExportIsUnloadedAtOnce) {
    fake::Module& bare = fake::addModule(home + platform::kDeployLibrarySuffix);
    fake::setEnv("DEPLOY_PERF_ENABLED", "true");
    PerfMarker(kFirst);
    // The two counters together tell the story: loaded once in all, and no load left open.
    EXPECT_EQ(bare.loadsEver, 1);
    EXPECT_EQ(bare.loadCount, 0);
}

// Declining differs from a missing export: the library stays loaded, but no mark is passed on and
// the question is not repeated.
TEST_F(PerfMarkerTest, DecliningRecorderKeepsTheLibraryAndIsNotAskedAgain) {
    struct Case {
        const char* name;
        bool nullRecorder;
        uint8_t answer;  // isEnabled's byte
    };
    // Only 1 is a yes: any other byte declines.
    for (const Case& c : {Case{"null recorder", true, 1}, Case{"isEnabled 0", false, 0}, Case{"isEnabled 2", false, 2},
                          Case{"isEnabled 255", false, 255}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        RecordingRecorder declining;
        declining.enabled = c.answer;
        // A null recorder cannot be asked anything, so its answer of 1 plays no part and its row
        // expects zero questions.
        installRecorder(home, c.nullRecorder ? nullptr : &declining);
        fake::setEnv("DEPLOY_PERF_ENABLED", "true");
        PerfMarker(kFirst);
        PerfMarker(kSecond);
        EXPECT_EQ(library().loadCount, 1);
        EXPECT_EQ(getDeployPerfCalls, 1);
        EXPECT_EQ(declining.enabledQuestions, c.nullRecorder ? 0 : 1);
        EXPECT_TRUE(declining.marks.empty());
    }
}

TEST_F(PerfMarkerTest, JavaHomeWithoutRoomForTheLibraryNameIsRefused) {
    // 259 characters fill the 260-byte buffer: no room for the library's name after them.
    const std::string longHome = path({defaultPluginHome(), std::string(258 - defaultPluginHome().size(), 'h')});
    // The padding leaves room for the separator: home size + 1 + (258 - home size) makes 259, and
    // the terminator takes the last byte.
    setJavaHome(longHome);
    installRecorder(longHome, &recorder);
    fake::setEnv("DEPLOY_PERF_ENABLED", "true");
    PerfMarker(kFirst);
    EXPECT_EQ(fake::loadAttempts(), 0);
    EXPECT_TRUE(recorder.marks.empty());
}

// A phase marks its START on entry and its END only when marked a success, once: a phase
// left early, by a return or an exception, shows its START alone.
TEST_F(PerfMarkerTest, PhaseMarkerEndsOnlyAPhaseMarkedASuccess) {
    installRecorder(home, &recorder);
    fake::setEnv("DEPLOY_PERF_ENABLED", "1");
    const markers::Phase& phase = markers::kVmStartupPhase;
    {
        // The constructor writes START and the first succeeded writes END; the second call adds
        // nothing.
        PhaseMarker marker(phase);
        marker.succeeded();
        marker.succeeded();
    }
    { PhaseMarker left(phase); }
    // The throw destroys the marker during unwinding, before the handler runs, so the check below
    // already sees everything it wrote.
    try {
        PhaseMarker thrown(phase);
        throw 1;
    } catch (int) {
    }
    // Four marks from three phases: START and END of the first, then one START each from the phase
    // left by its scope and the one left by the exception.
    EXPECT_EQ(recorder.marks, std::vector<std::string>({phase.start, phase.end, phase.start, phase.start}));
    EXPECT_EQ(std::string(phase.start), LMX_MARKER_START "Plug-in Java VM startup");
    EXPECT_EQ(std::string(phase.end), LMX_MARKER_END "Plug-in Java VM startup");
}

}  // namespace
}  // namespace lmx::testing
