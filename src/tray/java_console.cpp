#include "tray/java_console.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "com/web_page_launcher.h"
#include "config/tray_settings.h"
#include "jni/java_side.h"
#include "jni/smart_java_ref.h"
#include "lmx_product.h"
#include "perf/perf_marker.h"
#include "platform/exception_boundary.h"
#include "platform/layout.h"
#include "platform/shell_execute.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "web_site.h"

namespace lmx {

namespace {

constexpr char kWindowTitle[] = "Java Sys Tray";
constexpr char kControlPanelCaption[] = "Unable to Start " LMX_PRODUCT_NAME "(TM) Control Panel";
constexpr uint32_t kIconId = 3001;
constexpr size_t kTextSize = 260;

// The tray's commands and texts.
constexpr uint32_t kCommandOpenConsole = 3001;
constexpr uint32_t kCommandHideConsole = 3002;
constexpr uint32_t kCommandAbout = 3003;
constexpr uint32_t kCommandHideIcon = 3006;
constexpr uint32_t kCommandControlPanel = 3007;
constexpr uint32_t kCommandWebSite = 3008;
constexpr uint32_t kTextOpenConsole = 2010;
constexpr uint32_t kTextHideConsole = 2011;
constexpr uint32_t kTextAbout = 2012;
constexpr uint32_t kTextTip = 2014;
constexpr uint32_t kTextHideIcon = 2015;
constexpr uint32_t kTextBalloonTitle = 2016;
constexpr uint32_t kTextBalloonBody = 2017;
constexpr uint32_t kTextControlPanel = 2018;
constexpr uint32_t kTextWebSite = 2019;

// What the tray thread needs to start: the component, and the event that tells Initialize
// that the window exists (or that none could be made).
struct TrayThreadStart {
    CJavaConsole* component;
    platform::Event* ready;
};

}  // namespace

CJavaConsole::CJavaConsole(const ModuleContext& context) : ownModule_(context.module) {
    tipText[0] = '\0';
    balloonTitleText[0] = '\0';
    balloonBodyText[0] = '\0';
}

CJavaConsole::~CJavaConsole() { Terminate(); }

HRESULT CJavaConsole::Initialize(IJavaVMManager* manager) {
    // The marker and the balloon flag read the registry, which allocates.
    return guardBoundary(E_FAIL, [this, manager] { return initialize(manager); });
}

HRESULT CJavaConsole::initialize(IJavaVMManager* manager) {
    PhaseMarker phase(markers::kConsoleInitializationPhase);
    if (manager == nullptr) return E_FAIL;
    {
        platform::ScopedLock guard(state_);
        vmManager = manager;
    }
    // Attaches this thread to the VM; the environment itself is not needed here.
    if (manager->AttachThread() == nullptr) return E_FAIL;
    callbackMessage = kTrayCallbackMessage;
    moduleHandle = ownModule_;

    bool startThread;
    {
        platform::ScopedLock guard(state_);
        running_ = true;
        // One tray thread at a time: a repeated Initialize keeps the thread and the icon.
        startThread = !trayThreadAlive_;
        trayThreadAlive_ = true;
    }
    if (startThread) {
        platform::Event ready(true);
        TrayThreadStart start{this, &ready};
        // A thread that cannot be started signals nothing: there is nothing to wait for.
        if (platform::Thread::startDetached(&TrayThreadProc, &start)) ready.wait(platform::Event::kInfinite);
        platform::ScopedLock guard(state_);
        if (trayWindow == nullptr) trayThreadAlive_ = false;
    }
    EnsureTrayIcon();
    phase.succeeded();
    return S_OK;
}

HRESULT CJavaConsole::Terminate() {
    return guardBoundary(E_FAIL, [this] { return terminate(); });
}

HRESULT CJavaConsole::terminate() {
    std::unique_ptr<TrayIcon> icon;
    platform::UniqueMenu menu;
    platform::WindowHandle window;
    {
        platform::ScopedLock guard(state_);
        icon = std::move(trayIcon);
        menu = std::move(trayMenu);
        window = trayWindow;
        trayWindow = nullptr;
        vmManager = nullptr;
        running_ = false;
        trayThreadAlive_ = false;
    }
    icon.reset();  // takes the icon out of the notification area
    menu.reset();
    // The window belongs to the tray thread: on any other thread it is asked to go.
    if (window != nullptr && !platform::destroyWindow(window))
        platform::postMessage(window, kEndTrayWindowMessage, 0, 0);
    return S_OK;
}

void CJavaConsole::TrayThreadProc(void* raw) {
    TrayThreadStart start = *static_cast<TrayThreadStart*>(raw);
    CJavaConsole* self = start.component;
    platform::WindowHandle window =
        guardBoundary(static_cast<platform::WindowHandle>(nullptr), [self] { return self->makeTrayWindow(); });
    // Initialize waits for this on every path, also when no window could be made.
    start.ready->set();
    // Without a window no message can reach this thread: it ends instead of waiting for ever.
    if (window == nullptr) return;
    guardBoundary([] { platform::runMessageLoop(); });
}

platform::WindowHandle CJavaConsole::makeTrayWindow() {
    char className[64];
    std::snprintf(className, sizeof className, "CJavaConsole %" PRIxPTR, reinterpret_cast<uintptr_t>(moduleHandle.load()));
    // The class is registered by the first tray thread of the module and never unregistered:
    // a later thread's registration fails harmlessly and its window uses the same class. A
    // class that could not be registered at all makes no window.
    platform::registerWindowClass(className, moduleHandle.load(), &TrayWindowProc);
    platform::WindowHandle window = platform::createOverlappedWindow(className, kWindowTitle, moduleHandle.load());
    if (window != nullptr) {
        platform::hideWindow(window);
        platform::setWindowUserData(window, static_cast<IJavaConsole*>(this));
        platform::ScopedLock guard(state_);
        trayWindow = window;
    }
    return window;
}

intptr_t LMX_STDCALL CJavaConsole::TrayWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t first,
                                                  intptr_t second) {
    return guardBoundary(intptr_t{0}, [=] { return handleMessage(window, message, first, second); });
}

intptr_t CJavaConsole::handleMessage(platform::WindowHandle window, uint32_t message, uintptr_t first,
                                     intptr_t second) {
    if (message == platform::kWmDestroy) {
        platform::postQuitMessage(0);
        return 0;
    }
    if (message == kEndTrayWindowMessage) {
        platform::destroyWindow(window);
        return 0;
    }
    auto* self = static_cast<CJavaConsole*>(static_cast<IJavaConsole*>(platform::windowUserData(window)));
    // A window that is no longer the running component's acts on nothing: its commands and
    // notifications may still be queued after Terminate.
    bool current = false;
    if (self != nullptr) {
        platform::ScopedLock guard(self->state_);
        current = self->running_ && self->trayWindow == window;
    }
    if (!current) return platform::defaultWindowProcedure(window, message, first, second);
    if (message == platform::kWmCommand) return self->handleCommand(window, message, first, second);
    if (message == kTrayCallbackMessage) return self->handleTrayCallback(window, message, first, second);
    return platform::defaultWindowProcedure(window, message, first, second);
}

intptr_t CJavaConsole::handleCommand(platform::WindowHandle window, uint32_t message, uintptr_t first,
                                     intptr_t second) {
    switch (static_cast<uint32_t>(first & 0xFFFF)) {
        case kCommandOpenConsole: ShowConsole(1); return 0;
        case kCommandHideConsole: ShowConsole(0); return 0;
        case kCommandAbout: ShowAboutDialog(); return 0;
        case kCommandHideIcon: hideIcon(); return 0;
        case kCommandControlPanel: StartControlPanel(); return 0;
        case kCommandWebSite: openWebSite(); return 0;
        default: return platform::defaultWindowProcedure(window, message, first, second);
    }
}

intptr_t CJavaConsole::handleTrayCallback(platform::WindowHandle window, uint32_t message, uintptr_t first,
                                          intptr_t second) {
    switch (static_cast<uint32_t>(second)) {
        case platform::kWmLButtonDblClk: ShowAboutDialog(); return 0;
        case platform::kWmRButtonUp: ShowTrayMenu(); return 0;
        case platform::kNinBalloonUserClick: handleBalloonClick(); break;
        default: break;
    }
    return platform::defaultWindowProcedure(window, message, first, second);
}

IJavaVMManager* CJavaConsole::runningManager() {
    platform::ScopedLock guard(state_);
    return vmManager;
}

bool CJavaConsole::running() {
    platform::ScopedLock guard(state_);
    return running_;
}

// --- the Java side ------------------------------------------------------------------------------

namespace {

// The calling thread's JNIEnv through the manager, with any exception left by an earlier call
// cleared; null when there is no manager or no running VM.
JNIEnv* javaEnvironment(IJavaVMManager* manager) {
    if (manager == nullptr) return nullptr;
    JNIEnv* env = manager->AttachThread();
    if (env != nullptr) env->ExceptionClear();
    return env;
}

}  // namespace

HRESULT CJavaConsole::ShowConsole(int32_t show) {
    JNIEnv* env = javaEnvironment(runningManager());
    if (env == nullptr) return E_FAIL;
    // The wrappers' own exceptions, and anything else they meet, fail the call.
    return guardBoundary(E_FAIL, [env, show] {
        SmartJClassRef javaRunTime(env, java_side::kJavaRunTime);
        jmethodID method = javaRunTime.getStaticMethod("showJavaConsole", "(Z)V");
        javaRunTime.callStaticVoid(method, static_cast<jboolean>(show != 0 ? JNI_TRUE : JNI_FALSE));
        return S_OK;
    });
}

HRESULT CJavaConsole::IsConsoleVisible() {
    JNIEnv* env = javaEnvironment(runningManager());
    if (env == nullptr) return E_FAIL;
    // The wrappers' own exceptions, and anything else they meet, fail the call.
    return guardBoundary(E_FAIL, [env] {
        SmartJClassRef javaRunTime(env, java_side::kJavaRunTime);
        jmethodID method = javaRunTime.getStaticMethod("isJavaConsoleVisible", "()Z");
        jboolean visible = javaRunTime.callStaticBoolean(method);
        // A method that threw answered nothing: the console's state is unknown.
        if (env->ExceptionCheck()) return E_FAIL;
        return visible ? S_OK : S_FALSE;
    });
}

void CJavaConsole::ShowAboutDialog() {
    JNIEnv* env = javaEnvironment(runningManager());
    if (env == nullptr) return;
    try {
        SmartJClassRef uiFactory(env, java_side::kUIFactory);
        uiFactory.callStaticVoid(uiFactory.getStaticMethod("showAboutJavaDialog", "()V"));
        env->ExceptionCheck();
    } catch (const PluginException&) {
    }
}

HRESULT CJavaConsole::GetWebSiteAddress(char* buffer, int32_t capacity) {
    if (buffer == nullptr) return E_POINTER;
    if (capacity <= 0) return S_OK;
    size_t length = std::strlen(resources::kWebSiteAddress);
    if (length > static_cast<size_t>(capacity) - 1) length = static_cast<size_t>(capacity) - 1;
    std::memcpy(buffer, resources::kWebSiteAddress, length);
    buffer[length] = '\0';
    return S_OK;
}

// --- the icon, the menu and the commands --------------------------------------------------------

TrayIcon* CJavaConsole::EnsureTrayIcon() {
    platform::ScopedLock guard(state_);
    if (trayIcon != nullptr) return trayIcon.get();
    // A stopped component shows no icon again, whatever asks it to.
    if (!running_) return nullptr;
    std::unique_ptr<TrayIcon> icon(new (std::nothrow) TrayIcon(trayWindow, callbackMessage.load()));
    if (icon == nullptr) return nullptr;
    const platform::ModuleHandle resources = moduleHandle.load();
    trayIconImage = platform::loadSharedIcon(resources, kIconId);
    platform::loadString(resources, kTextTip, tipText, kTextSize);
    platform::loadString(resources, kTextBalloonTitle, balloonTitleText, kTextSize);
    platform::loadString(resources, kTextBalloonBody, balloonBodyText, kTextSize);
    icon->add(trayIconImage, tipText, balloonTitleText, balloonBodyText, 0);
    trayIcon = std::move(icon);
    // Stored before the balloon is asked for: a balloon the shell fails to show is not tried
    // again on a later start.
    if (ReadBalloonShown() == 0) {
        WriteBalloonShown(1);
        trayIcon->repeatBalloon();
    }
    return trayIcon.get();
}

void CJavaConsole::ShowTrayMenu() {
    platform::WindowHandle window;
    {
        platform::ScopedLock guard(state_);
        window = trayWindow;
    }
    // One menu at a time: the one of the previous right-click is done with.
    {
        platform::ScopedLock guard(state_);
        trayMenu.reset();
    }
    platform::UniqueMenu menu(platform::createPopupMenu());
    if (!menu) return;
    auto appendItem = [this, &menu](uint32_t flags, uint32_t command, uint32_t textId) {
        char text[kTextSize];
        platform::loadString(moduleHandle.load(), textId, text, sizeof text);
        platform::appendMenuString(menu.get(), flags, command, text);
    };
    bool consoleVisible = static_cast<IJavaConsole*>(this)->IsConsoleVisible() == S_OK;
    appendItem(platform::kMfDefault, kCommandAbout, kTextAbout);
    appendItem(0, kCommandWebSite, kTextWebSite);
    platform::appendMenuSeparator(menu.get());
    appendItem(0, kCommandControlPanel, kTextControlPanel);
    if (consoleVisible)
        appendItem(0, kCommandHideConsole, kTextHideConsole);
    else
        appendItem(0, kCommandOpenConsole, kTextOpenConsole);
    platform::appendMenuSeparator(menu.get());
    appendItem(0, kCommandHideIcon, kTextHideIcon);
    platform::setMenuItemState(menu.get(), kCommandAbout, platform::kMfsDefault);

    platform::Point cursor{0, 0};
    platform::cursorPosition(cursor);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    platform::setForegroundWindow(window);
    platform::trackPopupMenu(menu.get(), platform::kTpmRightButton, cursor.x, cursor.y, window);
    platform::postMessage(window, platform::kWmNull, 0, 0);
    // Kept while the component runs; a Terminate during the tracking has ended it already.
    platform::ScopedLock guard(state_);
    if (running_) trayMenu = std::move(menu);
}

void CJavaConsole::hideIcon() {
    // A setting that cannot be stored, also for want of memory, still removes the icon for
    // this run.
    guardBoundary(false, [] { return SetTrayIconEnabled(false); });
    platform::ScopedLock guard(state_);
    if (TrayIcon* icon = EnsureTrayIcon()) icon->remove();
}

void CJavaConsole::openWebSite() {
    char address[kTextSize];
    if (SUCCEEDED(static_cast<IJavaConsole*>(this)->GetWebSiteAddress(address, sizeof address)))
        WebPageLauncher::OpenWebPage(address);
}

void CJavaConsole::handleBalloonClick() {
    platform::Point cursor{0, 0};
    platform::cursorPosition(cursor);
    platform::Rect area{0, 0, 0, 0};
    // A click on the notification area itself opens nothing. Without a notification area
    // (some shells have none) the click can only have been on the balloon.
    platform::WindowHandle notificationArea = FindNotificationArea();
    if (notificationArea != nullptr && platform::windowRect(notificationArea, area) && cursor.x >= area.left &&
        cursor.x <= area.right && cursor.y >= area.top && cursor.y <= area.bottom)
        return;
    openWebSite();
}

void CJavaConsole::StartControlPanel() {
    char modulePath[kTextSize];
    if (platform::moduleFileName(moduleHandle.load(), modulePath, sizeof modulePath) == 0) modulePath[0] = '\0';
    char folder[kTextSize];
    folder[0] = '\0';
    GetParentFolder(modulePath, folder);
    // Without the library's folder (its path did not fit, or could not be had) the program
    // would be looked for at the root of the current drive, where anyone may put one: nothing
    // is started, and the box names the program that could not be.
    if (folder[0] == '\0') {
        platform::messageBox(platform::kControlPanelFileName, kControlPanelCaption,
                             platform::kMbOk | platform::kMbIconError);
        return;
    }
    // Formed whole: a cut program path would start some other program.
    std::string program = platform::kControlPanelFormat;
    program.replace(program.find("%s"), 2, folder);
    if (!platform::shellExecute(program.c_str(), "", platform::kSwShow))
        platform::messageBox(program.c_str(), kControlPanelCaption, platform::kMbOk | platform::kMbIconError);
}

void GetParentFolder(const char* path, char* output) {
    if (path == nullptr || output == nullptr) return;
    const char* separator = std::strrchr(path, platform::kPathSeparator);
    if (separator == nullptr) return;
    size_t length = static_cast<size_t>(separator - path);
    std::memcpy(output, path, length);
    output[length] = '\0';
}

platform::WindowHandle FindNotificationArea() {
    platform::WindowHandle taskbar = platform::findWindow("Shell_TrayWnd", nullptr);
    return taskbar == nullptr ? nullptr : platform::findChildWindow(taskbar, "TrayNotifyWnd");
}

}  // namespace lmx
