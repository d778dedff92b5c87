// The console component's interface, as the VM manager and hosts see it: eight slots, the COM
// base operations first.
#pragma once

#include <cstdint>

#include "com/ijava_vm_manager.h"
#include "com/iunknown.h"

namespace lmx {

// {554B02A0-1C8E-11D4-9915-005004D3B3DB}
constexpr GUID kIID_IJavaConsole = {0x554B02A0, 0x1C8E, 0x11D4, {0x99, 0x15, 0x00, 0x50, 0x04, 0xD3, 0xB3, 0xDB}};
// {8263BCA4-1C8F-11D4-9915-005004D3B3DB}
constexpr GUID kCLSID_JavaConsole = {0x8263BCA4, 0x1C8F, 0x11D4, {0x99, 0x15, 0x00, 0x50, 0x04, 0xD3, 0xB3, 0xDB}};

struct IJavaConsole : IUnknown {
    // Starts the tray thread and shows the icon. E_FAIL for a null manager or one whose VM
    // does not run.
    virtual HRESULT LMX_STDCALL Initialize(IJavaVMManager* manager) = 0;
    // Removes the icon, ends the tray window and forgets the manager. S_OK, always.
    virtual HRESULT LMX_STDCALL Terminate() = 0;
    // Shows (nonzero) or hides the Java console through Java. E_FAIL when that cannot be done.
    virtual HRESULT LMX_STDCALL ShowConsole(int32_t show) = 0;
    // S_OK when the Java console is visible, S_FALSE when not, E_FAIL when Java cannot say.
    virtual HRESULT LMX_STDCALL IsConsoleVisible() = 0;
    // The product web site's address, cut to capacity - 1 characters and terminated.
    virtual HRESULT LMX_STDCALL GetWebSiteAddress(char* buffer, int32_t capacity) = 0;

protected:
    ~IJavaConsole() = default;
};

}  // namespace lmx
