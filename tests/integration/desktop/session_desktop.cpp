// The tests' private session bus and test desktop.
#include "desktop/session_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>


namespace lmx::testing {

namespace {

// Also bounds the wait for each command's answer, not just for start-up.
constexpr uint32_t kStartWaitMs = 20000;

}  // namespace

// If either pipe cannot be made, nothing is started and both descriptors stay -1, so the
// destructor has nothing to close.
ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps this process's ends out of the child. A child holding a copy of its own
    // input's write end would never see that input end.
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    platform::posix::ProgramOptions options;
    options.inputDescriptor = toChild[0];
    options.outputDescriptor = fromChild[1];
    // Not the test's own standard error: a child left behind by a test that crashed must not
    // hold the test runner's pipe open.
    options.errorFile = "/dev/null";
    // The argument vector needs writable, null-terminated strings, so it points into these copies,
    // which must stay unchanged until the call returns.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    process_ = platform::posix::executeNoWait(argv[0], argv.data(), options);
    // The child has its own duplicates of these ends. If the write end stayed open here, readLine
    // would not see the end of the output when the child exits.
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
}

ChildProcess::~ChildProcess() {
    // Closing the input first gives a child that reads it an end of file. The output stays open
    // until the child has been waited for, so its last writes still find a reader.
    if (input_ >= 0) close(input_);
    if (process_.started()) {
        kill(process_.pid, SIGTERM);
        platform::posix::waitForExit(process_);
    }
    if (output_ >= 0) close(output_);
}

bool ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    size_t written = 0;
    // A pipe may take only part of the text: if 4 of 10 bytes are written, the next round sends
    // the 6 from offset 4.
    while (written < text.size()) {
        const ssize_t result = write(input_, text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) return false;
        written += static_cast<size_t>(result);
    }
    return true;
}

std::optional<std::string> ChildProcess::readLine(uint32_t timeoutMs) {
    // Fixed once, so that output trickling in without a line end cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked at before the clock, so a line already buffered is returned even with a timeout
        // of 0. One read can bring several lines: from "a\nb\n" this call returns "a" and leaves
        // "b\n" for the next.
        const size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd descriptor{output_, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the deadline check, which decides
        // whether to wait again.
        if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t count = read(output_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<size_t>(count));
    }
}

PrivateBus::PrivateBus(const std::string& folder) {
    const std::string config = folder + "/bus.conf";
    // A session bus that anyone of this user may use, with no service directories: nothing is
    // started on demand (no notification daemon of the machine's own).
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path="
                          << folder
                          << "/bus</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    // The daemon ends with the test's process, also when the test crashes.
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/setpriv", "--pdeathsig", "TERM", "/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config,
        "--print-address=1"});
    if (!daemon_->started()) return;
    // The daemon prints its address on standard output, which is the pipe read here. If no line
    // comes, address_ stays empty and running() is false.
    std::optional<std::string> address = daemon_->readLine(kStartWaitMs);
    if (address) address_ = *address;
}

TestDesktop::TestDesktop(const DesktopSetup& setup)
    : process_([&] {
          // The child starts as process_ is constructed, so its arguments must be complete within
          // the initializer.
          std::vector<std::string> arguments{"/usr/bin/python3", LMX_TEST_DESKTOP_SCRIPT};
          if (setup.watcher) arguments.push_back("--watcher");
          if (setup.notifications) arguments.push_back("--notifications");
          arguments.push_back("--capabilities=" + setup.capabilities);
          return arguments;
      }()) {
    if (!process_.started()) return;
    // The script's first line must be a JSON object with "ready" true. Otherwise ready_ stays
    // false and command() returns null without writing anything.
    std::optional<std::string> line = process_.readLine(kStartWaitMs);
    std::optional<JsonValue> answer = line ? JsonValue::parse(*line) : std::nullopt;
    ready_ = answer && (*answer)["ready"].boolean();
}

// Answers are matched to commands by order alone, so the JSON must be a single line and each
// command must bring exactly one line back.
JsonValue TestDesktop::command(const std::string& json) {
    if (!ready_ || !process_.writeLine(json)) return JsonValue();
    std::optional<std::string> line = process_.readLine(kStartWaitMs);
    std::optional<JsonValue> answer = line ? JsonValue::parse(*line) : std::nullopt;
    return answer ? *answer : JsonValue();
}

JsonValue TestDesktop::waitFor(const std::string& json, const std::function<bool(const JsonValue&)>& condition,
                               uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        JsonValue answer = command(json);
        // The condition is also called with the null value of a failed command and must cope with
        // it. The command is asked at least once, and the caller has to check the result, since an
        // answer returned at the deadline may not satisfy the condition.
        if (condition(answer) || std::chrono::steady_clock::now() >= deadline) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> TestDesktop::items() {
    std::vector<std::string> names;
    const JsonValue answer = command(R"({"cmd": "items"})");
    for (const JsonValue& item : answer["items"].elements()) names.push_back(item.text());
    return names;
}

}  // namespace lmx::testing
