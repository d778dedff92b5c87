// The VM's output and abort hooks.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/sync.h"
#include "vmhost/java_vm_launcher.h"

namespace lmx {

namespace {

constexpr size_t kOutputBufferSize = 20480;
// The longest line kept for the abort message; a message box has no room for more.
constexpr size_t kLastLineLimit = 512;

platform::RecursiveLock& outputLock() {
    static platform::RecursiveLock lock;
    return lock;
}

// What the abort hook needs while a VM is being created; guarded by outputLock.
struct CreationState {
    JavaVMLauncher* launcher = nullptr;  // null: no VM is being created
    std::string message;
    std::string lastLine;  // the last whole line of output that held more than blanks
    std::string partLine;  // output after the last line feed
};

// Never destroyed: a crash of the VM reaches the abort hook at any time, during the process's
// exit too.
CreationState& creation() {
    static CreationState* const state = new CreationState;
    return *state;
}

// Whether a VM is being created: read without the lock first, so that an abort at any other
// time (a crash, perhaps on a thread that holds the lock) touches nothing else.
std::atomic<bool>& creating() {
    static std::atomic<bool> flag{false};
    return flag;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

void keepLine(std::string& into, const char* begin, const char* end) {
    into.append(begin, end);
    if (into.size() > kLastLineLimit) into.resize(kLastLineLimit);
}

// Follows the output line by line, so that an abort can name the line the VM ended on.
void noteOutput(CreationState& state, const char* text, size_t length) {
    const char* end = text + length;
    for (const char* next = text; next < end;) {
        const char* feed = next;
        while (feed < end && *feed != '\n') ++feed;
        keepLine(state.partLine, next, feed);
        if (feed == end) return;
        if (!blank(state.partLine)) state.lastLine.swap(state.partLine);
        state.partLine.clear();
        next = feed + 1;
    }
}

std::string lastOutputLine(const CreationState& state) {
    std::string line = blank(state.partLine) ? state.lastLine : state.partLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

jint JNICALL consoleVfprintf(FILE* stream, const char* format, va_list arguments) {
    if (format == nullptr) return -1;
    va_list again;
    va_copy(again, arguments);
    char buffer[kOutputBufferSize];
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length >= 0) {
        const char* text = buffer;
        std::unique_ptr<char[]> whole;
        if (static_cast<size_t>(length) >= sizeof buffer) {
            // Too long for the usual buffer: format it again, whole, rather than cut it.
            whole.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
            if (whole)
                std::vsnprintf(whole.get(), static_cast<size_t>(length) + 1, format, again);
            else
                length = static_cast<int>(sizeof buffer) - 1;
            if (whole) text = whole.get();
        }
        // One call's text reaches the console in one piece, whatever other threads write.
        platform::ScopedLock guard(outputLock());
        if (creation().launcher != nullptr) {
            try {
                noteOutput(creation(), text, static_cast<size_t>(length));
            } catch (const std::bad_alloc&) {
                // The line is only for a message that may never be shown.
            }
        }
        // As vfprintf answers: the characters written, or a negative number when they could not
        // be. Modern VMs take an answer of 0 or less for a failed write.
        if (!platform::writeConsole(text, static_cast<size_t>(length))) length = -1;
    }
    va_end(again);
    return length;
}

void JNICALL vmAbortHook() {
    if (!creating().load()) return;
    JavaVMLauncher* launcher = nullptr;
    std::string text;
    {
        platform::ScopedLock guard(outputLock());
        CreationState& state = creation();
        launcher = state.launcher;
        if (launcher == nullptr) return;
        text.swap(state.message);
        try {
            std::string line = lastOutputLine(state);
            if (!line.empty()) text += "\n\n" + line;
        } catch (const std::bad_alloc&) {
            // The message alone, then.
        }
        // Shown once, whatever else the VM does on its way down.
        state.launcher = nullptr;
        creating().store(false);
    }
    // The box is shown without the output lock, so that VM threads still printing are not held.
    launcher->showMessage(text.c_str());
}

VmCreationWatch::VmCreationWatch(JavaVMLauncher& launcher, const char* message) {
    platform::ScopedLock guard(outputLock());
    CreationState& state = creation();
    state = CreationState{};
    state.message = message;
    state.launcher = &launcher;
    creating().store(true);
}

VmCreationWatch::~VmCreationWatch() {
    platform::ScopedLock guard(outputLock());
    creating().store(false);
    creation() = CreationState{};
}

}  // namespace lmx
