// Environment variables of the in-memory platform.
#include <cstring>
#include <map>
#include <string>

#include "platform/environment.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_state.h"

namespace lmx {

namespace {

// A map stands in for the process environment, which is neither read nor changed here. The setters
// of lmx::fake and the platform functions share it, so a test can prepare a variable and then see
// what the library stored. Use the reference only while holding stateLock.
std::map<std::string, std::string>& variables() {
    static std::map<std::string, std::string> values;
    return values;
}

std::string& searchPath() {
    static std::string path;
    return path;
}

}  // namespace

namespace fake {

void setEnv(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    variables()[name] = value;
}

void unsetEnv(const std::string& name) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    variables().erase(name);
}

std::string env(const std::string& name) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    auto found = variables().find(name);
    return found == variables().end() ? "<unset>" : found->second;
}

void setDefaultSearchPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(detail::stateLock());
    searchPath() = path;
}

void detail::resetEnvironment() {
    std::lock_guard<std::mutex> guard(stateLock());
    variables().clear();
    searchPath().clear();
}

}  // namespace fake

namespace platform {

uint32_t getEnvironmentVariable(const char* name, char* buffer, uint32_t size) {
    if (name == nullptr) return 0;
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    auto found = variables().find(name);
    // An empty value answers 0 just as an unset one does; isEnvironmentVariableSet tells the two
    // apart.
    if (found == variables().end() || found->second.empty()) return 0;
    const std::string& value = found->second;
    // The terminator needs a byte too. For "abc", size 3 answers 4, the size needed, and leaves
    // the buffer alone; size 4 copies four bytes and answers 3. So a result below size means the
    // value was copied, or that there was none.
    if (buffer == nullptr || value.size() >= size) return static_cast<uint32_t>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<uint32_t>(value.size());
}

bool isEnvironmentVariableSet(const char* name) {
    if (name == nullptr) return false;
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    return variables().count(name) != 0;
}

bool setEnvironmentVariable(const char* name, const char* value) {
    if (name == nullptr || name[0] == '\0') return false;
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    // Null removes the variable, while "" stores an empty value that still counts as set.
    if (value == nullptr)
        variables().erase(name);
    else
        variables()[name] = value;
    return true;
}

std::string defaultSearchPath() {
    std::lock_guard<std::mutex> guard(fake::detail::stateLock());
    return searchPath();
}

}  // namespace platform
}  // namespace lmx
