/*
 * Fetches texts from the string table by identifier and hands them on as strings, exceptions or a
 * message box, each lookup going through load and the module this object holds.
 */
#include "vmhost/message_texts.h"

#include <cstdio>

#include "platform/ui.h"
#include "vmhost/messages.h"

namespace lmx {

namespace {
constexpr int kTitleSize = 256;
}  // namespace

void MessageTexts::load(uint32_t id, char* buffer, int size) const { platform::loadString(module_, id, buffer, size); }

std::string MessageTexts::text(uint32_t id) const {
    char text[kMessageSize];
    // An empty string stands ready, so a load that writes nothing still leaves a terminated text
    // to return.
    text[0] = '\0';
    load(id, text, sizeof text);
    return text;
}

void MessageTexts::raise(uint32_t id, const char* argument) const {
    char format[kMessageSize];
    format[0] = '\0';
    load(id, format, sizeof format);
    char text[kMessageSize];
    std::snprintf(text, sizeof text, format, argument);
    throw JavaVMException(text);
}

void MessageTexts::show(const char* text) const {
    char title[kTitleSize];
    title[0] = '\0';
    load(messages::kFatalErrorTitle, title, sizeof title);
    platform::messageBox(text, title, platform::kMbSetForeground);
}

std::string MessageTexts::failureText(const PluginException& failure) const {
    char text[kMessageSize];
    text[0] = '\0';
    // The exception writes into a buffer of the same size as a loaded message.
    failure.getMessage(text, sizeof text);
    return text;
}

std::string MessageTexts::outOfMemoryText() const { return text(messages::kRuntimeCannotBeLoaded); }

}  // namespace lmx
