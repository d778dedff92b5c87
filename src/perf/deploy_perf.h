// The recorder object that the performance library (deploy.dll, libdeploy.so) hands out
// through its export GetDeployPerf. Only the layout of its table of virtual operations is
// fixed: slot 0 is not called, slot 1 records one marker line, slot 2 answers whether
// recording is wanted. No virtual destructor: it would take slots.
#pragma once

#include <cstdint>

namespace lmx {

class DeployPerf {
public:
    virtual void reserved() = 0;
    virtual void mark(const char* text) = 0;
    // A one-byte answer: 1 for yes. It is not declared bool, as a byte other than 0 and 1 is
    // no valid bool, and the recorder is code of another library.
    virtual uint8_t isEnabled() = 0;

protected:
    ~DeployPerf() = default;
};

// The export's name and signature.
#define LMX_DEPLOY_PERF_EXPORT "GetDeployPerf"
typedef DeployPerf* (*GetDeployPerfFunction)();

}  // namespace lmx
