// The desktop's state, shared by its parts: the window classes and windows, each thread's
// message queue, the menus, the notification area, the cursor and the log of shell requests.
// One lock guards all of it; no window procedure or hook is ever called while it is held.
// Portable C++ only: the same code is the Linux desktop library and part of the in-memory
// platform.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/desktop_shell.h"

namespace lmx::desktop::detail {

struct ThreadQueue;

// A message sent from another thread: the sender waits until done.
struct SentMessage {
    WindowHandle window;
    uint32_t message;
    uintptr_t first;
    intptr_t second;
    intptr_t result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct PostedMessage {
    WindowHandle window;
    uint32_t message;
    uintptr_t first;
    intptr_t second;
};

// One per thread that owns windows, runs a loop, posts a quit or sends to another thread. The
// thread keeps it alive for as long as it runs, whatever happens to the table.
struct ThreadQueue {
    explicit ThreadQueue(uint32_t id) : thread(id) {}
    uint32_t thread;
    std::deque<PostedMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPosted = false;
    // In a procedure or hook called from its loop, or anywhere but the loop's wait.
    bool busy = true;
    bool ended = false;
    std::condition_variable wake;
};

struct WindowClass {
    std::string name;
    platform::ModuleHandle instance;
    platform::WindowProcedure procedure;
};

struct Window {
    std::string className;
    std::string title;
    platform::ModuleHandle instance = nullptr;
    platform::WindowProcedure procedure = nullptr;  // null: a window of the shell
    uint32_t thread = 0;
    std::shared_ptr<ThreadQueue> queue;  // null: a window of the shell
    WindowHandle parent = nullptr;
    void* userData = nullptr;
    platform::Rect rect{0, 0, 0, 0};
    bool destroying = false;
};

struct Menu {
    std::vector<MenuItem> items;
};

struct Desktop {
    std::mutex lock;
    // Told of every change, for waitUntil and the waits on events.
    std::condition_variable changed;
    uint64_t changes = 0;

    uintptr_t lastHandle = 0x10000;
    std::map<std::string, WindowClass> classes;  // by the name in lower case
    std::map<uintptr_t, Window> windows;         // by handle, so by creation order
    std::map<uintptr_t, Menu> menus;
    std::vector<IconInfo> icons;
    std::map<std::pair<platform::ModuleHandle, uint32_t>, IconHandle> sharedIcons;

    platform::Point cursor{0, 0};
    WindowHandle foreground = nullptr;
    Taskbar taskbar{nullptr, nullptr};
    uint32_t shellThread = 0;

    MenuChooser chooser;
    EventListener listener;
    std::vector<Event> events;
    uint64_t lastSequence = 0;  // not reset: a sequence is never given twice
};

// The one desktop of the process; never destroyed, so threads that end late still find it.
Desktop& desktop();

// Under the lock: wakes everything that waits for a change.
void noteChange(Desktop& state);
// Under the lock: appends the event (its sequence is set here) and returns it with the listener
// to call once the lock is released.
std::pair<Event, EventListener> logEvent(Desktop& state, Event event);
void tellListener(const std::pair<Event, EventListener>& logged);

// Under the lock: a new handle, never given before in this process.
void* newHandle(Desktop& state);
// Under the lock: the window of that handle, or null.
Window* lookUpWindow(Desktop& state, WindowHandle window);
// The calling thread's identifier and queue (made on first use).
uint32_t threadId();
std::shared_ptr<ThreadQueue> ownQueue(Desktop& state);
// Under the lock: removes the window and its children from the table. Senders waiting for
// them are answered 0; posted messages still queued for them are dropped when their turn comes.
void eraseWindow(Desktop& state, WindowHandle window);

// The program-start request of a backend, logged as a ProgramStarted event.
void recordProgramStart(const char* file, const char* parameters, int show, bool started);
// The shared handle of the module's icon resource id: the same for every call.
IconHandle sharedIcon(platform::ModuleHandle module, uint32_t id);
// What the default window procedure does for every backend: WM_CLOSE destroys the window,
// everything else answers 0.
intptr_t defaultProcedure(WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);

// Under the lock: hands one sent message of the queue to its window's procedure (the lock is
// released meanwhile) and answers its sender.
void handleSentMessage(std::unique_lock<std::mutex>& lock, Desktop& state, ThreadQueue& queue);

// Returns the desktop to its first state for the next unit test: no classes, windows, menus,
// icons, hooks, events or taskbar; cursor at 0, 0. Threads of an earlier test that still run
// keep their queues, but their windows are gone: what was queued for them is dropped, senders
// that wait for them are answered 0, and the loops of their threads end (as if each had posted
// a quit). Handles are never given again.
void reset();

}  // namespace lmx::desktop::detail
