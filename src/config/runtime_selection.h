// The choice of the Java runtime that the launcher starts: made once, on the first question,
// from the deployment properties file and the plug-in home, then answered from memory for the
// life of the object.
#pragma once

#include <string_view>

#include "config/buffer_sizes.h"

namespace lmx {

class RuntimeSelection {
public:
    RuntimeSelection();
    virtual ~RuntimeSelection();

    // The selected runtime's home in its short form; possibly empty. Always true.
    bool GetRuntimeHome(char (&buffer)[kPathBufferSize]);
    // The user's extra VM arguments for the selected runtime; possibly empty. Always true.
    bool GetRuntimeArgs(char (&buffer)[kRuntimeTextSize]);
    // The plug-in home: the registry value "JavaHome" in its short form. False when the value
    // cannot be read; when the folder does not exist, the buffer holds the value as read. The
    // value is read once, with the selection: like the file, a later change is not seen.
    bool GetPluginHome(char (&buffer)[kPathBufferSize]);

    // Whether the deployment properties file says that the configured runtime is a JDK.
    bool isJdk();

private:
    void EnsureSelected();
    // One pass over the deployment properties file. False where the pass stopped early (no
    // file, a foreign architecture or system, no plug-in home to fall back on); what the
    // lines before set stays in force.
    bool ReadDeploymentProperties();
    // False when the line stops the pass.
    bool handlePropertyLine(std::string_view line);
    void ResolveRuntimeHome();
    // Reads "JavaHome" and makes its short form, once.
    void EnsurePluginHomeRead();

    bool selected_ = false;
    enum class PluginHomeState { NotRead, Known, Unreadable } pluginHomeState_ = PluginHomeState::NotRead;
    char pluginHome_[kPathBufferSize];
    bool isJdk_ = false;
    char runtimePath_[kRuntimeTextSize];
    char runtimeHome_[kRuntimeTextSize];
    char runtimeArgs_[kRuntimeTextSize];
};

}  // namespace lmx
