// The archive's child process on Windows: CreateProcessA with its output in a file, then a wait.
#include <windows.h>

#include "class_sharing.h"
#include "platform/unique_handle.h"

namespace lmx::diagnosis::detail {

namespace {

// One argument quoted so that the C runtime's command-line parser gives it back unchanged:
// backslashes count only before a quote, where each is doubled.
std::string quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string systemMessage(DWORD code) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
    return length == 0 ? "error " + std::to_string(code) : std::string(text, length);
}

}  // namespace

void closeKernelHandle(HANDLE handle) { CloseHandle(handle); }
using KernelHandle = platform::UniqueHandle<HANDLE, closeKernelHandle>;

int runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& outputFile, std::string& error) {
    std::string commandLine = quoted(program);
    for (const std::string& argument : arguments) commandLine += " " + quoted(argument);

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    // A new file only: whatever lies at the name, a link included, stays as it is.
    const HANDLE opened = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        error = outputFile + ": " + systemMessage(GetLastError());
        return -1;
    }
    KernelHandle output(opened);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION process = {};
    // No console window of its own: what it prints goes to the file.
    const BOOL created = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    const DWORD createError = GetLastError();
    output.reset();  // the child holds its own copy
    if (!created) {
        error = systemMessage(createError);
        return -1;
    }
    KernelHandle thread(process.hThread);
    KernelHandle child(process.hProcess);
    DWORD status = 0;
    if (WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(child.get(), &status)) {
        error = systemMessage(GetLastError());
        return -1;
    }
    // A fault's status (0xC0000005 and the like) is not one of the child's own.
    return status > 255 ? 128 + static_cast<int>(status & 0x7F) : static_cast<int>(status);
}

std::string makePrivateFolder(std::string& error) {
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) {
        error = "no temporary folder: " + systemMessage(GetLastError());
        return std::string();
    }
    // CreateDirectoryA makes a folder only where nothing at all has the name yet, a link or a
    // junction included: the folder made is this process's own, whatever others prepared.
    const std::string stem = std::string(temp) + "lmx-cds-archive-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount()) + "-";
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::string folder = stem + std::to_string(attempt);
        if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
        const DWORD failure = GetLastError();
        if (failure != ERROR_ALREADY_EXISTS) {
            error = folder + ": " + systemMessage(failure);
            return std::string();
        }
    }
    error = stem + "*: every name is taken";
    return std::string();
}

}  // namespace lmx::diagnosis::detail
