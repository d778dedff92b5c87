#include "config/runtime_selection.h"

#include <cstdio>
#include <cstring>

#include "config/registry_values.h"
#include "platform/files.h"
#include "platform/layout.h"

namespace lmx {

namespace {

constexpr char kDefaultRuntime[] = "Default";

bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

template <size_t N>
void copyText(char (&target)[N], const char* text) {
    std::snprintf(target, N, "%s", text);
}

}  // namespace

RuntimeSelection::RuntimeSelection() {
    copyText(runtimePath_, kDefaultRuntime);
    runtimeHome_[0] = '\0';
    runtimeArgs_[0] = '\0';
}

RuntimeSelection::~RuntimeSelection() = default;

void RuntimeSelection::EnsureSelected() {
    if (selected_) return;
    selected_ = true;
    isJdk_ = false;
    copyText(runtimePath_, kDefaultRuntime);
    runtimeHome_[0] = '\0';
    runtimeArgs_[0] = '\0';
    ResolveRuntimeHome();
}

void RuntimeSelection::ResolveRuntimeHome() {
    if (equalsIgnoringCase(runtimePath_, kDefaultRuntime)) {
        char pluginHome[kPathBufferSize];
        if (GetPluginHome(pluginHome)) copyText(runtimeHome_, pluginHome);
        return;
    }
    char candidate[kRuntimeTextSize];
    int length = std::snprintf(candidate, sizeof candidate, isJdk_ ? "%s" LMX_SEP "jre" : "%s", runtimePath_);
    if (length < 0 || static_cast<size_t>(length) >= sizeof candidate) return;
    char shortForm[kPathBufferSize];
    uint32_t shortLength = platform::shortPathName(candidate, shortForm, sizeof shortForm);
    if (shortLength == 0 || shortLength >= sizeof shortForm) return;
    copyText(runtimeHome_, shortForm);
}

bool RuntimeSelection::GetRuntimeHome(char (&buffer)[kPathBufferSize]) {
    EnsureSelected();
    copyText(buffer, runtimeHome_);
    return true;
}

bool RuntimeSelection::GetRuntimeArgs(char (&buffer)[kRuntimeTextSize]) {
    EnsureSelected();
    copyText(buffer, runtimeArgs_);
    return true;
}

bool RuntimeSelection::GetPluginHome(char (&buffer)[kPathBufferSize]) {
    EnsureSelected();
    char javaHome[kRegistryTextSize];
    if (FAILED(ReadRegistryString(platform::Hive::LocalMachine, kProductRegistryKey, "JavaHome", javaHome))) {
        buffer[0] = '\0';
        return false;
    }
    uint32_t length = platform::shortPathName(javaHome, buffer, kPathBufferSize);
    // No short form can be made of a folder that does not exist (or of one whose short form
    // would not fit): the value as read serves, so messages name what the registry says.
    if (length == 0 || length >= kPathBufferSize) copyText(buffer, javaHome);
    return true;
}

bool RuntimeSelection::isJdk() {
    EnsureSelected();
    return isJdk_;
}

}  // namespace lmx
