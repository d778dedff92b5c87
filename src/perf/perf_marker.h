// Start-up performance markers: each phase of the VM start-up is bracketed by a START and an
// END line, handed to the optional recorder of the performance library. A marker never fails
// and reports nothing; without a willing recorder it costs one test of the state.
#pragma once

#define LMX_MARKER_START "START - Native - JVM - "
#define LMX_MARKER_END "END   - Native - JVM - "

#include <atomic>

namespace lmx {

namespace perf::detail {
// True once the markers are dropped for good: the one test that a dropped marker costs, made
// where the marker stands.
extern std::atomic<bool> markersOff;
// The set-up on the first marker, then the recorder's mark or nothing.
void markOrDecide(const char* text);
}  // namespace perf::detail

// The first call of the process looks for the recorder once; every call then passes the text
// to it, or drops it.
inline void PerfMarker(const char* text) {
    // Off is final, so a stale answer only sends one marker the long way.
    if (perf::detail::markersOff.load(std::memory_order_relaxed)) return;
    perf::detail::markOrDecide(text);
}

namespace markers {

// The START and END texts of one phase.
struct Phase {
    const char* start;
    const char* end;
};

#define LMX_PHASE(name, text)                                        \
    constexpr const char kStart##name[] = LMX_MARKER_START text;     \
    constexpr const char kEnd##name[] = LMX_MARKER_END text;         \
    constexpr Phase k##name##Phase{kStart##name, kEnd##name};

LMX_PHASE(Initialization, "Plug-in Java VM initialization phase")
LMX_PHASE(VmStartup, "Plug-in Java VM startup")
LMX_PHASE(AddToPath, "adding Java home and current directory to PATH")
LMX_PHASE(LoadVmLibrary, "load Java VM library (jvm.dll)")
LMX_PHASE(CreateJavaVM, "call JNI function JNI_CreateJavaVM")
LMX_PHASE(RegisterNatives, "register common JNI methods")
LMX_PHASE(InitEnvironment, "invoke JavaRunTime.initEnvironment")
LMX_PHASE(ConsoleInitialization, "Java console initialization")

#undef LMX_PHASE

}  // namespace markers

// One phase of the start-up, marked as a scoped pair: the START on construction, the END
// when the phase is marked a success. The destructor marks nothing, so that a phase left by an
// exception or an early failure shows its START without an END.
class PhaseMarker {
public:
    explicit PhaseMarker(const markers::Phase& phase) : end_(phase.end) { PerfMarker(phase.start); }
    PhaseMarker(const PhaseMarker&) = delete;
    PhaseMarker& operator=(const PhaseMarker&) = delete;

    // Marks the END, once however often it is called.
    void succeeded() {
        if (end_ == nullptr) return;
        PerfMarker(end_);
        end_ = nullptr;
    }

private:
    const char* end_;
};

namespace perf {
// Forgets the recorder decision, so that a unit test can run the one-time set-up again.
// The recorder and its library are not released (they never are).
void resetForTesting();
}  // namespace perf

}  // namespace lmx
