// What the start-up hosts measure about themselves once the VM is up, shared by the host that
// goes through the library and the minimal JNI host so both measure in exactly the same way:
// a monotonic clock, the process's resident memory, the resident memory of named mappings, and
// the arguments the VM says it received (for the driver's check that both VMs got one list).
#pragma once

#include <jni.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace lmx_bench {

// The monotonic clock in nanoseconds: the clock Python's time.monotonic_ns() and Java's
// System.nanoTime() read on Linux, so the driver can place these moments within its own timing.
inline long long nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// VmRSS of /proc/self/status in KiB; -1 when it cannot be read.
inline long residentKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// A mapping's first line in smaps starts with its address range "lo-hi" in lower-case hex; the
// lines about it that follow start with a capitalised field name.
inline bool isMappingHeader(const char* line) {
    const char* next = line;
    while ((*next >= '0' && *next <= '9') || (*next >= 'a' && *next <= 'f')) ++next;
    return next != line && *next == '-';
}

// The summed Rss (KiB) of every mapping in /proc/self/smaps whose file name is one of `names`
// (the last path component, so a copy of the library anywhere counts); -1 when smaps cannot be
// read.
inline long mappingResidentKiB(const std::vector<std::string>& names) {
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) return -1;
    long total = 0;
    bool counting = false;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        long kib = 0;
        if (std::sscanf(line, "Rss: %ld kB", &kib) == 1) {
            if (counting) total += kib;
            continue;
        }
        if (!isMappingHeader(line)) continue;
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        size_t slash = text.rfind('/');
        std::string file = slash == std::string::npos ? std::string() : text.substr(slash + 1);
        counting = false;
        for (const std::string& name : names) counting = counting || file == name;
    }
    std::fclose(smaps);
    return total;
}

// A Java string as UTF-8; empty for null.
inline std::string utf8(JNIEnv* env, jstring text) {
    if (text == nullptr) return std::string();
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string copy = chars == nullptr ? std::string() : chars;
    if (chars != nullptr) env->ReleaseStringUTFChars(text, chars);
    return copy;
}

inline std::string systemProperty(JNIEnv* env, const char* name) {
    jclass system = env->FindClass("java/lang/System");
    if (system == nullptr) return std::string();
    jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring key = getProperty == nullptr ? nullptr : env->NewStringUTF(name);
    auto value = key == nullptr ? nullptr : static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key));
    std::string text = env->ExceptionCheck() ? std::string() : utf8(env, value);
    env->ExceptionClear();
    if (value != nullptr) env->DeleteLocalRef(value);
    if (key != nullptr) env->DeleteLocalRef(key);
    env->DeleteLocalRef(system);
    return text;
}

// The VM's input arguments (RuntimeMXBean), which leave out -Djava.class.path. False when Java
// threw or a class or method is missing.
inline bool inputArguments(JNIEnv* env, std::vector<std::string>& arguments) {
    jclass factory = env->FindClass("java/lang/management/ManagementFactory");
    jclass bean = env->FindClass("java/lang/management/RuntimeMXBean");
    jclass list = env->FindClass("java/util/List");
    if (factory == nullptr || bean == nullptr || list == nullptr) {
        env->ExceptionClear();
        return false;
    }
    jmethodID getBean = env->GetStaticMethodID(factory, "getRuntimeMXBean", "()Ljava/lang/management/RuntimeMXBean;");
    jmethodID getArguments = env->GetMethodID(bean, "getInputArguments", "()Ljava/util/List;");
    jmethodID size = env->GetMethodID(list, "size", "()I");
    jmethodID get = env->GetMethodID(list, "get", "(I)Ljava/lang/Object;");
    if (getBean == nullptr || getArguments == nullptr || size == nullptr || get == nullptr) {
        env->ExceptionClear();
        return false;
    }
    jobject runtime = env->CallStaticObjectMethod(factory, getBean);
    jobject values = runtime == nullptr ? nullptr : env->CallObjectMethod(runtime, getArguments);
    if (env->ExceptionCheck() || values == nullptr) {
        env->ExceptionClear();
        return false;
    }
    jint count = env->CallIntMethod(values, size);
    for (jint i = 0; i < count && !env->ExceptionCheck(); ++i) {
        auto value = static_cast<jstring>(env->CallObjectMethod(values, get, i));
        arguments.push_back(utf8(env, value));
        if (value != nullptr) env->DeleteLocalRef(value);
    }
    bool complete = !env->ExceptionCheck();
    env->ExceptionClear();
    return complete;
}

// Writes what the VM of this process was given, one item a line: "option TEXT" for each VM
// option (the class path first, rebuilt from java.class.path since the input arguments omit it,
// which is where a host that sets it puts it) and "property NAME=VALUE" for the three folders the
// plug-in's start-up class was told. False when the file cannot be written or the VM's list
// cannot be had.
inline bool writeVmArguments(JNIEnv* env, const char* path) {
    std::vector<std::string> arguments;
    if (!inputArguments(env, arguments)) return false;
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) return false;
    std::fprintf(file, "option -Djava.class.path=%s\n", systemProperty(env, "java.class.path").c_str());
    for (const std::string& argument : arguments) std::fprintf(file, "option %s\n", argument.c_str());
    for (const char* name : {"lumiox.runtime.home", "lumiox.plugin.home", "lumiox.user.home"})
        std::fprintf(file, "property %s=%s\n", name, systemProperty(env, name).c_str());
    return std::fclose(file) == 0;
}

// The one line the driver reads: when main was entered and when the start-up was done (both on
// nanoseconds of the monotonic clock),
// resident KiB, and the library mappings' own resident KiB (-1 where a host has none).
inline void printResult(long long enteredNs, long long readyNs, long rssKiB, long libraryRssKiB) {
    std::printf("startup-result entered_ns=%lld ready_ns=%lld rss_kib=%ld library_rss_kib=%ld\n", enteredNs, readyNs,
                rssKiB, libraryRssKiB);
    std::fflush(stdout);
}

}  // namespace lmx_bench
