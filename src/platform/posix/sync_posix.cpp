// Threads, events and recursive locks on POSIX threads. Linux only.
#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "platform/sync.h"

namespace lmx::platform {

// Builds recursive locks, waitable events and threads on pthreads. A lock lives in the raw bytes
// of its own storage_, while an event and a joinable thread keep their state on the heap behind a
// handle that is cast back on use. An event pairs a flag with a condition variable: set and reset
// change the flag under the mutex, and wait sleeps until it sees the flag or its deadline passes.
// A new thread receives its entry and argument through a heap ThreadStart, which belongs to the
// thread once pthread_create succeeds.
static_assert(sizeof(pthread_mutex_t) <= 64, "RecursiveLock storage holds a pthread mutex");

static pthread_mutex_t* mutexIn(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }

RecursiveLock::RecursiveLock() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (storage_) pthread_mutex_t, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

RecursiveLock::~RecursiveLock() { pthread_mutex_destroy(mutexIn(storage_)); }
void RecursiveLock::lock() { pthread_mutex_lock(mutexIn(storage_)); }
void RecursiveLock::unlock() { pthread_mutex_unlock(mutexIn(storage_)); }

namespace {

struct EventState {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition;
    bool manualReset;
    bool signalled = false;

    explicit EventState(bool manual) : manualReset(manual) {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        // Must be the clock that deadlineAfter reads, or the deadlines would mean nothing here.
        // Being monotonic, it also keeps timeouts unaffected when the wall clock is set.
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&condition, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    ~EventState() {
        pthread_cond_destroy(&condition);
        pthread_mutex_destroy(&mutex);
    }
};

// Turns a relative timeout into the absolute time a timed wait expects. 1500 ms from 10 s
// 700000000 ns gives 11 s 1200000000 ns, carried to 12 s 200000000 ns, as tv_nsec must stay below
// one second.
timespec deadlineAfter(uint32_t timeoutMs) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

struct ThreadStart {
    Thread::Entry entry;
    void* argument;
};

void* runThread(void* raw) {
    // Copied and freed before the entry runs, so the block is not held for the thread's lifetime.
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.entry(start.argument);
    return nullptr;
}

}  // namespace

void detail::closeEvent(void* event) { delete static_cast<EventState*>(event); }
// Only a joined thread is given back: its pthread_t is all that is left of it.
void detail::closeThread(void* thread) { delete static_cast<pthread_t*>(thread); }

Event::Event(bool manualReset) : impl_(new EventState(manualReset)) {}

void Event::set() {
    auto* state = static_cast<EventState*>(impl_.get());
    pthread_mutex_lock(&state->mutex);
    state->signalled = true;
    // A manual-reset event stays set and lets all waiters through; otherwise one waiter consumes
    // the signal, so waking one is enough.
    if (state->manualReset)
        pthread_cond_broadcast(&state->condition);
    else
        pthread_cond_signal(&state->condition);
    pthread_mutex_unlock(&state->mutex);
}

void Event::reset() {
    auto* state = static_cast<EventState*>(impl_.get());
    pthread_mutex_lock(&state->mutex);
    state->signalled = false;
    pthread_mutex_unlock(&state->mutex);
}

bool Event::wait(uint32_t timeoutMs) {
    auto* state = static_cast<EventState*>(impl_.get());
    const timespec deadline = deadlineAfter(timeoutMs == kInfinite ? 0 : timeoutMs);
    pthread_mutex_lock(&state->mutex);
    // Rechecked after each wakeup, which may be spurious or come after another thread has consumed
    // the signal.
    while (!state->signalled) {
        int result = timeoutMs == kInfinite ? pthread_cond_wait(&state->condition, &state->mutex)
                                            : pthread_cond_timedwait(&state->condition, &state->mutex, &deadline);
        if (result == ETIMEDOUT) break;
    }
    // Read after a timeout too, so a set that arrives just at the deadline still counts.
    const bool signalled = state->signalled;
    if (signalled && !state->manualReset) state->signalled = false;
    pthread_mutex_unlock(&state->mutex);
    return signalled;
}

Thread::~Thread() { join(); }

bool Thread::start(Entry entry, void* argument) {
    if (handle_) return false;
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (start == nullptr) return false;
    auto* thread = new (std::nothrow) pthread_t;
    // On failure runThread never ran, so both blocks still belong to this function.
    if (thread == nullptr || pthread_create(thread, nullptr, runThread, start) != 0) {
        delete start;
        delete thread;
        return false;
    }
    handle_.reset(thread);
    return true;
}

bool Thread::startDetached(Entry entry, void* argument) {
    auto* start = new (std::nothrow) ThreadStart{entry, argument};
    if (start == nullptr) return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, runThread, start) != 0) {
        delete start;
        return false;
    }
    pthread_detach(thread);
    return true;
}

// Blocks until the entry returns. Clearing the handle makes a second join harmless and lets start
// be used again.
void Thread::join() {
    if (!handle_) return;
    pthread_join(*static_cast<pthread_t*>(handle_.get()), nullptr);
    handle_.reset();
}

}  // namespace lmx::platform
