// Watches for the message boxes of this process (or of another) and closes each one, so that a
// call that blocks in a modal box (StartVM on a failure) returns. Start one before the call and
// stop it after: stop() waits for the watcher thread and leaves what it saw in boxes().
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace lmx::wine {

struct ShownBox {
    std::string title;
    std::string text;
    // The dialog item the text was read from: 0xFFFF where the system follows the usual
    // message-box layout, otherwise the id of the static child that held it.
    int textControlId = 0;
    bool hasOwner = false;
};

class MessageBoxWatcher {
public:
    // Gives up when no box has shown within timeoutMs; timedOut() then answers true. Watches
    // the boxes of the process given (0: this process).
    explicit MessageBoxWatcher(DWORD timeoutMs = 20000, DWORD pollMs = 20, DWORD processId = 0);
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    // Ends the watch (once a box seen is closed) and waits for the thread. Idempotent.
    void stop();
    bool started() const { return thread_ != nullptr; }

    // Valid after stop().
    const std::vector<ShownBox>& boxes() const { return boxes_; }
    bool timedOut() const { return timedOut_; }

private:
    static DWORD WINAPI run(void* self);
    void watch();
    // A visible dialog of this process, or null.
    HWND findBox() const;
    void closeBox(HWND box);

    const DWORD timeoutMs_;
    const DWORD pollMs_;
    const DWORD processId_;
    std::atomic<bool> stopping_{false};
    HANDLE thread_ = nullptr;
    std::vector<ShownBox> boxes_;
    HWND unclosed_ = nullptr;  // a box that ignored the close request
    bool timedOut_ = false;
};

}  // namespace lmx::wine
