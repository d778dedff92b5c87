// The desktop library's table of entry points. Linux only.
#include "platform/desktop/desktop_entry_points.h"

#include "platform/posix/program_start_posix.h"
#include "platform/shell_execute.h"

// The table is static and constant: every call returns the same pointer, which stays valid while
// the library is loaded and must not be freed.
extern "C" LMX_DESKTOP_API const lmx::platform::DesktopEntryPoints* lmxDesktopEntryPoints() {
    namespace p = lmx::platform;
    // The values are matched to the fields by position, so their order must be that of
    // DesktopEntryPoints. The compiler does not notice a swap of functions with the same
    // signature, such as destroyWindow and setForegroundWindow, and a row missing at the end
    // leaves a null pointer.
    static const p::DesktopEntryPoints kTable = {
        sizeof(p::DesktopEntryPoints),
        &p::registerWindowClass,
        &p::createOverlappedWindow,
        &p::hideWindow,
        &p::destroyWindow,
        &p::setWindowUserData,
        &p::windowUserData,
        &p::postMessage,
        &p::sendMessage,
        &p::postQuitMessage,
        &p::defaultWindowProcedure,
        &p::runMessageLoop,
        &p::windowThread,
        &p::currentThread,
        &p::findWindow,
        &p::findChildWindow,
        &p::windowRect,
        &p::cursorPosition,
        &p::setForegroundWindow,
        &p::createPopupMenu,
        &p::destroyMenu,
        &p::appendMenuString,
        &p::appendMenuSeparator,
        &p::setMenuItemState,
        &p::trackPopupMenu,
        &p::loadSharedIcon,
        &p::shellNotifyIcon,
        &p::shellExecute,
        &p::posix::startProgram,
    };
    return &kTable;
}
