// The choice of the Java runtime that the launcher starts: made once, on the first question,
// from the deployment properties file and the plug-in home, then answered from memory for the
// life of the object.
#pragma once

#include <string_view>

#include "config/buffer_sizes.h"
#include "config/selection_observer.h"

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

    // Tells the observer (not owned; null for none) what the selection does. Set it before
    // the first question: the selection is made only once.
    void setObserver(SelectionObserver* observer) { observer_ = observer; }

private:
    void EnsureSelected();
    // One pass over the deployment properties file. False where the pass stopped early (no
    // file, a foreign architecture or system, no plug-in home to fall back on); what the
    // lines before set stays in force.
    bool ReadDeploymentProperties();
    // False when the line stops the pass.
    // What the line does; the pass stops at the outcomes stopsReading names. The key and the
    // value (unescaped for the keys that count) are given back for the observer.
    SelectionObserver::Line handlePropertyLine(std::string_view line, std::string_view& key, std::string& value);
    void ResolveRuntimeHome();
    void reportHome(SelectionObserver::Home reason, std::string_view candidate);
    // Reads "JavaHome" and makes its short form, once.
    void ensurePluginHomeRead();

    SelectionObserver* observer_ = nullptr;
    bool selected_ = false;
    enum class PluginHomeState { NotRead, Known, Unreadable } pluginHomeState_ = PluginHomeState::NotRead;
    char pluginHome_[kPathBufferSize];
    bool isJdk_ = false;
    bool pathRefused_ = false;  // the runtime path is the plug-in home standing in for a refused one
    char runtimePath_[kRuntimeTextSize];
    char runtimeHome_[kRuntimeTextSize];
    char runtimeArgs_[kRuntimeTextSize];
};

}  // namespace lmx
