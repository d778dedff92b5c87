// A performance recorder for tests: remembers every marker and how often it was asked.
#pragma once

#include <string>
#include <vector>

#include "perf/deploy_perf.h"

namespace lmx::testing {

class RecordingRecorder final : public DeployPerf {
public:
    void reserved() override {}
    void mark(const char* text) override { marks.emplace_back(text); }
    uint8_t isEnabled() override {
        ++enabledQuestions;
        return enabled;
    }

    uint8_t enabled = 1;  // the byte isEnabled answers
    int enabledQuestions = 0;
    std::vector<std::string> marks;
};

// The recorder that the fake performance library's GetDeployPerf hands out (null: none), and
// how often it was called.
extern RecordingRecorder* deployRecorder;
extern int getDeployPerfCalls;
DeployPerf* fakeGetDeployPerf();

}  // namespace lmx::testing
