// Running other programs, Linux only: the one way in which the library, the tools and the
// tests start a program. A program is always started directly, without a shell, with default
// signal handling (but for the ignored signals it is told to keep) and nothing blocked, and
// with none of this process's descriptors but the
// three standard ones (those it is given below in their place).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lmx::platform::posix {

struct ProgramOptions {
    // A program name without a slash is looked up on PATH; otherwise it is a path as given.
    bool searchPath = false;
    // Descriptors of this process that become the program's standard input and output (-1:
    // this process's own, or the output file below), for a program spoken to through pipes.
    int inputDescriptor = -1;
    int outputDescriptor = -1;
    // The file that standard output, and standard error, go to (null: this process's own). The
    // same name for both gives one file that both write to.
    const char* outputFile = nullptr;
    const char* errorFile = nullptr;
    // Output files made anew only, with mode 0600 and never through a link: the start fails
    // when something lies at the name. Otherwise a file there is emptied.
    bool newOutputFilesOnly = false;
    // The program's current folder (null: this process's).
    const char* workingFolder = nullptr;
    // Its environment, "NAME=value" entries ending in null (null: this process's).
    char* const* environment = nullptr;
    // Signals that this process ignores and the program is to ignore as well; every other
    // signal starts with its default handling.
    std::vector<int> keptIgnoredSignals;
};

// A program started, or the errno value that kept it from starting.
struct ProcessInfo {
    pid_t pid = -1;
    int error = 0;
    bool started() const { return pid > 0; }
};

// Starts the program with the arguments (argv, null at the end; the first is the program's
// own name) and returns at once. The caller waits for it (waitForExit) or has it collected.
ProcessInfo executeNoWait(const char* program, char* const arguments[], const ProgramOptions& options = {});

// Waits for the program's end. Its exit status; 128 and the signal's number for one ended by
// a signal, as a shell reports it; -1 when there is no such child, with the errno value in
// error (when given).
int waitForExit(const ProcessInfo& process, int* error = nullptr);

// Starts the program and waits for its end: its exit status as waitForExit gives it, or -1,
// with the reason in error (when given), when it could not be started or waited for.
int executeAndWait(const char* program, char* const arguments[], const ProgramOptions& options = {},
                   std::string* error = nullptr);

}  // namespace lmx::platform::posix
