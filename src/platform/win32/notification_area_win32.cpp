// Notification-area icons through the real Shell_NotifyIconA. Windows only.
#include <windows.h>

#include <shellapi.h>

#include <cstddef>

#include "platform/notification_area.h"

namespace lmx::platform {

// The record is sent in its 488-byte form: everything up to the balloon's flags, without the
// item's GUID (and the balloon icon after it). The headers' NOTIFYICONDATAA is the longest form,
// so the size is announced explicitly, and every field set here must lie within those bytes.
static_assert(offsetof(NOTIFYICONDATAA, guidItem) == kNotifyIconRecordSize,
              "the short form ends where the item's GUID begins");
static_assert(offsetof(NOTIFYICONDATAA, dwInfoFlags) + sizeof(DWORD) == kNotifyIconRecordSize,
              "the balloon's flags are the short form's last field");
static_assert(sizeof(NotifyIconRecord::tip) == sizeof(NOTIFYICONDATAA::szTip), "tip sizes agree");
static_assert(sizeof(NotifyIconRecord::info) == sizeof(NOTIFYICONDATAA::szInfo), "balloon text sizes agree");
static_assert(sizeof(NotifyIconRecord::infoTitle) == sizeof(NOTIFYICONDATAA::szInfoTitle), "title sizes agree");

namespace {

// Copies a text of the record into the shell's field of the same size: up to the NUL, never
// past the source's end, and always terminated.
template <size_t Size>
void copyText(CHAR (&target)[Size], const char (&source)[Size]) {
    size_t length = 0;
    while (length + 1 < Size && source[length] != '\0') {
        target[length] = source[length];
        ++length;
    }
    target[length] = '\0';
}

}  // namespace

bool shellNotifyIcon(uint32_t request, const NotifyIconRecord& record) {
    NOTIFYICONDATAA data = {};
    data.cbSize = kNotifyIconRecordSize;
    data.hWnd = static_cast<HWND>(record.window);
    data.uID = record.iconId;
    data.uFlags = record.flags;
    data.uCallbackMessage = record.callbackMessage;
    data.hIcon = static_cast<HICON>(record.icon);
    copyText(data.szTip, record.tip);
    data.dwState = record.state;
    data.dwStateMask = record.stateMask;
    copyText(data.szInfo, record.info);
    // Shares its place with uVersion, which no request here sets.
    data.uTimeout = record.timeout;
    copyText(data.szInfoTitle, record.infoTitle);
    data.dwInfoFlags = record.infoFlags;
    return Shell_NotifyIconA(request, &data) != FALSE;
}

}  // namespace lmx::platform
