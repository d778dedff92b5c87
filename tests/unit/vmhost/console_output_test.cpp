#include <gtest/gtest.h>

#include <cstdarg>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "vmhost/java_vm_launcher.h"

namespace lmx {
namespace {

// Calls the hook the way the VM does: with a format and its argument list.
jint vmPrints(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    jint result = consoleVfprintf(stdout, format, arguments);
    va_end(arguments);
    return result;
}

class ConsoleOutputTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(ConsoleOutputTest, FormatsAndWritesToTheConsole) {
    EXPECT_EQ(vmPrints("%s %d\n", "heap", 42), 0);
    EXPECT_EQ(fake::consoleOutput(), "heap 42\n");
}

TEST_F(ConsoleOutputTest, WritesOutputLongerThanItsBufferWhole) {
    const std::string longLine(50000, 'z');
    vmPrints("[%s]", longLine.c_str());
    EXPECT_EQ(fake::consoleOutput(), "[" + longLine + "]");
}

TEST_F(ConsoleOutputTest, CallsFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string body(30000, static_cast<char>('a' + t));
            for (int i = 0; i < kLinesEach; ++i) vmPrints("%s\n", body.c_str());
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::istringstream lines(fake::consoleOutput());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.size(), 30000u);
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << count << " mixes threads";
    }
    EXPECT_EQ(count, kThreads * kLinesEach);
}

}  // namespace
}  // namespace lmx
