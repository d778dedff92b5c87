// The parts of the desktop library's windows that differ from the in-memory platform: the
// library's icon and the default window procedure. Linux only.
#include "platform/desktop/desktop_state.h"
#include "platform/window.h"

namespace lmx::platform {

namespace {

// The library's one icon group: the tray icon. Every module that asks for it gets it, since
// on Linux the icon is compiled into the library rather than kept as a resource of its file.
constexpr uint32_t kLibraryIconId = 3001;

}  // namespace

LMX_DESKTOP_API IconHandle loadSharedIcon(ModuleHandle module, uint32_t id) {
    if (id != kLibraryIconId) return nullptr;
    return desktop::detail::sharedIcon(module, id);
}

LMX_DESKTOP_API intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t first,
                                                intptr_t second) {
    return desktop::detail::defaultProcedure(window, message, first, second);
}

}  // namespace lmx::platform
