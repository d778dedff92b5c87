// The one process API of the posix backend, on the real system: what a started program gets
// and what its caller sees of its end.
#include "platform/posix/program_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lmx::platform::posix {
namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lmx-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Runs the program with the arguments (the first is its name) and the options.
    int run(std::vector<std::string> arguments, ProgramOptions options = {}, std::string* error = nullptr) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        return executeAndWait(argv[0], argv.data(), options, error);
    }
    // A shell script run as the program, with its output in a file of the folder.
    int script(const std::string& text, ProgramOptions options = {}) {
        output = dir + "/out";
        options.outputFile = output.c_str();
        options.errorFile = output.c_str();
        return run({"/bin/sh", "-c", text}, options);
    }
    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir;
    std::string output;
};

// A descriptor this process left open for its children is not theirs: only 0, 1 and 2 pass.
TEST_F(ProgramTest, ProgramGetsOnlyTheStandardDescriptors) {
    const int inherited = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
    ASSERT_GT(inherited, 2);
    const std::string fd = std::to_string(inherited);
    EXPECT_EQ(script("/bin/ls /proc/$$/fd/" + fd + " >/dev/null 2>&1 && exit 7; "
                     "/bin/ls /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 >/dev/null || exit 8"),
              0)
        << read(output);
    ::close(inherited);
}

// A program spoken to through pipes: its standard input and output are the descriptors given,
// and the two pipe ends the parent keeps are not inherited.
TEST_F(ProgramTest, StandardInputAndOutputCanBeDescriptors) {
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    ProgramOptions options;
    options.inputDescriptor = toChild[0];
    options.outputDescriptor = fromChild[1];
    char* const argv[] = {const_cast<char*>("/bin/cat"), nullptr};
    const ProcessInfo cat = executeNoWait(argv[0], argv, options);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ASSERT_TRUE(cat.started()) << cat.error;
    const std::string line = "through the pipes\n";
    EXPECT_EQ(::write(toChild[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(toChild[1]);  // cat ends only if no other copy of the write end is left
    std::string echoed;
    char buffer[64];
    for (ssize_t got; (got = ::read(fromChild[0], buffer, sizeof buffer)) > 0;) echoed.append(buffer, got);
    ::close(fromChild[0]);
    EXPECT_EQ(echoed, line);
    EXPECT_EQ(waitForExit(cat), 0);
}

// Ignored and blocked signals of this thread are not the program's, unless it is told to keep
// an ignored one; a signal's end is reported as a shell reports it.
TEST_F(ProgramTest, ProgramStartsWithDefaultSignalsAndItsEndBySignalIsReported) {
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &old), 0);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);

    const std::string nothingBlocked =
        "while read key value; do [ \"$key\" = SigBlk: ] && [ \"$value\" = 0000000000000000 ] && clear=1; "
        "done < /proc/$$/status; [ -n \"$clear\" ] || exit 9; ";
    EXPECT_EQ(script(nothingBlocked + "kill -TERM $$; exit 0"),
              128 + SIGTERM)
        << read(output);
    ProgramOptions keep;
    keep.keptIgnoredSignals = {SIGTERM};
    EXPECT_EQ(script("kill -TERM $$; exit 3", keep), 3);

    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::sigaction(SIGTERM, &old, nullptr);
}

// No shell comes between: an argument reaches the program as it is written.
TEST_F(ProgramTest, ArgumentsReachTheProgramAsWritten) {
    const std::string touched = dir + "/touched";
    const std::string argument = "a  b; $(touch " + touched + ") `touch " + touched + "` *";
    ProgramOptions options;
    const std::string out = dir + "/echo";
    options.outputFile = out.c_str();
    options.workingFolder = dir.c_str();
    EXPECT_EQ(run({"/bin/echo", argument}, options), 0);
    EXPECT_EQ(read(out), argument + "\n");
    EXPECT_NE(::access(touched.c_str(), F_OK), 0);
}

TEST_F(ProgramTest, StartFailuresGiveTheirReason) {
    struct Case {
        const char* name;
        std::string program;
        bool searchPath;
        bool existingOutput;
        bool linkedOutput;
        std::string reason;  // empty: it runs
    };
    const Case kCases[] = {
        {"missing program", "/no/such/program", false, false, false, "No such file or directory"},
        {"bare name without the search", "true", false, false, false, "No such file or directory"},
        {"bare name found on PATH", "true", true, false, false, ""},
        {"output file already there", "/bin/true", false, true, false, "File exists"},
        {"output file a link", "/bin/true", false, false, true, "File exists"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/new-output";
        const std::string target = dir + "/target";
        ::unlink(out.c_str());
        std::ofstream(target) << "kept";
        if (c.existingOutput) std::ofstream(out) << "kept";
        if (c.linkedOutput) {
            ASSERT_EQ(::symlink(target.c_str(), out.c_str()), 0);
        }
        ProgramOptions options;
        options.searchPath = c.searchPath;
        options.outputFile = out.c_str();
        options.newOutputFilesOnly = true;
        std::string error;
        const int status = run({c.program}, options, &error);
        EXPECT_EQ(status, c.reason.empty() ? 0 : -1);
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(read(target), "kept");
        if (c.existingOutput) {
            EXPECT_EQ(read(out), "kept");
        }
    }
}

// The library's use returns at once and is never waited for; a caller that waits gets the
// exit status, and a process that is no child of this one fails the wait.
TEST_F(ProgramTest, WaitingGivesTheExitStatusAndNeedsAChild) {
    char program[] = "/bin/sh";
    char dashC[] = "-c";
    char text[] = "exit 42";
    char* arguments[] = {program, dashC, text, nullptr};
    const ProcessInfo started = executeNoWait(program, arguments);
    ASSERT_TRUE(started.started()) << started.error;
    EXPECT_EQ(waitForExit(started), 42);
    int error = 0;
    EXPECT_EQ(waitForExit(started, &error), -1);
    EXPECT_EQ(error, ECHILD);
    EXPECT_EQ(waitForExit(ProcessInfo{}, &error), -1);
}

}  // namespace
}  // namespace lmx::platform::posix
