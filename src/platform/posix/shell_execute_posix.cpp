// Program start, Linux only: the one spawner of the library (the control panel through
// shellExecute, the web browser), which starts a program directly, without a shell, and does
// not wait for it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop_state.h"
#include "platform/posix/program_start_posix.h"
#include "platform/shell_execute.h"

extern char** environ;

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
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    pid_t child = 0;
    bool started = posix_spawnp(&child, file, &actions, &attributes, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started) collectInBackground(child);
    return started;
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
