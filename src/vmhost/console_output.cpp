// The VM's output and abort hooks.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/console.h"
#include "platform/never_destroyed.h"
#include "platform/sync.h"
#include "vmhost/java_vm_launcher.h"

namespace lmx {

namespace {

constexpr size_t kOutputBufferSize = 20480;
// The longest line kept for the abort message; a message box has no room for more.
constexpr size_t kLastLineLimit = 512;
// The message of a failed creation, as loaded, and the text that the abort shows.
constexpr size_t kMessageLimit = 1024;
constexpr size_t kAbortTextSize = kMessageLimit + 2 + kLastLineLimit;

// Never destroyed: the VM's threads print until the process is gone.
platform::RecursiveLock& outputLock() {
    static platform::NeverDestroyed<platform::RecursiveLock> lock;
    return lock.get();
}

// A line of the VM's output, cut to what a message box has room for.
struct OutputLine {
    char text[kLastLineLimit + 1] = {};
    size_t length = 0;

    void clear() { length = 0; }
    void append(const char* begin, const char* end) {
        const size_t room = kLastLineLimit - length;
        const size_t taken = static_cast<size_t>(end - begin) < room ? static_cast<size_t>(end - begin) : room;
        std::memcpy(text + length, begin, taken);
        length += taken;
    }
    bool blank() const {
        for (size_t i = 0; i < length; ++i)
            if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r') return false;
        return true;
    }
};

// What the abort hook needs while a VM is being created; guarded by outputLock. Fixed buffers
// and nothing to destroy: a crash of the VM reaches the hook at any time, during the process's
// exit too, and the hook must not need the heap.
struct CreationState {
    const MessageTexts* messages = nullptr;  // null: no VM is being created
    char message[kMessageLimit] = {};
    OutputLine lastLine;  // the last whole line of output that held more than blanks
    OutputLine partLine;  // output after the last line feed
};

CreationState& creation() {
    static CreationState state;
    return state;
}

// Whether a VM is being created: read without the lock first, so that an abort at any other
// time (a crash, perhaps on a thread that holds the lock) touches nothing else.
std::atomic<bool>& creating() {
    static std::atomic<bool> flag{false};
    return flag;
}

// Follows the output line by line, so that an abort can name the line the VM ended on.
void noteOutput(CreationState& state, const char* text, size_t length) {
    const char* end = text + length;
    for (const char* next = text; next < end;) {
        const char* feed = next;
        while (feed < end && *feed != '\n') ++feed;
        state.partLine.append(next, feed);
        if (feed == end) return;
        if (!state.partLine.blank()) state.lastLine = state.partLine;
        state.partLine.clear();
        next = feed + 1;
    }
}

// The message, then the last line the VM printed (when there is one) after a blank line.
void abortText(const CreationState& state, char (&text)[kAbortTextSize]) {
    const OutputLine& line = state.partLine.blank() ? state.lastLine : state.partLine;
    size_t length = line.length;
    while (length > 0 && (line.text[length - 1] == '\r' || line.text[length - 1] == ' ')) --length;
    if (length == 0 || line.blank())
        std::snprintf(text, sizeof text, "%s", state.message);
    else
        std::snprintf(text, sizeof text, "%s\n\n%.*s", state.message, static_cast<int>(length), line.text);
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
        if (creating().load()) noteOutput(creation(), text, static_cast<size_t>(length));
        // As vfprintf answers: the characters written, or a negative number when they could not
        // be. Modern VMs take an answer of 0 or less for a failed write.
        if (!platform::writeConsole(text, static_cast<size_t>(length))) length = -1;
    }
    va_end(again);
    return length;
}

void JNICALL vmAbortHook() {
    if (!creating().load()) return;
    const MessageTexts* messages = nullptr;
    char text[kAbortTextSize];
    {
        platform::ScopedLock guard(outputLock());
        CreationState& state = creation();
        messages = state.messages;
        if (messages == nullptr) return;
        abortText(state, text);
        // Shown once, whatever else the VM does on its way down.
        state.messages = nullptr;
        creating().store(false);
    }
    // The box is shown without the output lock, so that VM threads still printing are not held.
    messages->show(text);
}

VmCreationWatch::VmCreationWatch(const MessageTexts& texts, const char* message) {
    platform::ScopedLock guard(outputLock());
    CreationState& state = creation();
    state = CreationState{};
    std::snprintf(state.message, sizeof state.message, "%s", message);
    state.messages = &texts;
    creating().store(true);
}

VmCreationWatch::~VmCreationWatch() {
    platform::ScopedLock guard(outputLock());
    creating().store(false);
    creation().messages = nullptr;
}

}  // namespace lmx
