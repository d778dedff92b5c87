// The win32 backend of the window, menu, icon, notification-area and shell-start interfaces on
// real Win32 under Wine, linked into this program. What the backend did is read back through
// the system's own calls (GetClassInfoExA, GetMenuItemInfoA, IsWindow, ...), so every check
// sees the system's state rather than the backend's answer alone. The windows belong to a class
// of this program, served by a thread of its own that runs the backend's message loop, the way
// the console component's tray thread serves its hidden window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "message_box_watcher.h"
#include "platform/notification_area.h"
#include "platform/shell_execute.h"
#include "platform/window.h"
#include "wine_support.h"

namespace lmx::wine {
namespace {

constexpr char kTitle[] = "Lumiox window test";

// Private messages of the test's window procedure.
constexpr uint32_t kDestroyYourself = platform::kWmUser + 100;  // the window destroys itself on its thread
constexpr uint32_t kAnswer = platform::kWmUser + 101;           // answers 3 * first + second
constexpr uint32_t kReadUserData = platform::kWmUser + 102;     // answers the user data as its thread reads it

// What the procedure saw, written on the window's thread. The test reads it after a sendMessage
// returned or after the thread ended, either of which orders the two threads.
struct ProcedureLog {
    DWORD answerThread = 0;
    int destroyRequests = 0;
    bool destroyResult = false;
    int destroyMessages = 0;
    DWORD destroyThread = 0;
};
ProcedureLog gLog;

intptr_t LMX_STDCALL testProcedure(void* window, uint32_t message, uintptr_t first, intptr_t second) {
    switch (message) {
        case kAnswer:
            gLog.answerThread = GetCurrentThreadId();
            return static_cast<intptr_t>(first) * 3 + second;
        case kReadUserData:
            return reinterpret_cast<intptr_t>(platform::windowUserData(window));
        case kDestroyYourself:
            ++gLog.destroyRequests;
            gLog.destroyResult = platform::destroyWindow(window);
            return 0;
        case platform::kWmDestroy:
            ++gLog.destroyMessages;
            gLog.destroyThread = GetCurrentThreadId();
            platform::postQuitMessage(0);
            return 0;
        default:
            return platform::defaultWindowProcedure(window, message, first, second);
    }
}

HMODULE thisProgram() { return GetModuleHandleA(nullptr); }

// A window of a class registered here, made by a thread of its own that then runs the message
// loop until the window's WM_DESTROY quits it. The thread shows the window and hides it again
// through the backend first, and notes what the system said each time.
class WindowThread {
public:
    explicit WindowThread(const char* className) : className_(className) {
        gLog = ProcedureLog();
        registered_ = platform::registerWindowClass(className, thisProgram(), testProcedure);
        if (!registered_) return;
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &WindowThread::run, this, 0, &threadId_);
        if (thread_ != nullptr) WaitForSingleObject(ready_, 10000);
    }

    ~WindowThread() {
        // A test that stopped early leaves the window alive: end it the way the tests do.
        if (thread_ != nullptr) {
            if (IsWindow(static_cast<HWND>(window_))) platform::postMessage(window_, kDestroyYourself, 0, 0);
            WaitForSingleObject(thread_, 10000);
            CloseHandle(thread_);
        }
        if (ready_ != nullptr) CloseHandle(ready_);
    }

    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    bool registered() const { return registered_; }
    platform::WindowHandle window() const { return window_; }
    DWORD threadId() const { return threadId_; }
    bool visibleWhenShown() const { return visibleWhenShown_; }
    bool visibleAfterHide() const { return visibleAfterHide_; }

    // True when the thread ended within the time; its loop then returned.
    bool waitForEnd(DWORD milliseconds) {
        return thread_ != nullptr && WaitForSingleObject(thread_, milliseconds) == WAIT_OBJECT_0 && loopReturned_;
    }

private:
    static DWORD WINAPI run(void* self) {
        static_cast<WindowThread*>(self)->serve();
        return 0;
    }

    void serve() {
        window_ = platform::createOverlappedWindow(className_, kTitle, thisProgram());
        if (window_ != nullptr) {
            HWND handle = static_cast<HWND>(window_);
            ShowWindow(handle, SW_SHOWNA);
            visibleWhenShown_ = IsWindowVisible(handle) != FALSE;
            platform::hideWindow(window_);
            visibleAfterHide_ = IsWindowVisible(handle) != FALSE;
        }
        SetEvent(ready_);
        if (window_ == nullptr) return;
        platform::runMessageLoop();
        loopReturned_ = true;
    }

    const char* className_;
    bool registered_ = false;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    platform::WindowHandle window_ = nullptr;
    bool visibleWhenShown_ = false;
    bool visibleAfterHide_ = true;
    bool loopReturned_ = false;
};

std::string windowText(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// --- windows ------------------------------------------------------------------------------------

TEST(WinePlatformWindow, BelongsToTheThreadThatMadeItAndEndsThere) {
    constexpr char kClass[] = "Lumiox test window, own thread";
    WindowThread owner(kClass);
    ASSERT_TRUE(owner.registered());
    ASSERT_NE(owner.window(), nullptr);
    const HWND window = static_cast<HWND>(owner.window());

    EXPECT_EQ(platform::findWindow(kClass, kTitle), owner.window());
    EXPECT_EQ(platform::findWindow(kClass, nullptr), owner.window());
    EXPECT_EQ(platform::findWindow(kClass, "another title"), nullptr);
    EXPECT_EQ(windowText(window), kTitle);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW) << std::hex << style;
    EXPECT_EQ(style & WS_CHILD, 0) << std::hex << style;
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_TRUE(owner.visibleWhenShown());
    EXPECT_FALSE(owner.visibleAfterHide()) << "hideWindow left the window visible";
    platform::Rect rect = {};
    ASSERT_TRUE(platform::windowRect(owner.window(), rect));
    EXPECT_GT(rect.right, rect.left);
    EXPECT_GT(rect.bottom, rect.top);

    EXPECT_EQ(platform::windowThread(owner.window()), owner.threadId());
    EXPECT_NE(platform::windowThread(owner.window()), platform::currentThread());
    EXPECT_EQ(platform::currentThread(), GetCurrentThreadId());

    // Only the owning thread may destroy it: from here the request fails and changes nothing.
    EXPECT_FALSE(platform::destroyWindow(owner.window()));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(gLog.destroyMessages, 0);

    // Asked by a message, the window destroys itself on its thread, whose loop then ends.
    ASSERT_TRUE(platform::postMessage(owner.window(), kDestroyYourself, 0, 0));
    ASSERT_TRUE(owner.waitForEnd(10000)) << "the message loop did not end with the window";
    EXPECT_EQ(gLog.destroyRequests, 1);
    EXPECT_TRUE(gLog.destroyResult);
    EXPECT_EQ(gLog.destroyMessages, 1);
    EXPECT_EQ(gLog.destroyThread, owner.threadId());

    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(platform::findWindow(kClass, kTitle), nullptr);
    EXPECT_FALSE(platform::postMessage(owner.window(), platform::kWmNull, 0, 0));
    EXPECT_EQ(platform::windowThread(owner.window()), 0u);
    EXPECT_EQ(platform::windowUserData(owner.window()), nullptr);
    EXPECT_FALSE(platform::windowRect(owner.window(), rect));
}

TEST(WinePlatformWindow, AnswersMessagesAndKeepsUserDataAcrossThreads) {
    WindowThread owner("Lumiox test window, messages");
    ASSERT_NE(owner.window(), nullptr);

    // Both parameters arrive whole, the second with its sign, and the result comes back here.
    struct Case {
        uintptr_t first;
        intptr_t second;
    };
    const Case kCases[] = {{14, 0}, {14, -50}, {0x10000000, 7}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << ", second " << c.second);
        gLog.answerThread = 0;
        EXPECT_EQ(platform::sendMessage(owner.window(), kAnswer, c.first, c.second),
                  static_cast<intptr_t>(c.first) * 3 + c.second);
        EXPECT_EQ(gLog.answerThread, owner.threadId()) << "the procedure ran on another thread than the window's";
    }

    int owned = 0;
    EXPECT_EQ(platform::windowUserData(owner.window()), nullptr) << "a new window has no user data";
    platform::setWindowUserData(owner.window(), &owned);
    EXPECT_EQ(platform::windowUserData(owner.window()), &owned);
    EXPECT_EQ(platform::sendMessage(owner.window(), kReadUserData, 0, 0), reinterpret_cast<intptr_t>(&owned))
        << "the window's own thread reads different user data";
    EXPECT_EQ(GetWindowLongPtrA(static_cast<HWND>(owner.window()), GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&owned));
    platform::setWindowUserData(owner.window(), nullptr);
    EXPECT_EQ(platform::windowUserData(owner.window()), nullptr);

    ASSERT_TRUE(platform::postMessage(owner.window(), kDestroyYourself, 0, 0));
    EXPECT_TRUE(owner.waitForEnd(10000));
}

TEST(WinePlatformWindow, RegistersAClassOnceWithTheGivenProcedure) {
    constexpr char kClass[] = "Lumiox test window, registered twice";
    ASSERT_TRUE(platform::registerWindowClass(kClass, thisProgram(), testProcedure));
    EXPECT_FALSE(platform::registerWindowClass(kClass, thisProgram(), testProcedure))
        << "a class of that name already exists in this module";

    WNDCLASSEXA found = {};
    found.cbSize = sizeof found;
    ASSERT_TRUE(GetClassInfoExA(thisProgram(), kClass, &found));
    EXPECT_EQ(found.style, 0u);
    EXPECT_EQ(reinterpret_cast<void*>(found.lpfnWndProc), reinterpret_cast<void*>(testProcedure));
    EXPECT_EQ(found.cbClsExtra, 0);
    EXPECT_EQ(found.cbWndExtra, 0);
    EXPECT_EQ(found.hInstance, thisProgram());
    EXPECT_EQ(found.hIcon, nullptr);
    EXPECT_EQ(found.hCursor, nullptr);
    EXPECT_EQ(found.hbrBackground, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(found.lpszMenuName, nullptr);

    EXPECT_EQ(platform::createOverlappedWindow("Lumiox test window, never registered", kTitle, thisProgram()),
              nullptr);
}

TEST(WinePlatformWindow, FindsAChildByItsClass) {
    // Windows of the system's own classes, made on this thread, which may therefore destroy them.
    platform::WindowHandle parent = platform::createOverlappedWindow("Static", kTitle, thisProgram());
    ASSERT_NE(parent, nullptr);
    HWND child = CreateWindowExA(0, "Button", "child", WS_CHILD, 0, 0, 20, 20, static_cast<HWND>(parent), nullptr,
                                 thisProgram(), nullptr);
    ASSERT_NE(child, nullptr);

    EXPECT_EQ(platform::findChildWindow(parent, "Button"), child);
    EXPECT_EQ(platform::findChildWindow(parent, "Edit"), nullptr);
    EXPECT_EQ(platform::findWindow("Button", "child"), nullptr) << "a child is no top-level window";

    EXPECT_TRUE(platform::destroyWindow(parent));
    EXPECT_FALSE(IsWindow(child)) << "the child goes with its parent";
}

// --- the taskbar and the notification area ------------------------------------------------------

// Wine starts its shell for the display when the desktop window is first asked for (FindWindowA
// alone does not), and the taskbar comes up a moment later.
platform::WindowHandle waitForTaskbar() {
    GetDesktopWindow();
    for (int tries = 0; tries < 500; ++tries) {
        if (platform::WindowHandle taskbar = platform::findWindow("Shell_TrayWnd", nullptr)) return taskbar;
        Sleep(10);
    }
    return nullptr;
}

TEST(WineTaskbar, HasNoNotificationAreaChild) {
    const platform::WindowHandle taskbar = waitForTaskbar();
    if (taskbar == nullptr) GTEST_SKIP() << "Wine runs no taskbar on this display";
    EXPECT_EQ(platform::findChildWindow(taskbar, "TrayNotifyWnd"), nullptr)
        << "Wine's taskbar has grown a notification-area window";
    platform::Rect rect = {};
    EXPECT_TRUE(platform::windowRect(taskbar, rect));
}

void setText(char* target, size_t size, const char* text) {
    std::strncpy(target, text, size - 1);
    target[size - 1] = '\0';
}

TEST(WineNotificationArea, AddsModifiesWithABalloonAndDeletesAnIcon) {
    if (waitForTaskbar() == nullptr)
        GTEST_SKIP() << "Wine runs no taskbar on this display, and its shell then refuses every icon";
    WindowThread owner("Lumiox test window, tray icon");
    ASSERT_NE(owner.window(), nullptr);

    platform::NotifyIconRecord base = {};
    base.window = owner.window();
    base.iconId = 0;
    base.flags = platform::kNifMessage | platform::kNifIcon | platform::kNifTip;
    base.callbackMessage = 3005;
    base.icon = LoadIconA(nullptr, IDI_APPLICATION);
    setText(base.tip, sizeof base.tip, "Quorvane");

    platform::NotifyIconRecord balloon = base;
    balloon.flags |= platform::kNifInfo;
    balloon.timeout = 15000;
    setText(balloon.infoTitle, sizeof balloon.infoTitle, "Quorvane");
    setText(balloon.info, sizeof balloon.info, "Visit us for more information at:\r\nhttps://www.example.org/");

    platform::NotifyIconRecord otherId = base;
    otherId.iconId = 7;

    // The shell knows an icon by its window and identifier, so its answers show that both
    // reached it: an icon that is not there cannot be modified or deleted.
    struct Step {
        const char* name;
        uint32_t request;
        const platform::NotifyIconRecord* record;
        bool answer;
    };
    const Step kSteps[] = {
        {"modify before add", platform::kNimModify, &base, false},
        {"add", platform::kNimAdd, &base, true},
        {"modify with the balloon", platform::kNimModify, &balloon, true},
        {"modify of another identifier", platform::kNimModify, &otherId, false},
        {"delete of another identifier", platform::kNimDelete, &otherId, false},
        {"delete with the balloon's fields", platform::kNimDelete, &balloon, true},
        {"delete again", platform::kNimDelete, &base, false},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(platform::shellNotifyIcon(step.request, *step.record), step.answer);
    }
}

// --- menus --------------------------------------------------------------------------------------

struct MenuItem {
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    std::string text;
};

MenuItem menuItem(HMENU menu, UINT item, BOOL byPosition) {
    char text[128] = {};
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text;
    MenuItem read;
    if (!GetMenuItemInfoA(menu, item, byPosition, &info)) return read;
    read.type = info.fType;
    read.state = info.fState;
    read.id = info.wID;
    read.text = text;
    return read;
}

TEST(WineMenu, BuildsTheTrayLayoutWithTheFirstItemAsDefault) {
    platform::MenuHandle menu = platform::createPopupMenu();
    ASSERT_NE(menu, nullptr);
    const HMENU handle = static_cast<HMENU>(menu);

    struct Row {
        bool separator;
        uint32_t flags;
        uint32_t command;
        const char* text;
    };
    const Row kRows[] = {
        {false, platform::kMfDefault, 3003, "&About Java Technology"},
        {false, 0, 3008, "&Go to example.org"},
        {true, 0, 0, ""},
        {false, 0, 3007, "&Open Control Panel"},
        {false, 0, 3001, "Open &Console"},
        {true, 0, 0, ""},
        {false, 0, 3006, "&Hide Icon"},
    };
    for (const Row& row : kRows) {
        if (row.separator)
            ASSERT_TRUE(platform::appendMenuSeparator(menu));
        else
            ASSERT_TRUE(platform::appendMenuString(menu, row.flags, row.command, row.text));
    }
    ASSERT_TRUE(platform::setMenuItemState(menu, 3003, platform::kMfsDefault));

    ASSERT_EQ(GetMenuItemCount(handle), static_cast<int>(sizeof kRows / sizeof kRows[0]));
    for (UINT position = 0; position < sizeof kRows / sizeof kRows[0]; ++position) {
        const Row& row = kRows[position];
        SCOPED_TRACE(testing::Message() << "position " << position);
        const MenuItem item = menuItem(handle, position, TRUE);
        if (row.separator) {
            EXPECT_NE(item.type & MFT_SEPARATOR, 0u);
            continue;
        }
        EXPECT_EQ(item.type & MFT_SEPARATOR, 0u);
        EXPECT_EQ(item.id, row.command);
        EXPECT_EQ(item.text, row.text);
        EXPECT_EQ(item.state & MFS_DEFAULT, position == 0 ? static_cast<UINT>(MFS_DEFAULT) : 0u);
    }
    EXPECT_EQ(GetMenuDefaultItem(handle, FALSE, 0), 3003u);
    EXPECT_EQ(GetMenuDefaultItem(handle, TRUE, 0), 0u);

    platform::destroyMenu(menu);
    EXPECT_FALSE(IsMenu(handle));
}

TEST(WineMenu, SetsOnlyTheStateOfTheItemWithThatCommand) {
    platform::MenuHandle menu = platform::createPopupMenu();
    ASSERT_NE(menu, nullptr);
    const HMENU handle = static_cast<HMENU>(menu);
    // Command numbers that are also positions, crossed, so that an item addressed by position
    // instead of by command shows.
    ASSERT_TRUE(platform::appendMenuString(menu, 0, 1, "first, command 1"));
    ASSERT_TRUE(platform::appendMenuString(menu, 0, 0, "second, command 0"));
    EXPECT_EQ(GetMenuDefaultItem(handle, FALSE, 0), static_cast<UINT>(-1));

    ASSERT_TRUE(platform::setMenuItemState(menu, 0, platform::kMfsDefault));
    EXPECT_EQ(GetMenuDefaultItem(handle, TRUE, 0), 1u);
    const MenuItem changed = menuItem(handle, 0, FALSE);
    EXPECT_EQ(changed.state, static_cast<UINT>(MFS_DEFAULT));
    EXPECT_EQ(changed.text, "second, command 0") << "the item's text was touched";
    EXPECT_EQ(changed.type, static_cast<UINT>(MFT_STRING));
    EXPECT_EQ(menuItem(handle, 1, FALSE).state, 0u);

    // Any state is set as given, and replaces the one before.
    ASSERT_TRUE(platform::setMenuItemState(menu, 0, MFS_CHECKED | MFS_GRAYED));
    EXPECT_EQ(menuItem(handle, 0, FALSE).state, static_cast<UINT>(MFS_CHECKED | MFS_GRAYED));
    EXPECT_EQ(GetMenuDefaultItem(handle, FALSE, GMDI_USEDISABLED), static_cast<UINT>(-1));

    EXPECT_FALSE(platform::setMenuItemState(menu, 3003, platform::kMfsDefault)) << "no item has that command";
    platform::destroyMenu(menu);
}

// The menu's modal loop runs the timers of its thread: this one looks whether the menu is open,
// then presses the keys, or closes the menu when there are none. A second timer closes a menu
// that is still open long after, so that a key that went astray fails the test but never hangs it.
struct MenuDriver {
    HWND owner = nullptr;
    std::vector<WPARAM> keys;
    bool sawMenuOpen = false;
    RECT menuRect = {};
    bool neededRescue = false;
};
MenuDriver gDriver;

void CALLBACK driveMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    // "#32768": the system's class of popup menu windows.
    const HWND popup = FindWindowA("#32768", nullptr);
    gDriver.sawMenuOpen = popup != nullptr && IsWindowVisible(popup);
    if (popup != nullptr) GetWindowRect(popup, &gDriver.menuRect);
    for (WPARAM key : gDriver.keys) PostMessageA(gDriver.owner, WM_KEYDOWN, key, 0);
    if (gDriver.keys.empty()) EndMenu();
}

void CALLBACK rescueMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    gDriver.neededRescue = true;
    EndMenu();
}

TEST(WineMenu, TracksThePopupAndPostsTheChosenCommandAfterwards) {
    platform::WindowHandle owner = platform::createOverlappedWindow("Static", kTitle, thisProgram());
    ASSERT_NE(owner, nullptr);
    // Win32 answers success for a menu that was shown, whether or not an item was chosen.
    struct Case {
        const char* name;
        std::vector<WPARAM> keys;
        uint32_t command;  // 0: none
    };
    const Case kCases[] = {
        {"the second item chosen", {VK_DOWN, VK_DOWN, VK_RETURN}, 3008},
        {"closed without a choice", {}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::MenuHandle menu = platform::createPopupMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(platform::appendMenuString(menu, platform::kMfDefault, 3003, "&About Java Technology"));
        ASSERT_TRUE(platform::appendMenuString(menu, 0, 3008, "&Go to example.org"));
        gDriver = MenuDriver();
        gDriver.owner = static_cast<HWND>(owner);
        gDriver.keys = c.keys;
        const UINT_PTR drive = SetTimer(nullptr, 0, 100, driveMenu);
        const UINT_PTR rescue = SetTimer(nullptr, 0, 5000, rescueMenu);
        EXPECT_TRUE(platform::trackPopupMenu(menu, platform::kTpmRightButton, 200, 150, owner));
        KillTimer(nullptr, drive);
        KillTimer(nullptr, rescue);
        EXPECT_TRUE(gDriver.sawMenuOpen) << "the menu was not open while the call ran";
        // Its top left corner at the position.
        EXPECT_EQ(gDriver.menuRect.left, 200);
        EXPECT_EQ(gDriver.menuRect.top, 150);
        EXPECT_FALSE(gDriver.neededRescue) << "the menu stayed open";
        MSG message = {};
        const bool posted = PeekMessageA(&message, gDriver.owner, WM_COMMAND, WM_COMMAND, PM_REMOVE) != FALSE;
        EXPECT_EQ(posted ? LOWORD(message.wParam) : 0u, c.command)
            << "the chosen command waits in the owner's queue once the call returns";
        platform::destroyMenu(menu);
    }
    EXPECT_TRUE(platform::destroyWindow(owner));
}

// --- icons --------------------------------------------------------------------------------------

TEST(WineIcon, LoadsAModulesIconSharedAndNothingForAMissingOne) {
    EXPECT_EQ(platform::loadSharedIcon(thisProgram(), 3001), nullptr) << "this program has no icons";

    // The system's application icon, which user32 itself holds as a resource.
    HMODULE user32 = GetModuleHandleA("user32.dll");
    ASSERT_NE(user32, nullptr);
    ASSERT_NE(FindResourceA(user32, MAKEINTRESOURCEA(32512), MAKEINTRESOURCEA(14)), nullptr)
        << "Wine's user32 lost its application icon";
    const platform::IconHandle first = platform::loadSharedIcon(user32, 32512);
    EXPECT_NE(first, nullptr);
    // A shared icon is loaded once: every later load answers the same handle.
    EXPECT_EQ(platform::loadSharedIcon(user32, 32512), first);
}

TEST(WineIcon, LoadsTheLibrarysTrayIcon) {
    CoreLibrary library;
    ASSERT_NE(library.module(), nullptr) << "error " << library.loadError();
    // RT_GROUP_ICON: the icon as the library's resources hold it, all its sizes together.
    if (FindResourceA(library.module(), MAKEINTRESOURCEA(3001), MAKEINTRESOURCEA(14)) == nullptr)
        GTEST_SKIP() << "this build of the library has no icon 3001 yet";
    const platform::IconHandle icon = platform::loadSharedIcon(library.module(), 3001);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(platform::loadSharedIcon(library.module(), 3001), icon);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
    EXPECT_TRUE(info.fIcon);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
}

// --- starting programs --------------------------------------------------------------------------

std::string systemFolder() {
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, sizeof folder);
    return folder;
}

// True once the file exists, within the time.
bool waitForFile(const std::string& path, DWORD milliseconds) {
    for (DWORD waited = 0;; waited += 50) {
        if (fileExists(path)) return true;
        if (waited >= milliseconds) return false;
        Sleep(50);
    }
}

TEST(WineShellExecute, StartsAProgramWithItsParametersAndRefusesAMissingOne) {
    TempFolder scratch;
    const std::string marker = scratch.path() + "\\started.txt";
    const std::string makeMarker = "/c type nul >\"" + marker + "\"";
    struct Case {
        const char* name;
        std::string file;
        std::string parameters;
        bool started;
        std::string marker;  // a file the program makes from its parameters, when not empty
    };
    const Case kCases[] = {
        {"a missing program", scratch.path() + "\\no such program.exe", "", false, ""},
        {"a program with parameters", systemFolder() + "\\cmd.exe", makeMarker, true, marker},
        {"a program with empty parameters", systemFolder() + "\\hostname.exe", "", true, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The shell may report a failure in a box of its own (fMask has no SEE_MASK_FLAG_NO_UI):
        // it is closed, so that the call returns.
        MessageBoxWatcher boxes(3000);
        EXPECT_EQ(platform::shellExecute(c.file.c_str(), c.parameters.c_str(), platform::kSwShow), c.started);
        boxes.stop();
        if (!c.marker.empty()) {
            EXPECT_TRUE(waitForFile(c.marker, 10000)) << "the program did not run with " << c.parameters;
        }
    }
}

}  // namespace
}  // namespace lmx::wine
