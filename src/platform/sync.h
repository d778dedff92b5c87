// Threads, events and recursive locks. These are never faked: unit tests use the real ones.
#pragma once

#include <cstdint>

#include "platform/unique_handle.h"

namespace lmx::platform {

// A lock that the holding thread may take again (a critical section).
class RecursiveLock {
public:
    RecursiveLock();
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void lock();
    void unlock();

private:
    // Large enough for a CRITICAL_SECTION and a pthread mutex; checked by each backend.
    alignas(8) unsigned char storage_[64];
};

class ScopedLock {
public:
    explicit ScopedLock(RecursiveLock& lock) : lock_(lock) { lock_.lock(); }
    ~ScopedLock() { lock_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    RecursiveLock& lock_;
};

namespace detail {
// Gives the backend's event object back.
void closeEvent(void* event);
// Gives back what the backend keeps of a thread that has been waited for.
void closeThread(void* thread);
}  // namespace detail

// An event that threads wait for; manual-reset stays set until reset, auto-reset lets one
// waiter through.
class Event {
public:
    explicit Event(bool manualReset);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when the event was set within the time; kInfinite waits for ever.
    bool wait(uint32_t timeoutMs);

    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

private:
    UniqueHandle<void*, detail::closeEvent> impl_;
};

// A thread that runs one function. join() waits for its end; the destructor joins too.
class Thread {
public:
    using Entry = void (*)(void* argument);

    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool start(Entry entry, void* argument);
    void join();
    // Starts a thread that nobody joins: it ends on its own, and its resources go with it.
    static bool startDetached(Entry entry, void* argument);
    bool running() const { return static_cast<bool>(handle_); }

private:
    UniqueHandle<void*, detail::closeThread> handle_;
};

}  // namespace lmx::platform
