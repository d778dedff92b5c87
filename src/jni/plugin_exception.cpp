/*
 * Keeps an exception's text inside the object and hands it out through a bounded, terminated copy.
 */
#include "jni/plugin_exception.h"

#include <cstring>

namespace lmx {

namespace {
constexpr size_t kSmallestMessageBuffer = 40;
constexpr size_t kLongestStoredText = 1023;
}  // namespace

void PluginException::copyMessage(const char* text, char* buffer, size_t size) {
    if (buffer == nullptr || size < kSmallestMessageBuffer) return;
    size_t length = std::strlen(text);
    // With size 40 and a text of 60 characters, 39 are copied and the terminator goes to index 39.
    if (length >= size) length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

JavaVMException::JavaVMException(const char* text) {
    size_t length = text == nullptr ? 0 : strnlen(text, kLongestStoredText);
    if (length > 0) std::memcpy(text_, text, length);
    text_[length] = '\0';
}

void JavaVMException::getMessage(char* buffer, size_t size) const { copyMessage(text_, buffer, size); }

}  // namespace lmx
