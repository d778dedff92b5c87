// Threads, events and recursive locks on the Win32 API. Windows only.
#include <windows.h>

#include <new>

#include "platform/sync.h"

namespace lmx::platform {

// Puts recursive locks on critical sections built in the lock's own storage, events on kernel
// events, and threads on CreateThread. A new thread receives its entry and argument in a heap
// record, which belongs to it once creation succeeds. A joinable thread keeps its handle until
// join(), while a detached one gives it up at once.
static_assert(sizeof(CRITICAL_SECTION) <= 64, "RecursiveLock storage holds a critical section");

static CRITICAL_SECTION* sectionIn(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }

RecursiveLock::RecursiveLock() { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }
RecursiveLock::~RecursiveLock() { DeleteCriticalSection(sectionIn(storage_)); }
void RecursiveLock::lock() { EnterCriticalSection(sectionIn(storage_)); }
void RecursiveLock::unlock() { LeaveCriticalSection(sectionIn(storage_)); }

void detail::closeEvent(void* event) { CloseHandle(event); }
void detail::closeThread(void* thread) { CloseHandle(thread); }

// Starts unset. Without manualReset, a satisfied wait clears the event again, so one set() lets
// one waiter through.
Event::Event(bool manualReset) : impl_(CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr)) {}
void Event::set() { SetEvent(impl_.get()); }
void Event::reset() { ResetEvent(impl_.get()); }
// False means a timeout or a failed wait alike; a timeout of 0 only polls.
bool Event::wait(uint32_t timeoutMs) {
    return WaitForSingleObject(impl_.get(), timeoutMs == kInfinite ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
}

namespace {

struct ThreadStart {
    Thread::Entry entry;
    void* argument;
};

DWORD WINAPI runThread(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    // Freed before the entry runs, so an entry that never returns does not hold the record.
    delete static_cast<ThreadStart*>(raw);
    start.entry(start.argument);
    return 0;
}

}  // namespace

Thread::~Thread() { join(); }

bool Thread::start(Entry entry, void* argument) {
    // The handle stays until join(), so even a finished thread refuses a second start before then.
    if (handle_) return false;
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (start == nullptr) return false;
    HANDLE thread = CreateThread(nullptr, 0, runThread, start, 0, nullptr);
    if (thread == nullptr) {
        // No thread took the record over, so it is still ours to free.
        delete start;
        return false;
    }
    handle_.reset(thread);
    return true;
}

bool Thread::startDetached(Entry entry, void* argument) {
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (start == nullptr) return false;
    HANDLE thread = CreateThread(nullptr, 0, runThread, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    // Closing the handle does not stop the thread.
    detail::closeThread(thread);
    return true;
}

void Thread::join() {
    if (!handle_) return;
    WaitForSingleObject(handle_.get(), INFINITE);
    handle_.reset();
}

}  // namespace lmx::platform
