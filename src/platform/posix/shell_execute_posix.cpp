// Program start for the library, Linux only (the control panel through shellExecute, the web
// browser): the one process API's start, which the library never waits for.
#include <sys/wait.h>

#include <cerrno>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop_state.h"
#include "platform/posix/program_posix.h"
#include "platform/posix/program_start_posix.h"
#include "platform/shell_execute.h"

namespace lmx::platform {

namespace {

// The program lives on by itself; a thread of its own collects its exit, so that it never
// stays behind as a zombie. The desktop library is never unloaded, so the thread's code stays.
void collectInBackground(pid_t child) {
    try {
        std::thread([child] {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::exception&) {
        // No thread (none could be made, or no memory for one): the program was started all
        // the same, and its exit is collected when this process ends.
    }
}

}  // namespace

namespace posix {

LMX_DESKTOP_API bool startProgram(const char* file, char* const arguments[]) {
    ProgramOptions options;
    options.searchPath = true;
    const ProcessInfo process = executeNoWait(file, arguments, options);
    if (process.started()) collectInBackground(process.pid);
    return process.started();
}

}  // namespace posix

LMX_DESKTOP_API bool shellExecute(const char* file, const char* parameters, int show) {
    bool started = false;
    if (file != nullptr && file[0] != '\0') {
        std::string program = file;
        std::string argument = parameters != nullptr ? parameters : "";
        std::vector<char*> arguments{&program[0]};
        // The parameters are one argument, as they are: no shell splits or expands them.
        if (!argument.empty()) arguments.push_back(&argument[0]);
        arguments.push_back(nullptr);
        started = posix::startProgram(file, arguments.data());
    }
    desktop::detail::recordProgramStart(file, parameters, show, started);
    return started;
}

}  // namespace lmx::platform
