/*
 * Runs isAbsolutePath over a table of paths for the platform the test is built for, and expects
 * true only where a path names the same folder whatever the current folder and drive are.
 */
#include "config/absolute_path.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/layout.h"

namespace lmx::testing {
namespace {

TEST(AbsolutePathTest, OnlyFoldersIndependentOfTheCurrentFolderAndDriveAreAbsolute) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const bool windows = platform::kPathSeparator == '\\';
    // "C:jre" hangs on the current folder of drive C, and "\Program Files" on the current drive,
    // so neither counts although both look rooted.
    const std::vector<Case> windowsCases = {
        {"C:\\", true},         {"z:\\Program Files", true}, {"\\\\server\\share\\jre", true},
        {"", false},            {"jre", false},              {".\\jre", false},
        {"\\Program Files", false}, {"C:jre", false},        {"C:", false},
        {"\\\\\\jre", false},   {"1:\\jre", false},          {"/opt/lumiox", false},
    };
    const std::vector<Case> linuxCases = {
        {"/", true}, {"/opt/lumiox", true}, {"", false}, {"opt/lumiox", false}, {"./lumiox", false},
        {"~/lumiox", false}, {" /opt", false}, {"C:\\", false},
    };
    for (const Case& c : windows ? windowsCases : linuxCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isAbsolutePath(c.path), c.absolute);
    }
}

}  // namespace
}  // namespace lmx::testing
