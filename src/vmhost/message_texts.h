// The VM host's messages: texts of the library's string table, the JavaVMException that a
// failed start step throws with one of them, and the one way a failure becomes the text the
// user is shown.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "jni/plugin_exception.h"
#include "platform/module.h"

namespace lmx {

class MessageTexts {
public:
    // Room for one message, its NUL included: longer texts are cut.
    static constexpr int kMessageSize = 1024;

    // The texts come from the string resources of module (null: the library's own).
    explicit MessageTexts(platform::ModuleHandle module = nullptr) : module_(module) {}
    void setModule(platform::ModuleHandle module) { module_ = module; }

    // The text of id in the user's language, cut to fit the buffer; empty when there is none.
    void load(uint32_t id, char* buffer, int size) const;
    std::string text(uint32_t id) const;
    // Throws a JavaVMException with the text of id, its %s filled with the argument.
    [[noreturn]] void raise(uint32_t id, const char* argument = "") const;
    // A message box with the text and the library's fatal-error title.
    void show(const char* text) const;

    // The text a failed step gives the user: the exception's own message, or for running out
    // of memory (no option list, no VM) the runtime's message.
    std::string failureText(const PluginException& failure) const;
    std::string outOfMemoryText() const;

private:
    platform::ModuleHandle module_;
};

// Runs the step. True when it returns; false, with failure set to the text the user would be
// shown, when it throws a PluginException or runs out of memory. Any other exception passes.
template <typename Step>
bool runReportingFailure(const MessageTexts& messages, std::string& failure, Step&& step) {
    try {
        step();
        return true;
    } catch (const PluginException& thrown) {
        failure = messages.failureText(thrown);
    } catch (const std::bad_alloc&) {
        failure = messages.outOfMemoryText();
    }
    return false;
}

}  // namespace lmx
