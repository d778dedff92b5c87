// The start-up benchmark's minimal JNI host: the least a program can do to get the same VM up and
// the plug-in's start-up class called. It loads the VM library, creates the VM with the option
// list it is given (the one the library gave its VM), attaches its thread again as the library
// does, calls orvane.plugin.JavaRunTime.initEnvironment with the three folders, and exits the way
// the library host does. It reports the time from entering main to initEnvironment's return and its resident
// memory; with --print-options (the untimed run) also the Rss of any mapping of the library's
// files, which should be none, and what the VM received.
//   lmx_startup_minimal_host --jvm LIBJVM --runtime-home DIR --plugin-home DIR --user-profile DIR
//                            [--print-options FILE] -- OPTION...
#include <dlfcn.h>
#include <jni.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "startup_probe.h"

namespace {

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM**, void**, void*);

int usage() {
    std::fprintf(stderr,
                 "usage: lmx_startup_minimal_host --jvm LIBJVM --runtime-home DIR --plugin-home DIR "
                 "--user-profile DIR [--print-options FILE] -- OPTION...\n");
    return 2;
}

// Calls the start-up class as the library does; false when it is missing or threw.
bool initEnvironment(JNIEnv* env, const char* runtimeHome, const char* pluginHome, const char* userProfile) {
    jclass javaRunTime = env->FindClass("orvane/plugin/JavaRunTime");
    jmethodID method =
        javaRunTime == nullptr
            ? nullptr
            : env->GetStaticMethodID(javaRunTime, "initEnvironment",
                                     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    if (method == nullptr) {
        env->ExceptionDescribe();
        return false;
    }
    jstring runtime = env->NewStringUTF(runtimeHome);
    jstring plugin = env->NewStringUTF(pluginHome);
    jstring profile = env->NewStringUTF(userProfile);
    if (runtime != nullptr && plugin != nullptr && profile != nullptr)
        env->CallStaticVoidMethod(javaRunTime, method, runtime, plugin, profile);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        return false;
    }
    env->DeleteLocalRef(profile);
    env->DeleteLocalRef(plugin);
    env->DeleteLocalRef(runtime);
    env->DeleteLocalRef(javaRunTime);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long long entered = lmx_bench::nowNs();
    const char* jvmPath = nullptr;
    const char* runtimeHome = nullptr;
    const char* pluginHome = nullptr;
    const char* userProfile = nullptr;
    const char* optionsFile = nullptr;
    std::vector<JavaVMOption> options;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        bool valued = i + 1 < argc;
        if (std::strcmp(word, "--") == 0) {
            for (++i; i < argc; ++i) options.push_back({argv[i], nullptr});
        } else if (std::strcmp(word, "--jvm") == 0 && valued) {
            jvmPath = argv[++i];
        } else if (std::strcmp(word, "--runtime-home") == 0 && valued) {
            runtimeHome = argv[++i];
        } else if (std::strcmp(word, "--plugin-home") == 0 && valued) {
            pluginHome = argv[++i];
        } else if (std::strcmp(word, "--user-profile") == 0 && valued) {
            userProfile = argv[++i];
        } else if (std::strcmp(word, "--print-options") == 0 && valued) {
            optionsFile = argv[++i];
        } else {
            return usage();
        }
    }
    if (jvmPath == nullptr || runtimeHome == nullptr || pluginHome == nullptr || userProfile == nullptr) return usage();

    // The flags the library loads the VM library with.
    void* jvm = dlopen(jvmPath, RTLD_NOW | RTLD_LOCAL);
    auto createJavaVM = jvm == nullptr ? nullptr : reinterpret_cast<CreateJavaVMFunction>(dlsym(jvm, "JNI_CreateJavaVM"));
    if (createJavaVM == nullptr) {
        std::fprintf(stderr, "minimal host: cannot load %s: %s\n", jvmPath, dlerror());
        return 2;
    }
    // The same request the library makes: JNI 1.2, unknown options ignored.
    JavaVMInitArgs arguments;
    std::memset(&arguments, 0, sizeof arguments);
    arguments.version = JNI_VERSION_1_2;
    arguments.options = options.data();
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.ignoreUnrecognized = JNI_TRUE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint result = createJavaVM(&vm, reinterpret_cast<void**>(&env), &arguments);
    if (result != JNI_OK || env == nullptr) {
        std::fprintf(stderr, "minimal host: JNI_CreateJavaVM answered %d\n", static_cast<int>(result));
        return 1;
    }
    // The library attaches its thread once more before it calls the start-up class (the VM
    // manager's AttachThread); the same call here, so that both pay for it.
    JNIEnv* attached = nullptr;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&attached), nullptr) != JNI_OK || attached == nullptr) {
        std::fprintf(stderr, "minimal host: AttachCurrentThread failed\n");
        return 1;
    }
    env = attached;
    if (!initEnvironment(env, runtimeHome, pluginHome, userProfile)) {
        std::fprintf(stderr, "minimal host: orvane.plugin.JavaRunTime.initEnvironment failed\n");
        return 1;
    }
    const long long ready = lmx_bench::nowNs();
    const long rss = lmx_bench::residentKiB();
    // Read in the untimed run as the library host does; none should be found here.
    const long libraryRss =
        optionsFile == nullptr ? -1 : lmx_bench::mappingResidentKiB({"liblmxcore.so", "liblmxdesktop.so"});

    if (optionsFile != nullptr && !lmx_bench::writeVmArguments(env, optionsFile)) {
        std::fprintf(stderr, "minimal host: cannot write the VM's arguments to %s\n", optionsFile);
        return 1;
    }
    lmx_bench::printResult(entered, ready, rss, libraryRss);
    // The VM is left running and the process ends through exit(), as in the library host.
    return 0;
}
