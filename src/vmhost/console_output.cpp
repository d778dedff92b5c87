// The VM's output hook.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/console.h"
#include "platform/never_destroyed.h"
#include "platform/sync.h"
#include "vmhost/java_vm_launcher.h"

namespace lmx {

namespace {

constexpr size_t kOutputBufferSize = 20480;

// Never destroyed: the VM's threads print until the process is gone.
platform::RecursiveLock& outputLock() {
    static platform::NeverDestroyed<platform::RecursiveLock> lock;
    return lock.get();
}

}  // namespace

jint JNICALL consoleVfprintf(FILE* stream, const char* format, va_list arguments) {
    if (format == nullptr) return 0;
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
        platform::writeConsole(text, static_cast<size_t>(length));
    }
    va_end(again);
    return 0;
}

}  // namespace lmx
