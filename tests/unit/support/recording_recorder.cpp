/*
 * Counts each request for the recorder and answers the current pointer, null included.
 */
#include "support/recording_recorder.h"

namespace lmx::testing {

RecordingRecorder* deployRecorder = nullptr;
int getDeployPerfCalls = 0;

DeployPerf* fakeGetDeployPerf() {
    ++getDeployPerfCalls;
    return deployRecorder;
}

}  // namespace lmx::testing
