// The console component's icon in the notification area: keeps its texts and sends every
// request to the shell. Adding never carries the balloon; the next modification does.
#pragma once

#include <cstdint>

#include "platform/notification_area.h"
#include "platform/window.h"

namespace lmx {

class TrayIcon {
public:
    TrayIcon(platform::WindowHandle window, uint32_t callbackMessage);
    // Removes the icon (with any balloon).
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // The texts may be null (kept as they are); longer ones are cut to their buffers. Each
    // returns the shell's answer.
    bool add(platform::IconHandle icon, const char* tip, const char* balloonTitle, const char* balloonText,
             uint32_t iconId);
    bool showBalloon(const char* tip, const char* balloonTitle, const char* balloonText);
    bool repeatBalloon();
    bool remove();
    bool notify(uint32_t request);

    static constexpr uint32_t kBalloonTimeoutMs = 15000;

private:
    void setTexts(const char* tip, const char* balloonTitle, const char* balloonText);

    platform::WindowHandle window_;
    uint32_t iconId_ = 0;
    uint32_t callbackMessage_;
    platform::IconHandle icon_ = nullptr;
    char tip_[128];
    char balloonText_[256];
    char balloonTitle_[64];
};

}  // namespace lmx
