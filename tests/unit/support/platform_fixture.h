// The fixture of unit tests that run the core against the in-memory platform: a new machine
// for every test, and helpers that lay out a plug-in home on it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/layout.h"
#include "platform/registry_store.h"
#include "support/fake_jvm.h"
#include "support/recording_recorder.h"

namespace lmx::testing {

// Joins path pieces with the build's separator.
inline std::string path(std::initializer_list<std::string> parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += platform::kPathSeparator;
        joined += part;
    }
    return joined;
}

// A backslash stands for itself in a properties value only when escaped.
inline std::string escapeBackslashes(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

inline std::string defaultPluginHome() {
    return platform::kPathSeparator == '\\' ? "C:\\Program Files\\Lumiox" : "/opt/lumiox";
}

constexpr char kProductKey[] = "SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04";

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Names the folder as "JavaHome" and lets it exist.
    void setJavaHome(const std::string& home);
    // A VM library below the home's client or server folder, with the fake VM's exports.
    fake::Module& installVmLibrary(const std::string& home, const std::string& kind, const std::string& without = "");
    std::string vmLibraryPath(const std::string& home, const std::string& kind) const;
    // The performance library of the home, handing out the recorder (null: none).
    fake::Module& installRecorder(const std::string& home, RecordingRecorder* recorder);

    FakeJvm& jvm() { return FakeJvm::instance(); }
};

}  // namespace lmx::testing
