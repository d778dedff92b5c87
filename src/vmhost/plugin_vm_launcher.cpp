#include "vmhost/plugin_vm_launcher.h"

#include <cstdio>
#include <string>

#include "config/user_folders.h"
#include "jni/java_side.h"
#include "jni/smart_java_ref.h"
#include "perf/perf_marker.h"
#include "platform/module.h"
#include "platform/text_encoding.h"
#include "vmhost/messages.h"

namespace lmx {

namespace {

constexpr char kInitEnvironment[] = "initEnvironment";
constexpr char kInitEnvironmentSignature[] = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";
constexpr int kMessageFormatSize = 2048;
constexpr int kMessageSize = 1024;

// A Java string of a text in the system code page.
std::u16string javaText(const char* text) { return platform::fromSystemCodePage(text); }
const jchar* jcharsOf(const std::u16string& text) { return reinterpret_cast<const jchar*>(text.c_str()); }

}  // namespace

PluginVMLauncher::~PluginVMLauncher() = default;

bool PluginVMLauncher::start(platform::ModuleHandle module) {
    if (!JavaVMLauncher::start(module)) return false;
    PhaseMarker phase(markers::kInitEnvironmentPhase);
    char pluginHome[kPathBufferSize];
    bool pluginHomeKnown = runtime.GetPluginHome(pluginHome);
    if (!pluginHomeKnown) pluginHome[0] = '\0';
    JNIEnv* env = attachThread();
    try {
        // The VM was made or joined on this thread a moment ago; should it still refuse the
        // thread, the start-up class cannot be reached either.
        if (env == nullptr) throw SmartJavaRefException(SmartJavaRefException::kNullJniEnv);
        initializeJavaEnvironment(env, pluginHome);
    } catch (const PluginException&) {
        showStartupClassMissing(pluginHomeKnown, pluginHome);
        return false;
    }
    loadLibraryInJava(env, module);
    phase.succeeded();
    return true;
}

void PluginVMLauncher::initializeJavaEnvironment(JNIEnv* env, const char* pluginHome) {
    env->ExceptionClear();
    SmartJClassRef javaRunTime(env, java_side::kJavaRunTime);
    jmethodID initEnvironment = javaRunTime.getStaticMethod(kInitEnvironment, kInitEnvironmentSignature);
    char runtimeHome[kPathBufferSize];
    runtime.GetRuntimeHome(runtimeHome);
    char userProfile[kPathBufferSize];
    GetUserProfileFolder(userProfile);
    SmartJStringRef runtimeHomeText(env, jcharsOf(javaText(runtimeHome)));
    SmartJStringRef pluginHomeText(env, jcharsOf(javaText(pluginHome)));
    SmartJStringRef userProfileText(env, jcharsOf(javaText(userProfile)));
    // What initEnvironment does in Java is its own business, a Java exception included: it is
    // asked about only so that the VM's JNI checks see the call answered.
    javaRunTime.callStaticVoid(initEnvironment, runtimeHomeText.get(), pluginHomeText.get(), userProfileText.get());
    env->ExceptionCheck();
}

void PluginVMLauncher::loadLibraryInJava(JNIEnv* env, platform::ModuleHandle module) {
    jclass system = env->FindClass("java/lang/System");
    jmethodID load = system == nullptr ? nullptr : env->GetStaticMethodID(system, "load", "(Ljava/lang/String;)V");
    char libraryPath[kPathBufferSize];
    // A running VM always has System.load; a library whose own path cannot be had is not
    // handed to it, since Java would load some other file or none.
    if (load != nullptr && platform::moduleFileName(module, libraryPath, sizeof libraryPath) != 0) {
        SmartJStringRef path(env, jcharsOf(javaText(libraryPath)));
        env->CallStaticVoidMethod(system, load, path.get());
        env->ExceptionCheck();
    }
    deleteLocalRef(env, system);
}

void PluginVMLauncher::showStartupClassMissing(bool pluginHomeKnown, const char* pluginHome) {
    char format[kMessageFormatSize];
    loadMessage(pluginHomeKnown ? messages::kStartupClassMissing : messages::kSupportJarMissing, format,
                sizeof format);
    char text[kMessageSize];
    std::snprintf(text, sizeof text, format, java_side::kPluginPackage, pluginHome);
    showMessage(text);
}

}  // namespace lmx
