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

// The answer is vfprintf's: modern VMs take 0 or less for a failed write and stop decorating
// their log lines.
TEST_F(ConsoleOutputTest, FormatsWritesAndAnswersTheCharactersWritten) {
    EXPECT_EQ(vmPrints("%s %d\n", "heap", 42), 8);
    EXPECT_EQ(fake::consoleOutput(), "heap 42\n");
    EXPECT_EQ(vmPrints("%s", ""), 0);
}

TEST_F(ConsoleOutputTest, WritesOutputLongerThanItsBufferWhole) {
    const std::string longLine(50000, 'z');
    EXPECT_EQ(vmPrints("[%s]", longLine.c_str()), 50002);
    EXPECT_EQ(fake::consoleOutput(), "[" + longLine + "]");
}

TEST_F(ConsoleOutputTest, AFailedWriteAnswersANegativeNumber) {
    fake::setConsoleWritesFail(true);
    EXPECT_LT(vmPrints("%s\n", "lost"), 0);
    EXPECT_LT(vmPrints("[%s]", std::string(30000, 'z').c_str()), 0);
}

// Each thread writes lines of its own letter whose lengths go round just inside, just past
// and far past the hook's 20480-byte buffer: a line that is cut, mixes letters or comes out of
// its thread's order shows a call that did not reach the console whole and in one piece.
TEST_F(ConsoleOutputTest, CallsFromManyThreadsNeverInterleave) {
    constexpr size_t kBuffer = 20480;
    // Line lengths with the newline; the first is the longest text the buffer holds.
    const size_t kLengths[] = {kBuffer - 1, kBuffer, 3 * kBuffer};
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 30;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &kLengths] {
            for (int i = 0; i < kLinesEach; ++i) {
                const std::string body(kLengths[i % 3] - 1, static_cast<char>('a' + t));
                vmPrints("%s\n", body.c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::istringstream lines(fake::consoleOutput());
    std::string line;
    int count = 0;
    int linesOf[kThreads] = {};
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_FALSE(line.empty()) << "line " << count;
        const int t = line[0] - 'a';
        ASSERT_TRUE(t >= 0 && t < kThreads) << "line " << count;
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << count << " mixes threads";
        ASSERT_EQ(line.size() + 1, kLengths[linesOf[t] % 3]) << "line " << count << " is cut or out of order";
        ++linesOf[t];
    }
    EXPECT_EQ(count, kThreads * kLinesEach);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(linesOf[t], kLinesEach) << "thread " << t;
}

}  // namespace
}  // namespace lmx
