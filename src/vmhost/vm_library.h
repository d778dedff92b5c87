// The VM library of the selected runtime: found below the runtime's home, loaded and pinned,
// or found already loaded in the process (a VM runs there, to be joined). Its invocation
// exports are looked up once, when it is loaded.
#pragma once

#include <jni.h>

#include "platform/module.h"
#include "vmhost/message_texts.h"

namespace lmx {

// Room for the VM library's path, its NUL included.
constexpr int kVmLibraryPathSize = 1024;

class VmLibrary {
public:
    VmLibrary() = default;
    VmLibrary(const VmLibrary&) = delete;
    VmLibrary& operator=(const VmLibrary&) = delete;

    // The path a start loads: the client VM's library below runtimeHome when it exists, else
    // the server VM's. Throws a JavaVMException of message 2008 naming the server VM's path
    // when neither exists or runtimeHome is empty (it names no folder: the paths would lie at
    // the root, where anyone may plant a library). path holds the path named either way.
    static void locate(const char* runtimeHome, const MessageTexts& messages, char (&path)[kVmLibraryPathSize]);

    // Locates the library and takes it: the one already loaded in the process under its file
    // name (joined), or a new load that is pinned for good. Throws a JavaVMException naming
    // the path when there is none or it does not load; the library is then none.
    void load(const char* runtimeHome, const MessageTexts& messages);

    platform::ModuleHandle handle() const { return handle_; }
    // True when the library was found already loaded: a VM runs in the process.
    bool joined() const { return joined_; }

    // The invocation interface; -1 when the library lacks the export.
    jint getDefaultJavaVMInitArgs(void* arguments) const;
    jint createJavaVM(JavaVM** vm, void** env, void* arguments) const;
    jint getCreatedJavaVMs(JavaVM** vms, jsize length, jsize* count) const;

    // Gives back the load reference that load took, at most once. The library stays mapped:
    // it was pinned, since the VM's threads run its code until the process ends.
    void release() { reference_.reset(); }

private:
    using GetDefaultJavaVMInitArgsFunction = jint(JNICALL*)(void*);
    using CreateJavaVMFunction = jint(JNICALL*)(JavaVM**, void**, void*);
    using GetCreatedJavaVMsFunction = jint(JNICALL*)(JavaVM**, jsize, jsize*);

    void lookUpExports();

    platform::ModuleHandle handle_ = nullptr;
    bool joined_ = false;
    platform::LoadedModule reference_;
    GetDefaultJavaVMInitArgsFunction getDefaultJavaVMInitArgs_ = nullptr;
    CreateJavaVMFunction createJavaVM_ = nullptr;
    GetCreatedJavaVMsFunction getCreatedJavaVMs_ = nullptr;
};

}  // namespace lmx
