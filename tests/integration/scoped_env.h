// Sets or unsets one environment variable for the life of the object, and puts back what was
// there before.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace lmx::testing {

class ScopedEnv {
public:
    // A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old != nullptr) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const char* value) {
        if (value == nullptr)
            unsetenv(name_.c_str());
        else
            setenv(name_.c_str(), value, 1);
    }

    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace lmx::testing
