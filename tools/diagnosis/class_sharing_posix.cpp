// The archive's child process on Linux: the platform's program start, its output in a file,
// and its exit awaited.
#include <errno.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "class_sharing.h"
#include "platform/posix/program_posix.h"

namespace lmx::diagnosis::detail {

int runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& outputFile, std::string& error) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    platform::posix::ProgramOptions options;
    // Both outputs in one new file only, never through a link: whatever lies at the name stays
    // as it is.
    options.outputFile = outputFile.c_str();
    options.errorFile = outputFile.c_str();
    options.newOutputFilesOnly = true;
    return platform::posix::executeAndWait(program.c_str(), argv.data(), options, &error);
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
