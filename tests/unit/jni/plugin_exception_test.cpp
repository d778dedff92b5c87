/*
 * Checks the message side of the plugin exceptions: how a stored text is cut when it is kept and
 * when it is copied out, and that the concrete type can be caught through its base.
 */
#include "jni/plugin_exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace lmx {
namespace {

// Below 40 bytes nothing is written; 40 bytes hold 39 characters and the NUL, and 101 hold all
// 100.
TEST(JavaVMExceptionTest, GetMessageCopiesCutsOrLeavesTheBuffer) {
    const std::string text(100, 'x');
    JavaVMException failure(text.c_str());
    struct Case {
        size_t size;
        std::string expected;
    };
    const Case cases[] = {
        {39, "untouched"},
        {40, std::string(39, 'x')},
        {101, text},
        {2048, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[2048];
        std::strcpy(buffer, "untouched");
        failure.getMessage(buffer, c.size);
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST(JavaVMExceptionTest, StoresAtMost1023Characters) {
    const std::string text(3000, 'y');
    JavaVMException failure(text.c_str());
    char buffer[4096];
    failure.getMessage(buffer, sizeof buffer);
    EXPECT_EQ(std::strlen(buffer), 1023u);
}

TEST(JavaVMExceptionTest, IsCaughtAsPluginException) {
    try {
        throw JavaVMException("caught");
    } catch (const PluginException& failure) {
        char buffer[64];
        failure.getMessage(buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "caught");
    }
}

}  // namespace
}  // namespace lmx
