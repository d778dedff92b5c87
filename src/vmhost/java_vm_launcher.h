// The launcher: puts the selected runtime on PATH, has its VM library loaded, joins the VM
// already running in the process or creates one with the assembled options, and registers the
// library's natives. Every failure on that road is a JavaVMException that the launcher shows
// the user itself; its caller sees true or false.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>

#include "config/runtime_selection.h"
#include "platform/module.h"
#include "vmhost/message_texts.h"
#include "vmhost/option_assembly.h"
#include "vmhost/option_list.h"
#include "vmhost/vm_library.h"

namespace lmx {

class JavaVMLauncher {
public:
    JavaVMLauncher();
    virtual ~JavaVMLauncher();
    JavaVMLauncher(const JavaVMLauncher&) = delete;
    JavaVMLauncher& operator=(const JavaVMLauncher&) = delete;

    // True at once after a successful start; otherwise runs the whole start-up sequence.
    virtual bool start(platform::ModuleHandle module);
    // Releases the console the launcher opened, then gives up the VM library it loaded, or
    // detaches the calling thread from a VM it joined. The VM itself is never destroyed.
    virtual void shutdown();
    // The calling thread's JNIEnv, attached to the VM; null when there is no VM or it refuses.
    virtual JNIEnv* attachThread();
    virtual void detachThread();
    virtual JavaVM* getJavaVM();
    virtual bool isStarted();
    // Registers the library's native methods with their Java classes.
    virtual void registerNatives(JNIEnv* env);
    // A message box with the text and the library's fatal-error title.
    void showMessage(const char* text);

    // The start-up sequence: true when a VM runs and the natives are registered.
    bool createVM();

    void getRuntimeHome(char (&buffer)[kPathBufferSize]);
    // Throws JavaVMException when the plug-in home cannot be read from the registry.
    void getPluginHome(char (&buffer)[kPathBufferSize]);
    // A text of the library's string table, in the user's language.
    void loadMessage(uint32_t id, char* buffer, int size);

    // The options of the start under way; empty once they are handed to the VM.
    const OptionList& optionList() const { return options; }
    const VmLibrary& vmLibrary() const { return library_; }

protected:
    void addRuntimeToPath();
    void loadVMLibrary();
    JNIEnv* joinRunningVM();
    JNIEnv* createNewVM();

    std::atomic<JavaVM*> vm{nullptr};
    std::atomic<bool> started{false};
    OptionList options;
    // The VM's output goes to a console of the process's own, through the output hook.
    int32_t consoleOutput = 0;
    RuntimeSelection runtime;
    // The library's own module, as the start was given it: its string resources hold the
    // messages, and a console output pins it. Null before a start.
    platform::ModuleHandle ownModule_ = nullptr;
    MessageTexts messages_;

private:
    VmLibrary library_;
    // Whether the console is one the launcher opened, and so must release.
    bool ownsConsole_ = false;
};

// The VM's "vfprintf" hook: formats the VM's output and writes it to the process console.
// Calls from several VM threads never interleave within one call's text, and output longer
// than the usual 20480-byte buffer is written whole. Answers as vfprintf does: the number of
// characters written, negative when they could not be formatted or written.
jint JNICALL consoleVfprintf(FILE* stream, const char* format, va_list arguments);

// The VM's "abort" hook, run when the VM ends the process. While a VmCreationWatch is alive it
// shows the watch's message with its message texts' title, followed by the last line of output that the
// output hook saw, and returns, so that the VM ends the process as it would without the hook.
// At any other time it shows nothing: a System.exit or a crash of a running VM reaches it too.
void JNICALL vmAbortHook();

// Arms the abort hook while JNI_CreateJavaVM runs. The message is made beforehand: when the
// hook runs, the VM is going down.
class VmCreationWatch {
public:
    VmCreationWatch(const MessageTexts& messages, const char* message);
    ~VmCreationWatch();
    VmCreationWatch(const VmCreationWatch&) = delete;
    VmCreationWatch& operator=(const VmCreationWatch&) = delete;
};

}  // namespace lmx
