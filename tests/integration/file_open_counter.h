// Counts the openings of one file by anyone, as the kernel reports them (inotify), from the
// counter's making on: what a program does to a file is seen without a seam in the program.
// The file is the one the path names at the making: a file renamed over it is another one.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace lmx::testing {

class FileOpenCounter {
public:
    explicit FileOpenCounter(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // The closings are watched too: the kernel merges an event with an identical one still
        // unread before it, and an opening followed by its closing is never such a pair.
        if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileOpenCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileOpenCounter(const FileOpenCounter&) = delete;
    FileOpenCounter& operator=(const FileOpenCounter&) = delete;

    bool watching() const { return fd_ >= 0; }

    // The openings since the last call (or the making); -1 when the file cannot be watched.
    int take() {
        if (fd_ < 0) return -1;
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        while (true) {
            ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int fd_;
};

}  // namespace lmx::testing
