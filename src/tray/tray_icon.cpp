#include "tray/tray_icon.h"

#include <cstring>

namespace lmx {

namespace {

// Copies at most size - 1 characters and terminates: a longer text is cut. A text that is the
// buffer itself (repeatBalloon hands in the icon's own texts) stays as it is.
template <size_t N>
void copyCut(char (&target)[N], const char* text) {
    if (text == target) return;
    std::strncpy(target, text, N - 1);
    target[N - 1] = '\0';
}

}  // namespace

TrayIcon::TrayIcon(platform::WindowHandle window, uint32_t callbackMessage)
    : window_(window), callbackMessage_(callbackMessage) {
    tip_[0] = '\0';
    balloonText_[0] = '\0';
    balloonTitle_[0] = '\0';
}

TrayIcon::~TrayIcon() { notify(platform::kNimDelete); }

void TrayIcon::setTexts(const char* tip, const char* balloonTitle, const char* balloonText) {
    if (tip != nullptr) copyCut(tip_, tip);
    if (balloonTitle != nullptr) copyCut(balloonTitle_, balloonTitle);
    if (balloonText != nullptr) copyCut(balloonText_, balloonText);
}

bool TrayIcon::add(platform::IconHandle icon, const char* tip, const char* balloonTitle, const char* balloonText,
                   uint32_t iconId) {
    icon_ = icon;
    iconId_ = iconId;
    setTexts(tip, balloonTitle, balloonText);
    return notify(platform::kNimAdd);
}

bool TrayIcon::showBalloon(const char* tip, const char* balloonTitle, const char* balloonText) {
    setTexts(tip, balloonTitle, balloonText);
    return notify(platform::kNimModify);
}

bool TrayIcon::repeatBalloon() { return showBalloon(tip_, balloonTitle_, balloonText_); }

bool TrayIcon::remove() { return notify(platform::kNimDelete); }

bool TrayIcon::notify(uint32_t request) {
    platform::NotifyIconRecord record;
    std::memset(&record, 0, sizeof record);
    record.window = window_;
    record.iconId = iconId_;
    record.callbackMessage = callbackMessage_;
    record.icon = icon_;
    record.flags = platform::kNifMessage | platform::kNifIcon;
    if (tip_[0] != '\0') {
        record.flags |= platform::kNifTip;
        copyCut(record.tip, tip_);
    }
    // The add request never carries the balloon: the shell shows it with the next
    // modification (a delete carries it too and takes it away with the icon).
    if (request != platform::kNimAdd && balloonTitle_[0] != '\0' && balloonText_[0] != '\0') {
        record.flags |= platform::kNifInfo;
        record.timeout = kBalloonTimeoutMs;
        copyCut(record.infoTitle, balloonTitle_);
        copyCut(record.info, balloonText_);
    }
    return platform::shellNotifyIcon(request, record);
}

}  // namespace lmx
