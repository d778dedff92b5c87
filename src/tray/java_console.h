// The console component: the tray icon with its tooltip, one-time balloon and menu, through
// which the user reaches the Java side while the VM runs. Initialize starts the tray thread,
// which owns a hidden window and its message loop; every icon event and menu command is
// carried out there. One per load of the library (its class object creates it once).
//
// Terminate runs on the thread that stops the VM, but the window belongs to the tray thread:
// Terminate asks that thread to destroy its window (which ends its loop) and does not wait
// for it, since the tray thread may itself be waiting for the VM manager's lock that the
// stopping thread holds. From Terminate on, the window procedure carries out no command and
// no icon event: a menu still open or a notification still queued finds the component
// stopped. A later Initialize starts a new tray thread; a repeated Initialize while one runs
// starts none and shows no second icon.
#pragma once

#include <cstdint>
#include <atomic>
#include <memory>

#include "com/ijava_console.h"
#include "com/module_context.h"
#include "platform/module.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "tray/tray_icon.h"

namespace lmx {

class CJavaConsole : public IJavaConsole {
public:
    using Interface = IJavaConsole;
    static constexpr const GUID& kInterfaceId = kIID_IJavaConsole;

    HRESULT LMX_STDCALL Initialize(IJavaVMManager* manager) override;
    HRESULT LMX_STDCALL Terminate() override;
    HRESULT LMX_STDCALL ShowConsole(int32_t show) override;
    HRESULT LMX_STDCALL IsConsoleVisible() override;
    HRESULT LMX_STDCALL GetWebSiteAddress(char* buffer, int32_t capacity) override;

    // The icon, made and added on first use, with the balloon for a user who has not seen it.
    // Null once the component is stopped, or when no icon could be made.
    TrayIcon* EnsureTrayIcon();
    void ShowTrayMenu();
    void ShowAboutDialog();
    void StartControlPanel();

    // The message number of the icon's notifications.
    static constexpr uint32_t kTrayCallbackMessage = 3005;
    // Asks the tray thread to end its window; private to the component.
    static constexpr uint32_t kEndTrayWindowMessage = platform::kWmUser + 100;

protected:
    // Built only as the instance of its class object (ComInstance), which counts references.
    explicit CJavaConsole(const ModuleContext& context);
    ~CJavaConsole();

    ULONG refCount = 0;

private:
    // The bodies of Initialize and Terminate, which stop any exception of them.
    HRESULT initialize(IJavaVMManager* manager);
    HRESULT terminate();
    static void TrayThreadProc(void* component);
    // Registers the class and makes the hidden window; null when none could be made.
    platform::WindowHandle makeTrayWindow();
    static intptr_t LMX_STDCALL TrayWindowProc(platform::WindowHandle window, uint32_t message, uintptr_t first,
                                               intptr_t second);
    static intptr_t handleMessage(platform::WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);
    intptr_t handleCommand(platform::WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);
    intptr_t handleTrayCallback(platform::WindowHandle window, uint32_t message, uintptr_t first, intptr_t second);
    void handleBalloonClick();
    void hideIcon();
    void openWebSite();
    // The manager while the component runs, else null.
    IJavaVMManager* runningManager();
    bool running();

    char tipText[260];
    char balloonTitleText[260];
    char balloonBodyText[260];
    platform::WindowHandle trayWindow = nullptr;
    // Written by every Initialize while a tray thread of an earlier one may read them.
    std::atomic<uint32_t> callbackMessage{0};
    // The menu of the last right-click, kept until the next one or Terminate. Guarded by state_;
    // the menu being tracked is the tray thread's own until tracking ends.
    platform::UniqueMenu trayMenu;
    platform::IconHandle trayIconImage = nullptr;
    std::atomic<platform::ModuleHandle> moduleHandle{nullptr};
    // The module that made this component; its handle becomes moduleHandle on Initialize.
    const platform::ModuleHandle ownModule_;
    IJavaVMManager* vmManager = nullptr;
    std::unique_ptr<TrayIcon> trayIcon;

    // Guards the fields that the tray thread and the callers of the interface share: the
    // window, the manager, the icon and whether the component runs.
    platform::RecursiveLock state_;
    bool running_ = false;
    bool trayThreadAlive_ = false;
};

// The part of the path before its last separator; a path without one leaves the output as
// it is. The output must hold the path.
void GetParentFolder(const char* path, char* output);

// The taskbar's notification area ("TrayNotifyWnd" in "Shell_TrayWnd"), or null.
platform::WindowHandle FindNotificationArea();

}  // namespace lmx
