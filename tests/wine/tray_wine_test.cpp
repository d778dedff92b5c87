// The console component of the real lmxcore.dll under Wine: the tray thread's hidden window, the
// icon in Wine's notification area, the commands and icon events posted to that window, the
// right-click menu, the control panel's start and the tray's string table in every language.
//
// The component comes from the runtime's copy of the library, <JavaHome>\bin\lmxcore.dll. Each
// scenario names as JavaHome one of the tray homes that the build lays out (a copy of the
// library in bin, the stand-in VM library in bin\client) and loads the library from that very
// file, so the component loader's load only raises the count and the component is the one of
// the module the test holds. As in lmx_wine_tests.cpp, every scenario runs in a process of its
// own.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com/ijava_console.h"
#include "message_box_watcher.h"
#include "standin_jvm/standin_control.h"
#include "string_table.h"
#include "wine_support.h"

namespace lmx::wine {
namespace {

constexpr char kWindowTitle[] = "Java Sys Tray";
constexpr char kHideValue[] = "HideSystemTrayIcon";
constexpr char kBalloonKey[] = "SOFTWARE\\Tessaly\\Java Runtime Environment\\1.6.0_04";
constexpr char kBalloonValue[] = "BalloonShown";
constexpr char kPanelErrorCaption[] = "Unable to Start Lumiox(TM) Control Panel";
constexpr char kPanelCaption[] = "Lumiox(TM) Control Panel";

constexpr UINT kTrayCallback = 3005;
constexpr WPARAM kOpenConsole = 3001;
constexpr WPARAM kHideConsole = 3002;
constexpr WPARAM kAbout = 3003;
constexpr WPARAM kHideIcon = 3006;
constexpr WPARAM kControlPanel = 3007;

constexpr char kShowCall[] = "call orvane/plugin/JavaRunTime.showJavaConsole(true)";
constexpr char kHideCall[] = "call orvane/plugin/JavaRunTime.showJavaConsole(false)";
constexpr char kVisibleCall[] = "call orvane/plugin/JavaRunTime.isJavaConsoleVisible()";
constexpr char kAboutCall[] = "call com/orvane/deploy/ui/UIFactory.showAboutJavaDialog()";

// What the tray thread does takes a moment: every wait polls against a deadline.
constexpr DWORD kDeadlineMs = 10000;
constexpr DWORD kPollMs = 20;

// Polls until the condition holds or the deadline passes; answers the condition's last value.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kDeadlineMs) {
    const DWORD begin = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - begin > timeoutMs) return false;
        Sleep(kPollMs);
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

// The shell's answer to a modify request for the icon that carries nothing to change: TRUE
// only while the notification area holds an icon of that window and identifier.
bool shellKnowsIcon(HWND window) {
    NOTIFYICONDATAA data;
    ZeroMemory(&data, sizeof data);
    // The record's form with the balloon fields and without the item's GUID, as the library's:
    // 488 bytes on 32-bit Windows, 504 on 64-bit.
    data.cbSize = offsetof(NOTIFYICONDATAA, guidItem);
    data.hWnd = window;
    data.uID = 0;
    data.uFlags = 0;
    return Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
}

std::string windowText(HWND window) {
    char text[4096];
    const int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, length > 0 ? length : 0);
}

// A dialog box of the process, visible or not (a box whose modal loop has begun but which is not
// shown yet counts too); null when there is none.
HWND dialogOfProcess(DWORD processId, bool visibleOnly, const char* caption = nullptr) {
    for (HWND window = FindWindowExA(nullptr, nullptr, "#32770", caption); window != nullptr;
         window = FindWindowExA(nullptr, window, "#32770", caption)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId && (!visibleOnly || IsWindowVisible(window))) return window;
    }
    return nullptr;
}

// Reads a visible message box and closes it; answers once it is gone (or after a while).
ShownBox closeBox(HWND box) {
    ShownBox shown;
    shown.title = windowText(box);
    shown.hasOwner = GetWindow(box, GW_OWNER) != nullptr;
    char text[4096];
    const UINT length = GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    shown.text.assign(text, length);
    shown.textControlId = 0xFFFF;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    waitUntil([box] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
    return shown;
}

// The full image path of a process, or empty.
std::string processImage(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return {};
    char path[MAX_PATH];
    DWORD size = sizeof path;
    const bool found = QueryFullProcessImageNameA(process, 0, path, &size) != FALSE;
    CloseHandle(process);
    return found ? std::string(path, size) : std::string();
}

// One item of a menu as the user sees it.
struct MenuItemView {
    UINT command;  // 0 for a separator
    std::string text;
    bool separator;
    bool isDefault;
    bool operator==(const MenuItemView& other) const {
        return command == other.command && text == other.text && separator == other.separator &&
               isDefault == other.isDefault;
    }
};

std::ostream& operator<<(std::ostream& out, const MenuItemView& item) {
    if (item.separator) return out << "(separator)";
    return out << item.command << " \"" << item.text << "\"" << (item.isDefault ? " default" : "");
}

std::vector<MenuItemView> menuItems(HMENU menu) {
    std::vector<MenuItemView> items;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        char text[260] = "";
        MENUITEMINFOA info;
        ZeroMemory(&info, sizeof info);
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
        if (!GetMenuItemInfoA(menu, position, TRUE, &info)) continue;
        const bool separator = (info.fType & MFT_SEPARATOR) != 0;
        items.push_back({separator ? 0 : info.wID, separator ? "" : text, separator, (info.fState & MFS_DEFAULT) != 0});
    }
    return items;
}

// The highlighted item's position, or -1.
int highlightedPosition(HMENU menu) {
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position)
        if (GetMenuState(menu, position, MF_BYPOSITION) & MF_HILITE) return position;
    return -1;
}

// The popup menu window (class "#32768") of this process that is open now, or null.
HWND openMenuWindow() {
    for (HWND window = FindWindowExA(nullptr, nullptr, "#32768", nullptr); window != nullptr;
         window = FindWindowExA(nullptr, window, "#32768", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == GetCurrentProcessId() && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

// The base of the scenarios that start the VM: "JavaHome" names a tray home, the icon is
// enabled on the machine, this user has not seen the balloon, and the library is loaded from
// the home's bin. Every registry value is as it was again afterwards.
class WineTray : public ::testing::Test {
protected:
    void SetUp() override {
        static bool scenarioRan = false;
        ASSERT_FALSE(scenarioRan) << "each scenario needs a process of its own: choose one with --gtest_filter";
        scenarioRan = true;

        ASSERT_FALSE(temp_.path().empty());
        recordFile_ = temp_.path() + "\\record.txt";
        SetEnvironmentVariableA(standin::kRecordVariable, recordFile_.c_str());
        SetEnvironmentVariableA(standin::kFailVariable, nullptr);
        SetEnvironmentVariableA("_LMX_VM_OPTIONS", nullptr);
        SetEnvironmentVariableA("USER_LMX_PROFILE", nullptr);
    }

    void TearDown() override {
        if (manager_ != nullptr) {
            manager_->StopVM();
            // The tray thread ends its window after StopVM returns; the process does not end
            // under it (Wine has been seen to crash in its exit when a thread that started a
            // program through the shell was still ending).
            if (window_ != nullptr) waitUntil([this] { return !IsWindow(window_); }, 5000);
            manager_->Release();
        }
        if (console_ != nullptr) console_->Release();
    }

    // Starts the VM with the console component from the home's copy of the library and finds
    // the component's window.
    void start(const char* homeFolder) {
        home_ = windowsPath(homeFolder);
        javaHome_ = std::make_unique<JavaHomeSetting>(home_);
        ASSERT_EQ(javaHome_->result(), ERROR_SUCCESS);
        hideIcon_ = std::make_unique<RegistryValueSetting>(HKEY_LOCAL_MACHINE, kProductKey, kHideValue, 0);
        ASSERT_EQ(hideIcon_->result(), ERROR_SUCCESS);
        balloon_ = std::make_unique<RegistryValueSetting>(HKEY_CURRENT_USER, kBalloonKey, kBalloonValue, std::nullopt);
        ASSERT_EQ(balloon_->result(), ERROR_SUCCESS);
        ASSERT_FALSE(registryDword(HKEY_CURRENT_USER, kBalloonKey, kBalloonValue));

        // Wine starts its shell for this display when the desktop window is first asked for
        // (FindWindowA alone does not), and the taskbar, which takes the icons, comes up a
        // moment later: without it the library's one request to add the icon would be refused.
        GetDesktopWindow();
        ASSERT_TRUE(waitUntil([] { return FindWindowA("Shell_TrayWnd", nullptr) != nullptr; }))
            << "Wine runs no taskbar on this display";

        const std::string library = home_ + "\\bin\\lmxcore.dll";
        ASSERT_TRUE(fileExists(library)) << library;
        core_ = std::make_unique<CoreLibrary>(library);
        ASSERT_NE(core_->module(), nullptr) << library << ": error " << core_->loadError();
        manager_ = core_->createManager();
        ASSERT_NE(manager_, nullptr);

        MessageBoxWatcher watcher;
        ASSERT_TRUE(watcher.started());
        const HRESULT started = manager_->StartVM();
        watcher.stop();
        for (const ShownBox& box : watcher.boxes()) ADD_FAILURE() << "box shown: [" << box.title << "] " << box.text;
        ASSERT_EQ(started, S_OK);

        // The module's one console component, the same one the VM manager obtained.
        void* factory = nullptr;
        ASSERT_EQ(core_->getClassObject(kCLSID_JavaConsole, kIID_IClassFactory, &factory), S_OK);
        void* console = nullptr;
        EXPECT_EQ(static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, kIID_IJavaConsole, &console), S_OK);
        static_cast<IClassFactory*>(factory)->Release();
        console_ = static_cast<IJavaConsole*>(console);
        ASSERT_NE(console_, nullptr);

        // The class name carries the module handle in lower-case hexadecimal, no leading zeros.
        char className[64];
        std::snprintf(className, sizeof className, "CJavaConsole %" PRIxPTR,
                      reinterpret_cast<uintptr_t>(core_->module()));
        className_ = className;
        window_ = FindWindowA(className_.c_str(), kWindowTitle);
        ASSERT_NE(window_, nullptr) << "no window of class \"" << className_ << "\" titled " << kWindowTitle;
    }

    std::vector<std::string> record() const { return standin::readRecord(recordFile_); }

    // The record's calls into the Java side after the first `skip` of them.
    std::vector<std::string> callsAfter(size_t skip) const {
        std::vector<std::string> calls;
        for (const std::string& line : record())
            if (line.compare(0, 5, "call ") == 0) calls.push_back(line);
        calls.erase(calls.begin(), calls.begin() + std::min(skip, calls.size()));
        return calls;
    }
    size_t callCount() const { return callsAfter(0).size(); }

    // Posts the message to the tray window, then the About command as a marker, and waits for
    // the marker's call: every call the message made is then on record. Answers those calls.
    std::vector<std::string> postAndCollect(UINT message, WPARAM first, LPARAM second) {
        const size_t before = callCount();
        EXPECT_TRUE(PostMessageA(window_, message, first, second));
        EXPECT_TRUE(PostMessageA(window_, WM_COMMAND, kAbout, 0));
        const bool marked = waitUntil([&] {
            const std::vector<std::string> calls = callsAfter(before);
            return !calls.empty() && calls.back() == kAboutCall;
        });
        std::vector<std::string> calls = callsAfter(before);
        EXPECT_TRUE(marked) << "the marker did not come:\n" << joined(calls);
        if (marked) calls.pop_back();
        return calls;
    }

    TempFolder temp_;
    std::string recordFile_;
    std::string home_;
    std::unique_ptr<JavaHomeSetting> javaHome_;
    std::unique_ptr<RegistryValueSetting> hideIcon_;
    std::unique_ptr<RegistryValueSetting> balloon_;
    std::unique_ptr<CoreLibrary> core_;
    IJavaVMManager* manager_ = nullptr;
    IJavaConsole* console_ = nullptr;
    std::string className_;
    HWND window_ = nullptr;
};

// --- the window, the icon and their end ---------------------------------------------------------

TEST_F(WineTray, StartShowsTheIconOnAHiddenWindowOfItsOwnThreadAndStopEndsBoth) {
    ASSERT_NO_FATAL_FAILURE(start(LMX_WINE_TRAY_HOME));

    const DWORD trayThreadId = GetWindowThreadProcessId(window_, nullptr);
    EXPECT_NE(trayThreadId, 0u);
    EXPECT_NE(trayThreadId, GetCurrentThreadId());
    EXPECT_FALSE(IsWindowVisible(window_));
    EXPECT_EQ((GetWindowLongA(window_, GWL_STYLE) & WS_OVERLAPPEDWINDOW), static_cast<LONG>(WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(GetWindowLongPtrA(window_, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(console_))
        << "the window's user data is the component's interface";
    EXPECT_EQ(reinterpret_cast<HMODULE>(GetClassLongPtrA(window_, GCLP_HMODULE)), core_->module());
    EXPECT_TRUE(shellKnowsIcon(window_)) << "the notification area has no icon of the component's window";
    EXPECT_EQ(registryDword(HKEY_CURRENT_USER, kBalloonKey, kBalloonValue), std::optional<DWORD>(1));
    // No system registration was involved: the component came from the module's class object.
    EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, "CLSID\\" + guidText(kCLSID_JavaConsole)));

    // A second start initialises the same component again: the window, its thread and the one
    // icon stay as they are.
    EXPECT_EQ(manager_->StartVM(), S_OK);
    EXPECT_EQ(FindWindowA(className_.c_str(), kWindowTitle), window_);
    int windows = 0;
    for (HWND w = FindWindowExA(nullptr, nullptr, className_.c_str(), nullptr); w != nullptr;
         w = FindWindowExA(nullptr, w, className_.c_str(), nullptr))
        ++windows;
    EXPECT_EQ(windows, 1) << "windows of the component's class";
    EXPECT_EQ(GetWindowThreadProcessId(window_, nullptr), trayThreadId);
    EXPECT_TRUE(shellKnowsIcon(window_));

    HANDLE trayThread = OpenThread(SYNCHRONIZE, FALSE, trayThreadId);
    ASSERT_NE(trayThread, nullptr) << GetLastError();
    EXPECT_EQ(manager_->StopVM(), S_OK);
    // The icon goes at once; the window goes on its own thread, which then ends.
    EXPECT_FALSE(shellKnowsIcon(window_)) << "the icon is still in the notification area";
    EXPECT_TRUE(waitUntil([&] { return FindWindowA(className_.c_str(), kWindowTitle) == nullptr; }, 5000))
        << "the tray window is still there";
    EXPECT_EQ(WaitForSingleObject(trayThread, 5000), WAIT_OBJECT_0) << "the tray thread did not end";
    // Wine unlinks a window before it frees its handle: the handle is gone once its thread is.
    EXPECT_FALSE(IsWindow(window_));
    CloseHandle(trayThread);

    // A stopped component is asked in vain; the host's call fails without the VM manager.
    const size_t before = callCount();
    EXPECT_EQ(console_->ShowConsole(1), E_FAIL);
    EXPECT_EQ(callsAfter(before), std::vector<std::string>{});
}

// --- commands and icon events -------------------------------------------------------------------

TEST_F(WineTray, CarriesOutPostedCommandsAndIconEventsOnTheTrayThread) {
    ASSERT_NO_FATAL_FAILURE(start(LMX_WINE_TRAY_HOME));
    struct Case {
        const char* name;
        UINT message;
        WPARAM first;
        LPARAM second;
        std::vector<std::string> calls;
    };
    const Case kCases[] = {
        {"open console", WM_COMMAND, kOpenConsole, 0, {kShowCall}},
        {"hide console", WM_COMMAND, kHideConsole, 0, {kHideCall}},
        {"about", WM_COMMAND, kAbout, 0, {kAboutCall}},
        // The command number is the low 16 bits; an accelerator's 1 in the high word changes nothing.
        {"open console from an accelerator", WM_COMMAND, MAKEWPARAM(kOpenConsole, 1), 0, {kShowCall}},
        {"double-click on the icon", kTrayCallback, 0, WM_LBUTTONDBLCLK, {kAboutCall}},
        {"single click on the icon", kTrayCallback, 0, WM_LBUTTONUP, {}},
        {"mouse over the icon", kTrayCallback, 0, WM_MOUSEMOVE, {}},
        {"a command of no item", WM_COMMAND, 3004, 0, {}},
        {"the callback's number as a command", WM_COMMAND, kTrayCallback, 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(postAndCollect(c.message, c.first, c.second), c.calls);
    }

    // The Java side is reached from the tray thread, which the VM manager attached.
    const std::vector<std::string> lines = record();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "attach"), lines.end()) << joined(lines);

    // A host reaches the same operations through the interface, on its own thread, and the
    // console's state as Java keeps it comes back.
    const size_t before = callCount();
    EXPECT_EQ(console_->ShowConsole(7), S_OK);
    EXPECT_EQ(console_->IsConsoleVisible(), S_OK);
    EXPECT_EQ(console_->ShowConsole(0), S_OK);
    EXPECT_EQ(console_->IsConsoleVisible(), S_FALSE);
    EXPECT_EQ(callsAfter(before), (std::vector<std::string>{kShowCall, kVisibleCall, kHideCall, kVisibleCall}));
}

// Closes the menu that stayed open when a scenario failed halfway, so that the tray thread is free.
void closeOpenMenu(HWND owner) {
    for (int i = 0; i < 3 && openMenuWindow() != nullptr; ++i) {
        PostMessageA(owner, WM_KEYDOWN, VK_ESCAPE, 0);
        waitUntil([] { return openMenuWindow() == nullptr; }, 1000);
    }
}

// Moves the highlight with the arrow key until it is on the item of that command, then chooses
// it with the Enter key, as a user would. False when no item got there.
bool chooseMenuItem(HWND owner, HMENU menu, UINT command) {
    for (int step = 0; step < 16; ++step) {
        const int position = highlightedPosition(menu);
        if (position >= 0 && GetMenuItemID(menu, position) == command) {
            PostMessageA(owner, WM_KEYDOWN, VK_RETURN, 0);
            return true;
        }
        PostMessageA(owner, WM_KEYDOWN, VK_DOWN, 0);
        waitUntil([&] { return highlightedPosition(menu) != position; }, 2000);
    }
    return false;
}

TEST_F(WineTray, RightClickOpensTheMenuAndTheChosenItemRuns) {
    ASSERT_NO_FATAL_FAILURE(start(LMX_WINE_TRAY_HOME));
    std::string webSiteItem(260, '\0');
    webSiteItem.resize(LoadStringA(core_->module(), 2019, &webSiteItem[0], 260));
    ASSERT_EQ(webSiteItem.compare(0, 7, "&Go to "), 0) << webSiteItem;

    struct Case {
        const char* name;
        std::vector<MenuItemView> items;
        UINT choice;
        std::vector<std::string> calls;  // the menu's question, then the chosen command's calls
    };
    auto layout = [&](UINT consoleCommand, const char* consoleText) {
        return std::vector<MenuItemView>{
            {static_cast<UINT>(kAbout), "&About Java Technology", false, true},
            {3008, webSiteItem, false, false},
            {0, "", true, false},
            {static_cast<UINT>(kControlPanel), "&Open Control Panel", false, false},
            {consoleCommand, consoleText, false, false},
            {0, "", true, false},
            {static_cast<UINT>(kHideIcon), "&Hide Icon", false, false},
        };
    };
    // Java answers the console's state at each right-click: hidden at first, shown once the
    // first choice opened it.
    const Case kCases[] = {
        {"console hidden", layout(kOpenConsole, "Open &Console"), kOpenConsole, {kVisibleCall, kShowCall}},
        {"console shown", layout(kHideConsole, "Hide &Console"), kHideConsole, {kVisibleCall, kHideCall}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t before = callCount();
        ASSERT_TRUE(PostMessageA(window_, kTrayCallback, 0, WM_RBUTTONUP));
        HWND menuWindow = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (menuWindow = openMenuWindow()) != nullptr; })) << "no menu opened";
        if (menuWindow == nullptr) continue;
        EXPECT_EQ(GetWindowThreadProcessId(menuWindow, nullptr), GetWindowThreadProcessId(window_, nullptr))
            << "the menu runs on the tray thread";
        const auto menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menuItems(menu), c.items);
        EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), static_cast<UINT>(kAbout));

        const bool chosen = chooseMenuItem(window_, menu, c.choice);
        EXPECT_TRUE(chosen) << "the highlight never reached command " << c.choice;
        if (!chosen) closeOpenMenu(window_);
        EXPECT_TRUE(waitUntil([&] { return callsAfter(before).size() >= c.calls.size(); }));
        EXPECT_EQ(callsAfter(before), c.calls);
        EXPECT_TRUE(waitUntil([] { return openMenuWindow() == nullptr; })) << "the menu stayed open";
    }
    closeOpenMenu(window_);
}

TEST_F(WineTray, HideIconRemovesTheIconAndStoresTheSetting) {
    ASSERT_NO_FATAL_FAILURE(start(LMX_WINE_TRAY_HOME));
    ASSERT_TRUE(shellKnowsIcon(window_));

    EXPECT_TRUE(PostMessageA(window_, WM_COMMAND, kHideIcon, 0));
    // The setting is stored before the icon is removed, so once the icon is gone both are done.
    EXPECT_TRUE(waitUntil([&] { return !shellKnowsIcon(window_); })) << "the icon is still there";
    EXPECT_EQ(registryDword(HKEY_LOCAL_MACHINE, kProductKey, kHideValue), std::optional<DWORD>(1));

    // The component, its window and its thread stay: commands still run, and a host still
    // shows the console through the interface. A second Hide Icon adds nothing back.
    EXPECT_EQ(FindWindowA(className_.c_str(), kWindowTitle), window_);
    EXPECT_EQ(postAndCollect(WM_COMMAND, kHideIcon, 0), std::vector<std::string>{});
    EXPECT_FALSE(shellKnowsIcon(window_));
    EXPECT_EQ(postAndCollect(WM_COMMAND, kAbout, 0), std::vector<std::string>{kAboutCall});
    const size_t before = callCount();
    EXPECT_EQ(console_->ShowConsole(1), S_OK);
    EXPECT_EQ(callsAfter(before), std::vector<std::string>{kShowCall});
    // Without its icon the component still ends at the stop.
    EXPECT_EQ(manager_->StopVM(), S_OK);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(window_); }, 5000));
}

// --- the control panel ----------------------------------------------------------------------------

// The folder of the module's file, as the library forms the panel's path from it.
std::string moduleFolder(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    std::string folder(path, length < sizeof path ? length : 0);
    return folder.substr(0, folder.rfind('\\'));
}

TEST_F(WineTray, ControlPanelMissingShowsItsPathInAnErrorBox) {
    ASSERT_NO_FATAL_FAILURE(start(LMX_WINE_TRAY_HOME));
    const std::string panel = moduleFolder(core_->module()) + "\\lmxpanel.exe";
    ASSERT_FALSE(fileExists(panel)) << panel;

    EXPECT_TRUE(PostMessageA(window_, WM_COMMAND, kControlPanel, 0));
    // Wine's shell may show its own error box for the missing file before the library's own:
    // every box is closed as it comes, until the library's has been seen.
    std::vector<ShownBox> shown;
    const bool sawOurs = waitUntil([&] {
        if (HWND box = dialogOfProcess(GetCurrentProcessId(), true)) shown.push_back(closeBox(box));
        return !shown.empty() && shown.back().title == kPanelErrorCaption;
    });
    std::string seen;
    for (const ShownBox& box : shown) seen += "  [" + box.title + "] " + box.text + "\n";
    ASSERT_TRUE(sawOurs) << "boxes seen:\n" << seen;
    ASSERT_LE(shown.size(), 2u) << seen;
    const ShownBox& ours = shown.back();
    EXPECT_EQ(ours.text, panel);
    EXPECT_FALSE(ours.hasOwner);
    if (shown.size() == 2) {
        // The shell's box comes first and is not the library's.
        EXPECT_NE(shown.front().title, kPanelErrorCaption) << seen;
        std::printf("note: the shell's own box came first: [%s] %s\n", shown.front().title.c_str(),
                    shown.front().text.c_str());
    }
    // The tray thread is free again, and no further box comes.
    EXPECT_EQ(postAndCollect(WM_COMMAND, kAbout, 0), std::vector<std::string>{kAboutCall});
    EXPECT_EQ(dialogOfProcess(GetCurrentProcessId(), false), nullptr);
}

TEST_F(WineTray, ControlPanelBesideTheLibraryStartsWithoutAnErrorBox) {
    ASSERT_NO_FATAL_FAILURE(start(LMX_WINE_TRAY_PANEL_HOME));
    const std::string panel = moduleFolder(core_->module()) + "\\lmxpanel.exe";
    ASSERT_TRUE(fileExists(panel)) << panel;

    EXPECT_TRUE(PostMessageA(window_, WM_COMMAND, kControlPanel, 0));
    // The panel, started by the shell without a console, shows its report in a box of its own
    // process; a box of this process would be an error.
    std::vector<ShownBox> ourBoxes;
    HWND panelBox = nullptr;
    DWORD panelProcess = 0;
    EXPECT_TRUE(waitUntil([&] {
        if (HWND box = dialogOfProcess(GetCurrentProcessId(), true)) ourBoxes.push_back(closeBox(box));
        for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", kPanelCaption); box != nullptr;
             box = FindWindowExA(nullptr, box, "#32770", kPanelCaption)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(box, &owner);
            if (owner != GetCurrentProcessId() && IsWindowVisible(box) &&
                shortPath(processImage(owner)) == shortPath(panel)) {
                panelBox = box;
                panelProcess = owner;
            }
        }
        return panelBox != nullptr;
    })) << "no box of " << panel << " came";
    if (panelBox != nullptr) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, panelProcess);
        const ShownBox report = closeBox(panelBox);
        EXPECT_NE(report.text.find("Tray icon"), std::string::npos) << report.text;
        if (process != nullptr) {
            EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "the panel did not end";
            CloseHandle(process);
        }
    }
    // Once the marker's call is on record the tray thread has left the command, and no box of
    // this process is there, not even one not shown yet.
    EXPECT_EQ(postAndCollect(WM_COMMAND, kAbout, 0), std::vector<std::string>{kAboutCall});
    EXPECT_EQ(dialogOfProcess(GetCurrentProcessId(), false), nullptr);
    for (const ShownBox& box : ourBoxes) ADD_FAILURE() << "box shown: [" << box.title << "] " << box.text;
}

// --- the string table -----------------------------------------------------------------------------

// The text of a string resource in exactly that language, in UTF-8; nothing when the module has
// no such string. Strings live in blocks of 16 (block id / 16 + 1), each a length and UTF-16 text.
std::optional<std::string> stringInLanguage(HMODULE module, UINT id, LANGID language) {
    HRSRC block = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), language);
    if (block == nullptr) return std::nullopt;
    const auto* data = static_cast<const WCHAR*>(LockResource(LoadResource(module, block)));
    if (data == nullptr) return std::nullopt;
    for (UINT index = 0; index < id % 16; ++index) data += 1 + *data;
    const int length = *data;
    if (length == 0) return std::nullopt;
    const int size = WideCharToMultiByte(CP_UTF8, 0, data + 1, length, nullptr, 0, nullptr, nullptr);
    std::string text(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, data + 1, length, &text[0], size, nullptr, nullptr);
    return text;
}

TEST(WineTrayStrings, TheTrayTextsInEveryLanguageAreTheTablesOwn) {
    CoreLibrary core(std::string(LMX_WINE_TRAY_HOME) + "/bin/lmxcore.dll");
    ASSERT_NE(core.module(), nullptr) << "error " << core.loadError();
    using resources::Language;
    struct Case {
        Language language;
        LANGID id;
    };
    const Case kCases[] = {
        {Language::English, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)},
        {Language::German, MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)},
        {Language::Spanish, MAKELANGID(LANG_SPANISH, SUBLANG_SPANISH_MODERN)},
        {Language::French, MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH)},
        {Language::Italian, MAKELANGID(LANG_ITALIAN, SUBLANG_ITALIAN)},
        {Language::Swedish, MAKELANGID(LANG_SWEDISH, SUBLANG_SWEDISH)},
        {Language::TraditionalChinese, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL)},
        {Language::Japanese, MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)},
        {Language::Korean, MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN)},
        {Language::SimplifiedChinese, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)},
    };
    for (const Case& c : kCases) {
        for (UINT id = 2010; id <= 2019; ++id) {
            char trace[48];
            std::snprintf(trace, sizeof trace, "language 0x%04X, id %u", c.id, id);
            SCOPED_TRACE(trace);
            const char* expected = resources::findString(c.language, id);
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(stringInLanguage(core.module(), id, c.id), std::optional<std::string>(expected));
        }
    }
    // The languages really differ where the table says so.
    EXPECT_NE(std::string(resources::findString(Language::German, 2012)),
              resources::findString(Language::English, 2012));

    // In the English user interface of the test's locale, LoadStringA, as the tray loads its
    // texts, picks the English text.
    char text[260] = "";
    const int length = LoadStringA(core.module(), 2012, text, sizeof text);
    EXPECT_EQ(std::string(text, length > 0 ? length : 0), resources::findString(Language::English, 2012));
}

}  // namespace
}  // namespace lmx::wine
