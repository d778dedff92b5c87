/*
 * Resets the fake platform, the performance state, the fake VM and the recorder's globals before
 * each test, and detaches the module after it. The helpers add files, registry values and modules
 * to that fresh platform, so anything laid out before SetUp is lost. VM libraries are registered
 * under the very path that vmLibraryPath formats.
 */
#include "support/platform_fixture.h"

#include "module/module_state.h"
#include "perf/perf_marker.h"
#include "platform/registry.h"

namespace lmx::testing {

void PlatformTest::SetUp() {
    fake::reset();
    perf::resetForTesting();
    FakeJvm::reset();
    deployRecorder = nullptr;
    getDeployPerfCalls = 0;
}

void PlatformTest::TearDown() {
    // Every test leaves the module as a new load would find it.
    module::processDetach();
}

void PlatformTest::setJavaHome(const std::string& home) {
    fake::addFile(home);
    fake::registry(platform::Hive::LocalMachine)
        .setValue(kProductKey, "JavaHome", platform::RegistryValue::string(home));
}

std::string PlatformTest::vmLibraryPath(const std::string& home, const std::string& kind) const {
    char formatted[1024];
    // Any kind other than "client" gives the server path, a misspelt one included.
    const char* format = kind == "client" ? platform::kClientVmPathFormat : platform::kServerVmPathFormat;
    std::snprintf(formatted, sizeof formatted, format, home.c_str(), platform::kVmLibraryFileName);
    return formatted;
}

fake::Module& PlatformTest::installVmLibrary(const std::string& home, const std::string& kind,
                                             const std::string& without) {
    return fake::addModule(vmLibraryPath(home, kind), jvm().exports(without));
}

fake::Module& PlatformTest::installRecorder(const std::string& home, RecordingRecorder* recorder) {
    // Kept as a bare pointer: the recorder must outlive its use.
    deployRecorder = recorder;
    return fake::addModule(home + platform::kDeployLibrarySuffix,
                           {{"GetDeployPerf", reinterpret_cast<void*>(&fakeGetDeployPerf)}});
}

}  // namespace lmx::testing
