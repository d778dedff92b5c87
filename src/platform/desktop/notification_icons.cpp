// The notification area: the icons that programs add, change and remove, their balloons, and
// the notifications the shell sends back when the user acts on them.
#include <algorithm>
#include <string>

#include "platform/desktop/desktop_state.h"
#include "platform/notification_area.h"

namespace lmx {

using desktop::IconInfo;
using desktop::detail::Desktop;

namespace {

// A text field of the record: up to its first NUL, never past its end.
template <size_t Size>
std::string fieldText(const char (&field)[Size]) {
    return std::string(field, std::find(field, field + Size, '\0'));
}

std::vector<IconInfo>::iterator findIcon(Desktop& state, platform::WindowHandle window, uint32_t id) {
    return std::find_if(state.icons.begin(), state.icons.end(),
                        [&](const IconInfo& icon) { return icon.window == window && icon.id == id; });
}

// Takes the fields that the record's flags name; answers whether a balloon appeared.
bool apply(IconInfo& icon, const platform::NotifyIconRecord& record) {
    if ((record.flags & platform::kNifMessage) != 0) {
        icon.hasCallback = true;
        icon.callbackMessage = record.callbackMessage;
    }
    if ((record.flags & platform::kNifIcon) != 0) icon.icon = record.icon;
    if ((record.flags & platform::kNifTip) != 0) icon.tip = fieldText(record.tip);
    if ((record.flags & platform::kNifInfo) == 0) return false;
    icon.balloonTitle = fieldText(record.infoTitle);
    icon.balloonText = fieldText(record.info);
    icon.balloonTimeout = record.timeout;
    // A balloon without text is the request to take the balloon away.
    icon.balloonShowing = !icon.balloonText.empty();
    return icon.balloonShowing;
}

desktop::EventKind requestKind(uint32_t request) {
    if (request == platform::kNimAdd) return desktop::EventKind::IconAdd;
    if (request == platform::kNimModify) return desktop::EventKind::IconModify;
    return desktop::EventKind::IconDelete;
}

}  // namespace

namespace platform {

LMX_DESKTOP_API bool shellNotifyIcon(uint32_t request, const NotifyIconRecord& record) {
    if (request != kNimAdd && request != kNimModify && request != kNimDelete) return false;
    desktop::detail::ExternalShell* external = desktop::detail::activeExternalShell();
    Desktop& state = desktop::detail::desktop();
    std::unique_lock<std::mutex> lock(state.lock);
    desktop::Event event{};
    event.kind = requestKind(request);
    event.request = request;
    event.record = record;
    bool balloon = false;
    auto existing = findIcon(state, record.window, record.iconId);
    if (request == kNimAdd) {
        // A program adds its icon for a window that exists, once per identifier; an external
        // shell must take it too, asked without the lock (it may post to the window meanwhile).
        if (existing == state.icons.end() && desktop::detail::lookUpWindow(state, record.window) != nullptr) {
            IconInfo icon{};
            icon.window = record.window;
            icon.id = record.iconId;
            balloon = apply(icon, record);
            bool taken = true;
            if (external != nullptr) {
                lock.unlock();
                taken = external->addIcon(icon);
                lock.lock();
                existing = findIcon(state, record.window, record.iconId);
                // Added twice at once: the shell's second copy goes again.
                if (taken && existing != state.icons.end()) {
                    lock.unlock();
                    external->removeIcon(icon);
                    lock.lock();
                    taken = false;
                }
            }
            if (taken) {
                state.icons.push_back(icon);
                event.accepted = true;
                event.icon = icon;
            } else {
                balloon = false;
            }
        }
    } else if (existing != state.icons.end()) {
        event.accepted = true;
        if (request == kNimModify) {
            balloon = apply(*existing, record);
            event.icon = *existing;
        } else {
            event.icon = *existing;
            state.icons.erase(existing);
        }
    }
    auto logged = desktop::detail::logEvent(state, event);
    std::pair<desktop::Event, desktop::EventListener> shown;
    if (balloon) {
        desktop::Event balloonEvent{};
        balloonEvent.kind = desktop::EventKind::BalloonShown;
        balloonEvent.icon = event.icon;
        shown = desktop::detail::logEvent(state, std::move(balloonEvent));
    }
    lock.unlock();
    if (external != nullptr && event.accepted) {
        if (request == kNimModify) external->changeIcon(event.icon, record);
        if (request == kNimDelete) external->removeIcon(event.icon);
    }
    desktop::detail::tellListener(logged);
    if (balloon) desktop::detail::tellListener(shown);
    return event.accepted;
}

}  // namespace platform

namespace desktop {

std::vector<IconInfo> notificationIcons() {
    Desktop& state = detail::desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.icons;
}

bool findNotificationIcon(WindowHandle window, uint32_t id, IconInfo& icon) {
    Desktop& state = detail::desktop();
    std::lock_guard<std::mutex> guard(state.lock);
    auto found = findIcon(state, window, id);
    if (found == state.icons.end()) return false;
    icon = *found;
    return true;
}

bool waitForIcon(IconInfo& icon, uint32_t timeoutMs) {
    return waitUntil(
        [&] {
            std::vector<IconInfo> icons = notificationIcons();
            if (icons.empty()) return false;
            icon = icons.front();
            return true;
        },
        timeoutMs);
}

bool deliverIconNotification(WindowHandle window, uint32_t id, uint32_t notification) {
    Desktop& state = detail::desktop();
    uint32_t message;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        auto found = findIcon(state, window, id);
        if (found == state.icons.end() || !found->hasCallback) return false;
        message = found->callbackMessage;
        // The balloon closes before its window hears why.
        if (notification == platform::kNinBalloonUserClick || notification == platform::kNinBalloonTimeout ||
            notification == platform::kNinBalloonHide) {
            found->balloonShowing = false;
            detail::noteChange(state);
        }
    }
    return platform::postMessage(window, message, id, static_cast<intptr_t>(notification));
}

}  // namespace desktop
}  // namespace lmx
