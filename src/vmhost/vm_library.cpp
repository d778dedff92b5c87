/*
 * Finds the runtime's VM library on disk, takes it into the process and calls its invocation
 * exports. load runs locate first, then joins a module already loaded under the same file name or
 * loads the path itself, and lookUpExports sets the function pointers. Which of them it sets
 * depends on joined_, so the calls of the other mode answer -1.
 */
#include "vmhost/vm_library.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/layout.h"
#include "vmhost/messages.h"

namespace lmx {

void VmLibrary::locate(const char* runtimeHome, const MessageTexts& messages, char (&path)[kVmLibraryPathSize]) {
    const bool homeKnown = runtimeHome[0] != '\0';
    std::snprintf(path, sizeof path, platform::kClientVmPathFormat, runtimeHome, platform::kVmLibraryFileName);
    if (homeKnown && platform::fileExists(path)) return;
    std::snprintf(path, sizeof path, platform::kServerVmPathFormat, runtimeHome, platform::kVmLibraryFileName);
    if (homeKnown && platform::fileExists(path)) return;
    messages.raise(messages::kRuntimeCannotBeLoadedFrom, path);
}

void VmLibrary::load(const char* runtimeHome, const MessageTexts& messages) {
    char path[kVmLibraryPathSize];
    locate(runtimeHome, messages, path);
    const char* separator = std::strrchr(path, platform::kPathSeparator);
    const char* fileName = separator == nullptr ? path : separator + 1;
    // The search goes by file name alone, not by the folder in path. Joining sets no reference_,
    // since nothing was loaded here.
    if (platform::ModuleHandle loaded = platform::findLoadedModule(fileName)) {
        handle_ = loaded;
        joined_ = true;
        lookUpExports();
        return;
    }
    joined_ = false;
    platform::LoadedModule library(platform::loadLibrary(path));
    if (!library) {
        // With no handle the lookup leaves all three pointers null, so after the throw each call
        // gives -1.
        handle_ = nullptr;
        lookUpExports();
        messages.raise(messages::kRuntimeCannotBeLoadedFrom, path);
    }
    // A VM's threads run this library's code until the process ends, whatever release does
    // with the reference: keep it mapped for good.
    platform::pinModule(library.get());
    // Read before the move below, which takes the module out of library.
    handle_ = library.get();
    reference_ = std::move(library);
    lookUpExports();
}

void VmLibrary::lookUpExports() {
    // Cleared first, so that a repeated load which changes mode keeps no pointer of the earlier
    // one.
    getDefaultJavaVMInitArgs_ = nullptr;
    createJavaVM_ = nullptr;
    getCreatedJavaVMs_ = nullptr;
    if (handle_ == nullptr) return;
    // A joined library is asked only for the VM it runs; a loaded one only to create one.
    if (joined_) {
        getCreatedJavaVMs_ = platform::findExport<GetCreatedJavaVMsFunction>(handle_, "JNI_GetCreatedJavaVMs");
        return;
    }
    getDefaultJavaVMInitArgs_ =
        platform::findExport<GetDefaultJavaVMInitArgsFunction>(handle_, "JNI_GetDefaultJavaVMInitArgs");
    createJavaVM_ = platform::findExport<CreateJavaVMFunction>(handle_, "JNI_CreateJavaVM");
}

jint VmLibrary::getDefaultJavaVMInitArgs(void* arguments) const {
    if (getDefaultJavaVMInitArgs_ == nullptr) return -1;
    // 0 says only that the export was called; its own result is not passed on.
    getDefaultJavaVMInitArgs_(arguments);
    return 0;
}

jint VmLibrary::createJavaVM(JavaVM** vm, void** env, void* arguments) const {
    return createJavaVM_ == nullptr ? -1 : createJavaVM_(vm, env, arguments);
}

jint VmLibrary::getCreatedJavaVMs(JavaVM** vms, jsize length, jsize* count) const {
    return getCreatedJavaVMs_ == nullptr ? -1 : getCreatedJavaVMs_(vms, length, count);
}

}  // namespace lmx
