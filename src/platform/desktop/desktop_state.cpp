// The desktop's shared state, the threads that use it, the log of shell requests, the waits,
// and the shell's own windows, cursor and foreground.
#include "platform/desktop/desktop_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace lmx::desktop {

namespace detail {

namespace {

std::atomic<uint32_t> lastThreadId{0};

void answerSender(SentMessage& request, intptr_t result) {
    request.result = result;
    request.done = true;
    if (request.sender != nullptr) request.sender->wake.notify_all();
}

#if !defined(__MINGW32__)

// Remembers the calling thread's identifier and queue; when the thread ends, its windows go
// with it (as the system destroys a thread's windows), without calling their procedures, whose
// code may already be gone, and whoever still waits for them is answered.
struct ThreadRecord {
    uint32_t id = 0;
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadRecord();
};

thread_local ThreadRecord currentThreadRecord;

ThreadRecord::~ThreadRecord() {
    if (id == 0) return;
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    std::vector<WindowHandle> owned;
    for (const auto& [handle, window] : state.windows)
        if (window.thread == id) owned.push_back(reinterpret_cast<WindowHandle>(handle));
    for (WindowHandle window : owned) eraseWindow(state, window);
    if (queue != nullptr) {
        queue->ended = true;
        for (const std::shared_ptr<SentMessage>& request : queue->sent) answerSender(*request, 0);
        queue->sent.clear();
        queue->posted.clear();
    }
    noteChange(state);
}

uint32_t& currentId() { return currentThreadRecord.id; }
std::shared_ptr<ThreadQueue>& currentQueue() { return currentThreadRecord.queue; }

#else

// The MinGW-w64 runtime calls the destructors of thread_local objects with a wrong object
// address (i686), or only after the thread's other thread_local storage is gone (both widths;
// x86_64 reads freed storage then): there the desktop cannot see a thread end. A thread's windows then stay until they are destroyed or the desktop
// is reset, and its queue is never freed.
thread_local uint32_t currentThreadId = 0;
thread_local std::shared_ptr<ThreadQueue>* currentThreadQueue = nullptr;

uint32_t& currentId() { return currentThreadId; }
std::shared_ptr<ThreadQueue>& currentQueue() {
    if (currentThreadQueue == nullptr) currentThreadQueue = new std::shared_ptr<ThreadQueue>();
    return *currentThreadQueue;
}

#endif

constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

Desktop& desktop() {
    // Made on first use and never destroyed: a thread that ends while the process exits still
    // finds it, and no static constructor runs when the library is loaded.
    static Desktop* state = new Desktop();
    return *state;
}

void noteChange(Desktop& state) {
    ++state.changes;
    state.changed.notify_all();
}

std::pair<Event, EventListener> logEvent(Desktop& state, Event event) {
    event.sequence = ++state.lastSequence;
    state.events.push_back(event);
    noteChange(state);
    return {std::move(event), state.listener};
}

void tellListener(const std::pair<Event, EventListener>& logged) {
    if (logged.second) logged.second(logged.first);
}

ExternalShell* activeExternalShell() {
    Desktop& state = desktop();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.shellClaimed) return nullptr;
    }
    return externalShell();
}

void* newHandle(Desktop& state) {
    // Even values, as the system's handles are; never zero and never given twice.
    state.lastHandle += 4;
    return reinterpret_cast<void*>(state.lastHandle);
}

Window* lookUpWindow(Desktop& state, WindowHandle window) {
    auto found = state.windows.find(reinterpret_cast<uintptr_t>(window));
    return found == state.windows.end() ? nullptr : &found->second;
}

uint32_t threadId() {
    uint32_t& id = currentId();
    if (id == 0) id = ++lastThreadId;
    return id;
}

std::shared_ptr<ThreadQueue> ownQueue(Desktop& state) {
    std::shared_ptr<ThreadQueue>& queue = currentQueue();
    if (queue == nullptr) queue = std::make_shared<ThreadQueue>(threadId());
    return queue;
}

void eraseWindow(Desktop& state, WindowHandle window) {
    std::vector<WindowHandle> children;
    for (const auto& [handle, record] : state.windows)
        if (record.parent == window) children.push_back(reinterpret_cast<WindowHandle>(handle));
    for (WindowHandle child : children) eraseWindow(state, child);
    auto found = state.windows.find(reinterpret_cast<uintptr_t>(window));
    if (found == state.windows.end()) return;
    // What was sent to the window and not yet handled can never be: its senders hear 0 now.
    if (std::shared_ptr<ThreadQueue> queue = found->second.queue) {
        auto forWindow = [&](const std::shared_ptr<SentMessage>& request) { return request->window == window; };
        auto& sent = queue->sent;
        for (const std::shared_ptr<SentMessage>& request : sent)
            if (forWindow(request)) answerSender(*request, 0);
        sent.erase(std::remove_if(sent.begin(), sent.end(), forWindow), sent.end());
    }
    state.windows.erase(found);
    if (state.foreground == window) state.foreground = nullptr;
    if (state.taskbar.taskbar == window) state.taskbar = {nullptr, nullptr};
    if (state.taskbar.notificationArea == window) state.taskbar.notificationArea = nullptr;
    noteChange(state);
}

void handleSentMessage(std::unique_lock<std::mutex>& lock, Desktop& state, ThreadQueue& queue) {
    std::shared_ptr<SentMessage> request = queue.sent.front();
    queue.sent.pop_front();
    intptr_t result = 0;
    // A window destroyed since the message was sent answers nothing.
    if (Window* window = lookUpWindow(state, request->window); window != nullptr && window->procedure != nullptr) {
        platform::WindowProcedure procedure = window->procedure;
        lock.unlock();
        result = procedure(request->window, request->message, request->first, request->second);
        lock.lock();
    }
    answerSender(*request, result);
    noteChange(state);
}

void recordProgramStart(const char* file, const char* parameters, int show, bool started) {
    Event event{};
    event.kind = EventKind::ProgramStarted;
    event.program = {file != nullptr ? file : "", parameters != nullptr ? parameters : "", show, started};
    Desktop& state = desktop();
    std::unique_lock<std::mutex> lock(state.lock);
    auto logged = logEvent(state, std::move(event));
    lock.unlock();
    tellListener(logged);
}

IconHandle sharedIcon(platform::ModuleHandle module, uint32_t id) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    IconHandle& icon = state.sharedIcons[{module, id}];
    if (icon == nullptr) icon = newHandle(state);
    return icon;
}

intptr_t defaultProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second) {
    if (message == platform::kWmClose) platform::destroyWindow(window);
    return 0;
}

void reset() {
    Desktop& state = desktop();
    MenuChooser chooser;
    EventListener listener;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // Threads of an earlier test may still wait in their loops or in sendMessage: what is
        // queued for the windows is dropped, every waiting sender is answered, and the loops end,
        // since nothing could ever reach them again.
        for (auto& [handle, window] : state.windows) {
            if (window.queue == nullptr) continue;
            for (const std::shared_ptr<SentMessage>& request : window.queue->sent) answerSender(*request, 0);
            window.queue->sent.clear();
            window.queue->posted.clear();
            window.queue->quitPosted = true;
            window.queue->wake.notify_all();
        }
        state.windows.clear();
        state.classes.clear();
        state.menus.clear();
        state.icons.clear();
        state.events.clear();
        state.cursor = {0, 0};
        state.foreground = nullptr;
        state.taskbar = {nullptr, nullptr};
        // The hooks are destroyed once the lock is released: what they hold may use the desktop.
        chooser = std::move(state.chooser);
        listener = std::move(state.listener);
        state.chooser = nullptr;
        state.listener = nullptr;
        noteChange(state);
    }
}

}  // namespace detail

using detail::Desktop;
using detail::desktop;

std::vector<WindowInfo> windows() {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    std::vector<WindowInfo> list;
    for (auto it = state.windows.rbegin(); it != state.windows.rend(); ++it) {
        const detail::Window& window = it->second;
        list.push_back({reinterpret_cast<WindowHandle>(it->first), window.className, window.title, window.thread,
                        window.parent, window.userData});
    }
    return list;
}

void claimShell() {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    state.shellClaimed = true;
}

WindowHandle foregroundWindow() {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.foreground;
}

Taskbar createTaskbar(const platform::Rect& taskbar, const platform::Rect& notificationArea) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.shellThread == 0) state.shellThread = ++detail::lastThreadId;
    auto shellWindow = [&](const char* className, WindowHandle parent, const platform::Rect& rect) {
        detail::Window window;
        window.className = className;
        window.thread = state.shellThread;
        window.parent = parent;
        window.rect = rect;
        WindowHandle handle = detail::newHandle(state);
        state.windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(window));
        return handle;
    };
    if (state.taskbar.taskbar == nullptr) state.taskbar.taskbar = shellWindow("Shell_TrayWnd", nullptr, taskbar);
    if (state.taskbar.notificationArea == nullptr)
        state.taskbar.notificationArea = shellWindow("TrayNotifyWnd", state.taskbar.taskbar, notificationArea);
    detail::lookUpWindow(state, state.taskbar.taskbar)->rect = taskbar;
    detail::lookUpWindow(state, state.taskbar.notificationArea)->rect = notificationArea;
    detail::noteChange(state);
    return state.taskbar;
}

void destroyTaskbar() {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.taskbar.taskbar != nullptr) detail::eraseWindow(state, state.taskbar.taskbar);
    state.taskbar = {nullptr, nullptr};
}

void setCursorPosition(const platform::Point& point) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    state.cursor = point;
    detail::noteChange(state);
}

std::vector<Event> events(uint64_t after) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    std::vector<Event> list;
    for (const Event& event : state.events)
        if (event.sequence > after) list.push_back(event);
    return list;
}

uint64_t lastEventSequence() {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.events.empty() ? 0 : state.events.back().sequence;
}

bool waitForEvent(EventKind kind, uint64_t after, uint32_t timeoutMs, Event* found) {
    Desktop& state = desktop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(state.lock);
    const Event* match = nullptr;
    auto arrived = [&] {
        for (const Event& event : state.events)
            if (event.sequence > after && event.kind == kind) return (match = &event) != nullptr;
        return false;
    };
    if (!state.changed.wait_until(lock, deadline, arrived)) return false;
    if (found != nullptr) *found = *match;
    return true;
}

void setEventListener(EventListener listener) {
    Desktop& state = desktop();
    EventListener previous;
    std::lock_guard<std::mutex> guard(state.lock);
    previous = std::move(state.listener);
    state.listener = std::move(listener);
}

bool waitUntil(const std::function<bool()>& condition, uint32_t timeoutMs) {
    Desktop& state = desktop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(state.lock);
            seen = state.changes;
        }
        // Read before the condition: a change made while it runs is not missed.
        if (condition()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::unique_lock<std::mutex> lock(state.lock);
        state.changed.wait_until(lock, std::min(deadline, now + detail::kPollInterval),
                                 [&] { return state.changes != seen; });
    }
}

bool waitUntilIdle(WindowHandle window, uint32_t timeoutMs) {
    Desktop& state = desktop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(state.lock);
    detail::Window* record = detail::lookUpWindow(state, window);
    if (record == nullptr) return false;
    // The shell's own windows handle nothing: they are always idle.
    if (record->queue == nullptr) return true;
    std::shared_ptr<detail::ThreadQueue> queue = record->queue;
    // A window destroyed meanwhile ends the wait too: its thread may leave its loop for good,
    // and where the end of a thread cannot be seen, its queue would stay busy for ever.
    auto gone = [&] { return queue->ended || detail::lookUpWindow(state, window) == nullptr; };
    return state.changed.wait_until(lock, deadline, [&] {
        return gone() || (queue->posted.empty() && queue->sent.empty() && !queue->busy);
    }) && !gone();
}

}  // namespace lmx::desktop
