// The plug-in's launcher: the general launcher, followed on every successful start by telling
// the plug-in's Java side where it lives and having Java load this library.
#pragma once

#include "vmhost/java_vm_launcher.h"

namespace lmx {

class PluginVMLauncher : public JavaVMLauncher {
public:
    ~PluginVMLauncher() override;

    // The base start, then orvane/plugin/JavaRunTime.initEnvironment with the runtime home,
    // the plug-in home and the user's profile folder, then System.load of the file of module
    // (this library). A start-up class or method that cannot be found shows a message naming
    // the installation and gives false; the VM stays running.
    bool start(platform::ModuleHandle module) override;

private:
    // Throws a PluginException when the class or its method cannot be found.
    void initializeJavaEnvironment(JNIEnv* env, const char* pluginHome);
    void loadLibraryInJava(JNIEnv* env, platform::ModuleHandle module);
    void showStartupClassMissing(bool pluginHomeKnown, const char* pluginHome);
};

}  // namespace lmx
