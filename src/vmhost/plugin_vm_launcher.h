// The plug-in's launcher: the general launcher, held by the VM manager.
#pragma once

#include "vmhost/java_vm_launcher.h"

namespace lmx {

class PluginVMLauncher : public JavaVMLauncher {};

}  // namespace lmx
