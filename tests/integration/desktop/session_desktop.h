// A desktop of the tests' own on a private session bus: a dbus-daemon of the test's folder,
// and test_desktop.py as the watcher with its host, the notification server and the host side
// of the items, driven one JSON line at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/program_posix.h"
#include "support/json_reader.h"

namespace lmx::testing {

// A child process with pipes to its standard input and output; ended (SIGTERM, then waited
// for) with the object.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process_.started(); }
    bool writeLine(const std::string& line);
    // The next line of its output, without the line end; nothing after the time or at its end.
    std::optional<std::string> readLine(uint32_t timeoutMs);

private:
    platform::posix::ProcessInfo process_;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
};

// A session bus of the folder's own: its socket is folder/bus, and it starts no services.
class PrivateBus {
public:
    explicit PrivateBus(const std::string& folder);
    bool running() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

struct DesktopSetup {
    bool watcher = true;
    bool notifications = true;
    std::string capabilities = "actions,body";
};

class TestDesktop {
public:
    // On the bus of DBUS_SESSION_BUS_ADDRESS.
    explicit TestDesktop(const DesktopSetup& setup = DesktopSetup());
    bool ready() const { return ready_; }
    // The command's answer; null when none came.
    JsonValue command(const std::string& json);
    // Asks the command again until the answer satisfies the condition; the last answer.
    JsonValue waitFor(const std::string& json, const std::function<bool(const JsonValue&)>& condition,
                      uint32_t timeoutMs = 20000);
    std::vector<std::string> items();

private:
    ChildProcess process_;
    bool ready_ = false;
};

}  // namespace lmx::testing
