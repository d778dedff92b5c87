// Popup menus. Opening one hands a snapshot to the shell's chooser, which plays the user; the
// chosen item then reaches the owner window as a posted WM_COMMAND, after trackPopupMenu has
// returned, as the system's menus deliver it.
#include <string>

#include "platform/desktop/desktop_state.h"
#include "platform/window.h"

namespace lmx::platform {

using desktop::detail::Desktop;
using desktop::detail::desktop;

namespace {

// Item states of the system's menus.
constexpr uint32_t kMfsChecked = 0x0008;
// The append flags that set a state, at the same bits.
constexpr uint32_t kStateFlags = kMfDefault | kMfsGrayed | kMfsChecked;

desktop::detail::Menu* lookUpMenu(Desktop& state, MenuHandle menu) {
    auto found = state.menus.find(reinterpret_cast<uintptr_t>(menu));
    return found == state.menus.end() ? nullptr : &found->second;
}

bool append(MenuHandle menu, desktop::MenuItem item) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    desktop::detail::Menu* record = lookUpMenu(state, menu);
    if (record == nullptr) return false;
    record->items.push_back(std::move(item));
    desktop::detail::noteChange(state);
    return true;
}

bool choosable(const desktop::MenuSnapshot& menu, uint32_t command) {
    if (command == 0) return false;
    for (const desktop::MenuItem& item : menu.items)
        if (!item.separator && item.command == command && (item.state & kMfsGrayed) == 0) return true;
    return false;
}

}  // namespace

LMX_DESKTOP_API MenuHandle createPopupMenu() {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    MenuHandle menu = desktop::detail::newHandle(state);
    state.menus[reinterpret_cast<uintptr_t>(menu)];
    return menu;
}

LMX_DESKTOP_API void destroyMenu(MenuHandle menu) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    state.menus.erase(reinterpret_cast<uintptr_t>(menu));
}

LMX_DESKTOP_API bool appendMenuString(MenuHandle menu, uint32_t flags, uint32_t command, const char* text) {
    if ((flags & kMfSeparator) != 0) return appendMenuSeparator(menu);
    uint32_t state = flags & kStateFlags;
    return append(menu, {false, command, text != nullptr ? text : "", (state & kMfsDefault) != 0, state});
}

LMX_DESKTOP_API bool appendMenuSeparator(MenuHandle menu) { return append(menu, {true, 0, "", false, 0}); }

LMX_DESKTOP_API bool setMenuItemState(MenuHandle menu, uint32_t command, uint32_t itemState) {
    Desktop& state = desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    desktop::detail::Menu* record = lookUpMenu(state, menu);
    if (record == nullptr) return false;
    for (desktop::MenuItem& item : record->items) {
        if (item.separator || item.command != command) continue;
        item.state = itemState;
        item.isDefault = (itemState & kMfsDefault) != 0;
        desktop::detail::noteChange(state);
        return true;
    }
    return false;
}

LMX_DESKTOP_API bool trackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner) {
    Desktop& state = desktop();
    std::unique_lock<std::mutex> lock(state.lock);
    desktop::detail::Menu* record = lookUpMenu(state, menu);
    if (record == nullptr || desktop::detail::lookUpWindow(state, owner) == nullptr) return false;
    desktop::MenuSnapshot snapshot{menu, owner, desktop::detail::threadId(), flags, x, y, record->items};
    desktop::MenuChooser chooser = state.chooser;
    lock.unlock();

    // An external shell that shows the window's icon takes the menu to show it itself, and the
    // user's choice comes back later as a command. Otherwise the menu is open while the chooser
    // decides; this thread handles nothing else meanwhile.
    desktop::detail::ExternalShell* external = desktop::detail::activeExternalShell();
    uint32_t chosen = 0;
    if (external == nullptr || !external->captureMenu(snapshot)) chosen = chooser ? chooser(snapshot) : 0;
    if (!choosable(snapshot, chosen)) chosen = 0;

    desktop::Event event{};
    event.kind = desktop::EventKind::MenuShown;
    event.menu = std::move(snapshot);
    event.chosen = chosen;
    lock.lock();
    auto logged = desktop::detail::logEvent(state, std::move(event));
    lock.unlock();
    desktop::detail::tellListener(logged);
    if (chosen == 0) return false;
    return postMessage(owner, kWmCommand, chosen & 0xFFFF, 0);
}

}  // namespace lmx::platform

namespace lmx::desktop {

void setMenuChooser(MenuChooser chooser) {
    detail::Desktop& state = detail::desktop();
    MenuChooser previous;
    std::lock_guard<std::mutex> guard(state.lock);
    previous = std::move(state.chooser);
    state.chooser = std::move(chooser);
}

}  // namespace lmx::desktop
