// Icons in the taskbar's notification area, through Shell_NotifyIconA.
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace lmx::platform {

constexpr uint32_t kNimAdd = 0;
constexpr uint32_t kNimModify = 1;
constexpr uint32_t kNimDelete = 2;

constexpr uint32_t kNifMessage = 0x01;
constexpr uint32_t kNifIcon = 0x02;
constexpr uint32_t kNifTip = 0x04;
constexpr uint32_t kNifInfo = 0x10;

// The size that every request announces: the form of the record with the balloon fields and
// without the item's GUID. That form is 488 bytes on 32-bit Windows and 504 on 64-bit, where the
// window and icon handles take 8 bytes each and are aligned to 8.
constexpr uint32_t kNotifyIconRecordSize = sizeof(void*) == 8 ? 504 : 488;

// The record's fields as the library fills them; the backend lays them out as the shell
// expects (NOTIFYICONDATAA with cbSize kNotifyIconRecordSize on Windows).
struct NotifyIconRecord {
    WindowHandle window;
    uint32_t iconId;
    uint32_t flags;
    uint32_t callbackMessage;
    IconHandle icon;
    char tip[128];
    uint32_t state;
    uint32_t stateMask;
    char info[256];
    uint32_t timeout;
    char infoTitle[64];
    uint32_t infoFlags;
};

// Shell_NotifyIconA with the request; the shell's answer (true on success).
bool shellNotifyIcon(uint32_t request, const NotifyIconRecord& record);

}  // namespace lmx::platform
