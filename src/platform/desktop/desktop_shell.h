// The shell's side of the desktop: what a desktop shell sees of the message windows, menus and
// notification-area icons that programs make through platform/window.h and
// platform/notification_area.h, and how it talks back to them. On Linux it lives in
// liblmxdesktop.so beside the windows themselves, so a host program (lmxhost) or a test sees
// the icons of the library that it loaded; in the in-memory platform the unit tests use it.
//
// Everything the shell delivers arrives as window messages on the window's own thread, exactly
// as a real shell would deliver it: nothing here calls a window procedure directly.
//
// Hooks (the menu chooser, the event listener, waitUntil's condition) are called without any
// lock of the desktop held, so they may use every function of the desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/desktop_export.h"
#include "platform/notification_area.h"
#include "platform/window.h"

namespace lmx::desktop {

using platform::IconHandle;
using platform::MenuHandle;
using platform::WindowHandle;

// The first message every new window receives, while createOverlappedWindow runs (its second
// parameter is 0 here, not a creation record). A procedure that answers -1 refuses the window.
constexpr uint32_t kWmCreate = 0x0001;

// --- windows ------------------------------------------------------------------------------------

struct WindowInfo {
    WindowHandle window;
    std::string className;
    std::string title;
    uint32_t thread;  // as platform::windowThread gives it
    WindowHandle parent;
    void* userData;
};

// Every window that exists, the most recently created first (the order findWindow searches).
LMX_DESKTOP_API std::vector<WindowInfo> windows();
// The window that setForegroundWindow named last, while it exists; else null.
LMX_DESKTOP_API WindowHandle foregroundWindow();

// The taskbar with its notification area, as the shell's windows "Shell_TrayWnd" and its child
// "TrayNotifyWnd", so that findWindow, findChildWindow and windowRect find them. By default
// there is none; creating it again moves the existing windows to the new rectangles. These
// windows belong to the shell: no program's thread can destroy them, and messages to them are
// accepted and dropped.
struct Taskbar {
    WindowHandle taskbar;
    WindowHandle notificationArea;
};
LMX_DESKTOP_API Taskbar createTaskbar(const platform::Rect& taskbar, const platform::Rect& notificationArea);
LMX_DESKTOP_API void destroyTaskbar();

// Where cursorPosition says the mouse is (default 0, 0).
LMX_DESKTOP_API void setCursorPosition(const platform::Point& point);

// --- who plays the shell ------------------------------------------------------------------------

// Makes this program the shell of the process's icons, menus and balloons, for the rest of the
// process, as lmxhost's terminal shell and the tests are: nothing goes to a desktop outside the
// process. Without it, the Linux desktop library shows them on the session bus's desktop, and
// an icon that no session bus takes is refused.
LMX_DESKTOP_API void claimShell();

// --- the notification area ----------------------------------------------------------------------

struct IconInfo {
    WindowHandle window;
    uint32_t id;
    bool hasCallback;  // NIF_MESSAGE was given: the icon sends notifications
    uint32_t callbackMessage;
    IconHandle icon;
    std::string tip;
    std::string balloonTitle;
    std::string balloonText;
    uint32_t balloonTimeout;  // milliseconds, as the program asked
    // From a request with NIF_INFO and a balloon text until a balloon notification (click,
    // time-out, hide) is delivered, a request with NIF_INFO and no text, or the icon's removal.
    bool balloonShowing;
};

// The icons in the order they were added.
LMX_DESKTOP_API std::vector<IconInfo> notificationIcons();
// The icon of (window, id); false when there is none.
LMX_DESKTOP_API bool findNotificationIcon(WindowHandle window, uint32_t id, IconInfo& icon);
// Waits until the notification area holds an icon and gives the first; false after the time.
LMX_DESKTOP_API bool waitForIcon(IconInfo& icon, uint32_t timeoutMs);

// What the shell does when the user acts on an icon, in the shell's default convention
// (version 0): posts the icon's callback message to its window with the icon's id as the first
// parameter and the mouse message (kWmRButtonUp, kWmLButtonDblClk, ...) or balloon
// notification (kNinBalloonUserClick, ...) as the second. A balloon notification other than
// kNinBalloonShow ends the balloon. False when there is no such icon, it has no callback
// message, or its window is gone.
LMX_DESKTOP_API bool deliverIconNotification(WindowHandle window, uint32_t id, uint32_t notification);

// --- popup menus --------------------------------------------------------------------------------

struct MenuItem {
    bool separator;
    uint32_t command;  // 0 for a separator
    std::string text;  // as appended, with its '&' marks
    bool isDefault;    // MF_DEFAULT at append time or MFS_DEFAULT set later
    uint32_t state;    // MFS_* bits
};

struct MenuSnapshot {
    MenuHandle menu;
    WindowHandle owner;
    uint32_t thread;  // the thread that called trackPopupMenu
    uint32_t flags;
    int32_t x;
    int32_t y;
    std::vector<MenuItem> items;
};

// The user's choice in an open popup menu: called on the thread that runs trackPopupMenu, while
// that call waits, with the menu as it stands. Answers the chosen command, or 0 for a menu
// closed without a choice. A command that is not one of the menu's enabled items counts as 0.
// The chosen command then reaches the owner window as a posted WM_COMMAND.
using MenuChooser = std::function<uint32_t(const MenuSnapshot& menu)>;

// Replaces the chooser; an empty one (the default) closes every menu without a choice.
LMX_DESKTOP_API void setMenuChooser(MenuChooser chooser);

// --- what programs asked the shell for ----------------------------------------------------------

enum class EventKind {
    IconAdd,         // a NIM_ADD request, accepted or not
    IconModify,      // a NIM_MODIFY request
    IconDelete,      // a NIM_DELETE request
    BalloonShown,    // an accepted request made a balloon appear (follows its request's event)
    MenuShown,       // trackPopupMenu opened a menu and it closed
    ProgramStarted,  // shellExecute, started or not
};

struct ProgramStart {
    std::string file;
    std::string parameters;
    int show;
    bool started;
};

struct Event {
    uint64_t sequence;  // counts up from 1 in the process; never given twice
    EventKind kind;
    // Icon requests: the record as the program passed it and the shell's answer.
    uint32_t request;
    platform::NotifyIconRecord record;
    bool accepted;
    // Icon requests and BalloonShown: the icon after the request (before it, for a delete).
    IconInfo icon;
    // MenuShown: the menu as the chooser saw it and the command chosen (0: none).
    MenuSnapshot menu;
    uint32_t chosen;
    // ProgramStarted.
    ProgramStart program;
};

// The events whose sequence is above after, oldest first.
LMX_DESKTOP_API std::vector<Event> events(uint64_t after = 0);
// The sequence of the newest event, 0 when there is none.
LMX_DESKTOP_API uint64_t lastEventSequence();
// Waits for the first event of the kind above sequence after; false after the time.
LMX_DESKTOP_API bool waitForEvent(EventKind kind, uint64_t after, uint32_t timeoutMs, Event* found = nullptr);
// Called with every event as it happens, on the thread of the request; empty: none.
using EventListener = std::function<void(const Event& event)>;
LMX_DESKTOP_API void setEventListener(EventListener listener);

// --- waiting without sleeps ---------------------------------------------------------------------

// Evaluates the condition whenever the desktop changes (windows, user data, icons, menus,
// events, a message handled) and at least every 10 ms; true as soon as it holds, false when it
// still does not after the time.
LMX_DESKTOP_API bool waitUntil(const std::function<bool()>& condition, uint32_t timeoutMs);

// Waits until the thread that owns the window has handled every message sent or posted to it
// so far, including those its procedures posted meanwhile, and waits in its message loop.
// False after the time, or when the window does not exist or is destroyed meanwhile; on the
// window's own thread it can only time out.
LMX_DESKTOP_API bool waitUntilIdle(WindowHandle window, uint32_t timeoutMs);

}  // namespace lmx::desktop
