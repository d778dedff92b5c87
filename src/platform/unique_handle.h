// One owning type per kind of handle, all from this template: move-only, get/release/reset,
// and the handle's own close function called when the owner goes. Invalid is the value that
// holds nothing: null for pointer handles, -1 for a file descriptor.
#pragma once

namespace lmx::platform {

template <typename Handle, void (*Close)(Handle), Handle Invalid = Handle()>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Invalid; }
    Handle release() {
        Handle handle = handle_;
        handle_ = Invalid;
        return handle;
    }
    void reset(Handle handle = Invalid) {
        if (handle_ != Invalid) Close(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = Invalid;
};

}  // namespace lmx::platform
