// The library's native methods, called by the plug-in's Java side on its own threads, and the
// table that registers them.
#pragma once

#include <jni.h>

#include <cstddef>

namespace lmx {

// com/orvane/deploy/util/LinkMouseListener.launchLink(String): opens the address in the web
// browser. A null string, or one whose characters cannot be had, does nothing. Never raises
// a Java exception.
void JNICALL launchLink(JNIEnv* env, jobject receiver, jstring url);

// orvane/plugin/WVexilUtil.dumpVexilData(): hands a profiling agent inside the VM the
// profiler interface's shutdown event, on which such an agent writes out its data. True when
// the event was handed over; false when the VM offers no profiler interface of version 1.1
// or 1, or the interface has no event function.
jboolean JNICALL dumpVexilData(JNIEnv* env, jobject receiver);

// The records of the VM profiler interface (JVMPI) that dumpVexilData uses: the interface
// begins with its version and the agent's event function, an event with its type.
constexpr jint kJvmpiVersion1_1 = 0x10000002;
constexpr jint kJvmpiVersion1 = 0x10000001;
constexpr jint kJvmpiEventJvmShutDown = 47;

struct JvmpiEvent {
    jint eventType;
    JNIEnv* envId;
    // Room for the largest event body an agent might look at; left zero.
    unsigned char body[64];
};

struct JvmpiInterface {
    jint version;
    void (*NotifyEvent)(JvmpiEvent* event);
};

// One native method with the Java class that declares it.
struct NativeMethodEntry {
    const char* className;
    JNINativeMethod method;
};

extern const NativeMethodEntry kNativeMethods[2];

}  // namespace lmx
