// The performance recorder library (deploy.dll, libdeploy.so). The library finds it at start-up
// and, when present, hands each START/END marker of its start-up phases to the object that
// GetDeployPerf answers. Each marker is written to standard error as it arrives, with the time
// since the first one; when the process ends (or the library is unloaded), a table of the phases
// and their durations follows. The recorder's own time, from a marker's arrival to the end of
// its writing, is left out of every later time shown.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "perf/deploy_perf.h"
#include "phase_timings.h"

#ifdef _WIN32
#define LMX_DEPLOY_EXPORT __declspec(dllexport)
#else
#define LMX_DEPLOY_EXPORT __attribute__((visibility("default")))
#endif

namespace {

void printSummaryAtExit();

class Recorder final : public lmx::DeployPerf {
public:
    void reserved() override {}

    void mark(const char* text) override {
        if (!text) return;
        const std::chrono::nanoseconds arrived = now();
        std::lock_guard<std::mutex> guard(lock_);
        if (!exitHookSet_) {
            exitHookSet_ = true;
            std::atexit(printSummaryAtExit);
        }
        const std::string line = timings_.add(arrived, text);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        timings_.addRecorderTime(now() - arrived);
    }

    uint8_t isEnabled() override { return 1; }

    void printSummary() {
        // At process end another thread may have been stopped while holding the lock (Windows
        // ends the other threads before unloading libraries): wait a little, never for good.
        std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
        for (int tries = 0; !guard.owns_lock() && tries < 50; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            guard.try_lock();
        }
        if (!guard.owns_lock()) {
            std::fputs("[lmx perf] no summary: a marker was being written\n", stderr);
        } else {
            std::fputs(timings_.summary().c_str(), stderr);
            // Where the times above begin, for a program that timed the same process from
            // outside on the same clock.
            if (const auto origin = timings_.origin()) {
                const std::string line = "[lmx perf] the first marker arrived at " + std::to_string(origin->count()) +
                                         " ns of the steady clock\n";
                std::fputs(line.c_str(), stderr);
            }
        }
        std::fflush(stderr);
    }

private:
    static std::chrono::nanoseconds now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    std::mutex lock_;
    lmx::perf::PhaseTimings timings_;
    bool exitHookSet_ = false;
};

// Never destroyed, so that a marker or the summary at exit never meets a destroyed object.
Recorder& recorder() {
    static Recorder* const instance = new Recorder;
    return *instance;
}

void printSummaryAtExit() { recorder().printSummary(); }

}  // namespace

extern "C" LMX_DEPLOY_EXPORT lmx::DeployPerf* GetDeployPerf() { return &recorder(); }
