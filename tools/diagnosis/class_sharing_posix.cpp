// The archive's child process on Linux: posix_spawn, its output in a file, waitpid.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "class_sharing.h"

extern char** environ;

namespace lmx::diagnosis::detail {

int runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& outputFile, std::string& error) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A new file only, and never through a link: whatever lies at the name stays as it is.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = std::strerror(spawned);
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return -1;
    }
    // As a shell reports it: a process ended by a signal has 128 and the signal's number.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string makePrivateFolder(std::string& error) {
    // $TMPDIR as the C++ library reads it, unless that is unusable or relative: then /tmp.
    std::error_code unusable;
    std::filesystem::path temp = std::filesystem::temp_directory_path(unusable);
    if (unusable || !temp.is_absolute()) temp = "/tmp";
    std::string folder = (temp / "lmx-cds-archive-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700 under a name no one held before.
    if (mkdtemp(folder.data()) == nullptr) {
        error = folder + ": " + std::strerror(errno);
        return std::string();
    }
    return folder;
}

}  // namespace lmx::diagnosis::detail
