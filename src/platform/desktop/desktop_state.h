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

// A shell outside this process that shows the notification area's icons, their menus and
// balloons (on Linux, the desktop's, reached through the session bus). Its calls are made
// without the desktop's lock held; it never calls a window procedure, and what the user does
// there reaches the windows as posted messages.
class ExternalShell {
public:
    // The icon is being added: answers whether the shell took it, within a time limit.
    virtual bool addIcon(const IconInfo& icon) = 0;
    // An accepted modify request, with the record as the program gave it.
    virtual void changeIcon(const IconInfo& icon, const platform::NotifyIconRecord& record) = 0;
    virtual void removeIcon(const IconInfo& icon) = 0;
    // A popup menu of a window whose icon the shell shows: the shell keeps it to show it itself
    // and answers true (the menu then closes without a choice); false for any other window.
    virtual bool captureMenu(const MenuSnapshot& menu) = 0;

protected:
    ~ExternalShell() = default;
};

// The backend's external shell, null where there is none (the in-memory platform).
ExternalShell* externalShell();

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

    // A program of this process plays the shell (claimShell): the external one is not used.
    bool shellClaimed = false;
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

// The external shell that the desktop uses now: null when there is none or claimShell was called.
ExternalShell* activeExternalShell();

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
