#include "message_box_watcher.h"

namespace lmx::wine {

namespace {

constexpr char kDialogClass[] = "#32770";
constexpr int kMessageTextId = 0xFFFF;

std::string windowText(HWND window) {
    char text[4096];
    int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, length > 0 ? length : 0);
}

struct StaticSearch {
    std::string text;
    int id = 0;
};

// The first static child with text: the icon is a static too, but holds none.
BOOL CALLBACK findTextStatic(HWND child, LPARAM raw) {
    auto* search = reinterpret_cast<StaticSearch*>(raw);
    char className[32];
    if (GetClassNameA(child, className, sizeof className) == 0 || lstrcmpiA(className, "Static") != 0) return TRUE;
    std::string text = windowText(child);
    if (text.empty()) return TRUE;
    search->text = text;
    search->id = GetDlgCtrlID(child);
    return FALSE;
}

}  // namespace

MessageBoxWatcher::MessageBoxWatcher(DWORD timeoutMs, DWORD pollMs, DWORD processId)
    : timeoutMs_(timeoutMs), pollMs_(pollMs), processId_(processId != 0 ? processId : GetCurrentProcessId()) {
    thread_ = CreateThread(nullptr, 0, &MessageBoxWatcher::run, this, 0, nullptr);
}

MessageBoxWatcher::~MessageBoxWatcher() { stop(); }

void MessageBoxWatcher::stop() {
    if (thread_ == nullptr) return;
    stopping_ = true;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI MessageBoxWatcher::run(void* self) {
    static_cast<MessageBoxWatcher*>(self)->watch();
    return 0;
}

void MessageBoxWatcher::watch() {
    const DWORD begin = GetTickCount();
    while (!stopping_) {
        if (HWND box = findBox()) {
            closeBox(box);
            continue;
        }
        if (boxes_.empty() && GetTickCount() - begin > timeoutMs_) {
            timedOut_ = true;
            return;
        }
        Sleep(pollMs_);
    }
    // A box that came up just before the stop is still closed and counted.
    if (HWND box = findBox()) closeBox(box);
}

HWND MessageBoxWatcher::findBox() const {
    // Every process of the Wine prefix shares one desktop: only this process's boxes count.
    // A box is looked at once it is visible, that is once its dialog has been filled in.
    for (HWND window = FindWindowExA(nullptr, nullptr, kDialogClass, nullptr); window != nullptr;
         window = FindWindowExA(nullptr, window, kDialogClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId_ && IsWindowVisible(window) && window != unclosed_) return window;
    }
    return nullptr;
}

void MessageBoxWatcher::closeBox(HWND box) {
    ShownBox shown;
    shown.title = windowText(box);
    shown.hasOwner = GetWindow(box, GW_OWNER) != nullptr;
    char text[4096];
    UINT length = GetDlgItem(box, kMessageTextId) != nullptr ? GetDlgItemTextA(box, kMessageTextId, text, sizeof text) : 0;
    if (length > 0) {
        shown.text.assign(text, length);
        shown.textControlId = kMessageTextId;
    } else {
        StaticSearch search;
        EnumChildWindows(box, findTextStatic, reinterpret_cast<LPARAM>(&search));
        shown.text = search.text;
        shown.textControlId = search.id;
    }
    boxes_.push_back(shown);

    PostMessageA(box, WM_COMMAND, IDOK, 0);
    // The box is gone once the modal loop has ended. One that stays is not counted twice.
    for (int i = 0; i < 250; ++i) {
        if (!IsWindow(box) || !IsWindowVisible(box)) return;
        Sleep(pollMs_);
    }
    unclosed_ = box;
}

}  // namespace lmx::wine
