#include "vmhost/native_methods.h"

#include "com/web_page_launcher.h"
#include "jni/java_side.h"
#include "platform/exception_boundary.h"

namespace lmx {

void JNICALL launchLink(JNIEnv* env, jobject, jstring url) {
    if (url == nullptr) return;
    const char* address = env->GetStringUTFChars(url, nullptr);
    if (address == nullptr) {
        // The VM could not give the characters and left an OutOfMemoryError pending: the link
        // is dropped as any other that cannot be opened, and Java sees nothing of it.
        env->ExceptionClear();
        return;
    }
    // A link that cannot be opened is dropped, also when opening it ran out of memory.
    guardBoundary([address] { WebPageLauncher::OpenWebPage(address); });
    env->ReleaseStringUTFChars(url, address);
}

jboolean JNICALL dumpVexilData(JNIEnv* env, jobject) {
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != 0 || vm == nullptr) return JNI_FALSE;
    JvmpiInterface* profiler = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&profiler), kJvmpiVersion1_1) < 0 &&
        vm->GetEnv(reinterpret_cast<void**>(&profiler), kJvmpiVersion1) < 0)
        return JNI_FALSE;
    if (profiler == nullptr || profiler->NotifyEvent == nullptr) return JNI_FALSE;
    JvmpiEvent event{};
    event.eventType = kJvmpiEventJvmShutDown;
    // The agent is outside code; whatever it throws stays here.
    return guardBoundary(static_cast<jboolean>(JNI_FALSE), [profiler, &event] {
        profiler->NotifyEvent(&event);
        return static_cast<jboolean>(JNI_TRUE);
    });
}

const NativeMethodEntry kNativeMethods[2] = {
    {java_side::kWVexilUtil,
     {const_cast<char*>("dumpVexilData"), const_cast<char*>("()Z"), reinterpret_cast<void*>(&dumpVexilData)}},
    {java_side::kLinkMouseListener,
     {const_cast<char*>("launchLink"), const_cast<char*>("(Ljava/lang/String;)V"),
      reinterpret_cast<void*>(&launchLink)}},
};

}  // namespace lmx
