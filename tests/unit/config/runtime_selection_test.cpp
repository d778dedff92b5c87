#include "config/runtime_selection.h"

#include <gtest/gtest.h>

#include <string>

#include "support/platform_fixture.h"

namespace lmx::testing {
namespace {

class RuntimeSelectionTest : public PlatformTest {
protected:
    char home[260];
    char args[1024];
    RuntimeSelection selection;
};

TEST_F(RuntimeSelectionTest, WithoutAConfiguredRuntimeThePluginHomeServesInItsShortForm) {
    const std::string longHome = defaultPluginHome();
    setJavaHome(longHome);
    fake::setShortPath(longHome, "SHORTH~1");
    EXPECT_TRUE(selection.GetRuntimeHome(home));
    EXPECT_STREQ(home, "SHORTH~1");
    EXPECT_TRUE(selection.GetPluginHome(home));
    EXPECT_STREQ(home, "SHORTH~1");
    EXPECT_TRUE(selection.GetRuntimeArgs(args));
    EXPECT_STREQ(args, "");
    EXPECT_FALSE(selection.isJdk());
}

TEST_F(RuntimeSelectionTest, PluginHomeFolderThatDoesNotExistIsGivenAsRead) {
    const std::string missing = path({defaultPluginHome(), "gone"});
    fake::registry(platform::Hive::LocalMachine)
        .setValue(kProductKey, "JavaHome", platform::RegistryValue::string(missing));
    EXPECT_TRUE(selection.GetPluginHome(home));
    EXPECT_EQ(std::string(home), missing);
}

TEST_F(RuntimeSelectionTest, UnreadableJavaHomeLeavesTheRuntimeHomeEmpty) {
    EXPECT_FALSE(selection.GetPluginHome(home));
    EXPECT_STREQ(home, "");
    EXPECT_TRUE(selection.GetRuntimeHome(home));
    EXPECT_STREQ(home, "");
}

TEST_F(RuntimeSelectionTest, TheRuntimeIsChosenOnce) {
    setJavaHome(defaultPluginHome());
    selection.GetRuntimeHome(home);
    setJavaHome(path({defaultPluginHome(), "other"}));
    selection.GetRuntimeHome(home);
    EXPECT_EQ(std::string(home), defaultPluginHome());
    // The plug-in home itself is read afresh.
    selection.GetPluginHome(home);
    EXPECT_EQ(std::string(home), path({defaultPluginHome(), "other"}));
}

}  // namespace
}  // namespace lmx::testing
