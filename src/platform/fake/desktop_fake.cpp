// The desktop of the in-memory platform: the same windows, queues, menus and notification area
// as the Linux desktop library (desktop/), with program starts recorded instead of made, icons
// that the test declares, and a record of what reached the default window procedure.
#include <algorithm>

#include "platform/desktop/desktop_state.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"
#include "platform/shell_execute.h"
#include "platform/window.h"

namespace lmx {

namespace {

struct DesktopFakeState {
    bool executeResult = true;
    std::vector<uint32_t> iconIds{3001};
    std::vector<fake::DefaultProcedureCall> defaultCalls;
};

// Never destroyed: a window thread of a test may still reach the default procedure while the
// process exits.
DesktopFakeState& desktopFake() {
    static DesktopFakeState* state = new DesktopFakeState();
    return *state;
}

}  // namespace

namespace fake {

std::vector<ShellExecution> shellExecutions() {
    // The desktop's own log of program starts is the one record of them.
    std::vector<ShellExecution> executions;
    for (const desktop::Event& event : desktop::events()) {
        if (event.kind != desktop::EventKind::ProgramStarted) continue;
        executions.push_back({event.program.file, event.program.parameters, event.program.show});
    }
    return executions;
}

void setShellExecuteResult(bool started) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    desktopFake().executeResult = started;
}

void setIconIds(std::vector<uint32_t> ids) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    desktopFake().iconIds = std::move(ids);
}

std::vector<DefaultProcedureCall> defaultProcedureCalls() {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    return desktopFake().defaultCalls;
}

void detail::resetDesktop() {
    desktop::detail::reset();
    std::lock_guard<std::mutex> guard(stateLock());
    desktopFake() = DesktopFakeState();
}

}  // namespace fake

namespace platform {

bool shellExecute(const char* file, const char* parameters, int show) {
    bool started;
    {
        std::lock_guard<std::mutex> guard(fake::detail::stateLock());
        started = desktopFake().executeResult;
    }
    desktop::detail::recordProgramStart(file, parameters, show, started);
    return started;
}

IconHandle loadSharedIcon(ModuleHandle module, uint32_t id) {
    {
        std::lock_guard<std::mutex> guard(fake::detail::stateLock());
        const std::vector<uint32_t>& ids = desktopFake().iconIds;
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) return nullptr;
    }
    return desktop::detail::sharedIcon(module, id);
}

intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    {
        std::lock_guard<std::mutex> guard(fake::detail::stateLock());
        desktopFake().defaultCalls.push_back({window, message, first, second});
    }
    return desktop::detail::defaultProcedure(window, message, first, second);
}

}  // namespace platform

// The in-memory desktop has no shell outside the process: the tests play it.
desktop::detail::ExternalShell* desktop::detail::externalShell() { return nullptr; }

}  // namespace lmx
