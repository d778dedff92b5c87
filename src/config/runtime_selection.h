// The choice of the Java runtime that the launcher starts: made once, on the first question,
// then answered from memory for the life of the object.
#pragma once

#include <cstddef>

namespace lmx {

constexpr size_t kPathBufferSize = 260;
constexpr size_t kRuntimeTextSize = 1024;

class RuntimeSelection {
public:
    RuntimeSelection();
    virtual ~RuntimeSelection();

    // The selected runtime's home in its short form; possibly empty. Always true.
    bool GetRuntimeHome(char (&buffer)[kPathBufferSize]);
    // The user's extra VM arguments for the selected runtime; possibly empty. Always true.
    bool GetRuntimeArgs(char (&buffer)[kRuntimeTextSize]);
    // The plug-in home: the registry value "JavaHome" in its short form. False when the value
    // cannot be read; when the folder does not exist, the buffer holds the value as read.
    bool GetPluginHome(char (&buffer)[kPathBufferSize]);

    bool isJdk();

private:
    void EnsureSelected();
    void ResolveRuntimeHome();

    bool selected_ = false;
    bool isJdk_ = false;
    char runtimePath_[kRuntimeTextSize];
    char runtimeHome_[kRuntimeTextSize];
    char runtimeArgs_[kRuntimeTextSize];
};

}  // namespace lmx
