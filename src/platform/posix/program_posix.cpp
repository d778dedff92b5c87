// Program start, Linux only: posix_spawn with its attributes and file actions, and waitpid.
#include "platform/posix/program_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

// Builds up a description of the child before it exists, then has posix_spawn carry it out.
// executeNoWait fills one SpawnSettings, first with signal handling and then with file actions,
// and stops at the first step that gives an error number. Its ProcessInfo holds either a pid or
// that error, and waitForExit turns the pid into one int. executeAndWait chains the two and puts a
// failure from either into words.
extern char** environ;

namespace lmx::platform::posix {

namespace {

// The spawn's attributes and file actions, given back however the start ends.
class SpawnSettings {
public:
    SpawnSettings() {
        attributesMade_ = posix_spawnattr_init(&attributes_) == 0;
        actionsMade_ = posix_spawn_file_actions_init(&actions_) == 0;
    }
    ~SpawnSettings() {
        // Only what was initialised may be destroyed, so each half has its own flag.
        if (actionsMade_) posix_spawn_file_actions_destroy(&actions_);
        if (attributesMade_) posix_spawnattr_destroy(&attributes_);
    }
    // A copy would destroy the same attributes and actions a second time.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    bool made() const { return attributesMade_ && actionsMade_; }
    posix_spawnattr_t* attributes() { return &attributes_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
    bool attributesMade_ = false;
    bool actionsMade_ = false;
};

// The program's signals as a new process has them: every handler the default, none blocked;
// the ignored signals it keeps stay ignored.
int resetSignals(posix_spawnattr_t* attributes, const std::vector<int>& keptIgnored) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The handling of these two cannot be changed, so they are left out of the set.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // An ignored signal stays ignored across exec unless it is in this set, so leaving it out is
    // what keeps it.
    for (int signal : keptIgnored) sigdelset(&all, signal);
    if (int failed = posix_spawnattr_setsigmask(attributes, &none)) return failed;
    if (int failed = posix_spawnattr_setsigdefault(attributes, &all)) return failed;
    // Without these flags the spawn would disregard the mask and the set stored above.
    return posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

int setUpFiles(posix_spawn_file_actions_t* actions, const ProgramOptions& options) {
    const int flags = O_WRONLY | O_CREAT | (options.newOutputFilesOnly ? O_EXCL | O_NOFOLLOW : O_TRUNC);
    // File actions run in the order they are added, so relative output and error file names below
    // are resolved in the working folder.
    if (options.workingFolder != nullptr) {
        if (int failed = posix_spawn_file_actions_addchdir_np(actions, options.workingFolder)) return failed;
    }
    if (options.inputDescriptor >= 0) {
        if (int failed = posix_spawn_file_actions_adddup2(actions, options.inputDescriptor, 0)) return failed;
    }
    // A descriptor takes precedence: outputFile is not opened when both are given.
    if (options.outputDescriptor >= 0) {
        if (int failed = posix_spawn_file_actions_adddup2(actions, options.outputDescriptor, 1)) return failed;
    } else if (options.outputFile != nullptr) {
        if (int failed = posix_spawn_file_actions_addopen(actions, 1, options.outputFile, flags, 0600)) return failed;
    }
    if (options.errorFile != nullptr) {
        // One open shared through dup2 gives both streams a single file offset, so neither
        // overwrites the other. A second open would also fail under O_EXCL, as the first has just
        // made the file. Names are compared as text.
        const bool shared = options.outputFile != nullptr && std::strcmp(options.errorFile, options.outputFile) == 0;
        const int failed = shared ? posix_spawn_file_actions_adddup2(actions, 1, 2)
                                  : posix_spawn_file_actions_addopen(actions, 2, options.errorFile, flags, 0600);
        if (failed) return failed;
    }
    // Everything above the standard three stays with this process: a listening socket or a
    // lock's descriptor inherited by a long-lived program would outlive their owner.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
    return 0;
#endif
}

}  // namespace

ProcessInfo executeNoWait(const char* program, char* const arguments[], const ProgramOptions& options) {
    ProcessInfo process;
    SpawnSettings settings;
    if (!settings.made()) {
        process.error = ENOMEM;
        return process;
    }
    // The posix_spawn family returns its error number rather than setting errno, so the result is
    // stored directly.
    if ((process.error = resetSignals(settings.attributes(), options.keptIgnoredSignals)) != 0) return process;
    if ((process.error = setUpFiles(settings.actions(), options)) != 0) return process;
    char* const* environment = options.environment != nullptr ? options.environment : environ;
    pid_t child = -1;
    process.error = options.searchPath
                        ? posix_spawnp(&child, program, settings.actions(), settings.attributes(), arguments, environment)
                        : posix_spawn(&child, program, settings.actions(), settings.attributes(), arguments, environment);
    // The pid stays -1 after a failure, so started() is false whenever error is set.
    if (process.error == 0) process.pid = child;
    return process;
}

int waitForExit(const ProcessInfo& process, int* error) {
    // A pid of -1 would wait for any child at all.
    if (!process.started()) {
        if (error != nullptr) *error = ECHILD;
        return -1;
    }
    int status = 0;
    while (waitpid(process.pid, &status, 0) < 0) {
        // A signal handled in this process only interrupts the wait; the child is still to be
        // collected.
        if (errno == EINTR) continue;
        if (error != nullptr) *error = errno;
        return -1;
    }
    // A program ended by SIGKILL (9) gives 128 + 9 = 137, the same as one that exits with 137
    // itself.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int executeAndWait(const char* program, char* const arguments[], const ProgramOptions& options, std::string* error) {
    const ProcessInfo process = executeNoWait(program, arguments, options);
    // Holds the start's error, or 0 once started; waitForExit overwrites it only when the wait
    // fails. Exit statuses are 0 to 255, so -1 cannot come from the program itself.
    int failure = process.error;
    const int status = process.started() ? waitForExit(process, &failure) : -1;
    if (status == -1 && failure != 0 && error != nullptr) *error = std::strerror(failure);
    return status;
}

}  // namespace lmx::platform::posix
