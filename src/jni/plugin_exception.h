// The exceptions raised on the way to a running VM. Each carries a fixed text; they are thrown
// by value, caught by reference to PluginException, and never leave the library.
#pragma once

#include <cstddef>

namespace lmx {

class PluginException {
public:
    virtual ~PluginException() = default;
    // Copies the text into the caller's buffer when size is at least 40, cut to fit and always
    // terminated; leaves a smaller buffer untouched.
    virtual void getMessage(char* buffer, size_t size) const = 0;

protected:
    PluginException() = default;
    PluginException(const PluginException&) = default;
    PluginException& operator=(const PluginException&) = default;

    // The shared copying rule of every exception of the family.
    static void copyMessage(const char* text, char* buffer, size_t size);
};

class JavaVMException : public PluginException {
public:
    // Stores the finished text, cut to 1023 characters.
    explicit JavaVMException(const char* text);
    void getMessage(char* buffer, size_t size) const override;

private:
    char text_[2048];
};

}  // namespace lmx
